#include "platform/os_version.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/library_loader.h"
#include "platform/registry.h"
#include "platform/service_control.h"
#include "platform/stand_in_exports.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"

namespace {

using platform::OsVersionProfile;

TEST(OsVersionProfile, ParsesTextsAndRejectsBadOnes) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t major = 0, minor = 0, build = 0, platformId = 0, product = 0;
  };
  const std::vector<Case> cases = {
      {"", true, 10, 0, 14393, 2, 3},
      {"version=6.3.9600;product=1", true, 6, 3, 9600, 2, 1},
      {"version=4.90;platform=1;", true, 4, 90, 14393, 1, 3},
      {";;product=0x12C", true, 10, 0, 14393, 2, 300},
      {"version=6", false},
      {"version=6.1.2.3", false},
      {"version=6..1", false},
      {"product=abc", false},
      {"suite=0x10000", false},
      {"r2=2", false},
      {"colour=blue", false},
      {"version 6.1", false},
      {"version=99999999999.0", false},
  };
  for (const Case& c : cases) {
    OsVersionProfile profile;
    profile.major = 77;  // untouched on failure
    std::string error;
    EXPECT_EQ(platform::ParseOsVersionProfile(c.text, profile, error), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      EXPECT_EQ(profile.major, 77u) << c.text;
      continue;
    }
    EXPECT_EQ(profile.major, c.major) << c.text;
    EXPECT_EQ(profile.minor, c.minor) << c.text;
    EXPECT_EQ(profile.build, c.build) << c.text;
    EXPECT_EQ(profile.platformId, c.platformId) << c.text;
    EXPECT_EQ(profile.productType, c.product) << c.text;
  }
  OsVersionProfile full;
  std::string error;
  ASSERT_TRUE(platform::ParseOsVersionProfile(
      "sp=6.1;csd=Service Pack 6a;suite=0x2000;arch=0;processors=3;r2=1;rtl=0;native=0", full,
      error));
  EXPECT_EQ(full.servicePackMajor, 6);
  EXPECT_EQ(full.servicePackMinor, 1);
  EXPECT_EQ(full.servicePackText, "Service Pack 6a");
  EXPECT_EQ(full.suiteMask, 0x2000);
  EXPECT_EQ(full.processorArchitecture, 0);
  EXPECT_EQ(full.processorCount, 3u);
  EXPECT_TRUE(full.serverR2);
  EXPECT_FALSE(full.rtlGetVersion);
  EXPECT_FALSE(full.nativeSystemInfo);
}

TEST(OsVersionProfile, SettingOfTheAgentKeyAndItsFallbacks) {
  platform::testing::TempFolder temp;
  platform::testing::ScopedRegistryFolder folder(temp.path());
  EXPECT_EQ(platform::CurrentOsVersionProfile().major, 10u);  // no setting: the default
  auto put = [](const std::string& text) {
    platform::RegistryValue value{platform::kRegSz, text + '\0'};
    ASSERT_EQ(platform::LocalMachine().WriteValue(platform::kAgentSettingsKey,
                                                  platform::kOsVersionProfileValue, value),
              0);
  };
  put("version=6.1.7601;product=1");
  EXPECT_EQ(platform::CurrentOsVersionProfile().minor, 1u);
  EXPECT_EQ(platform::CurrentOsVersionProfile().productType, 1u);
  put("version=6.2.9200");  // a changed setting is seen at once
  EXPECT_EQ(platform::CurrentOsVersionProfile().minor, 2u);
  put("version=six");
  EXPECT_EQ(platform::CurrentOsVersionProfile().major, 10u);
  // An installed profile wins over the setting.
  OsVersionProfile installed;
  installed.major = 5;
  {
    platform::testing::ScopedOsVersionProfile scoped(installed);
    EXPECT_EQ(platform::CurrentOsVersionProfile().major, 5u);
  }
  EXPECT_EQ(platform::CurrentOsVersionProfile().major, 10u);
}

