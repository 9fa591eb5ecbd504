#pragma once
// Binders of system libraries loaded at run time. A binder loads its library
// when it is constructed and looks its exports up in a fixed order; a
// missing library or required export leaves it unbound (library freed) and
// nothing is raised. Users test the module (or DLL::isLoaded) before they
// call an entry point. Binders are immutable after construction and may be
// used from any thread.

#include <initializer_list>
#include <string>
#include <utility>

#include "csl/v_error.h"
#include "csl/v_shared_string.h"
#include "platform/library_loader.h"
#include "platform/stand_in_exports.h"

// One export's address, called with the export's signature F.
template <class F>
class EntryPoint {
 public:
  explicit operator bool() const { return address_ != nullptr; }
  void* address() const { return address_; }
  void** slot() { return &address_; }
  template <class... Args>
  decltype(auto) operator()(Args&&... args) const {
    return reinterpret_cast<F*>(address_)(std::forward<Args>(args)...);
  }

 private:
  void* address_ = nullptr;
};

// An export whose work later layers give it; typed as it answers here.
using PendingEntry = EntryPoint<platform::exports::NotImplemented>;

// The exports of the system-state libraries that this system calls; texts
// are UTF-8 where Windows has wide texts.
namespace system_exports {
using DsIsNTDSOnlineW = int32_t(const char* server, int* online);
using CertSrvIsServerOnlineW = int32_t(const char* server, int* online);
using SfcIsFileProtected = int(void* rpcHandle, const char* path);
using NtFrsApiInitializeBackupRestore = uint32_t(void* callback, uint32_t flags, void** context);
using NtFrsApiGetBackupRestoreSets = uint32_t(void* context);
using NtFrsApiEnumBackupRestoreSets = uint32_t(void* context, uint32_t index, void** set);
using NtFrsApiIsBackupRestoreSetASysvol = uint32_t(void* context, void* set, int* isSysvol);
using NtFrsApiGetBackupRestoreSetDirectory = uint32_t(void* context, void* set, uint32_t* length,
                                                      char* buffer);
using NtFrsApiDestroyBackupRestore = uint32_t(void** context, uint32_t flags, void*, void*, void*);
using CloseNtmsSession = uint32_t(void* session);
}  // namespace system_exports

namespace binder_detail {
struct ExportSlot {
  const char* name;
  void** entry;
  bool optional = false;
};
// Loads the library and fills the slots in order. Null (library freed) at
// the first missing required export; failureText, when given, receives the
// reason ("unable to load library", "<export>() not found").
platform::ModuleHandle bindLibrary(const char* fileName, std::initializer_list<ExportSlot> slots,
                                   std::string* failureText = nullptr);
// The same over a loaded module, which it frees on failure.
platform::ModuleHandle bindExports(platform::ModuleHandle module,
                                   std::initializer_list<ExportSlot> slots,
                                   std::string* failureText);
}  // namespace binder_detail

// The base of the optional component libraries' binders.
class DLL {
 public:
  explicit DLL(const std::string& libraryFileName);
  virtual ~DLL();
  DLL(const DLL&) = delete;
  DLL& operator=(const DLL&) = delete;

  virtual bool isLoaded() const { return module_ != nullptr; }
  std::string libraryFileName() const { return libraryFileName_; }
  std::string failureText() const { return failureText_; }
  const VI18NError& recordedError() const { return recordedError_; }

 protected:
  // Only a binder that reports its reason passes recordReason.
  void bind(std::initializer_list<binder_detail::ExportSlot> slots, bool recordReason = false);

  platform::ModuleHandle module_ = nullptr;
  std::string failureText_;
  VI18NError recordedError_;
  std::string libraryFileName_;
};

class Kernel32DLL {
 public:
  // Looks up the exports that the OS version code reaches.
  Kernel32DLL();
  ~Kernel32DLL();
  Kernel32DLL(const Kernel32DLL&) = delete;
  Kernel32DLL& operator=(const Kernel32DLL&) = delete;
  // The process-wide binder, built on the first call.
  static const Kernel32DLL& instance();

