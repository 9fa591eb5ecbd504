#include "system/helpers/system_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "platform/privileges.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"
#include "system/helpers/file_services.h"
#include "system/helpers/removable_components.h"
#include "system/helpers/system_state_components.h"
#include "system/helpers/testing/scoped_os_version.h"
#include "system/helpers/tests/helpers_test_support.h"

namespace {

using helpers_test::numberOf;
using helpers_test::parametersOf;
using platform::DriveKind;
using platform::ServiceEntry;
using platform::testing::ScopedLibraryModule;

constexpr const char* kHiveList = "SYSTEM\\CurrentControlSet\\Control\\hivelist";
constexpr const char* kServer2003Workstation = "version=5.2.3790;product=1;arch=0";
constexpr const char* kServer2003 = "version=5.2.3790;product=3;arch=0";
constexpr const char* kVista = "version=6.0.6000;product=1";
constexpr const char* kNt4 = "version=4.0.1381;product=1;arch=0";

platform::OsVersionProfile stateProfile(const std::string& text) {
  platform::OsVersionProfile profile;
  std::string error;
  EXPECT_TRUE(platform::ParseOsVersionProfile(text, profile, error)) << error;
  return profile;
}

int sfcIsFileProtected(void*, const char* path) {
  return std::strstr(path, "\\system32\\") != nullptr ? 1 : 0;
}
uint32_t sfcNotUsed() { return 0; }
int g_certOnline = 0;
int32_t certSrvIsServerOnline(const char*, int* online) {
  *online = g_certOnline;
  return 0;
}

// The protected-file library that this platform lacks, as a test provides it.
platform::LibraryExports sfcExports() {
  return {{"SfcGetNextProtectedFile", reinterpret_cast<void*>(&sfcNotUsed)},
          {"SfcIsFileProtected", reinterpret_cast<void*>(&sfcIsFileProtected)}};
}

platform::LibraryExports certAdmExports() {
  platform::LibraryExports exports;
  for (const char* name :
       {"CertSrvIsServerOnlineW", "CertSrvBackupPrepareW", "CertSrvRestoreGetDatabaseLocationsW",
        "CertSrvBackupEnd", "CertSrvBackupFree", "CertSrvBackupGetDatabaseNamesW",
        "CertSrvBackupOpenFileW", "CertSrvBackupRead", "CertSrvBackupClose",
        "CertSrvBackupGetBackupLogsW", "CertSrvBackupTruncateLogs",
        "CertSrvBackupGetDynamicFileListW", "CertSrvRestorePrepareW", "CertSrvRestoreRegisterW",
        "CertSrvRestoreRegisterComplete", "CertSrvRestoreEnd", "CertSrvServerControlW"})
    exports.emplace_back(name, reinterpret_cast<void*>(&sfcNotUsed));
  exports[0].second = reinterpret_cast<void*>(&certSrvIsServerOnline);
  return exports;
}

class SystemStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(temp_ / "d/Windows");
    Put(platform::kPlatformRegistryKey, platform::kWindowsDirectoryValue, platform::kRegSz,
        "D:\\Windows");
    resetSystemHelperCaches();
    systemState().Reset();
  }
  void TearDown() override {
    SetServiceWaitHooks({});
    systemState().Reset();
    resetSystemHelperCaches();
  }

  void Put(const std::string& key, const std::string& name, uint32_t type,
           const std::string& data) {
    ASSERT_EQ(platform::LocalMachine().WriteValue(key, name, {type, data}), 0);
  }
  void SetRole(uint32_t role) {
    std::string data(4, '\0');
    std::memcpy(data.data(), &role, 4);
    Put(platform::kAgentSettingsKey, "DomainRole", platform::kRegDword, data);
  }
  static int lastErrorNumber() {
    auto& errors = systemState().errors();
    if (errors.empty()) return -1;
    return numberOf(*dynamic_cast<VI18NError*>(errors.back().get()));
  }
  static const VI18NError& lastError() {
    return *dynamic_cast<VI18NError*>(systemState().errors().back().get());
  }

  platform::testing::TempFolder temp_;
  platform::testing::ScopedRegistryFolder registry_{temp_ / "registry"};
  platform::testing::ScopedSystemTables tables_{{{'D', temp_ / "d", DriveKind::Fixed, ""}}, {}, {}};
};

