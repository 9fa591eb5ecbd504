#include "system/helpers/dll_binders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/configured_folder.h"
#include "platform/system_tables.h"
#include "system/helpers/testing/scoped_os_version.h"

namespace {

using osutils::testing::ScopedOsVersion;

constexpr const char* kTestLibrary = "BinderTest.dll";

bool mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.ends_with(path)) return true;
  }
  return false;
}

// A binder of the outside test library, which exports BinderTestFirst and
// BinderTestSecond but not BinderTestThird.
class TestLibraryDLL : public DLL {
 public:
  explicit TestLibraryDLL(bool askForMissing) : DLL(kTestLibrary) {
    if (askForMissing) {
      bind({{"BinderTestFirst", first.slot()},
            {"BinderTestThird", third.slot()},
            {"BinderTestSecond", second.slot()}},
           /*recordReason=*/true);
    } else {
      bind({{"BinderTestFirst", first.slot()},
            {"BinderTestThird", third.slot(), /*optional=*/true},
            {"BinderTestSecond", second.slot()}},
           /*recordReason=*/true);
    }
  }
  EntryPoint<int()> first, third, second;
};

TEST(DllBinders, AnOutsideLibraryLackingAnExportIsNotKept) {
  const std::string path = platform::ExecutableFolder() + "/" + kTestLibrary;
  ASSERT_FALSE(mapped(path));
  {
    TestLibraryDLL binder(/*askForMissing=*/true);
    EXPECT_FALSE(binder.isLoaded());
    EXPECT_EQ(binder.failureText(), "BinderTestThird() not found");
    EXPECT_EQ(binder.libraryFileName(), kTestLibrary);
    EXPECT_FALSE(mapped(path));
    // Looked up before the failure: kept; after it: never set.
    EXPECT_TRUE(binder.first);
    EXPECT_FALSE(binder.second);
  }
  {
    TestLibraryDLL binder(/*askForMissing=*/false);
    ASSERT_TRUE(binder.isLoaded());
    EXPECT_TRUE(mapped(path));
    EXPECT_EQ(binder.failureText(), "");
    EXPECT_FALSE(binder.third);
    EXPECT_EQ(binder.first(), 1);
    EXPECT_EQ(binder.second(), 2);
  }
  EXPECT_FALSE(mapped(path));
}

TEST(DllBinders, LibrariesWithoutCounterpartLeaveTheirBindersUnbound) {
  tls236DLL licensing;
  EXPECT_FALSE(licensing.isLoaded());
  EXPECT_EQ(licensing.failureText(), "unable to load library");
  EXPECT_EQ(licensing.libraryFileName(), "tls236.dll");
  NtDsBCliDLL directory;
  NtmsapiDLL removable;
  EXPECT_FALSE(directory.isLoaded());
  EXPECT_FALSE(removable.isLoaded());
  // Only the licensing binder says why.
  EXPECT_EQ(directory.failureText(), "");
  EXPECT_FALSE(directory.recordedError().HasMessage());
  EXPECT_EQ(SfcDLL().module, nullptr);
  EXPECT_EQ(NtFrsAPIDLL().module, nullptr);
  EXPECT_EQ(CertAdmDLL().module, nullptr);
}