  PendingEntry CreateWaitableTimerA, SetWaitableTimer, CreateDirectoryW, SetFileAttributesW;
  EntryPoint<platform::exports::GetComputerNameExW> GetComputerNameExW;
  PendingEntry GetVolumePathNameA, GetVolumePathNameW, GetVolumeNameForVolumeMountPointW,
      CreateHardLinkW;
  EntryPoint<platform::exports::GlobalAddAtomA> GlobalAddAtomA;
  EntryPoint<platform::exports::GlobalFindAtomA> GlobalFindAtomA;
  PendingEntry GetFileInformationByHandle;
  PendingEntry GetFirmwareEnvironmentVariableW;
  PendingEntry FindFirstFileNameW, FindNextFileNameW, GetFileInformationByHandleEx;
  PendingEntry GetFirmwareType;
  EntryPoint<platform::exports::QueryDosDeviceW> QueryDosDeviceW;
  PendingEntry ReadFile, WriteFile, GetWindowsDirectoryW, GetModuleFileNameA, GetDriveTypeW,
      GetVolumeInformationW, GetVolumeInformationA, GetVolumePathNamesForVolumeNameW,
      FindFirstVolumeW, FindNextVolumeW, FindVolumeClose, DeviceIoControl, GetDiskFreeSpaceW,
      CreateFileW, CloseHandle;
  platform::ModuleHandle module = nullptr;
};

class NetApi32DLL {
 public:
  NetApi32DLL();
  ~NetApi32DLL();
  NetApi32DLL(const NetApi32DLL&) = delete;
  NetApi32DLL& operator=(const NetApi32DLL&) = delete;

  EntryPoint<platform::exports::NetDfsGetInfo> NetDfsGetInfo;
  EntryPoint<platform::exports::NetShareEnum> NetShareEnum;
  EntryPoint<platform::exports::NetShareGetInfo> NetShareGetInfo;
  EntryPoint<platform::exports::NetShareAdd> NetShareAdd;
  EntryPoint<platform::exports::NetShareDel> NetShareDel;
  EntryPoint<platform::exports::NetApiBufferFree> NetApiBufferFree;
  EntryPoint<platform::exports::DsRoleGetPrimaryDomainInformation>
      DsRoleGetPrimaryDomainInformation;
  EntryPoint<platform::exports::DsRoleFreeMemory> DsRoleFreeMemory;
  platform::ModuleHandle module = nullptr;
};

class OLE32DLL {
 public:
  OLE32DLL();
  ~OLE32DLL();
  OLE32DLL(const OLE32DLL&) = delete;
  OLE32DLL& operator=(const OLE32DLL&) = delete;

  EntryPoint<platform::exports::CoInitializeEx> CoInitializeEx;
  platform::ModuleHandle module = nullptr;
};

class Advapi32DLL {
 public:
  Advapi32DLL();
  ~Advapi32DLL();
  Advapi32DLL(const Advapi32DLL&) = delete;
  Advapi32DLL& operator=(const Advapi32DLL&) = delete;

  PendingEntry OpenEncryptedFileRawW, ReadEncryptedFileRaw, CloseEncryptedFileRaw,
      WriteEncryptedFileRaw;
  EntryPoint<platform::exports::OpenSCManagerW> OpenSCManagerW;
  EntryPoint<platform::exports::OpenServiceW> OpenServiceW;
  EntryPoint<platform::exports::QueryServiceStatus> QueryServiceStatus;
  EntryPoint<platform::exports::CloseServiceHandle> CloseServiceHandle;
  EntryPoint<platform::exports::LsaNtStatusToWinError> LsaNtStatusToWinError;
  PendingEntry RegSaveKeyExA;  // optional
  platform::ModuleHandle module = nullptr;
};

class NtDsBCliDLL : public DLL {
 public:
  NtDsBCliDLL();
  EntryPoint<system_exports::DsIsNTDSOnlineW> DsIsNTDSOnlineW;
  PendingEntry DsBackupPrepareW, DsBackupGetDatabaseNamesW, DsBackupGetBackupLogsW,
      DsBackupOpenFileW, DsRestoreGetDatabaseLocationsW, DsRestorePrepareW, DsRestoreRegisterW,
      DsBackupRead, DsBackupClose, DsBackupFree, DsBackupEnd, DsBackupTruncateLogs,
      DsRestoreRegisterComplete, DsRestoreEnd;
};

class NtmsapiDLL : public DLL {
 public:
  NtmsapiDLL();
  PendingEntry OpenNtmsSessionA;
  EntryPoint<system_exports::CloseNtmsSession> CloseNtmsSession;
  PendingEntry ExportNtmsDatabase, ImportNtmsDatabase;
};

// Records why it is unbound in its failure text.
class tls236DLL : public DLL {
 public:
  tls236DLL();
  PendingEntry ExportTlsDatabaseC, ImportTlsDatabaseC;
};

class SfcDLL {
 public:
  SfcDLL();
  ~SfcDLL();
  SfcDLL(const SfcDLL&) = delete;
  SfcDLL& operator=(const SfcDLL&) = delete;

  PendingEntry SfcGetNextProtectedFile;
  EntryPoint<system_exports::SfcIsFileProtected> SfcIsFileProtected;
  platform::ModuleHandle module = nullptr;
};

