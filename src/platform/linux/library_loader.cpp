#include "platform/library_loader.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/configured_folder.h"
#include "platform/linux/stand_in_modules.h"
#include "platform/os_version.h"
#include "platform/registry.h"
#include "platform/service_control.h"
#include "platform/system_tables.h"

namespace platform {

struct LibraryModule {
  struct Export {
    const char* name;
    void* address;
  };
  std::vector<Export> exports;         // stand-in modules
  void* elf = nullptr;                 // outside libraries
  std::deque<std::string> ownedNames;  // provided libraries' export names
};

namespace {

using exports::kErrorCallNotImplemented;
using exports::kErrorNotSupported;

uint32_t notImplemented() {
  SetLastError(static_cast<int>(kErrorCallNotImplemented));
  return kErrorCallNotImplemented;
}

uint32_t notSupported() {
  SetLastError(static_cast<int>(kErrorNotSupported));
  return kErrorNotSupported;
}

int32_t coInitializeEx(void*, uint32_t) { return 0; }

int systemMetrics(int index) { return GetSystemMetrics(index); }

uint32_t lsaNtStatusToWinError(uint32_t status) {
  constexpr uint32_t kErrorMrMidNotFound = 317;
  if ((status & 0xFFFF0000) == exports::kStatusWin32Facility) return status & 0xFFFF;
  switch (status) {
    case 0:
      return 0;
    case exports::kStatusBufferOverflow:
      return exports::kErrorMoreData;
    case exports::kStatusInvalidInfoClass:
      return 87;
    case exports::kStatusInfoLengthMismatch:
      return 24;  // ERROR_BAD_LENGTH
    case exports::kStatusInvalidHandle:
      return 6;
    case exports::kStatusBufferTooSmall:
      return exports::kErrorInsufficientBuffer;
    case 0xC0000022:  // STATUS_ACCESS_DENIED
      return 5;
    case 0xC0000034:  // STATUS_OBJECT_NAME_NOT_FOUND
      return 2;
    case 0xC000000D:  // STATUS_INVALID_PARAMETER
      return 87;
    default:
      return kErrorMrMidNotFound;
  }
}

int domainRole() {
  RegistryValue value;
  if (LocalMachine().ReadValue(kAgentSettingsKey, exports::kDomainRoleValue, value) != 0 ||
      value.type != kRegDword || value.data.size() != 4) {
    return exports::DomainRoleInfo{}.machineRole;
  }
  uint32_t role = 0;
  std::memcpy(&role, value.data.data(), 4);
  return role <= 5 ? static_cast<int>(role) : exports::DomainRoleInfo{}.machineRole;
}

uint32_t dsRoleGetPrimaryDomainInformation(const char* server, int level, void** buffer) {
  constexpr uint32_t kErrorInvalidParameter = 87;
  constexpr uint32_t kErrorBadNetPath = 53;
  if (buffer == nullptr || level != exports::kDsRolePrimaryDomainInfoBasic)
    return kErrorInvalidParameter;
  if (server != nullptr && server[0] != '\0') return kErrorBadNetPath;
  auto info = std::make_unique<exports::DomainRoleInfo>();
  info->machineRole = domainRole();
  *buffer = info.release();
  return 0;
}

void dsRoleFreeMemory(void* buffer) { delete static_cast<exports::DomainRoleInfo*>(buffer); }

uint32_t netDfsGetInfo(const char*, const char*, const char*, uint32_t, void** buffer) {
  if (buffer != nullptr) *buffer = nullptr;
  return exports::kNerrDfsNoSuchVolume;
}

uint32_t queryDosDevice(const char* deviceName, char* target, uint32_t maxCharacters) {
  const std::string name = deviceName != nullptr ? deviceName : "";
  std::optional<DriveEntry> drive;
  if (name.size() == 2 && name[1] == ':') drive = FindDrive(name[0]);
  if (!drive) {
    SetLastError(static_cast<int>(exports::kErrorFileNotFound));
    return 0;
  }
  const std::string device =
      drive->kind == DriveKind::Remote
          ? std::string("\\Device\\LanmanRedirector\\;") + drive->letter + ":0" +
                drive->share.substr(drive->share.rfind("\\\\") == 0 ? 1 : 0)
          : "\\Device\\HarddiskVolume" + std::to_string(drive->letter - 'A' + 1);
  if (target == nullptr || device.size() + 2 > maxCharacters) {
    SetLastError(static_cast<int>(exports::kErrorInsufficientBuffer));
    return 0;
  }
  std::memcpy(target, device.data(), device.size());
  target[device.size()] = '\0';
  target[device.size() + 1] = '\0';
  return static_cast<uint32_t>(device.size() + 2);
}

// The release from which an export exists, as major.minor of an NT release;
// {0, 0}: in every release.
struct Gate {
  uint32_t major = 0;
  uint32_t minor = 0;
};
constexpr Gate kAlways{};
constexpr Gate kWindows2000{5, 0};
constexpr Gate kWindowsXP{5, 1};
constexpr Gate kServer2003{5, 2};
constexpr Gate kVista{6, 0};
constexpr Gate kWindows8{6, 2};

struct ExportSpec {
  const char* name;
  void* address;
  Gate gate = kAlways;
  // Switched off by the profile.
  bool OsVersionProfile::*present = nullptr;
};

template <class F>
void* address(F* function) {
  return reinterpret_cast<void*>(function);
}

void* const kNotImplemented = address(&notImplemented);

struct StandInModule {
  const char* fileName;
  std::vector<ExportSpec> exports;
};

const std::vector<StandInModule>& standInModules() {
  static const std::vector<StandInModule> modules = {
      {"ntdll.dll",
       {
           {"RtlGetVersion", address(&standin::RtlGetVersion), kAlways,
            &OsVersionProfile::rtlGetVersion},
           {"NtQueryInformationFile", address(&standin::NtQueryInformationFile)},
           {"NtQuerySecurityObject", address(&standin::NtQuerySecurityObject)},
           {"RtlLengthSecurityDescriptor", address(&standin::RtlLengthSecurityDescriptor)},
           {"RtlInitializeBitMap", address(&standin::RtlInitializeBitMap)},
           {"RtlClearBits", address(&standin::RtlClearBits)},
       }},
      {"kernel32.dll",
       {
           {"CreateWaitableTimerA", kNotImplemented},
           {"SetWaitableTimer", kNotImplemented},
           {"CreateDirectoryW", kNotImplemented},
           {"SetFileAttributesW", kNotImplemented},
           {"GetComputerNameExW", address(&standin::GetComputerNameExW), kWindows2000},
           {"GetVolumePathNameA", kNotImplemented, kWindows2000},
           {"GetVolumePathNameW", kNotImplemented, kWindows2000},
           {"GetVolumeNameForVolumeMountPointW", kNotImplemented, kWindows2000},
           {"CreateHardLinkW", kNotImplemented, kWindows2000},
           {"GlobalAddAtomA", address(&standin::GlobalAddAtomA)},
           {"GlobalFindAtomA", address(&standin::GlobalFindAtomA)},
           {"GetFileInformationByHandle", kNotImplemented},
           {"GetFirmwareEnvironmentVariableW", kNotImplemented, kServer2003},
           {"FindFirstFileNameW", kNotImplemented, kVista},
           {"FindNextFileNameW", kNotImplemented, kVista},
           {"GetFileInformationByHandleEx", kNotImplemented, kVista},
           {"GetFirmwareType", kNotImplemented, kWindows8},
           {"QueryDosDeviceW", address(&queryDosDevice)},
           {"ReadFile", kNotImplemented},
           {"WriteFile", kNotImplemented},
           {"GetWindowsDirectoryW", kNotImplemented},
           {"GetModuleFileNameA", kNotImplemented},
           {"GetDriveTypeW", kNotImplemented},
           {"GetVolumeInformationW", kNotImplemented},
           {"GetVolumeInformationA", kNotImplemented},
           {"GetVolumePathNamesForVolumeNameW", kNotImplemented, kWindowsXP},
           {"FindFirstVolumeW", kNotImplemented, kWindows2000},
           {"FindNextVolumeW", kNotImplemented, kWindows2000},
           {"FindVolumeClose", kNotImplemented, kWindows2000},
           {"DeviceIoControl", kNotImplemented},
           {"GetDiskFreeSpaceW", kNotImplemented},
           {"CreateFileW", kNotImplemented},
           {"CloseHandle", kNotImplemented},
           {"GetNativeSystemInfo", address(&standin::GetNativeSystemInfo), kWindowsXP,
            &OsVersionProfile::nativeSystemInfo},
       }},
      {"advapi32.dll",
       {
           // The raw encrypted-file interface has no counterpart here.
           {"OpenEncryptedFileRawW", address(&notSupported)},
           {"ReadEncryptedFileRaw", address(&notSupported)},
           {"CloseEncryptedFileRaw", address(&notSupported)},
           {"WriteEncryptedFileRaw", address(&notSupported)},
           {"OpenSCManagerW", address(&standin::OpenSCManagerW)},
           {"OpenServiceW", address(&standin::OpenServiceW)},
           {"QueryServiceStatus", address(&standin::QueryServiceStatus)},
           {"CloseServiceHandle", address(&standin::CloseServiceHandle)},
           {"LsaNtStatusToWinError", address(&lsaNtStatusToWinError)},
       }},
      {"netapi32.dll",
       {
           {"NetDfsGetInfo", address(&netDfsGetInfo)},
           {"NetShareEnum", address(&standin::NetShareEnum)},
           {"NetShareGetInfo", address(&standin::NetShareGetInfo)},
           {"NetShareAdd", address(&standin::NetShareAdd)},
           {"NetShareDel", address(&standin::NetShareDel)},
           {"NetApiBufferFree", address(&standin::NetApiBufferFree)},
           {"DsRoleGetPrimaryDomainInformation", address(&dsRoleGetPrimaryDomainInformation),
            kWindows2000},
           {"DsRoleFreeMemory", address(&dsRoleFreeMemory), kWindows2000},
       }},
      {"ole32.dll", {{"CoInitializeEx", address(&coInitializeEx)}}},
      {"User32.dll", {{"GetSystemMetrics", address(&systemMetrics)}}},
      {"ClusApi.dll",
       {
           {"GetNodeClusterState", address(&standin::GetNodeClusterState)},
           {"OpenCluster", address(&standin::OpenCluster)},
           {"CloseCluster", address(&standin::CloseCluster)},
           {"BackupClusterDatabase", kNotImplemented},
           {"RestoreClusterDatabase", kNotImplemented},
           {"ClusterOpenEnum", address(&standin::ClusterOpenEnum)},
           {"ClusterEnum", address(&standin::ClusterEnum)},
           {"ClusterCloseEnum", address(&standin::ClusterCloseEnum)},
           {"OpenClusterResource", address(&standin::OpenClusterResource)},
           {"CloseClusterResource", address(&standin::CloseClusterResource)},
           {"ClusterResourceControl", address(&standin::ClusterResourceControl)},
           {"ClusterGroupEnum", address(&standin::ClusterGroupEnum)},
           {"ClusterGroupOpenEnum", address(&standin::ClusterGroupOpenEnum)},
           {"ClusterGroupCloseEnum", address(&standin::ClusterGroupCloseEnum)},
           {"OpenClusterGroup", address(&standin::OpenClusterGroup)},
           {"CloseClusterGroup", address(&standin::CloseClusterGroup)},
           {"ClusterResourceEnum", address(&standin::ClusterResourceEnum)},
           {"ClusterResourceOpenEnum", address(&standin::ClusterResourceOpenEnum)},
           {"ClusterResourceCloseEnum", address(&standin::ClusterResourceCloseEnum)},
           {"CreateClusterResource", kNotImplemented},
           {"CreateClusterNotifyPort", kNotImplemented},
           {"GetClusterNotify", kNotImplemented},
           {"CloseClusterNotifyPort", kNotImplemented},
           {"GetClusterResourceState", kNotImplemented},
           {"GetClusterGroupState", address(&standin::GetClusterGroupState)},
       }},
      {"Resutils.dll",
       {
           {"ResUtilFindSzProperty", address(&standin::ResUtilFindSzProperty)},
           {"ResUtilFindBinaryProperty", address(&standin::ResUtilFindBinaryProperty)},
       }},
      {"ovVss.dll",
       {
           {"createVssBrowseObject", kNotImplemented},
           {"deleteVssBrowseObject", kNotImplemented},
           {"createVssBackupObject", address(&standin::CreateVssBackupObject)},
           {"CreateVssBackupNotDecoratedObject", kNotImplemented},
           {"deleteVssBackupObject", address(&standin::DeleteVssBackupObject)},
           {"createVssRestoreObject", kNotImplemented},
           {"CreateVssRestoreNotDecoratedObject", kNotImplemented},
           {"deleteVssRestoreObject", kNotImplemented},
       }},
  };
  return modules;
}

// System libraries that this platform has no counterpart for.
constexpr const char* kAbsentLibraries[] = {"ntdsbcli.dll", "ntmsapi.dll",  "tls236.dll",
                                            "sfc.dll",      "ntfrsapi.dll", "CertAdm.dll"};

bool reached(const OsVersionProfile& profile, Gate gate) {
  // Releases outside the NT family have none of the gated exports.
  const uint32_t major = profile.platformId == 2 ? profile.major : 4;
  const uint32_t minor = profile.platformId == 2 ? profile.minor : 0;
  return major > gate.major || (major == gate.major && minor >= gate.minor);
}

ModuleHandle loadStandIn(const StandInModule& module) {
  // The profile is read only for modules whose exports depend on it.
  std::optional<OsVersionProfile> known;
  const auto profileRead = [&known]() -> const OsVersionProfile& {
    if (!known) known = CurrentOsVersionProfile();
    return *known;
  };
  auto loaded = std::make_unique<LibraryModule>();
  for (const ExportSpec& spec : module.exports) {
    const bool gated = spec.gate.major != 0 || spec.present != nullptr;
    if (!gated) {
      loaded->exports.push_back({spec.name, spec.address});
      continue;
    }
    const OsVersionProfile& profile = profileRead();
    if (!reached(profile, spec.gate)) continue;
    if (spec.present != nullptr && !(profile.*spec.present)) continue;
    loaded->exports.push_back({spec.name, spec.address});
  }
  return loaded.release();
}

struct CaselessLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};
std::mutex g_providedMutex;
std::map<std::string, LibraryExports, CaselessLess> g_provided;

ModuleHandle loadProvided(const std::string& fileName) {
  std::lock_guard<std::mutex> lock(g_providedMutex);
  auto found = g_provided.find(fileName);
  if (found == g_provided.end()) return nullptr;
  auto loaded = std::make_unique<LibraryModule>();
  // The names live in the map, which keeps them until the module is gone:
  // copy them into storage the module owns.
  for (const auto& [name, address] : found->second)
    loaded->exports.push_back({loaded->ownedNames.emplace_back(name).c_str(), address});
  return loaded.release();
}

ModuleHandle fail(int code) {
  SetLastError(code);
  return nullptr;
}

ModuleHandle loadOutside(const std::string& fileName) {
  std::string path;
  if (!fileName.empty() && fileName[0] == '/') {
    path = fileName;
  } else if (fileName.find_first_of("/\\") == std::string::npos) {
    path = ExecutableFolder() + "/" + fileName;
  } else {
    return fail(kErrorModNotFound);  // a relative path would depend on the current folder
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return fail(kErrorModNotFound);
  // path holds a "/": dlopen takes it as it stands and searches nowhere.
  void* elf = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (elf == nullptr) return fail(kErrorBadExeFormat);
  auto loaded = std::make_unique<LibraryModule>();
  loaded->elf = elf;
  return loaded.release();
}

}  // namespace

ModuleHandle LoadLibrary(const std::string& fileName) {
  if (fileName.empty()) return fail(kErrorModNotFound);
  if (ModuleHandle provided = loadProvided(fileName)) return provided;
  for (const StandInModule& module : standInModules()) {
    if (strcasecmp(module.fileName, fileName.c_str()) == 0) return loadStandIn(module);
  }
  for (const char* absent : kAbsentLibraries) {
    if (strcasecmp(absent, fileName.c_str()) == 0) return fail(kErrorModNotFound);
  }
  return loadOutside(fileName);
}

void* GetProcAddress(ModuleHandle module, const std::string& exportName) {
  if (module == nullptr) {
    SetLastError(6);  // ERROR_INVALID_HANDLE
    return nullptr;
  }
  void* found = nullptr;
  if (module->elf != nullptr) {
    found = ::dlsym(module->elf, exportName.c_str());
  } else {
    // Export names compare exactly, as on Windows.
    for (const LibraryModule::Export& entry : module->exports) {
      if (exportName == entry.name) found = entry.address;
    }
  }
  if (found == nullptr) SetLastError(kErrorProcNotFound);
  return found;
}

void SetProvidedLibrary(const std::string& fileName, LibraryExports exports) {
  std::lock_guard<std::mutex> lock(g_providedMutex);
  g_provided[fileName] = std::move(exports);
}

void RemoveProvidedLibrary(const std::string& fileName) {
  std::lock_guard<std::mutex> lock(g_providedMutex);
  g_provided.erase(fileName);
}

void FreeLibrary(ModuleHandle module) {
  if (module == nullptr) return;
  if (module->elf != nullptr) ::dlclose(module->elf);
  delete module;
}

}  // namespace platform
