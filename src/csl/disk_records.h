#pragma once
// Records of the disk back end and the vault session that the agent
// utilities read or reset.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "csl/v_date_time.h"

namespace csl {

// The disk back-end session: mode 1 maps the paths of its messages.
struct DiskBackendSession {
  int mode = 0;
  std::map<std::string, std::string> pathMap;  // ordered by key
};

// The path-mapping record of the disk back end.
struct PathMappingRecord {
  uint8_t changed = 0;
  std::map<std::string, std::string> table;
  std::string basePath;
};

// The vault session record; its client kind is read only.
struct VaultSessionRecord {
  int clientKind = 0;
};

// One stream of a file entry (data, alternate streams, security...).
struct FileStreamRecord {
  uint32_t type = 0;
  uint64_t size = 0;
};

// The name part of a file entry.
struct FileEntryName {
  uint32_t nameSpace = 0;
  uint32_t nameFlags = 0;
  std::string name;
  std::string shortName;
  uint8_t flag = 0;
};

// The file-entry descriptor that the file-system scan fills.
struct FileEntryInfo {
  uint32_t attributes = 0;  // 0x10: a folder
  uint32_t creatorNameSpace = 0;
  uint64_t dataStreamSize = 0;
  uint64_t totalStreamSize = 0;
  uint16_t shortField = 0;
  uint8_t byteField = 0;
  isotime accessTime{};
  isotime secondTime{};
  isotime creationTime{};
  isotime modifiedTime{};
  uint8_t filled = 0;
  std::vector<FileStreamRecord> streams;
  std::vector<FileEntryName> names;  // the scan appends one: the full path
  FileEntryName nameRecord;
  uint64_t counters[3] = {0, 0, 0};
  uint64_t identifier = ~uint64_t{0};
  // Set by the caller before a scan step: the scan works on an NFS file
  // system. An input, so a reset keeps it.
  uint8_t bNFS = 0;
};

// Resets a descriptor before a scan step fills it: zeros, null date/times,
// no streams or names (storage kept), an empty name part, identifier all ones.
void initFileEntryInfo(FileEntryInfo& entry);
// Zeros the fixed fields, empties both names and clears the flag.
void clearFileEntryExtra(FileEntryName& name);

}  // namespace csl
