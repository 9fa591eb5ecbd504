#pragma once
// The DISK back end for user files: one file or directory is one item, read
// at a backup and written at a restore as a sequence of streams (security,
// extended attributes, data, alternate data, reparse data, object id, sparse
// blocks), one open stream at a time. The engine reaches these entry points
// only through a device record's entry table (disk/device_entries.h).
//
// Backup of an item: dsk_bck_access, then opensubstream / read /
// closesubstream until opensubstream answers 0, then dsk_bck_close. Restore:
// dsk_bck_create, then opensubstream / write / closesubstream, then
// dsk_bck_close. An item is used by one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "csl/disk_records.h"
#include "disk/disk_file.h"
#include "disk/file_header.h"
#include "disk/work_item.h"

class DiskSearchContext;
class NTFSEncryptedFile;

namespace Plugins {
struct RawRestoreItem;
}

// Option bits of the item option word.
inline constexpr uint32_t kItemOptionBackupRead = 1u << 0;
inline constexpr uint32_t kItemOptionNetworkFatal = 1u << 7;
inline constexpr uint32_t kItemOptionShareWriteRetry = 1u << 8;
inline constexpr uint32_t kItemOptionNoMountPointReparse = 1u << 17;
inline constexpr uint32_t kItemOptionInUseToTemporary = 1u << 20;
inline constexpr uint32_t kItemOptionKeepArchive = 1u << 27;
inline constexpr uint32_t kItemOptionKeepAccessTime = 1u << 28;

// Processing flags, the first word of the item's fhdr.
inline constexpr uint16_t kProcessNoData = 0x0001;
inline constexpr uint16_t kProcessNoSecurity = 0x0004;
inline constexpr uint16_t kProcessHeaderUnchanged = 0x0008;
inline constexpr uint16_t kProcessEaUnchanged = 0x0010;
inline constexpr uint16_t kProcessSecurityUnchanged = 0x0020;
inline constexpr uint16_t kProcessOffline = 0x0040;
inline constexpr uint16_t kProcessStreamsUnchanged = 0x0080;
inline constexpr uint16_t kProcessObjectIdUnchanged = 0x0100;
inline constexpr uint16_t kProcessSecurity = 0x0200;

// Device stream codes.
inline constexpr int16_t kStreamNext = -1;
inline constexpr int16_t kStreamSecurity = 10;
inline constexpr int16_t kStreamExtendedAttributes = 15;
inline constexpr int16_t kStreamData = 20;
inline constexpr int16_t kStreamAlternate = 30;
inline constexpr int16_t kStreamReparse = 31;
inline constexpr int16_t kStreamProperty = 32;
inline constexpr int16_t kStreamObjectId = 33;
inline constexpr int16_t kStreamSparse = 34;
inline constexpr int16_t kStreamNone = 99;

// One item of the back end. The engine holds it between its opener and the
// close, which deletes it.
class DiskItem {
 public:
  DiskItem() = default;
  ~DiskItem();
  DiskItem(const DiskItem&) = delete;
  DiskItem& operator=(const DiskItem&) = delete;

  std::unique_ptr<DiskFile> file;  // null for a plug-in's item
  Plugins::RawRestoreItem* pluginItem = nullptr;
  std::unique_ptr<NTFSEncryptedFile> encrypted;
  uint32_t options = 0;
  bool createFlag = false;
  bool restoreFlag = false;
  bool fileInformation = false;
  bool skip = false;
  bool error = false;
  bool firstBlock = false;
  bool dataDelivered = false;
  bool diskFull = false;
  bool readToEnd = false;
  bool streamWalkStarted = false;
  bool encryptedSecurityDone = false;
  bool encryptedDataDone = false;
  size_t memoryPosition = 0;  // read position in an in-memory stream
  std::vector<uint8_t> securityCopy;
  // A safeset file of the volume kind: its handle and path (no file
  // object).
  csl::HandleKeeper volume;
  std::string volumePath;
  fhdr volumeHeader{};
  // The last open of the item's file.
  uint32_t openFlags = 0;
  uint32_t shareFlags = 0;
  int lastOpenResult = -1;  // -1: never opened

