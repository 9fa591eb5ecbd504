#include "platform/network_connections.h"

#include <algorithm>
#include <mutex>

#include "platform/ascii_case.h"
#include "platform/system_tables.h"

namespace platform {

namespace {

std::mutex g_mutex;
std::vector<NetConnection> g_connections;

}  // namespace

std::vector<NetConnection> RememberedConnections() {
  std::vector<NetConnection> remembered;
  for (const auto& drive : DriveTable()) {
    if (drive.kind != DriveKind::Remote || drive.share.empty()) continue;
    remembered.push_back({std::string(1, drive.letter) + ":", drive.share});
  }
  return remembered;
}

std::vector<NetConnection> CurrentConnections() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_connections;
}

uint32_t GetConnection(const std::string& localName, std::string* remoteName) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& connection : g_connections) {
      if (!connection.localName.empty() && EqualsIgnoringCase(connection.localName, localName)) {
        if (remoteName != nullptr) *remoteName = connection.remoteName;
        return kWin32Success;
      }
    }
  }
  for (const auto& remembered : RememberedConnections())
    if (EqualsIgnoringCase(remembered.localName, localName)) return kWin32ConnectionUnavailable;
  return kWin32NotConnected;
}

uint32_t AddConnection(const std::string& localName, const std::string& remoteName,
                       const std::string& user, const std::string& password) {
  if (!localName.empty() && GetConnection(localName, nullptr) == kWin32Success)
    return kWin32AlreadyAssigned;
  const uint32_t result = CheckShareConnection(remoteName, user, password);
  if (result != kWin32Success) return result;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_connections.push_back({localName, remoteName});
  return kWin32Success;
}

uint32_t CancelConnection(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto found = std::find_if(g_connections.rbegin(), g_connections.rend(), [&](const auto& c) {
    // A remote name cancels only a connection without a local name.
    return c.localName.empty() ? EqualsIgnoringCase(c.remoteName, name)
                               : EqualsIgnoringCase(c.localName, name);
  });
  if (found == g_connections.rend()) return kWin32NotConnected;
  g_connections.erase(std::next(found).base());
  return kWin32Success;
}

void ResetConnections() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_connections.clear();
}

}  // namespace platform