TEST(DllBinders, SystemLibrariesBind) {
  Advapi32DLL advapi32;
  ASSERT_NE(advapi32.module, nullptr);
  EXPECT_FALSE(advapi32.RegSaveKeyExA);  // optional, and not here
  EXPECT_EQ(advapi32.LsaNtStatusToWinError(0u), 0u);
  EXPECT_EQ(advapi32.LsaNtStatusToWinError(0xC0000022u), 5u);

  OLE32DLL ole32;
  ASSERT_NE(ole32.module, nullptr);
  EXPECT_EQ(ole32.CoInitializeEx(nullptr, 0u), 0);

  NetApi32DLL netapi32;
  ASSERT_NE(netapi32.module, nullptr);
  void* buffer = nullptr;
  EXPECT_EQ(netapi32.NetShareGetInfo(nullptr, "NoShare", 502u, &buffer),
            platform::kWin32NetNameNotFound);
  const platform::exports::ShareInfo share{"Binder", 0, "", "/srv/binder"};
  ASSERT_EQ(netapi32.NetShareAdd(nullptr, 2u, &share, nullptr), 0u);
  ASSERT_EQ(netapi32.NetShareGetInfo(nullptr, "binder", 502u, &buffer), 0u);
  EXPECT_EQ(static_cast<platform::exports::ShareInfoBuffer*>(buffer)->entries.at(0).path,
            "/srv/binder");
  EXPECT_EQ(netapi32.NetApiBufferFree(buffer), 0u);
  EXPECT_EQ(netapi32.NetShareDel(nullptr, "Binder", 0u), 0u);

  // Bound before main; this machine is no cluster node.
  ASSERT_TRUE(processClusApiDLL().isLoaded());
  ASSERT_TRUE(processResApiDLL().isLoaded());
  uint32_t state = 7;
  EXPECT_EQ(processClusApiDLL().GetNodeClusterState(nullptr, &state), 0u);
  EXPECT_EQ(state, platform::exports::kClusterStateNotInstalled);

  EXPECT_STREQ(kernel32ModuleName().c_str(), "kernel32.dll");
  EXPECT_STREQ(clusApiModuleName().c_str(), "ClusApi.dll");
  EXPECT_STREQ(resutilsModuleName().c_str(), "Resutils.dll");
}

TEST(DllBinders, Kernel32ExportsFollowTheVersionCode) {
  struct Case {
    const char* profile;
    int code;
    bool bound, handle, handleEx, firmwareVariable, firmwareType;
  };
  const std::vector<Case> cases = {
      {"version=5.1.2600;product=1", 5, true, true, false, false, false},
      {"version=6.0.6000;product=1", 7, true, true, true, true, false},
      {"version=6.2.9200;product=1", 11, true, true, true, true, true},
      {"", 16, true, true, true, true, true},
      // An NT 4 kernel32 lacks the volume exports that every release needs.
      {"version=4.0.1381", 3, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    platform::OsVersionProfile profile;
    std::string error;
    ASSERT_TRUE(platform::ParseOsVersionProfile(c.profile, profile, error));
    ScopedOsVersion scoped(profile);
    SCOPED_TRACE(c.profile);
    ASSERT_EQ(getOSVersionCode(), c.code);
    Kernel32DLL kernel32;
    EXPECT_EQ(kernel32.module != nullptr, c.bound);
    if (!c.bound) continue;
    EXPECT_EQ(static_cast<bool>(kernel32.GetFileInformationByHandle), c.handle);
    EXPECT_EQ(static_cast<bool>(kernel32.GetFileInformationByHandleEx), c.handleEx);
    EXPECT_EQ(static_cast<bool>(kernel32.FindFirstFileNameW), c.handleEx);
    EXPECT_EQ(static_cast<bool>(kernel32.GetFirmwareEnvironmentVariableW), c.firmwareVariable);
    EXPECT_EQ(static_cast<bool>(kernel32.GetFirmwareType), c.firmwareType);
    EXPECT_TRUE(kernel32.GetComputerNameExW);
    EXPECT_TRUE(kernel32.CloseHandle);
    EXPECT_EQ(kernel32.CloseHandle(), platform::exports::kErrorCallNotImplemented);
  }
}

TEST(DllBinders, TheProcessWideKernel32BinderIsBuiltOnce) {
  constexpr int kThreads = 16;
  std::vector<const Kernel32DLL*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&seen, i] { seen[static_cast<size_t>(i)] = &Kernel32DLL::instance(); });
  }
  for (std::thread& t : threads) t.join();
  const std::set<const Kernel32DLL*> distinct(seen.begin(), seen.end());
  EXPECT_EQ(distinct.size(), 1u);
  EXPECT_NE(Kernel32DLL::instance().module, nullptr);
}

}  // namespace
