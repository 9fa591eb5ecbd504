#include "system/helpers/system_utilities.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <thread>

#include "csl/agent_registry.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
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
using platform::testing::ScopedSystemTables;
using platform::testing::TempFolder;

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

platform::ShareEntry share(const char* server, const char* name, const std::string& folder,
                           uint32_t type = platform::kShareTypeDisk) {
  return {server, name, folder, type, "", ""};
}

TEST(SystemUtilitiesTest, ComputerNamesFollowTheHost) {
  const std::string host = commandOutput("hostname");
  const std::string fqdn = commandOutput("hostname -f");
  ASSERT_FALSE(host.empty());
  const struct {
    int format;
    bool unc;
    std::string expected;
  } cases[] = {
      {ComputerNameNetBIOS, false, host.substr(0, host.find('.'))},
      {ComputerNameNetBIOS, true, "\\\\" + host.substr(0, host.find('.'))},
      {ComputerNameDnsHostname, false, host.substr(0, host.find('.'))},
      {ComputerNameDnsFullyQualified, false, fqdn},
      {ComputerNameDnsDomain, false,
       fqdn.find('.') == std::string::npos ? "" : fqdn.substr(fqdn.find('.') + 1)},
  };
  for (const auto& c : cases) {
    std::string name = "stale";
    EXPECT_EQ(getComputerName(name, c.format, c.unc), 0) << c.format;
    EXPECT_EQ(name, c.expected) << c.format;
  }
  std::string untouched = "kept";
  EXPECT_EQ(getComputerName(untouched, 99, false), EINVAL);
  EXPECT_EQ(untouched, "kept");
}

TEST(SystemUtilitiesTest, SmtpNameHonoursTheFqdnSwitch) {
  TempFolder temp;
  platform::testing::ScopedRegistryFolder registry(temp.path());
  const std::string fqdn = commandOutput("hostname -f");
  EXPECT_EQ(csl::GetCurrentComputerSmtpName(), fqdn);  // absent: on
  const struct {
    uint32_t value;
    std::string expected;
  } cases[] = {{0, ""}, {1, fqdn}, {7, fqdn}};
  for (const auto& c : cases) {
    const std::string bytes(reinterpret_cast<const char*>(&c.value), 4);
    ASSERT_EQ(platform::LocalMachine().WriteValue(kAgentRegistryKey, "UseFqdnForSmtp",
                                                  {platform::kRegDword, bytes}),
              0);
    EXPECT_EQ(csl::GetCurrentComputerSmtpName(), c.expected) << c.value;
  }
}

