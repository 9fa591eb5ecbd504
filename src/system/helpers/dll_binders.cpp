#include "system/helpers/dll_binders.h"

#include "system/helpers/win_version.h"

// {"Name", &Name's slot}: the export's name is the entry point's name.
#define BINDER_SLOT(entry) \
  binder_detail::ExportSlot { #entry, entry.slot() }
#define BINDER_OPTIONAL_SLOT(entry) \
  binder_detail::ExportSlot { #entry, entry.slot(), true }

namespace {

constexpr const char* kKernel32 = "kernel32.dll";
constexpr const char* kNetApi32 = "netapi32.dll";
constexpr const char* kOle32 = "ole32.dll";
constexpr const char* kAdvapi32 = "advapi32.dll";
constexpr const char* kNtDsBCli = "ntdsbcli.dll";
constexpr const char* kNtmsapi = "ntmsapi.dll";
constexpr const char* kTls236 = "tls236.dll";
constexpr const char* kSfc = "sfc.dll";
constexpr const char* kClusApi = "ClusApi.dll";
constexpr const char* kNtFrsApi = "ntfrsapi.dll";
constexpr const char* kCertAdm = "CertAdm.dll";
constexpr const char* kResutils = "Resutils.dll";

// Kernel32 binds in steps that the OS version code selects: each step keeps
// the module or ends the bind.
platform::ModuleHandle bindStep(platform::ModuleHandle module,
                                std::initializer_list<binder_detail::ExportSlot> slots) {
  return module == nullptr ? nullptr : binder_detail::bindExports(module, slots, nullptr);
}

}  // namespace

namespace binder_detail {

platform::ModuleHandle bindLibrary(const char* fileName, std::initializer_list<ExportSlot> slots,
                                   std::string* failureText) {
  platform::ModuleHandle module = platform::LoadLibrary(fileName);
  if (module == nullptr) {
    if (failureText != nullptr) *failureText = "unable to load library";
    return nullptr;
  }
  return bindExports(module, slots, failureText);
}

platform::ModuleHandle bindExports(platform::ModuleHandle module,
                                   std::initializer_list<ExportSlot> slots,
                                   std::string* failureText) {
  for (const ExportSlot& slot : slots) {
    *slot.entry = platform::GetProcAddress(module, slot.name);
    if (*slot.entry == nullptr && !slot.optional) {
      if (failureText != nullptr) *failureText = std::string(slot.name) + "() not found";
      platform::FreeLibrary(module);
      return nullptr;
    }
  }
  return module;
}

}  // namespace binder_detail

DLL::DLL(const std::string& libraryFileName) : libraryFileName_(libraryFileName) {}

DLL::~DLL() {
  if (module_ != nullptr) platform::FreeLibrary(module_);
}

void DLL::bind(std::initializer_list<binder_detail::ExportSlot> slots, bool recordReason) {
  module_ = binder_detail::bindLibrary(libraryFileName_.c_str(), slots,
                                       recordReason ? &failureText_ : nullptr);
}

Kernel32DLL::Kernel32DLL() {
  const int code = getOSVersionCode();
  // The firmware entry points read as none below their releases.
  *GetFirmwareEnvironmentVariableW.slot() = nullptr;
  *GetFirmwareType.slot() = nullptr;
  module = platform::LoadLibrary(kKernel32);
  module = bindStep(module, {BINDER_SLOT(CreateWaitableTimerA), BINDER_SLOT(SetWaitableTimer),
                             BINDER_SLOT(CreateDirectoryW), BINDER_SLOT(SetFileAttributesW)});
  if (code >= 4) {
    module = bindStep(
        module,
        {BINDER_SLOT(GetComputerNameExW), BINDER_SLOT(GetVolumePathNameA),
         BINDER_SLOT(GetVolumePathNameW), BINDER_SLOT(GetVolumeNameForVolumeMountPointW),
         BINDER_SLOT(CreateHardLinkW), BINDER_SLOT(GlobalAddAtomA), BINDER_SLOT(GlobalFindAtomA)});
  }
  if (code >= 5) module = bindStep(module, {BINDER_SLOT(GetFileInformationByHandle)});
  if (code >= 6) module = bindStep(module, {BINDER_SLOT(GetFirmwareEnvironmentVariableW)});
  if (code >= 7) {
    module = bindStep(module, {BINDER_SLOT(FindFirstFileNameW), BINDER_SLOT(FindNextFileNameW),
                               BINDER_SLOT(GetFileInformationByHandleEx)});
  }
  if (code >= 11) module = bindStep(module, {BINDER_SLOT(GetFirmwareType)});
  module = bindStep(
      module, {BINDER_SLOT(QueryDosDeviceW), BINDER_SLOT(ReadFile), BINDER_SLOT(WriteFile),
               BINDER_SLOT(GetWindowsDirectoryW), BINDER_SLOT(GetModuleFileNameA),
               BINDER_SLOT(GetDriveTypeW), BINDER_SLOT(GetVolumeInformationW),
               BINDER_SLOT(GetVolumeInformationA), BINDER_SLOT(GetVolumePathNamesForVolumeNameW),
               BINDER_SLOT(FindFirstVolumeW), BINDER_SLOT(FindNextVolumeW),
               BINDER_SLOT(FindVolumeClose), BINDER_SLOT(DeviceIoControl),
               BINDER_SLOT(GetDiskFreeSpaceW), BINDER_SLOT(CreateFileW), BINDER_SLOT(CloseHandle)});
}

Kernel32DLL::~Kernel32DLL() { platform::FreeLibrary(module); }

const Kernel32DLL& Kernel32DLL::instance() {
  static const Kernel32DLL binder;
  return binder;
}

NetApi32DLL::NetApi32DLL() {
  module = binder_detail::bindLibrary(
      kNetApi32,
      {BINDER_SLOT(NetDfsGetInfo), BINDER_SLOT(NetShareEnum), BINDER_SLOT(NetShareGetInfo),
       BINDER_SLOT(NetShareAdd), BINDER_SLOT(NetShareDel), BINDER_SLOT(NetApiBufferFree),
       BINDER_SLOT(DsRoleGetPrimaryDomainInformation), BINDER_SLOT(DsRoleFreeMemory)});
}

NetApi32DLL::~NetApi32DLL() { platform::FreeLibrary(module); }

OLE32DLL::OLE32DLL() { module = binder_detail::bindLibrary(kOle32, {BINDER_SLOT(CoInitializeEx)}); }

OLE32DLL::~OLE32DLL() { platform::FreeLibrary(module); }

Advapi32DLL::Advapi32DLL() {
  module = binder_detail::bindLibrary(
      kAdvapi32, {BINDER_SLOT(OpenEncryptedFileRawW), BINDER_SLOT(ReadEncryptedFileRaw),
                  BINDER_SLOT(CloseEncryptedFileRaw), BINDER_SLOT(WriteEncryptedFileRaw),
                  BINDER_SLOT(OpenSCManagerW), BINDER_SLOT(OpenServiceW),
                  BINDER_SLOT(QueryServiceStatus), BINDER_SLOT(CloseServiceHandle),
                  BINDER_SLOT(LsaNtStatusToWinError), BINDER_OPTIONAL_SLOT(RegSaveKeyExA)});
}

Advapi32DLL::~Advapi32DLL() { platform::FreeLibrary(module); }

NtDsBCliDLL::NtDsBCliDLL() : DLL(kNtDsBCli) {
  bind({BINDER_SLOT(DsIsNTDSOnlineW), BINDER_SLOT(DsBackupPrepareW),
        BINDER_SLOT(DsBackupGetDatabaseNamesW), BINDER_SLOT(DsBackupGetBackupLogsW),
        BINDER_SLOT(DsBackupOpenFileW), BINDER_SLOT(DsRestoreGetDatabaseLocationsW),
        BINDER_SLOT(DsRestorePrepareW), BINDER_SLOT(DsRestoreRegisterW), BINDER_SLOT(DsBackupRead),
        BINDER_SLOT(DsBackupClose), BINDER_SLOT(DsBackupFree), BINDER_SLOT(DsBackupEnd),
        BINDER_SLOT(DsBackupTruncateLogs), BINDER_SLOT(DsRestoreRegisterComplete),
        BINDER_SLOT(DsRestoreEnd)});
}

NtmsapiDLL::NtmsapiDLL() : DLL(kNtmsapi) {
  bind({BINDER_SLOT(OpenNtmsSessionA), BINDER_SLOT(CloseNtmsSession),
        BINDER_SLOT(ExportNtmsDatabase), BINDER_SLOT(ImportNtmsDatabase)});
}

tls236DLL::tls236DLL() : DLL(kTls236) {
  bind({BINDER_SLOT(ExportTlsDatabaseC), BINDER_SLOT(ImportTlsDatabaseC)},
       /*recordReason=*/true);
}

SfcDLL::SfcDLL() {
  module = binder_detail::bindLibrary(
      kSfc, {BINDER_SLOT(SfcGetNextProtectedFile), BINDER_SLOT(SfcIsFileProtected)});
}

SfcDLL::~SfcDLL() { platform::FreeLibrary(module); }

ClusApiDLL::ClusApiDLL() : DLL(kClusApi) {
  bind({BINDER_SLOT(GetNodeClusterState),
        BINDER_SLOT(OpenCluster),
        BINDER_SLOT(CloseCluster),
        BINDER_SLOT(BackupClusterDatabase),
        BINDER_SLOT(RestoreClusterDatabase),
        BINDER_SLOT(ClusterOpenEnum),
        BINDER_SLOT(ClusterEnum),
        BINDER_SLOT(ClusterCloseEnum),
        BINDER_SLOT(OpenClusterResource),
        BINDER_SLOT(CloseClusterResource),
        BINDER_SLOT(ClusterResourceControl),
        BINDER_SLOT(ClusterGroupEnum),
        BINDER_SLOT(ClusterGroupOpenEnum),
        BINDER_SLOT(ClusterGroupCloseEnum),
        BINDER_SLOT(OpenClusterGroup),
        BINDER_SLOT(CloseClusterGroup),
        BINDER_SLOT(ClusterResourceEnum),
        BINDER_SLOT(ClusterResourceOpenEnum),
        BINDER_SLOT(ClusterResourceCloseEnum),
        BINDER_SLOT(CreateClusterResource),
        BINDER_SLOT(CreateClusterNotifyPort),
        BINDER_SLOT(GetClusterNotify),
        BINDER_SLOT(CloseClusterNotifyPort),
        BINDER_SLOT(GetClusterResourceState),
        BINDER_SLOT(GetClusterGroupState)});
}

NtFrsAPIDLL::NtFrsAPIDLL() {
  module = binder_detail::bindLibrary(
      kNtFrsApi,
      {BINDER_SLOT(NtFrsApiInitializeBackupRestore), BINDER_SLOT(NtFrsApiGetBackupRestoreSets),
       BINDER_SLOT(NtFrsApiEnumBackupRestoreSets), BINDER_SLOT(NtFrsApiIsBackupRestoreSetASysvol),
       BINDER_SLOT(NtFrsApiGetBackupRestoreSetDirectory),
       BINDER_SLOT(NtFrsApiDestroyBackupRestore)});
}

NtFrsAPIDLL::~NtFrsAPIDLL() { platform::FreeLibrary(module); }

CertAdmDLL::CertAdmDLL() {
  module = binder_detail::bindLibrary(
      kCertAdm, {BINDER_SLOT(CertSrvIsServerOnlineW), BINDER_SLOT(CertSrvBackupPrepareW),
                 BINDER_SLOT(CertSrvRestoreGetDatabaseLocationsW), BINDER_SLOT(CertSrvBackupEnd),
                 BINDER_SLOT(CertSrvBackupFree), BINDER_SLOT(CertSrvBackupGetDatabaseNamesW),
                 BINDER_SLOT(CertSrvBackupOpenFileW), BINDER_SLOT(CertSrvBackupRead),
                 BINDER_SLOT(CertSrvBackupClose), BINDER_SLOT(CertSrvBackupGetBackupLogsW),
                 BINDER_SLOT(CertSrvBackupTruncateLogs),
                 BINDER_SLOT(CertSrvBackupGetDynamicFileListW), BINDER_SLOT(CertSrvRestorePrepareW),
                 BINDER_SLOT(CertSrvRestoreRegisterW), BINDER_SLOT(CertSrvRestoreRegisterComplete),
                 BINDER_SLOT(CertSrvRestoreEnd), BINDER_SLOT(CertSrvServerControlW)});
}

CertAdmDLL::~CertAdmDLL() { platform::FreeLibrary(module); }

ResApiDLL::ResApiDLL() : DLL(kResutils) {
  bind({BINDER_SLOT(ResUtilFindSzProperty), BINDER_SLOT(ResUtilFindBinaryProperty)});
}

const ClusApiDLL& processClusApiDLL() {
  static const ClusApiDLL binder;
  return binder;
}

const ResApiDLL& processResApiDLL() {
  static const ResApiDLL binder;
  return binder;
}

namespace {
// Binds both before main, as the cluster helpers expect them ready.
const bool kClusterBindersBuilt = (processClusApiDLL(), processResApiDLL(), true);
}  // namespace

VSharedString kernel32ModuleName() { return kKernel32; }
VSharedString netapi32ModuleName() { return kNetApi32; }
VSharedString ole32ModuleName() { return kOle32; }
VSharedString sfcModuleName() { return kSfc; }
VSharedString clusApiModuleName() { return kClusApi; }
VSharedString ntfrsapiModuleName() { return kNtFrsApi; }
VSharedString resutilsModuleName() { return kResutils; }
