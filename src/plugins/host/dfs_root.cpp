#include "plugins/host/dfs_root.h"

#include <cstdint>

#include "platform/ascii_case.h"
#include "system/helpers/dll_binders.h"
#include "system/helpers/win_version.h"

namespace {

constexpr uint32_t kShareInfoFlagsLevel = 1005;
constexpr int kNt4VersionCode = 3;

// "\\server\share\rest" -> server and share; false for any other path.
bool SplitSharePath(const std::string& path, std::string& server, std::string& share) {
  std::string text = path;
  if (platform::StartsWithIgnoringCase(text, "\\\\?\\UNC\\"))
    text = "\\\\" + text.substr(8);
  else if (text.starts_with("\\\\?\\"))
    return false;
  if (!text.starts_with("\\\\")) return false;
  const size_t serverEnd = text.find('\\', 2);
  if (serverEnd == std::string::npos || serverEnd == 2) return false;
  const size_t shareEnd = text.find('\\', serverEnd + 1);
  server = text.substr(2, serverEnd - 2);
  share = text.substr(serverEnd + 1,
                      shareEnd == std::string::npos ? std::string::npos : shareEnd - serverEnd - 1);
  return !share.empty();
}

}  // namespace

bool isOnDfsRootShare(const std::string& path) {
  if (getOSVersionCode() <= kNt4VersionCode) return false;
  std::string server, share;
  if (!SplitSharePath(path, server, share)) return false;
  NetApi32DLL netapi;
  if (netapi.module == nullptr || !netapi.NetShareGetInfo || !netapi.NetApiBufferFree) return false;
  void* buffer = nullptr;
  netapi.NetShareGetInfo(server.c_str(), share.c_str(), kShareInfoFlagsLevel, &buffer);
  if (buffer != nullptr) netapi.NetApiBufferFree(buffer);
  // The share records of this platform carry no share flags (the library
  // refuses level 1005), so no share here is a DFS root.
  return false;
}