TEST(OsVersionProfile, VersionCallsAnswerFromTheProfile) {
  OsVersionProfile profile;
  std::string error;
  ASSERT_TRUE(platform::ParseOsVersionProfile(
      "version=5.2.3790;product=1;sp=2.0;csd=Service Pack 2;suite=0x10;arch=9;r2=1;processors=4",
      profile, error));
  platform::testing::ScopedOsVersionProfile scoped(profile);

  platform::OsVersionInfo query;
  query.major = 5;
  query.minor = 2;
  query.productType = 1;
  EXPECT_TRUE(platform::VerifyVersionInfo(
      query, platform::kVerMajorVersion | platform::kVerMinorVersion | platform::kVerProductType));
  query.minor = 1;
  EXPECT_FALSE(platform::VerifyVersionInfo(query, platform::kVerMinorVersion));
  EXPECT_TRUE(platform::VerifyVersionInfo(query, platform::kVerMajorVersion));

  for (uint32_t size : {platform::kOsVersionInfoExSize, platform::kOsVersionInfoSize}) {
    platform::OsVersionInfo info;
    info.size = size;
    ASSERT_TRUE(platform::GetVersionEx(info)) << size;
    EXPECT_EQ(info.build, 3790u);
    EXPECT_EQ(info.servicePackText, "Service Pack 2");
    // The short form has no service-pack numbers, suite or product.
    EXPECT_EQ(info.productType, size == platform::kOsVersionInfoExSize ? 1 : 0);
  }
  platform::OsVersionInfo wrongSize;
  wrongSize.size = 100;
  EXPECT_FALSE(platform::GetVersionEx(wrongSize));

  EXPECT_EQ(platform::GetSystemMetrics(platform::kSmServerR2), 1);
  EXPECT_EQ(platform::GetSystemMetrics(0), 0);
  platform::SystemInfo wow;
  platform::GetSystemInfo(wow);
  EXPECT_EQ(wow.processorArchitecture, 0);  // a 32-bit process's view of a 64-bit system
  EXPECT_EQ(wow.numberOfProcessors, 4u);
}

// The loader's answers for the stand-in, absent and outside libraries.
TEST(LibraryLoader, StandInsAbsentLibrariesAndNoSearchPath) {
  struct Case {
    const char* name;
    int error;  // 0: loads
  };
  const std::vector<Case> cases = {
      {"kernel32.dll", 0},
      {"KERNEL32.DLL", 0},
      {"ntdll.dll", 0},
      {"advapi32.dll", 0},
      {"netapi32.dll", 0},
      {"ole32.dll", 0},
      {"user32.dll", 0},
      {"clusapi.dll", 0},
      {"Resutils.dll", 0},
      {"ntdsbcli.dll", platform::kErrorModNotFound},
      {"ntmsapi.dll", platform::kErrorModNotFound},
      {"tls236.dll", platform::kErrorModNotFound},
      {"sfc.dll", platform::kErrorModNotFound},
      {"ntfrsapi.dll", platform::kErrorModNotFound},
      {"certadm.dll", platform::kErrorModNotFound},
      {"", platform::kErrorModNotFound},
      // On the library search path, but not in the program folder.
      {"libc.so.6", platform::kErrorModNotFound},
      {"libm.so.6", platform::kErrorModNotFound},
      // Relative paths would depend on the current folder.
      {"./libc.so.6", platform::kErrorModNotFound},
      {"sub/Ulvast.dll", platform::kErrorModNotFound},
      {"..\\Ulvast.dll", platform::kErrorModNotFound},
      {"Ulvast.dll", platform::kErrorModNotFound},
      {"/nonexistent/OTMLAPI.DLL", platform::kErrorModNotFound},
      // Not a file, and not an ELF file.
      {"/", platform::kErrorModNotFound},
      {"/etc/hostname", platform::kErrorBadExeFormat},
  };
  for (const Case& c : cases) {
    platform::SetLastError(0);
    platform::ModuleHandle module = platform::LoadLibrary(c.name);
    EXPECT_EQ(module != nullptr, c.error == 0) << c.name;
    if (c.error != 0) {
      EXPECT_EQ(platform::GetLastError(), c.error) << c.name;
    }
    platform::FreeLibrary(module);
  }
}