class ClusApiDLL : public DLL {
 public:
  ClusApiDLL();
  EntryPoint<platform::exports::GetNodeClusterState> GetNodeClusterState;
  EntryPoint<platform::exports::OpenCluster> OpenCluster;
  EntryPoint<platform::exports::CloseCluster> CloseCluster;
  PendingEntry BackupClusterDatabase, RestoreClusterDatabase;
  EntryPoint<platform::exports::ClusterOpenEnum> ClusterOpenEnum;
  EntryPoint<platform::exports::ClusterEnum> ClusterEnum;
  EntryPoint<platform::exports::ClusterCloseEnum> ClusterCloseEnum;
  EntryPoint<platform::exports::OpenClusterResource> OpenClusterResource;
  EntryPoint<platform::exports::CloseClusterResource> CloseClusterResource;
  EntryPoint<platform::exports::ClusterResourceControl> ClusterResourceControl;
  EntryPoint<platform::exports::ClusterGroupEnum> ClusterGroupEnum;
  EntryPoint<platform::exports::ClusterGroupOpenEnum> ClusterGroupOpenEnum;
  EntryPoint<platform::exports::ClusterGroupCloseEnum> ClusterGroupCloseEnum;
  EntryPoint<platform::exports::OpenClusterGroup> OpenClusterGroup;
  EntryPoint<platform::exports::CloseClusterGroup> CloseClusterGroup;
  EntryPoint<platform::exports::ClusterResourceEnum> ClusterResourceEnum;
  EntryPoint<platform::exports::ClusterResourceOpenEnum> ClusterResourceOpenEnum;
  EntryPoint<platform::exports::ClusterResourceCloseEnum> ClusterResourceCloseEnum;
  PendingEntry CreateClusterResource, CreateClusterNotifyPort, GetClusterNotify,
      CloseClusterNotifyPort, GetClusterResourceState;
  EntryPoint<platform::exports::GetClusterGroupState> GetClusterGroupState;
};

class NtFrsAPIDLL {
 public:
  NtFrsAPIDLL();
  ~NtFrsAPIDLL();
  NtFrsAPIDLL(const NtFrsAPIDLL&) = delete;
  NtFrsAPIDLL& operator=(const NtFrsAPIDLL&) = delete;

  EntryPoint<system_exports::NtFrsApiInitializeBackupRestore> NtFrsApiInitializeBackupRestore;
  EntryPoint<system_exports::NtFrsApiGetBackupRestoreSets> NtFrsApiGetBackupRestoreSets;
  EntryPoint<system_exports::NtFrsApiEnumBackupRestoreSets> NtFrsApiEnumBackupRestoreSets;
  EntryPoint<system_exports::NtFrsApiIsBackupRestoreSetASysvol> NtFrsApiIsBackupRestoreSetASysvol;
  EntryPoint<system_exports::NtFrsApiGetBackupRestoreSetDirectory>
      NtFrsApiGetBackupRestoreSetDirectory;
  EntryPoint<system_exports::NtFrsApiDestroyBackupRestore> NtFrsApiDestroyBackupRestore;
  platform::ModuleHandle module = nullptr;
};

class CertAdmDLL {
 public:
  CertAdmDLL();
  ~CertAdmDLL();
  CertAdmDLL(const CertAdmDLL&) = delete;
  CertAdmDLL& operator=(const CertAdmDLL&) = delete;

  EntryPoint<system_exports::CertSrvIsServerOnlineW> CertSrvIsServerOnlineW;
  PendingEntry CertSrvBackupPrepareW, CertSrvRestoreGetDatabaseLocationsW, CertSrvBackupEnd,
      CertSrvBackupFree, CertSrvBackupGetDatabaseNamesW, CertSrvBackupOpenFileW, CertSrvBackupRead,
      CertSrvBackupClose, CertSrvBackupGetBackupLogsW, CertSrvBackupTruncateLogs,
      CertSrvBackupGetDynamicFileListW, CertSrvRestorePrepareW, CertSrvRestoreRegisterW,
      CertSrvRestoreRegisterComplete, CertSrvRestoreEnd, CertSrvServerControlW;
  platform::ModuleHandle module = nullptr;
};

class ResApiDLL : public DLL {
 public:
  ResApiDLL();
  EntryPoint<platform::exports::ResUtilFindSzProperty> ResUtilFindSzProperty;
  EntryPoint<platform::exports::ResUtilFindBinaryProperty> ResUtilFindBinaryProperty;
};

// The process-wide cluster binders, built before main and kept until exit.
const ClusApiDLL& processClusApiDLL();
const ResApiDLL& processResApiDLL();

VSharedString kernel32ModuleName();
VSharedString netapi32ModuleName();
VSharedString ole32ModuleName();
VSharedString sfcModuleName();
VSharedString clusApiModuleName();
VSharedString ntfrsapiModuleName();
VSharedString resutilsModuleName();
