#pragma once
// The DISK back end for safesets: the safeset disk kind (backup data written
// to and read back from a folder or a removable disk, with its volume label
// "VOLUME.NFO" in the folder "-WYV-") and the safeset mount kind (safeset
// data copied into memory). Paths are Windows paths of this host (drive and
// share tables) or POSIX paths.
#include <cstddef>
#include <cstdint>
#include <string>

#include "disk/disk_backend.h"

class DiskSearchContext;

namespace disk {

class DeviceRecord;
struct DiskDeviceContext;

// The state of a safeset disk device, made at its assignment.
struct DiskDeviceRecord {
  uint64_t words[2] = {0, 0};
  int64_t labelBytes = 0;  // the length asked by the last label transfer
  std::string directory;   // the device's root path
  int driveType = 0;       // Windows drive type of the directory's volume
  int channel = -1;
  uint32_t counters[2] = {0, 0};
  std::string text;
  const DiskDeviceContext* assignment = nullptr;  // the record's disk context
  bool labelRead = false;
  bool skipNextLabelRead = false;
};

// The memory a safeset mount device copies into; the engine owns the buffer.
struct DiskMountContext {
  uint32_t skipCount = 0;
  uint8_t* buffer = nullptr;
  size_t capacity = 0;
  size_t used = 0;
  uint32_t blockCount = 0;
};

inline constexpr const char* kLabelFolder = "-WYV-";
inline constexpr const char* kLabelFile = "VOLUME.NFO";

// The folder "-WYV-" of a device directory: its last component replaced,
// or the folder in the root when the directory is a volume root.
std::string LabelFolderOf(const std::string& directory);
// A safeset file's name on a device: on a removable drive its directory is
// "-WYV-" at the root of its volume; other drives keep the name.
std::string SafesetNameOn(const DiskDeviceRecord& state, const std::string& name);

int dsk_dev_writelabel(DiskDeviceRecord* state, const void* label, size_t length);
int dsk_dev_readlabel(DiskDeviceRecord* state, int unused, void* buffer, size_t length);
int dsk_dev_readmedialabel(DeviceRecord* record, int unused, void* buffer, size_t length);
int dsk_dev_resetlabel(DiskDeviceRecord* state, int skip);
DiskSearchContext* dsk_dev_findentry(DiskDeviceRecord* state, DiskSearchContext* search,
                                     const char* pattern, std::string* name);
DiskSearchContext* dsk_dev_findnextdir(DiskDeviceRecord* state, DiskSearchContext* search,
                                       const char* pattern, std::string* name);
DiskItem* dsk_dev_create(DiskDeviceRecord* state, const std::string& path, const fhdr* header,
                         std::string* outPath);
DiskItem* dsk_dev_open(DiskSearchContext* entry);
int dsk_dev_read(DiskItem* item, void* buffer, uint32_t count, uint32_t* done);
int dsk_dev_write(DiskItem* item, const void* buffer, uint32_t count, uint32_t* done);
int dsk_dev_seek(DiskItem* item, int32_t distance, int origin);
int dsk_dev_close(DiskItem* item);
int dsk_mount_write(DiskMountContext* mount, const void* data, uint32_t count, uint32_t* done);

// Empties a folder, never following a link: > 0 done, -2 write-protected,
// -1 failed (logged).
int removeDirectoryContents(const std::string& folder);

}  // namespace disk
