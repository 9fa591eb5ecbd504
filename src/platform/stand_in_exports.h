#pragma once

#include <cstdint>
#include <string>

#include "platform/os_version.h"

// The types of the stand-in system libraries' exports that callers bind by
// name (platform/library_loader.h). A caller casts GetProcAddress's answer
// to the type named here; texts are UTF-8 where Windows has wide texts.
// Exports that no caller here uses yet answer ErrorCallNotImplemented and
// set that code as the last error: later layers give them their work.
namespace platform::exports {

inline constexpr uint32_t kErrorCallNotImplemented = 120;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorMoreData = 234;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;

// An export that has no work here yet; returns kErrorCallNotImplemented.
using NotImplemented = uint32_t();

// ntdll: status 0 on success; info.size must be kOsVersionInfoExWSize.
using RtlGetVersion = int32_t(OsVersionInfo* info);

// kernel32
using GetNativeSystemInfo = void(SystemInfo* info);
// COMPUTER_NAME_FORMAT values.
inline constexpr int kComputerNameNetBios = 0;
inline constexpr int kComputerNameDnsHostname = 1;
inline constexpr int kComputerNameDnsDomain = 2;
inline constexpr int kComputerNameDnsFullyQualified = 3;
inline constexpr int kComputerNamePhysicalNetBios = 4;
inline constexpr int kComputerNamePhysicalDnsHostname = 5;
inline constexpr int kComputerNamePhysicalDnsDomain = 6;
inline constexpr int kComputerNamePhysicalDnsFullyQualified = 7;
// Fills buffer (size in bytes, terminator included) and sets size to the
// name's length; a buffer too small: false, last error 234 and size the
// room needed; an unknown format: false, last error 87.
using GetComputerNameExW = bool(int format, char* buffer, uint32_t* size);

// ole32: S_OK; COM needs no apartment here.
using CoInitializeEx = int32_t(void* reserved, uint32_t flags);

// advapi32
using LsaNtStatusToWinError = uint32_t(uint32_t status);

// netapi32: DSROLE_PRIMARY_DOMAIN_INFO_BASIC; the machine role comes from
// the agent key's number "DomainRole" (default 2, a stand-alone server).
inline constexpr const char* kDomainRoleValue = "DomainRole";
struct DomainRoleInfo {
  int machineRole = 2;
  uint32_t flags = 0;
  std::string flatDomainName;
  std::string dnsDomainName;
  std::string forestName;
};
inline constexpr int kDsRolePrimaryDomainInfoBasic = 1;
// level must be 1; *buffer receives a DomainRoleInfo freed by DsRoleFreeMemory.
using DsRoleGetPrimaryDomainInformation = uint32_t(const char* server, int level, void** buffer);
using DsRoleFreeMemory = void(void* buffer);
// No DFS roots here: NERR_DfsNoSuchVolume for every path.
inline constexpr uint32_t kNerrDfsNoSuchVolume = 2662;
using NetDfsGetInfo = uint32_t(const char* path, const char* server, const char* share,
                               uint32_t level, void** buffer);

// ClusApi: this machine is never a cluster node without a cluster fixture.
inline constexpr uint32_t kClusterStateNotInstalled = 0;
using GetNodeClusterState = uint32_t(const char* nodeName, uint32_t* state);

// User32
using GetSystemMetrics = int(int index);

}  // namespace platform::exports