bool backupPrivilegeHeld() { return platform::EnablePrivilege("SeBackupPrivilege") == 0; }

TEST_F(SystemStateTest, BrowseOnAWorkstationListsItsFiveComponentsInOrder) {
  if (!backupPrivilegeHeld()) GTEST_SKIP() << "the backup privilege is not held";
  ScopedLibraryModule sfc("sfc.dll", sfcExports());
  osutils::testing::ScopedOsVersion version(stateProfile(kServer2003Workstation));
  for (uint32_t role : {0u, 1u}) {
    SetRole(role);
    std::vector<std::string> names;
    EXPECT_TRUE(systemState().Initialize(kSystemStateBrowse, "", &names)) << role;
    EXPECT_EQ(names, (std::vector<std::string>{"COM_PLUS", "REGISTRY", "BOOT_FILES", "SYS_FILES",
                                               "PERF_CNTR"}))
        << role;
    EXPECT_EQ(systemState().GetRootPath(), "");
    EXPECT_FALSE(systemState().failed());
  }
  EXPECT_FALSE(std::filesystem::exists(temp_ / "d/$SYSST$"));
}

TEST_F(SystemStateTest, FailuresLeaveTheirErrorAndNoNames) {
  if (!backupPrivilegeHeld()) GTEST_SKIP() << "the backup privilege is not held";
  struct Case {
    const char* profile;
    uint32_t role;
    bool sfcPresent;
    int number;
    std::vector<std::string> parameters;
  } cases[] = {
      {kNt4, 0, true, msg::kSystemStateUnsupported, {}},
      // The protected-file library is absent on this platform.
      {kServer2003Workstation,
       0,
       false,
       msg::kComponentLibraryNotLoaded,
       {"VSysFiles::Initialize() ", "sfc.dll"}},
      // A stand-alone server browses SYSVOL, whose replication library is absent.
      {kServer2003,
       2,
       true,
       msg::kComponentLibraryNotLoaded,
       {"VSysVol::Initialize(): ", "ntfrsapi.dll"}},
  };
  for (const Case& c : cases) {
    std::optional<ScopedLibraryModule> sfc;
    if (c.sfcPresent) sfc.emplace("sfc.dll", sfcExports());
    osutils::testing::ScopedOsVersion version(stateProfile(c.profile));
    SetRole(c.role);
    std::vector<std::string> names;
    EXPECT_FALSE(systemState().Initialize(kSystemStateBrowse, "", &names)) << c.profile;
    EXPECT_TRUE(names.empty()) << c.profile;
    EXPECT_TRUE(systemState().failed());
    EXPECT_EQ(lastErrorNumber(), c.number) << c.profile;
    EXPECT_EQ(parametersOf(lastError()), c.parameters) << c.profile;
  }
}

TEST_F(SystemStateTest, BackupFindsTheHiveDrivesAndPreparesTheFolders) {
  if (!backupPrivilegeHeld()) GTEST_SKIP() << "the backup privilege is not held";
  osutils::testing::ScopedOsVersion version(stateProfile(kServer2003Workstation));
  SetRole(0);
  // D is the fourth letter: its device is volume 4; volume 40 is no drive.
  Put(kHiveList, "\\REGISTRY\\MACHINE\\SYSTEM", platform::kRegSz,
      "\\Device\\HarddiskVolume4\\WINDOWS\\system32\\config\\system");
  Put(kHiveList, "\\REGISTRY\\MACHINE\\HARDWARE", platform::kRegSz, "");
  ASSERT_TRUE(systemState().Initialize(kSystemStateBackup, "D:\\work", nullptr))
      << lastErrorNumber();
  EXPECT_EQ(systemState().GetRootPath(), "D:\\work\\$SYSST$\\");
  auto* registry = static_cast<VRegistry*>(systemState().component(SystemStateSlot::Registry));
  ASSERT_NE(registry, nullptr);
  ASSERT_EQ(registry->hives.size(), 1u);
  EXPECT_EQ(registry->hives[0].hiveName, "\\REGISTRY\\MACHINE\\SYSTEM");
  EXPECT_EQ(registry->hives[0].hivePath, "D:\\WINDOWS\\system32\\config\\system");
  for (const char* folder : {"REGISTRY", "BOOT_FILES", "PERF_CNTR", "COM_PLUS"})
    EXPECT_TRUE(std::filesystem::is_directory(temp_ / "d/work/$SYSST$/" + folder)) << folder;
  // Backups leave the system files out unless asked to.
  EXPECT_EQ(systemState().component(SystemStateSlot::SysFiles), nullptr);

  Put(kHiveList, "\\REGISTRY\\MACHINE\\SAM", platform::kRegSz,
      "\\Device\\HarddiskVolume40\\WINDOWS\\system32\\config\\sam");
  EXPECT_FALSE(systemState().Initialize(kSystemStateBackup, "D:\\work", nullptr));
  const auto& errors = systemState().errors();
  ASSERT_GE(errors.size(), 2u);
  const auto& cause = *dynamic_cast<VI18NError*>(errors[errors.size() - 2].get());
  EXPECT_EQ(numberOf(cause), msg::kHiveDriveUnknown);
  EXPECT_EQ(
      parametersOf(cause),
      (std::vector<std::string>{"VRegistry::Initialize",
                                "\\Device\\HarddiskVolume40\\WINDOWS\\system32\\config\\sam"}));
  EXPECT_EQ(lastErrorNumber(), msg::kSystemStateBackupFailed);
  systemState().Reset();
  EXPECT_FALSE(std::filesystem::exists(temp_ / "d/work/$SYSST$"));
}