TEST(LibraryLoader, ExportsFollowTheRelease) {
  struct Case {
    const char* profile;
    const char* module;
    const char* exportName;
    bool present;
  };
  const std::vector<Case> cases = {
      {"version=5.1.2600", "kernel32.dll", "GetFileInformationByHandle", true},
      {"version=5.1.2600", "kernel32.dll", "GetFileInformationByHandleEx", false},
      {"version=6.0.6000", "kernel32.dll", "GetFileInformationByHandleEx", true},
      {"version=6.1.7601", "kernel32.dll", "GetFirmwareType", false},
      {"version=6.2.9200", "kernel32.dll", "GetFirmwareType", true},
      {"version=4.0.1381", "kernel32.dll", "GetComputerNameExW", false},
      {"version=4.10;platform=1", "kernel32.dll", "GetComputerNameExW", false},
      {"version=5.0.2195", "kernel32.dll", "GetComputerNameExW", true},
      {"native=0", "kernel32.dll", "GetNativeSystemInfo", false},
      {"", "kernel32.dll", "GetNativeSystemInfo", true},
      {"", "kernel32.dll", "getnativesysteminfo", false},  // export names are exact
      {"rtl=0", "ntdll.dll", "RtlGetVersion", false},
      {"", "ntdll.dll", "RtlGetVersion", true},
      {"", "advapi32.dll", "OpenEncryptedFileRawW", true},
      {"", "advapi32.dll", "RegSaveKeyExA", false},
      {"", "ClusApi.dll", "GetNodeClusterState", true},
      {"", "ClusApi.dll", "NoSuchExport", false},
  };
  for (const Case& c : cases) {
    OsVersionProfile profile;
    std::string error;
    ASSERT_TRUE(platform::ParseOsVersionProfile(c.profile, profile, error)) << c.profile;
    platform::testing::ScopedOsVersionProfile scoped(profile);
    platform::ModuleHandle module = platform::LoadLibrary(c.module);
    ASSERT_NE(module, nullptr) << c.module;
    platform::SetLastError(0);
    EXPECT_EQ(platform::GetProcAddress(module, c.exportName) != nullptr, c.present)
        << c.profile << " " << c.exportName;
    if (!c.present) {
      EXPECT_EQ(platform::GetLastError(), platform::kErrorProcNotFound);
    }
    platform::FreeLibrary(module);
  }
}

