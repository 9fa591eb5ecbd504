#include "system/helpers/file_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "csl/v_progress.h"
#include "platform/registry.h"
#include "platform/system_tables.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"
#include "system/helpers/tests/helpers_test_support.h"

namespace {

namespace fs = std::filesystem;
using helpers_test::commandOutput;
using helpers_test::numberOf;
using helpers_test::parametersOf;
using platform::DriveKind;
using platform::testing::ScopedSystemTables;
using platform::testing::TempFolder;

TEST(FileServicesTest, FileSystemTypeOfTheVolumeIsAskedOnce) {
  TempFolder temp;
  resetSystemHelperCaches();
  {
    ScopedSystemTables tables(
        {{'D', temp.path(), DriveKind::Fixed, ""}, {'E', temp / "absent", DriveKind::Fixed, ""}},
        {}, {});
    EXPECT_EQ(getFileSystemType(VFileName("relative\\name"), true), 1);
    EXPECT_EQ(getFileSystemType(VFileName("D:\\dir\\file"), true), 2);
    EXPECT_EQ(getFileSystemType(VFileName("E:\\x"), true), 0);   // the query fails
    EXPECT_EQ(getFileSystemType(VFileName("Q:\\x"), false), 0);  // no such drive
    EXPECT_EQ(getFileSystemType(VFileName("D:\\a"), false), 2);
  }
  // D: now stands for a missing folder, yet the next name on D: is answered
  // from the last query.
  ScopedSystemTables moved({{'D', temp / "gone", DriveKind::Fixed, ""}}, {}, {});
  EXPECT_EQ(getFileSystemType(VFileName("D:\\other"), false), 2);
  EXPECT_EQ(getFileSystemType(VFileName("D:\\other"), true), 0);
  resetSystemHelperCaches();
}

TEST(FileServicesTest, FileSystemAnswersStayPairedUnderThreads) {
  TempFolder temp;
  resetSystemHelperCaches();
  ScopedSystemTables tables(
      {{'D', temp.path(), DriveKind::Fixed, ""}, {'E', temp / "absent", DriveKind::Fixed, ""}}, {},
      {});
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const bool onD = (i + t) % 2 == 0;
        const int code = getFileSystemType(VFileName(onD ? "D:\\x" : "E:\\x"), true);
        if (code != (onD ? 2 : 0)) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  resetSystemHelperCaches();
}

TEST(FileServicesTest, FileExistsUtf8) {
  TempFolder temp;
  ScopedSystemTables tables({{'D', temp.path(), DriveKind::Fixed, ""}}, {}, {});
  fs::create_directories(temp / "dir");
  std::ofstream(temp / "dir/a.txt") << "x";
  std::ofstream(temp / "dir/[b].log") << "x";
  std::ofstream(temp / "dir/\xc3\xa9t\xc3\xa9") << "x";
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {"D:\\dir\\a.txt", true},   {"D:\\dir\\*.txt", true},
      {"D:\\dir\\?.txt", true},   {"D:\\dir\\*.doc", false},
      {"D:\\dir\\[b].log", true}, {"D:\\dir\\b.log", false},
      {"D:\\dir", true},          {"D:\\dir\\\xc3\xa9t\xc3\xa9", true},
      {"Q:\\a.txt", false},       {temp / "dir/a.txt", true},
  };
  for (const auto& c : cases) EXPECT_EQ(fileExistsUtf8(c.path), c.exists) << c.path;
  try {
    fileExistsUtf8("D:\\dir\\\xe9t\xe9");
    FAIL() << "Latin-1 text passed as UTF-8";
  } catch (const VI18NError& error) {
    EXPECT_EQ(numberOf(error), msg::kCharsetConversionFailed);
    EXPECT_EQ(error.GetMessage()->GetFacility(), GetFacilityName(facility::kVss));
  }
}

