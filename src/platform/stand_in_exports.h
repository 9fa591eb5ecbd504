#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os_version.h"
#include "platform/service_control.h"

// The types of the stand-in system libraries' exports that callers bind by
// name (platform/library_loader.h). A caller casts GetProcAddress's answer
// to the type named here; texts are UTF-8 where Windows has wide texts.
// Exports that no caller here uses yet answer ErrorCallNotImplemented and
// set that code as the last error: later layers give them their work.
namespace platform::exports {

inline constexpr uint32_t kErrorCallNotImplemented = 120;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorMoreData = 234;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;

// An export that has no work here yet; returns kErrorCallNotImplemented.
using NotImplemented = uint32_t();

// ntdll: status 0 on success; info.size must be kOsVersionInfoExWSize.
using RtlGetVersion = int32_t(OsVersionInfo* info);

// ntdll file queries on handles of the Win32 file layer (platform/win32_file.h).
// Results are NTSTATUS values; a failed system call gives its Win32 code
// wrapped as kStatusWin32Facility | code.
inline constexpr uint32_t kStatusSuccess = 0;
inline constexpr uint32_t kStatusBufferOverflow = 0x80000005;
inline constexpr uint32_t kStatusInvalidInfoClass = 0xC0000003;
inline constexpr uint32_t kStatusInfoLengthMismatch = 0xC0000004;
inline constexpr uint32_t kStatusInvalidHandle = 0xC0000008;
inline constexpr uint32_t kStatusBufferTooSmall = 0xC0000023;
inline constexpr uint32_t kStatusWin32Facility = 0xC0070000;
struct IoStatusBlock {
  uint32_t status = 0;
  uint64_t information = 0;  // bytes returned
};
// Information classes and their layouts (little-endian):
// - FileBasicInformation, 40 bytes: creation, last access, last write and
//   change time (FILETIMEs), u32 attributes, 4 reserved bytes;
// - FileEaInformation, 4 bytes: u32 size of the extended-attribute chain of
//   backup stream 2 (0 without extended attributes);
// - FileStreamInformation: one entry per stream, each starting on 8 bytes:
//   u32 offset of the next entry (0 for the last), u32 name size in bytes,
//   i64 size, i64 allocation size, the UTF-16LE name: "::$DATA" for a
//   file's data (a directory has none), ":<name>:$DATA" for each alternate
//   stream. A buffer that holds only some entries gives kStatusBufferOverflow
//   with the whole entries that fit; one under 24 bytes
//   kStatusInfoLengthMismatch.
inline constexpr int kFileBasicInformation = 4;
inline constexpr int kFileEaInformation = 7;
inline constexpr int kFileStreamInformation = 22;
inline constexpr uint32_t kFileBasicInformationSize = 40;
using NtQueryInformationFile = uint32_t(void* handle, IoStatusBlock* ioStatus, void* information,
                                        uint32_t length, int informationClass);
// OWNER, GROUP, DACL and SACL security information bits.
inline constexpr uint32_t kAllSecurityInformation = 15;
// The descriptor is the security record of backup stream 3
// (platform/backup_stream.h), whatever information is asked; a buffer too
// small gives kStatusBufferTooSmall with the length needed.
using NtQuerySecurityObject = uint32_t(void* handle, uint32_t securityInformation, void* descriptor,
                                       uint32_t length, uint32_t* lengthNeeded);
// The length of such a record; 0 for anything else.
using RtlLengthSecurityDescriptor = uint32_t(const void* descriptor);
struct RtlBitmap {
  uint32_t sizeOfBitMap = 0;
  uint32_t* buffer = nullptr;
};
using RtlInitializeBitMap = void(RtlBitmap* header, uint32_t* buffer, uint32_t sizeOfBitMap);
using RtlClearBits = void(RtlBitmap* header, uint32_t startingIndex, uint32_t numberToClear);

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

// Global atoms, kept by the installed store (platform/global_atoms.h). An
// atom's number is not 0 and the same for the same name, whose letter case
// does not count; 0 answers a failure, with the last error: 87 for a name
// that is empty or longer than 255 characters, 2 (ERROR_FILE_NOT_FOUND) when
// GlobalFindAtomA finds no such atom, 120 without a store.
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr size_t kMaxAtomName = 255;
using Atom = uint16_t;
using GlobalAddAtomA = Atom(const char* name);
using GlobalFindAtomA = Atom(const char* name);

// kernel32: the device a drive letter ("D:") stands for, over the drive
// table: "\Device\HarddiskVolume<n>" with n the letter's place in the
// alphabet (C is 3) for local drives, "\Device\LanmanRedirector\;<X>:0"
// followed by the share for remote ones. The text and a second terminator go
// to target; the count of characters written, or 0 with last error 2 for
// an unknown drive and 122 for a buffer too small.
using QueryDosDeviceW = uint32_t(const char* deviceName, char* target, uint32_t maxCharacters);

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

// netapi32 shares over the share table (platform/system_tables.h). A share
// list is a ShareInfoBuffer that NetApiBufferFree releases; levels 0, 1, 2
// and 502 all fill the same record. Results are 0 or a Win32/NERR code.
struct ShareInfo {
  std::string netname;
  uint32_t type = 0;
  std::string remark;
  std::string path;  // the shared folder
};
struct ShareInfoBuffer {
  std::vector<ShareInfo> entries;
};
inline constexpr uint32_t kMaxPreferredLength = 0xFFFFFFFF;
inline constexpr uint32_t kErrorInvalidLevel = 124;
inline constexpr uint32_t kErrorInvalidParameter = 87;
// The shares of server (null or empty: this computer), all in one buffer.
using NetShareEnum = uint32_t(const char* server, uint32_t level, void** buffer,
                              uint32_t preferredMaximumLength, uint32_t* entriesRead,
                              uint32_t* totalEntries, uint32_t* resumeHandle);
using NetShareGetInfo = uint32_t(const char* server, const char* netname, uint32_t level,
                                 void** buffer);
// Adds a share of this computer; parameterError (when given) is set to 0.
using NetShareAdd = uint32_t(const char* server, uint32_t level, const ShareInfo* info,
                             uint32_t* parameterError);
using NetShareDel = uint32_t(const char* server, const char* netname, uint32_t reserved);
using NetApiBufferFree = uint32_t(void* buffer);

// advapi32 services over the service table. Handles are opaque and closed by
// CloseServiceHandle; a missing service gives null with last error 1060.
using ScHandle = void*;
using OpenSCManagerW = ScHandle(const char* machine, const char* database, uint32_t access);
using OpenServiceW = ScHandle(ScHandle manager, const char* serviceName, uint32_t access);
using QueryServiceStatus = bool(ScHandle service, ServiceStatus* status);
using CloseServiceHandle = bool(ScHandle handle);

// ClusApi: a cluster node only when the local host of the CIM repository
// has a "root\MSCluster" namespace (its cluster database).
inline constexpr uint32_t kClusterStateNotInstalled = 0;
using GetNodeClusterState = uint32_t(const char* nodeName, uint32_t* state);
// Handles are opaque; OpenCluster answers null (last error 1722, the
// cluster service cannot be reached) on a machine outside a cluster. Sizes
// are counts of characters for names, of bytes for control buffers.
inline constexpr uint32_t kErrorNoMoreItems = 259;
inline constexpr uint32_t kErrorRpcServerUnavailable = 1722;
inline constexpr uint32_t kClusterEnumResource = 4;
inline constexpr uint32_t kClusterEnumGroup = 8;
inline constexpr uint32_t kClusterResourceEnumDepends = 1;
inline constexpr uint32_t kClusterGroupEnumContains = 1;
inline constexpr uint32_t kClusctlResourceGetResourceType = 0x0100002D;
inline constexpr uint32_t kClusctlResourceGetPrivateProperties = 0x01000081;
using ClusterHandle = void*;
using OpenCluster = ClusterHandle(const char* clusterName);
using CloseCluster = bool(ClusterHandle cluster);
using ClusterOpenEnum = ClusterHandle(ClusterHandle cluster, uint32_t type);
using ClusterEnum = uint32_t(ClusterHandle enumeration, uint32_t index, uint32_t* type, char* name,
                             uint32_t* nameCharacters);
using ClusterCloseEnum = uint32_t(ClusterHandle enumeration);
using OpenClusterResource = ClusterHandle(ClusterHandle cluster, const char* name);
using CloseClusterResource = bool(ClusterHandle resource);
using ClusterResourceControl = uint32_t(ClusterHandle resource, ClusterHandle node, uint32_t code,
                                        const void* in, uint32_t inSize, void* out,
                                        uint32_t outSize, uint32_t* returnedSize);
using OpenClusterGroup = ClusterHandle(ClusterHandle cluster, const char* name);
using CloseClusterGroup = bool(ClusterHandle group);
using ClusterGroupOpenEnum = ClusterHandle(ClusterHandle group, uint32_t type);
using ClusterGroupEnum = uint32_t(ClusterHandle enumeration, uint32_t index, uint32_t* type,
                                  char* name, uint32_t* nameCharacters);
using ClusterGroupCloseEnum = uint32_t(ClusterHandle enumeration);
using ClusterResourceOpenEnum = ClusterHandle(ClusterHandle resource, uint32_t type);
using ClusterResourceEnum = uint32_t(ClusterHandle enumeration, uint32_t index, uint32_t* type,
                                     char* name, uint32_t* nameCharacters);
using ClusterResourceCloseEnum = uint32_t(ClusterHandle enumeration);
// The group's state (-1 on failure) and its owner node's name.
using GetClusterGroupState = int(ClusterHandle group, char* nodeName, uint32_t* nodeCharacters);
// Resutils over a property list: 0 or a Win32 code; the found value is
// allocated and freed by the caller with std::free.
using ResUtilFindSzProperty = uint32_t(const void* list, uint32_t size, const char* name,
                                       char** value);
using ResUtilFindBinaryProperty = uint32_t(const void* list, uint32_t size, const char* name,
                                           uint8_t** value, uint32_t* valueSize);

// User32
using GetSystemMetrics = int(int index);

}  // namespace platform::exports