TEST_F(SystemStateTest, ComponentsWithoutTheirLibrariesReportNotPresent) {
  platform::SetServiceTable(
      {ServiceEntry{"CertSvc", "Certificate Services", platform::kServiceStopped,
                    platform::kServiceDemandStart}});
  osutils::testing::ScopedOsVersion version(stateProfile(kServer2003));
  VSystemState* owner = &systemState();
  {
    VCertServBackup cert(owner);
    cert.Initialize(kSystemStateBrowse);
    EXPECT_EQ(cert.state, 0);  // CertAdm.dll absent
    EXPECT_EQ(cert.temporaryDirectory(), "");
    VAD directory(owner);
    directory.Initialize(kSystemStateBrowse);
    EXPECT_EQ(directory.state, 0);
    VClustServ cluster(owner);
    cluster.Initialize(kSystemStateBrowse);
    EXPECT_EQ(cluster.state, 0);
    VSysFiles files(owner);
    try {
      files.Initialize(kSystemStateBrowse);
      ADD_FAILURE() << "no error without sfc.dll";
    } catch (const VI18NError& error) {
      EXPECT_EQ(error.GetMessage()->GetFacility(), "SS  ");
      EXPECT_EQ(numberOf(error), msg::kComponentLibraryNotLoaded);
    }
    EXPECT_FALSE(systemState().IsProtectedRestorePath("D:\\x", "SYS_FILES", ""));
  }
  // With the library the online answer and then the service table decide.
  ScopedLibraryModule certAdm("CertAdm.dll", certAdmExports());
  for (int online : {1, 0}) {
    g_certOnline = online;
    VCertServBackup cert(owner);
    cert.Initialize(kSystemStateBrowse);
    EXPECT_EQ(cert.state, online ? 1 : 2);
  }
}

TEST_F(SystemStateTest, TemporaryFilesAreDeletedByFolderOrPattern) {
  for (const char* d : {"tmp/a1/x", "tmp/a2", "tmp/b1", "one/inner"})
    std::filesystem::create_directories(temp_ / "d/" + d);
  std::ofstream(temp_ / "d/tmp/a3") << "file";
  std::ofstream(temp_ / "d/tmp/a1/x/f") << "file";
  VObj component;
  EXPECT_TRUE(component.DeleteTemporaryFiles());  // no folder: nothing to do
  component.temporaryDirectory_ = "D:\\tmp\\a*\\";
  EXPECT_TRUE(component.DeleteTemporaryFiles());
  EXPECT_FALSE(std::filesystem::exists(temp_ / "d/tmp/a1"));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "d/tmp/a2"));
  EXPECT_TRUE(std::filesystem::exists(temp_ / "d/tmp/a3"));
  EXPECT_TRUE(std::filesystem::exists(temp_ / "d/tmp/b1"));
  component.temporaryDirectory_ = "D:\\tmp\\none*\\";
  EXPECT_TRUE(component.DeleteTemporaryFiles());
  component.temporaryDirectory_ = "D:\\one\\";
  EXPECT_TRUE(component.DeleteTemporaryFiles());
  EXPECT_FALSE(std::filesystem::exists(temp_ / "d/one"));
}

