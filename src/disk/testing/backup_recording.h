#pragma once
// The recording harness of the disk tests: it plays the backup and restore
// engine against a device record's entry table. A backup walks a tree with
// the file search and keeps every item's header, checksums and streams in a
// recording; a restore replays a recording into another root.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "disk/device_entries.h"
#include "disk/file_header.h"
#include "disk/file_streams.h"
#include "disk/work_item.h"

namespace disk {
class DeviceRecord;
}

namespace disk::testing {

struct RecordedStream {
  StreamDescriptor descriptor;
  std::string data;
};

struct RecordedItem {
  std::string path;      // as the search gave it
  std::string relative;  // below the backed-up root, "\" first
  bool opened = false;
  bool streamFailed = false;
  fhdr header{};
  ItemChecksums checksums;
  std::vector<RecordedStream> streams;
};

struct Recording {
  std::vector<RecordedItem> items;
  // The message number of the error that ended the job (0: it ran through).
  int endedBy = 0;
  const RecordedItem* find(const std::string& relative) const;
};

struct BackupOptions {
  uint32_t opts = 1;  // backup read
  // The checksums of the previous backup, by relative path.
  const std::map<std::string, ItemChecksums>* previous = nullptr;
  uint32_t readSize = 65536;
  csl::DeviceJobContext* job = nullptr;
  // Runs after an item was opened and before its streams are read.
  std::function<void(const RecordedItem&)> afterAccess;
  // Runs after each stream was opened and before its first read.
  std::function<void(const RecordedItem&, const StreamDescriptor&)> beforeRead;
};

// Backs up everything below `root` (a Windows path such as "S:\src") through
// the record's entry table.
Recording BackupTree(DeviceRecord& record, const std::string& root, const BackupOptions& options);
// The checksums of a recording, for the next backup.
std::map<std::string, ItemChecksums> ChecksumsOf(const Recording& recording);

struct RestoreResult {
  std::vector<std::string> failed;  // targets whose create failed
  std::vector<std::string> names;   // the paths create reported
  int writeFailures = 0;
};

// Restores the recording below `root`; directories are finished again,
// deepest first, once their content is in place, as an engine does, so that
// their times survive.
RestoreResult RestoreRecording(DeviceRecord& record, const Recording& recording,
                               const std::string& root, uint32_t opts, uint32_t writeSize = 65536,
                               csl::DeviceJobContext* job = nullptr);

}  // namespace disk::testing
