#pragma once
// The network connections of this process in place of the Windows
// networking calls (WNetAddConnection2, WNetGetConnection,
// WNetCancelConnection2, the enumeration of remembered connections).
// Remembered connections are the remote drives of the drive table (a drive
// letter and its share); current connections are made and cancelled here,
// each checked against the share table when it is made. A connection has a
// local name ("Z:") or none (a connection to a share alone). Thread-safe.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

inline constexpr uint32_t kWin32AlreadyAssigned = 85;          // ERROR_ALREADY_ASSIGNED
inline constexpr uint32_t kWin32ConnectionUnavailable = 1201;  // ERROR_CONNECTION_UNAVAIL
inline constexpr uint32_t kWin32NotConnected = 2250;           // ERROR_NOT_CONNECTED

struct NetConnection {
  std::string localName;   // "Z:", or empty
  std::string remoteName;  // "\\server\share"
};

// The remote drives of the drive table, in its order.
std::vector<NetConnection> RememberedConnections();
// The connections made and not yet cancelled, oldest first.
std::vector<NetConnection> CurrentConnections();
// The remote name of a connected local name: 0; ERROR_CONNECTION_UNAVAIL for
// a remembered drive that is not connected; ERROR_NOT_CONNECTED otherwise.
uint32_t GetConnection(const std::string& localName, std::string* remoteName);
// Connects: ERROR_ALREADY_ASSIGNED when the local name is connected, else
// the share table's answer (platform::CheckShareConnection).
uint32_t AddConnection(const std::string& localName, const std::string& remoteName,
                       const std::string& user, const std::string& password);
// Cancels the newest connection of that local name, or of that remote name
// without a local name (compared without regard to case);
// ERROR_NOT_CONNECTED when there is none.
uint32_t CancelConnection(const std::string& name);
// Forgets every connection (tests).
void ResetConnections();

}  // namespace platform