TEST(LibraryLoader, StandInExportsAnswer) {
  platform::testing::TempFolder temp;
  platform::testing::ScopedRegistryFolder folder(temp.path());
  platform::ModuleHandle kernel32 = platform::LoadLibrary("kernel32.dll");
  platform::ModuleHandle netapi32 = platform::LoadLibrary("netapi32.dll");
  platform::ModuleHandle clusapi = platform::LoadLibrary("ClusApi.dll");
  platform::ModuleHandle advapi32 = platform::LoadLibrary("advapi32.dll");
  ASSERT_TRUE(kernel32 && netapi32 && clusapi && advapi32);

  auto* computerName = reinterpret_cast<platform::exports::GetComputerNameExW*>(
      platform::GetProcAddress(kernel32, "GetComputerNameExW"));
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string shortHost = std::string(host).substr(0, std::string(host).find('.'));
  char buffer[300];
  uint32_t size = sizeof buffer;
  ASSERT_TRUE(computerName(platform::exports::kComputerNameDnsHostname, buffer, &size));
  EXPECT_EQ(std::string(buffer), shortHost);
  EXPECT_EQ(size, shortHost.size());
  // Too small a buffer tells the room needed, terminator included.
  size = static_cast<uint32_t>(shortHost.size());
  EXPECT_FALSE(computerName(platform::exports::kComputerNameDnsHostname, buffer, &size));
  EXPECT_EQ(platform::GetLastError(), static_cast<int>(platform::exports::kErrorMoreData));
  EXPECT_EQ(size, shortHost.size() + 1);
  size = sizeof buffer;
  EXPECT_FALSE(computerName(8, buffer, &size));

  auto* role = reinterpret_cast<platform::exports::DsRoleGetPrimaryDomainInformation*>(
      platform::GetProcAddress(netapi32, "DsRoleGetPrimaryDomainInformation"));
  auto* freeRole = reinterpret_cast<platform::exports::DsRoleFreeMemory*>(
      platform::GetProcAddress(netapi32, "DsRoleFreeMemory"));
  auto machineRole = [&]() {
    void* info = nullptr;
    EXPECT_EQ(role(nullptr, platform::exports::kDsRolePrimaryDomainInfoBasic, &info), 0u);
    const int answer = static_cast<platform::exports::DomainRoleInfo*>(info)->machineRole;
    freeRole(info);
    return answer;
  };
  EXPECT_EQ(machineRole(), 2);
  platform::RegistryValue memberServer{platform::kRegDword, std::string("\x03\0\0\0", 4)};
  ASSERT_EQ(platform::LocalMachine().WriteValue(platform::kAgentSettingsKey,
                                                platform::exports::kDomainRoleValue, memberServer),
            0);
  EXPECT_EQ(machineRole(), 3);
  void* none = nullptr;
  EXPECT_NE(role(nullptr, 2, &none), 0u);

  auto* dfs = reinterpret_cast<platform::exports::NetDfsGetInfo*>(
      platform::GetProcAddress(netapi32, "NetDfsGetInfo"));
  void* dfsInfo = &none;
  EXPECT_EQ(dfs("\\\\server\\root", nullptr, nullptr, 1, &dfsInfo),
            platform::exports::kNerrDfsNoSuchVolume);
  EXPECT_EQ(dfsInfo, nullptr);

  auto* clusterState = reinterpret_cast<platform::exports::GetNodeClusterState*>(
      platform::GetProcAddress(clusapi, "GetNodeClusterState"));
  uint32_t state = 99;
  EXPECT_EQ(clusterState(nullptr, &state), 0u);
  EXPECT_EQ(state, platform::exports::kClusterStateNotInstalled);

  auto* encrypted = reinterpret_cast<platform::exports::NotImplemented*>(
      platform::GetProcAddress(advapi32, "OpenEncryptedFileRawW"));
  EXPECT_EQ(encrypted(), platform::exports::kErrorNotSupported);

  for (platform::ModuleHandle m : {kernel32, netapi32, clusapi, advapi32}) platform::FreeLibrary(m);
}

template <class F>
F* exported(platform::ModuleHandle module, const char* name) {
  return reinterpret_cast<F*>(platform::GetProcAddress(module, name));
}