TEST(FileServicesTest, CreateDirBuildsOnlyMissingLevels) {
  TempFolder temp;
  ScopedSystemTables tables({{'D', temp.path(), DriveKind::Fixed, ""}}, {}, {});
  fs::create_directories(temp / "a");
  std::ofstream(temp / "file") << "x";
  const struct {
    const char* path;
    int result;
  } cases[] = {
      {"D:\\a\\b\\c", 1},
      {"D:\\a\\b\\c\\", 0},
      {"D:\\a", 0},
      {"D:\\", 0},
      {"D:", 0},
      {"D:\\file\\sub", -1},
      {"Q:\\x\\y", -1},
      {"\\\\?\\D:\\long\\x", 1},
      {"D:\\x/mixed\\y", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CreateDir(c.path), c.result) << c.path;
  EXPECT_TRUE(fs::is_directory(temp / "a/b/c"));
  EXPECT_TRUE(fs::is_directory(temp / "long/x"));
  EXPECT_TRUE(fs::is_directory(temp / "x/mixed/y"));
  EXPECT_EQ(CreateDir(temp / "posix/tree"), 1);
  EXPECT_TRUE(fs::is_directory(temp / "posix/tree"));
}

TEST(FileServicesTest, SetPermissionsLeavesOwnerTrusteesAndMask) {
  TempFolder temp;
  const std::string folder = temp / "folder";
  fs::create_directories(folder);
  ASSERT_EQ(std::system(
                ("setfacl -m u:nobody:r,g:daemon:rx -d -m u:nobody:rwx '" + folder + "'").c_str()),
            0);
  ScopedSystemTables tables({{'D', temp.path(), DriveKind::Fixed, ""}}, {}, {});
  setPermissions("D:\\folder", {"SYSTEM", "Administrators", "nobody", "system"});
  EXPECT_EQ(commandOutput("getfacl -cpn '" + folder + "'"),
            "user::rwx\n"
            "user:0:rwx\n"
            "user:65534:rwx\n"
            "group::---\n"
            "group:0:rwx\n"
            "mask::rwx\n"
            "other::---\n");
  EXPECT_EQ(commandOutput("getfacl -cpnd '" + folder + "'"), "");

  try {
    setPermissions("D:\\folder", {"nobody", "no-such-account-anywhere"});
    FAIL() << "an unknown trustee was accepted";
  } catch (const VI18NError& error) {
    EXPECT_EQ(numberOf(error), msg::kPermissionsTrusteeUnknown);
    EXPECT_EQ(parametersOf(error),
              (std::vector<std::string>{"setPermissions() ", "D:\\folder",
                                        "No mapping between account names and security IDs "
                                        "was done"}));
  }
  try {
    setPermissions("D:\\missing", {"nobody"});
    FAIL() << "a missing file got permissions";
  } catch (const VI18NError& error) {
    EXPECT_EQ(numberOf(error), msg::kPermissionsNotSet);
    EXPECT_EQ(parametersOf(error), (std::vector<std::string>{"setPermissions() ", "D:\\missing",
                                                             "No such file or directory"}));
  }
}

TEST(FileServicesTest, ExpandVariable) {
  ASSERT_EQ(setenv("OSTRAVEL_HELPERS_ROOT", "C:\\Windows", 1), 0);
  unsetenv("OSTRAVEL_HELPERS_UNSET");
  const struct {
    const char* text;
    bool ok;
    const char* result;  // the text afterwards, or the error
  } cases[] = {
      {"%OSTRAVEL_HELPERS_ROOT%\\system32", true, "C:\\Windows\\system32"},
      {"  %OSTRAVEL_HELPERS_ROOT%  ", true, "%OSTRAVEL_HELPERS_ROOT%"},
      {"%OSTRAVEL_HELPERS_ROOT", false, "unsupported variable format \"%OSTRAVEL_HELPERS_ROOT\""},
      {"%OSTRAVEL_HELPERS_UNSET%\\x", false,
       "unsupported environment variable \"OSTRAVEL_HELPERS_UNSET\""},
      {"\\Program Files\\x", true, "*:\\Program Files\\x"},
      {"C:\\data\\logs /s", true, "C:\\data\\logs\\."},
      {"/S C:\\data\\", true, "C:\\data\\."},
      {"%OSTRAVEL_HELPERS_ROOT%\\temp /s", true, "C:\\Windows\\temp\\."},
      {"C:\\data /x", false, "unsupported flag \"/x\""},
      {"C:\\data /s /s", false, "unsupported flag \"/s\""},
      {"C:\\data /s /t", false, "unsupported flag \"/t\""},
      {"", false, "variable has no value"},
      {"  plain text  ", true, "plain text"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    std::string error = "stale";
    const bool ok = expandVariable(text, error);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok) {
      EXPECT_EQ(text, c.result) << c.text;
      EXPECT_EQ(error, "") << c.text;
    } else {
      EXPECT_EQ(error, c.result) << c.text;
    }
  }
  unsetenv("OSTRAVEL_HELPERS_ROOT");
}

TEST(FileServicesTest, SystemRootComesFromTheSettingOnce) {
  TempFolder temp;
  platform::testing::ScopedRegistryFolder registry(temp.path());
  unsetenv("SystemRoot");
  resetSystemHelperCaches();
  EXPECT_EQ(getSystemRoot(), "C:\\Windows");
  ASSERT_EQ(platform::LocalMachine().WriteValue(platform::kPlatformRegistryKey,
                                                platform::kWindowsDirectoryValue,
                                                {platform::kRegSz, std::string("D:\\WinNT\0", 9)}),
            0);
  EXPECT_EQ(getSystemRoot(), "C:\\Windows");  // computed once
  resetSystemHelperCaches();
  EXPECT_EQ(getSystemRoot(), "D:\\WinNT");
  // A differing SystemRoot of the environment wins; the same one in other
  // letter case does not.
  setenv("SystemRoot", "d:\\winnt", 1);
  resetSystemHelperCaches();
  EXPECT_EQ(getSystemRoot(), "D:\\WinNT");
  setenv("SystemRoot", "E:\\Windows", 1);
  resetSystemHelperCaches();
  EXPECT_EQ(getSystemRoot(), "E:\\Windows");
  unsetenv("SystemRoot");
  resetSystemHelperCaches();
}

TEST(FileServicesTest, ConnectShareChecksTheCredentials) {
  ScopedSystemTables tables({}, {{"nas", "safe", "/srv/safe", 0, "backup", "secret"}}, {});
  const struct {
    const char* path;
    const char* user;
    const char* domain;
    const char* password;
    const char* failure;  // null: connected
  } cases[] = {
      {"\\\\nas\\safe\\", "backup", "", "secret", nullptr},
      {"\\\\nas\\safe", "backup", "CORP", "secret", nullptr},
      {"\\\\nas\\safe", "backup", "", "wrong", "The specified network password is not correct"},
      {"\\\\nas\\safe", "intruder", "", "secret", "The specified network password is not correct"},
      {"\\\\nas\\none\\", "backup", "", "secret", "The network name cannot be found"},
  };
  for (const auto& c : cases) {
    ShareConnection connection;
    try {
      connectShare(connection, c.path, c.user, c.domain, c.password);
      EXPECT_EQ(c.failure, nullptr) << c.path << " " << c.password;
      EXPECT_TRUE(connection.connected);
    } catch (const VI18NError& error) {
      ASSERT_NE(c.failure, nullptr) << c.path << " " << c.password;
      EXPECT_FALSE(connection.connected);
      EXPECT_EQ(numberOf(error), msg::kShareConnectFailed);
      std::string path = c.path;
      if (path.back() == '\\') path.pop_back();
      EXPECT_EQ(parametersOf(error), (std::vector<std::string>{path, c.failure}));
    }
    EXPECT_EQ(connection.remotePath.back(), std::string(c.path).back() == '\\'
                                                ? c.path[std::string(c.path).size() - 2]
                                                : std::string(c.path).back());
  }
  // A connected object is left alone.
  ShareConnection made{"\\\\elsewhere\\x", true};
  EXPECT_NO_THROW(connectShare(made, "\\\\nas\\safe", "backup", "", "wrong"));
  EXPECT_EQ(made.remotePath, "\\\\elsewhere\\x");
}

// Records the messages startService shows.
class RecordingProgress : public VProgress {
 public:
  void BeginObject(const std::string&, int, uint64_t) override {}
  void ClearLine() override { shown.push_back(-1); }
  void ShowMessage(int number) override { shown.push_back(number); }
  void ShowMessage3(int number, const Parameter&, const Parameter&, const Parameter&) override {
    shown.push_back(number);
  }
  void showMessage(int number, const std::vector<Parameter>& parameters, bool) override {
    shown.push_back(number);
    if (!parameters.empty()) firstParameters.push_back(parameters[0].GetText());
  }
  bool IsCancelled() override { return false; }

  std::vector<int> shown;
  std::vector<std::string> firstParameters;
};

TEST(FileServicesTest, StartService) {
  uint64_t clock = 0;
  std::vector<uint32_t> sleeps;
  SetServiceWaitHooks({[&] { return clock; },
                       [&](uint32_t ms) {
                         sleeps.push_back(ms);
                         clock += ms;
                       }});
  using platform::kServiceAutoStart;
  using platform::kServiceDemandStart;
  using platform::kServiceDisabled;
  using platform::kServicePaused;
  using platform::kServiceRunning;
  using platform::kServiceStopped;
  const struct {
    const char* name;
    uint32_t state;
    uint32_t startType;
    bool start;
    int result;
    int error;  // message number in the holder, 0 none
    uint32_t stateAfter;
  } cases[] = {
      {"Running", kServiceRunning, kServiceAutoStart, false, 3, 0, kServiceRunning},
      {"Running", kServiceRunning, kServiceAutoStart, true, 3, 0, kServiceRunning},
      {"Disabled", kServiceStopped, kServiceDisabled, false, 5, 0, kServiceStopped},
      {"Disabled", kServiceStopped, kServiceDisabled, true, 4, msg::kServiceStartFailed,
       kServiceStopped},
      {"Stopped", kServiceStopped, kServiceDemandStart, false, 4, 0, kServiceStopped},
      {"Stopped", kServiceStopped, kServiceDemandStart, true, 3, 0, kServiceRunning},
      {"Paused", kServicePaused, kServiceAutoStart, false, 4, 0, kServicePaused},
      {"Paused", kServicePaused, kServiceAutoStart, true, 3, 0, kServiceRunning},
      {"Pending", platform::kServiceStartPending, kServiceAutoStart, true, 4,
       msg::kServiceStartFailed, platform::kServiceStartPending},
  };
  for (const auto& c : cases) {
    ScopedSystemTables tables({}, {}, {{c.name, c.name, c.state, c.startType}});
    sleeps.clear();
    VI18NError errors;
    EXPECT_EQ(startService(c.name, c.start, nullptr, &errors), c.result) << c.name << c.start;
    EXPECT_EQ(errors.HasMessage() ? numberOf(errors) : 0, c.error) << c.name << c.start;
    EXPECT_EQ(platform::FindService(c.name)->state, c.stateAfter) << c.name << c.start;
    // A running service is given its two seconds to settle.
    EXPECT_EQ(sleeps, c.result == 3 ? std::vector<uint32_t>{2000} : std::vector<uint32_t>{})
        << c.name << c.start;
  }
  ScopedSystemTables empty({}, {}, {});
  for (const char* name : {"NtmsSvc", "", "bad\\name"}) {
    VI18NError errors;
    EXPECT_EQ(startService(name, false, nullptr, &errors), 1) << name;
    EXPECT_EQ(numberOf(errors), msg::kServiceOpenFailed) << name;
    EXPECT_EQ(startService(name, true, nullptr, nullptr), 1) << name;
  }
  // A start reports its beginning and its end to the progress sink; a
  // question about the state shows nothing.
  ScopedSystemTables one({}, {}, {{"Spooler", "", kServiceStopped, kServiceAutoStart}});
  RecordingProgress progress;
  EXPECT_EQ(startService("Spooler", false, &progress, nullptr), 4);
  EXPECT_TRUE(progress.shown.empty());
  EXPECT_EQ(startService("Spooler", true, &progress, nullptr), 3);
  EXPECT_EQ(progress.shown, (std::vector<int>{msg::kServiceStartBegins, msg::kAgentText, -1}));
  EXPECT_EQ(progress.firstParameters, std::vector<std::string>{"Spooler"});

  VI18NError errors;
  startService("NtmsSvc", false, nullptr, &errors);
  EXPECT_EQ(
      parametersOf(errors),
      std::vector<std::string>{
          "NtmsSvc (OS error: The specified service does not exist as an installed service)"});
  SetServiceWaitHooks({});
}

TEST(FileServicesTest, ExchangeVersionWithoutTheLibrary) {
  // The test program's folder holds no "Ulvast.dll".
  try {
    GetExchangeServerVersion("");
    FAIL() << "a version without the library";
  } catch (const VI18NError& error) {
    EXPECT_EQ(numberOf(error), msg::kLibraryLoadFailed);
    EXPECT_EQ(error.GetMessage()->GetFacility(), GetFacilityName(facility::kUtil));
    EXPECT_EQ(error.GetMessage()->GetSeverity(), csl::kSeverityFatal);
    EXPECT_EQ(parametersOf(error), std::vector<std::string>{"Ulvast.dll"});
  }
}

}  // namespace