  // Opens the file and remembers the open; 0 or the Win32 error.
  int Open(uint32_t access, uint32_t share, int create);
  void CloseHandle();
  bool handleOpen() const;
  const std::string& plainName() const;
};

// How often a backup open has opened a file for its data (tests).
uint64_t DiskDataOpenCount();

// Whether backup reads go through the read cache: task-data key 7009
// Backup.EnableReadBufferCache, default true, read once per process.
bool IsCachingEnabled();

// The item of the search's current entry, or null (the reason logged). A
// backup open (opts bit 0) stores the item's header address in *fh; an
// update applies the header *fh points to. A network failure with opts bit
// 7 raises VI18NError DISK 7248 by value: the job ends.
DiskItem* dsk_bck_access(DiskSearchContext* context, uint32_t opts, fhdr** fh,
                         const ItemChecksums* oldchksum, ItemChecksums* newchksum);
// The processing flags of a backup item from its old and new checksums
// (either may be null: nothing is then unchanged); paths the path disabler
// matches are never unchanged.
void dsk_bck_set_stream_processing_options(DiskItem& item, const ItemChecksums* oldSums,
                                           const ItemChecksums* newSums);
// 1 opened (pss describes it), 0 no more streams, -1 failed.
int dsk_bck_opensubstream(DiskItem* item, StreamDescriptor* pss);
// False on failure. A network failure with opts bit 7 raises the integer
// 128 to the engine.
bool dsk_bck_read(DiskItem* item, void* buffer, uint32_t size, uint32_t* count, bool* moreData);
int dsk_bck_closesubstream(DiskItem* item);
// Finishes the item and deletes it; true when finished (or queued on the
// job's worker). Raises VI18NError DISK 7248 for a fatal network failure.
bool dsk_bck_close(DiskItem* item, const csl::DeviceJobContext* job);
bool dsk_bck_close_item(csl::DevCloseWorkItem& work);
// Not supported: -1.
int dsk_bck_seek(DiskItem* item, int32_t distance, int origin);

// The restore item for `filespec`, or null (the reason logged). `name`
// (may be null) gives the catalogue name in and the created path out: a
// temporary name when the target was in use.
DiskItem* dsk_bck_create(const void* chan, const std::string& filespec, int flags, uint32_t opts,
                         const fhdr* fh, std::string* name);
// 1 written or accepted, 2 this stream cannot be restored here, 0 failed.
int dsk_bck_write(DiskItem* item, const void* buffer, uint32_t size, uint32_t* count);

// The folder chain of a path and, when the header says directory, the
// directory itself with the header's attributes (but read-only, which here
// would keep the directory's content from being restored; the item's close
// applies it). 1 or 0 on success, -1 (DISK 4341 logged) on failure.
int ensureDirectoryItem(const void* chan, const std::string& path, int flags, const fhdr* header);

// The plug-in raw-restore variants: the plug-in host first, then the entry
// point each wraps.
DiskItem* dsk_bck_plugin_create(const void* chan, const std::string& filespec, int flags,
                                uint32_t opts, const fhdr* fh, std::string* name);
int dsk_bck_plugin_opensubstream(DiskItem* item, StreamDescriptor* pss);
int dsk_bck_plugin_write(DiskItem* item, const void* buffer, uint32_t size, uint32_t* count);
int dsk_bck_plugin_closesubstream(DiskItem* item);
bool dsk_bck_plugin_close(DiskItem* item, const csl::DeviceJobContext* job);

// The message number that names a device stream code in logs (4901-4909).
int I18NStreamIdToTxt(int code);
StreamDescriptor& copyStreamDescriptor(StreamDescriptor& destination,
                                       const StreamDescriptor& source);