TEST(LibraryLoader, SharesAndServicesFollowTheTables) {
  namespace x = platform::exports;
  const auto share = [](const char* server, const char* name, const char* folder,
                        uint32_t type = platform::kShareTypeDisk) {
    platform::ShareEntry entry;
    entry.server = server;
    entry.name = name;
    entry.folder = folder;
    entry.type = type;
    return entry;
  };
  const platform::ShareEntry data = share("", "Data", "/srv/data");
  const platform::ShareEntry admin = share(".", "C$", "/", platform::kShareTypeSpecial);
  const platform::ShareEntry remote = share("fileserver", "Public", "/mnt/public");
  platform::testing::ScopedSystemTables tables(
      {}, {data, admin, remote},
      {{"Spooler", "Print Spooler", platform::kServiceRunning, platform::kServiceAutoStart},
       {"Backup", "Backup", platform::kServiceStopped, platform::kServiceDemandStart}});
  platform::ModuleHandle netapi32 = platform::LoadLibrary("netapi32.dll");
  platform::ModuleHandle advapi32 = platform::LoadLibrary("advapi32.dll");
  ASSERT_TRUE(netapi32 && advapi32);

  auto* shareEnum = exported<x::NetShareEnum>(netapi32, "NetShareEnum");
  auto* getInfo = exported<x::NetShareGetInfo>(netapi32, "NetShareGetInfo");
  auto* add = exported<x::NetShareAdd>(netapi32, "NetShareAdd");
  auto* del = exported<x::NetShareDel>(netapi32, "NetShareDel");
  auto* bufferFree = exported<x::NetApiBufferFree>(netapi32, "NetApiBufferFree");
  auto names = [&](const char* server) {
    void* buffer = nullptr;
    uint32_t read = 0, total = 0;
    std::vector<std::string> listed;
    EXPECT_EQ(shareEnum(server, 502, &buffer, x::kMaxPreferredLength, &read, &total, nullptr), 0u);
    for (const x::ShareInfo& info : static_cast<x::ShareInfoBuffer*>(buffer)->entries)
      listed.push_back(info.netname + "=" + info.path);
    EXPECT_EQ(read, listed.size());
    EXPECT_EQ(total, listed.size());
    bufferFree(buffer);
    return listed;
  };
  EXPECT_EQ(names(nullptr), (std::vector<std::string>{"Data=/srv/data", "C$=/"}));
  EXPECT_EQ(names("\\\\localhost"), (std::vector<std::string>{"Data=/srv/data", "C$=/"}));
  EXPECT_EQ(names("\\\\FileServer"), std::vector<std::string>{"Public=/mnt/public"});
  EXPECT_TRUE(names("elsewhere").empty());
  void* buffer = nullptr;
  uint32_t read = 0, total = 0;
  EXPECT_EQ(shareEnum(nullptr, 3, &buffer, x::kMaxPreferredLength, &read, &total, nullptr),
            x::kErrorInvalidLevel);

  ASSERT_EQ(getInfo(nullptr, "data", 502, &buffer), 0u);
  EXPECT_EQ(static_cast<x::ShareInfoBuffer*>(buffer)->entries.at(0).type, platform::kShareTypeDisk);
  bufferFree(buffer);
  EXPECT_EQ(getInfo(nullptr, "Public", 502, &buffer), platform::kWin32NetNameNotFound);

  const x::ShareInfo added{"Logs", 0, "", "/var/log"};
  uint32_t parameterError = 9;
  EXPECT_EQ(add(nullptr, 502, &added, &parameterError), 0u);
  EXPECT_EQ(parameterError, 0u);
  EXPECT_EQ(add(nullptr, 502, &added, nullptr), platform::kWin32DuplicateShare);
  EXPECT_EQ(names(nullptr).back(), "Logs=/var/log");
  EXPECT_EQ(del(nullptr, "LOGS", 0), 0u);
  EXPECT_EQ(del(nullptr, "Logs", 0), platform::kWin32NetNameNotFound);

  auto* openManager = exported<x::OpenSCManagerW>(advapi32, "OpenSCManagerW");
  auto* openService = exported<x::OpenServiceW>(advapi32, "OpenServiceW");
  auto* query = exported<x::QueryServiceStatus>(advapi32, "QueryServiceStatus");
  auto* close = exported<x::CloseServiceHandle>(advapi32, "CloseServiceHandle");
  x::ScHandle manager = openManager(nullptr, nullptr, 0);
  ASSERT_NE(manager, nullptr);
  struct Case {
    const char* name;
    uint32_t state;  // 0: no such service
  };
  for (const Case& c : std::vector<Case>{{"spooler", platform::kServiceRunning},
                                         {"Backup", platform::kServiceStopped},
                                         {"Absent", 0}}) {
    x::ScHandle service = openService(manager, c.name, 0);
    if (c.state == 0) {
      EXPECT_EQ(service, nullptr);
      EXPECT_EQ(platform::GetLastError(), static_cast<int>(platform::kWin32ServiceDoesNotExist));
      continue;
    }
    ASSERT_NE(service, nullptr) << c.name;
    platform::ServiceStatus status;
    ASSERT_TRUE(query(service, &status)) << c.name;
    EXPECT_EQ(status.currentState, c.state) << c.name;
    EXPECT_TRUE(close(service));
  }
  // The manager is no service.
  platform::ServiceStatus status;
  EXPECT_FALSE(query(manager, &status));
  EXPECT_TRUE(close(manager));
  EXPECT_FALSE(close(nullptr));

  platform::FreeLibrary(netapi32);
  platform::FreeLibrary(advapi32);
}

}  // namespace
