#pragma once
// Records of the disk back end and the vault session that the agent
// utilities read or reset.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

}  // namespace csl