TEST(SystemUtilitiesTest, PrivilegesAreCapabilitiesHeld) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root's capabilities";
  // Granted exactly when the kernel reports the capabilities permitted.
  uint64_t permitted = 0;
  std::ifstream procStatus("/proc/self/status");
  for (std::string line; std::getline(procStatus, line);)
    if (line.rfind("CapPrm:", 0) == 0) permitted = std::stoull(line.substr(7), nullptr, 16);
  auto held = [&](std::initializer_list<int> capabilities) {
    for (int capability : capabilities)
      if (((permitted >> capability) & 1u) == 0) return false;
    return true;
  };
  const struct {
    const char* name;
    bool granted;
  } cases[] = {
      {"SeBackupPrivilege", held({CAP_DAC_READ_SEARCH})},
      {"SeRestorePrivilege", held({CAP_DAC_OVERRIDE, CAP_CHOWN, CAP_FOWNER})},
      {"SeSecurityPrivilege", held({CAP_FOWNER})},
      {"setcbprivilege", held({CAP_SETUID, CAP_SETGID})},
  };
  for (const auto& c : cases) {
    bool granted = true;
    try {
      enablePrivilege(c.name);
    } catch (const VI18NError& error) {
      granted = false;
      EXPECT_EQ(numberOf(error), msg::kPrivilegeNotHeld) << c.name;
    }
    EXPECT_EQ(granted, c.granted) << c.name;
  }
  EXPECT_EQ(hasSecurityPrivilege(), held({CAP_FOWNER}));
  try {
    enablePrivilege("SeShutdownPrivilege");
    FAIL() << "an unknown privilege was enabled";
  } catch (const VI18NError& error) {
    EXPECT_EQ(numberOf(error), msg::kPrivilegeUnknown);
  }

  // Without capabilities every privilege is refused with 5313.
  const int status = helpers_test::runWithoutCapabilities([] {
    if (hasSecurityPrivilege()) return 1;
    for (const char* name :
         {"SeBackupPrivilege", "SeRestorePrivilege", "SeSecurityPrivilege", "SeTcbPrivilege"}) {
      try {
        enablePrivilege(name);
        return 2;
      } catch (const VI18NError& error) {
        if (numberOf(error) != msg::kPrivilegeNotHeld) return 3;
        if (parametersOf(error) !=
            std::vector<std::string>{" (OS error (0x1): Operation not permitted)"})
          return 4;
      }
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(SystemUtilitiesTest, SharedObjectsAreNeverWorldAccessible) {
  TempFolder temp;
  platform::testing::ScopedRegistryFolder registry(temp.path());
  const std::string path = temp / "object";
  writeFile(path, "x");
  auto applied = [&](const SharedObjectSecurity& security) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(security.Apply(fd), 0);
    struct stat status {};
    fstat(fd, &status);
    close(fd);
    return status;
  };
  EXPECT_EQ(applied(SharedObjectSecurity(1, 0x1F0001)).st_mode & 07777, 0600u);

  auto setGroup = [](const std::string& name) {
    platform::LocalMachine().WriteValue(platform::kPlatformRegistryKey,
                                        platform::kSharedObjectGroupValue,
                                        {platform::kRegSz, name + '\0'});
  };
  setGroup("no-such-group-here");
  EXPECT_EQ(SharedObjectSecurity().mode(), 0600u);
  setGroup("root");
  const SharedObjectSecurity withGroup;
  EXPECT_EQ(withGroup.mode(), 0660u);
  EXPECT_EQ(withGroup.group(), 0u);
  if (geteuid() == 0) {
    const struct stat status = applied(withGroup);
    EXPECT_EQ(status.st_mode & 07777, 0660u);
    EXPECT_EQ(status.st_gid, 0u);
  }
}

TEST(SystemUtilitiesTest, WaitEndsWhenInterrupted) {
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    EXPECT_TRUE(waitWithMessagePump(24u * 3600 * 1000));
    done = true;
  });
  // The waiter may not wait yet: interrupt until it has ended.
  while (!done.load()) {
    interruptMessagePumpWaits();
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_TRUE(waitWithMessagePump(0));
}

class DirectoryTreeTest : public ::testing::Test {
 protected:
  // The tree: top/{file, sub/{deep/{f}, g}, link -> outside, filelink -> outside/kept}
  void SetUp() override {
    fs::create_directories(top_ / "sub" / "deep");
    fs::create_directories(outside_ / "inner");
    writeFile(outside_ / "kept", "outside");
    writeFile(outside_ / "inner" / "also", "outside");
    writeFile(top_ / "file", "1");
    writeFile(top_ / "sub" / "g", "2");
    writeFile(top_ / "sub" / "deep" / "f", "3");
    fs::create_directory_symlink(outside_, top_ / "link");
    fs::create_symlink(outside_ / "kept", top_ / "sub" / "filelink");
    outsideListing_ = listing();
  }
  std::string listing() { return commandOutput("find '" + outside_.string() + "' -ls | sort"); }

  TempFolder temp_;
  fs::path top_ = fs::path(temp_.path()) / "top";
  fs::path outside_ = fs::path(temp_.path()) / "outside";
  std::string outsideListing_;
};

TEST_F(DirectoryTreeTest, LinksAreRemovedNeverFollowed) {
  EXPECT_TRUE(deleteDirectoryTree(top_.string(), true));
  EXPECT_FALSE(fs::exists(fs::symlink_status(top_)));
  EXPECT_EQ(listing(), outsideListing_);
}

TEST_F(DirectoryTreeTest, WindowsPathsAndTheTopDirectory) {
  ScopedSystemTables tables({{'D', temp_.path(), platform::DriveKind::Fixed, ""}}, {}, {});
  EXPECT_TRUE(deleteDirectoryTree("\\\\?\\D:\\top", false));
  EXPECT_TRUE(fs::is_directory(top_));
  EXPECT_TRUE(fs::is_empty(top_));
  EXPECT_EQ(listing(), outsideListing_);
  // Nothing to find: true, as for an empty path or an unknown drive.
  EXPECT_TRUE(deleteDirectoryTree("D:\\absent", true));
  EXPECT_TRUE(deleteDirectoryTree("", true));
  EXPECT_TRUE(deleteDirectoryTree("Q:\\x", true));
  // A link given as the top is not followed either.
  fs::create_directory_symlink(outside_, fs::path(temp_.path()) / "top-link");
  EXPECT_TRUE(deleteDirectoryTree("D:\\top-link", true));
  EXPECT_EQ(listing(), outsideListing_);
}

TEST_F(DirectoryTreeTest, AFailureStopsTheWalkAndFillsTheHolder) {
  if (geteuid() != 0) GTEST_SKIP() << "the owner's bits must bind root";
  // Without CAP_DAC_OVERRIDE the owner's read-only bits hold for root too.
  fs::permissions(top_ / "sub" / "deep", fs::perms::owner_read | fs::perms::owner_exec);
  const std::string deep = (top_ / "sub" / "deep").string();
  const int status = helpers_test::runWithoutCapabilities([&] {
    VI18NError errors;
    if (deleteDirectoryTree(top_.string(), true, &errors)) return 1;
    if (numberOf(errors) != msg::kDirectoryTreeDeleteFailed) return 2;
    const auto& parameters = errors.GetMessage()->GetParameters();
    if (parameters.size() != 2 || parameters[0].GetText() != top_.string()) return 3;
    const auto* cause = parameters[1].GetMessage();
    if (cause == nullptr || cause->GetNumber() != msg::kFileRemoveFailed) return 4;
    if (cause->GetParameters()[0].GetText() != deep + "/f") return 5;
    if (cause->GetParameters()[1].GetText() != " (OS error (0xD): Permission denied)") return 6;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(fs::exists(top_ / "sub" / "deep" / "f"));
  fs::permissions(top_ / "sub" / "deep", fs::perms::owner_all);
  EXPECT_EQ(listing(), outsideListing_);
}

TEST(SystemUtilitiesTest, RemoveShareByPathTakesTheFirstLocalDiskShare) {
  ScopedSystemTables tables(
      {{'C', "/", platform::DriveKind::Fixed, ""}, {'E', "/srv/e", platform::DriveKind::Fixed, ""}},
      {share("", "E$", "/srv/e", platform::kShareTypeSpecial), share("nas", "far", "/srv/e/snap"),
       share("", "snap", "/srv/e/snap/1"), share(".", "other", "/srv/other")},
      {});
  EXPECT_TRUE(removeShareByPath("E:\\SNAP"));
  const auto left = platform::ShareTable();
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0].name, "E$");  // administrative shares are never removed
  EXPECT_EQ(left[1].name, "far");
  EXPECT_EQ(left[2].name, "other");
  EXPECT_TRUE(removeShareByPath("E:\\snap"));  // nothing matches any more
  EXPECT_EQ(platform::ShareTable().size(), 3u);
}

TEST(SystemUtilitiesTest, SmallTexts) {
  const struct {
    const char* text;
    int major;
  } versions[] = {{"14.3.123", 14}, {"Version 8.0", 8}, {" 6.5", 6}, {"-1.0", -1}, {"x14.2", 14},
                  {"no dot", -1},   {".5", -1},         {"8.0", -1}, {"ab.1", -1}, {"", -1}};
  for (const auto& v : versions) EXPECT_EQ(majorVersionFromText(v.text), v.major) << v.text;

  EXPECT_STREQ(StreamIdToTxt(20), "file data stream");
  EXPECT_STREQ(StreamIdToTxt(34), "sparse data stream");
  EXPECT_STREQ(StreamIdToTxt(1), "Unknown stream");
  EXPECT_STREQ(StreamIdToTxt(0x1000A), "security stream");  // compared as 16 bits

  EXPECT_EQ(describeOSError("Spooler", ENOENT), "Spooler (OS error: No such file or directory)");
  char buffer[1024];
  EXPECT_STREQ(systemErrorMessage(ENOENT, buffer), "No such file or directory");
  EXPECT_STREQ(systemErrorMessage(0x12345, buffer), "Unknown error code 00012345 (9029)");
}

}  // namespace