TEST_F(SystemStateTest, AnErrorAddedTwiceIsKeptOnceAndCountedTwice) {
  VObj component;
  for (int k = 0; k < 2; ++k)
    component.AddError(component.GetErrorList(),
                       new VI18NError(facility::kSs, msg::kHiveDriveUnknown, "a", "b"));
  component.AddError(component.GetErrorList(),
                     new VI18NError(facility::kSs, msg::kClusterNotRunning, csl::kSeverityWarning));
  EXPECT_EQ(component.GetErrorList().size(), 2u);
  EXPECT_EQ(component.errorCount(), 2);
  EXPECT_EQ(component.warningCount(), 1);
  component.suppressErrors_ = true;
  component.AddError(component.GetErrorList(),
                     new VI18NError(facility::kSs, msg::kSystemStateUnsupported));
  EXPECT_EQ(component.GetErrorList().size(), 2u);
}

TEST_F(SystemStateTest, VistaComponentsAnswerFromServicesAndRegistry) {
  osutils::testing::ScopedOsVersion version(stateProfile(kVista));
  SetServiceWaitHooks({[] { return uint64_t{0}; }, [](uint32_t) {}});
  struct Case {
    std::vector<ServiceEntry> services;
    int status;
  } cases[] = {
      {{}, 1},
      {{{"NtmsSvc", "Removable Storage", platform::kServiceStopped, platform::kServiceDisabled}},
       2},
      {{{"NtmsSvc", "Removable Storage", platform::kServiceRunning, platform::kServiceAutoStart}},
       3},
  };
  for (const Case& c : cases) {
    platform::SetServiceTable(c.services);
    RSM storage;
    EXPECT_EQ(storage.getRSMStatus(), c.status);
  }
  platform::SetServiceTable({});

  {
    terminalService licensing;
    EXPECT_TRUE(licensing.initialize());
    EXPECT_EQ(licensing.status, 1);
  }
  Put("System\\CurrentControlSet\\Services\\TermServLicensing\\Parameters", "DBPath",
      platform::kRegSz, "D:\\lic");
  {
    terminalService licensing;
    EXPECT_FALSE(licensing.initialize());
    EXPECT_EQ(licensing.status, 0);
    ASSERT_EQ(licensing.GetErrorList().size(), 1u);
    const auto& error = *dynamic_cast<VI18NError*>(licensing.GetErrorList()[0].get());
    EXPECT_EQ(error.GetMessage()->GetFacility(), "TS  ");
    EXPECT_EQ(numberOf(error), msg::kLicensingLibraryNotLoaded);
    EXPECT_EQ(parametersOf(error),
              (std::vector<std::string>{"tls236.dll", "unable to load library"}));
  }

  const std::string logs = "System\\CurrentControlSet\\Services\\EventLog\\";
  Put(logs + "Application", "File", platform::kRegSz, "D:\\logs\\app.evt");
  Put(logs + "Security", "File", platform::kRegSz, "D:\\logs\\sec.evt");
  Put(logs + "NoFile", "Sources", platform::kRegSz, "x");
  {
    eventLog logsComponent;
    EXPECT_TRUE(logsComponent.initialize(kSystemStateBrowse));
    EXPECT_EQ(logsComponent.status, 2);
    ASSERT_FALSE(logsComponent.items.empty());
    EXPECT_EQ(logsComponent.items[0]->logFile, "D:\\logs\\app.evt");
  }
  {
    eventLog logsComponent;
    logsComponent.temporaryDirectory_ = "D:\\evt\\";
    EXPECT_TRUE(logsComponent.initialize(kSystemStateBackup))
        << (logsComponent.GetErrorList().empty()
                ? ""
                : dynamic_cast<VI18NError*>(logsComponent.GetErrorList()[0].get())
                      ->GetTranslatedText());
    ASSERT_EQ(logsComponent.items.size(), 2u);  // the log without a file is dropped
    EXPECT_TRUE(std::filesystem::is_directory(temp_ / "d/evt/Security"));
  }
}

}  // namespace
