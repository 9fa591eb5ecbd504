#pragma once
// The entry table of a device record: one function per device operation,
// in the fixed order the engine calls them by, filled by the device client
// from the back end of the record's kind. An entry a kind does not provide
// is null. The first argument is the record's entry context (the back end's
// state), except for the item operations, which take the item that create
// or access returned, and access, which takes the record itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "csl/disk_records.h"
#include "disk/file_header.h"
#include "disk/file_streams.h"
#include "disk/work_item.h"

class DiskSearchContext;

namespace disk {

class DeviceRecord;
struct DiskDeviceContext;

// The kinds of table the DISK back end fills.
enum class DiskTableKind {
  Volume,         // safeset disk (mode 0)
  Mount,          // safeset mount (mode 5)
  Fileset,        // user files (any other mode)
  FilesetPlugin,  // mode 4, the plug-in host claims the path
  Folder          // dev_assign_to_disk
};

struct DeviceEntryTable {
  // 0: 1 written, 2 medium write-protected, 0 failed.
  int (*writelabel)(void* context, const void* label, size_t length) = nullptr;
  // 1: 1 read, 0 no medium or label skipped, -1 failed.
  int (*readlabel)(void* context, int unused, void* buffer, size_t length) = nullptr;
  // 2: the label of mounted or optical media; takes the record.
  int (*rereadlabel)(DeviceRecord* record, int unused, void* buffer, size_t length) = nullptr;
  // 3: forgets the label; a non-zero flag skips the next label read.
  int (*dismount)(void* context, int skip, int immediate) = nullptr;
  // 4
  int (*writetrailer)(void* context, const void* buffer, size_t length) = nullptr;
  // 5: >= 0 on success.
  int (*makedir)(void* context, const char* path, int flags, const fhdr* header) = nullptr;
  // 6: the system-state search of the file-set kind.
  void* (*findentry)(void* context, void* search, const char* path, std::string* name,
                     csl::FileEntryInfo* entry, csl::DeviceJobContext* job) = nullptr;
  // 7, 8: the search while an entry was produced; null at the end (the
  // search is then deleted). Null name: ends the search.
  void* (*findfile)(void* context, void* search, const char* path, std::string* name,
                    csl::DeviceJobContext* job) = nullptr;
  void* (*finddir)(void* context, void* search, const char* path, std::string* name,
                   csl::DeviceJobContext* job) = nullptr;
  // 9: the new item, or null.
  void* (*create)(void* context, const char* path, int flags, uint32_t opts, const fhdr* header,
                  std::string* name) = nullptr;
  // 10: the item of the search's current entry, or null. A backup open
  // stores its header's address in *header.
  void* (*access)(DeviceRecord* record, DiskSearchContext* entry, uint32_t opts, fhdr** header,
                  const ItemChecksums* oldSums, ItemChecksums* newSums) = nullptr;
  // 11: 1 opened, 0 no more streams, -1 failed.
  int (*opensubstream)(void* item, StreamDescriptor* descriptor) = nullptr;
  // 12
  int (*closesubstream)(void* item) = nullptr;
  // 13: 1, or -1 on failure.
  int (*seek)(void* item, int32_t distance, int origin) = nullptr;
  // 14: 1 done (2: this stream cannot be restored here), 0 failed.
  int (*write)(void* item, const void* buffer, uint32_t count, uint32_t* done) = nullptr;
  // 15: 1 done, 0 failed.
  int (*read)(void* item, void* buffer, uint32_t count, uint32_t* done, bool* moreData) = nullptr;
  // 16: 1 closed (the item is gone), 0 failed.
  int (*close)(void* item, csl::DeviceJobContext* job) = nullptr;
  // 17, 18
  int (*replaceonreboot)(const char* target, const char* source, int report) = nullptr;
  int (*deletefile)(const char* name) = nullptr;
  // 19, 20: the item's error flag and its disk-full flag.
  int (*lasterror)(void* item) = nullptr;
  int (*endofdata)(void* item) = nullptr;
  // 21: 1 answered, 0 code not answered.
  int (*getinfo)(void* context, int code, int32_t* value) = nullptr;
};
static_assert(sizeof(DeviceEntryTable) == 22 * sizeof(void*));

// The table of a kind, as dev_assign fills it. The folder kind has only
// makedir, findentry, findfile, deletefile and getinfo.
DeviceEntryTable DiskEntryTable(DiskTableKind kind);

}  // namespace disk
