#include "platform/system_tables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"

namespace {

using platform::DriveKind;
using platform::testing::ScopedSystemTables;

platform::ShareEntry share(const char* server, const char* name, const char* folder,
                           const char* user = "", const char* password = "") {
  return {server, name, folder, platform::kShareTypeDisk, user, password};
}

std::string hostName() {
  char host[HOST_NAME_MAX + 1] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

TEST(SystemTablesTest, DefaultDriveMapsTheRootAndNothingElse) {
  ScopedSystemTables tables({}, {}, {});
  const auto drives = platform::DriveTable();
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].letter, 'C');
  EXPECT_EQ(drives[0].folder, "/");
  EXPECT_EQ(drives[0].kind, DriveKind::Fixed);
  EXPECT_EQ(platform::ToPosixPath("C:\\Users\\Public"), "/Users/Public");
  EXPECT_EQ(platform::ToPosixPath("c:"), "/");
  EXPECT_EQ(platform::ToPosixPath("D:\\x"), std::nullopt);
}

TEST(SystemTablesTest, PathTranslation) {
  ScopedSystemTables tables({{'D', "/srv/d", DriveKind::Fixed, ""},
                             {'Z', "", DriveKind::Remote, "\\\\nas\\pub"},
                             {'E', "/media/cd", DriveKind::Optical, ""}},
                            {share("nas", "pub", "/srv/pub"), share("", "Local", "/srv/local")},
                            {});
  const struct {
    std::string windows;
    std::optional<std::string> posix;
  } cases[] = {
      {"D:\\data\\file.txt", "/srv/d/data/file.txt"},
      {"d:/data//sub\\", "/srv/d/data/sub/"},
      {"D:\\", "/srv/d"},
      {"D:\\a\\.\\b\\..\\c", "/srv/d/a/c"},
      // ".." never climbs out of the drive's folder.
      {"D:\\..\\..\\etc\\passwd", "/srv/d/etc/passwd"},
      {"E:\\setup.exe", "/media/cd/setup.exe"},
      {"Z:\\docs\\a.txt", "/srv/pub/docs/a.txt"},
      {"\\\\NAS\\Pub\\docs", "/srv/pub/docs"},
      {"\\\\nas\\pub", "/srv/pub"},
      {"\\\\localhost\\local\\x", "/srv/local/x"},
      {"\\\\" + hostName() + "\\LOCAL\\y", "/srv/local/y"},
      {"\\\\other\\pub\\x", std::nullopt},
      {"\\\\nas\\", std::nullopt},
      {"\\\\nas", std::nullopt},
      {"C:\\Windows", std::nullopt},
      {"/var/lib/x", "/var/lib/x"},
      {"relative\\name", "relative\\name"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ToPosixPath(c.windows), c.posix) << c.windows;
}

TEST(SystemTablesTest, SettingsComeFromTheRegistryAndSkipMalformedEntries) {
  platform::testing::TempFolder temp;
  platform::testing::ScopedRegistryFolder folder(temp.path());
  auto writeMulti = [](const char* name, const std::vector<std::string>& entries) {
    std::string data;
    for (const auto& entry : entries) data += entry + '\0';
    data += '\0';
    ASSERT_EQ(platform::LocalMachine().WriteValue(platform::kPlatformRegistryKey, name,
                                                  {platform::kRegMultiSz, data}),
              0);
  };
  writeMulti(platform::kDrivesValue,
             {"x:|/mnt/x|removable", "Q|/q|fixed", "R:|/r|floppy", "Y:||remote|\\\\s\\t"});
  writeMulti(platform::kSharesValue,
             {"srv|data|/srv/data|0|backup|pa|ss", "srv|bad|/b|notanumber", "srv||/none"});
  writeMulti(platform::kServicesValue, {"Spooler|Print Spooler|4|2", "Broken|x|run|2"});

  // Reload what an earlier test or install may have cached.
  ScopedSystemTables reload({}, {}, {});
  const auto drives = platform::DriveTable();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].letter, 'X');
  EXPECT_EQ(drives[0].kind, DriveKind::Removable);
  EXPECT_EQ(drives[1].share, "\\\\s\\t");
  const auto shares = platform::ShareTable();
  ASSERT_EQ(shares.size(), 1u);
  EXPECT_EQ(shares[0].user, "backup");
  EXPECT_EQ(shares[0].password, "pa|ss");
  const auto services = platform::ServiceTable();
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].displayName, "Print Spooler");
  EXPECT_EQ(services[0].state, platform::kServiceRunning);

  // A value without one valid entry keeps the default.
  writeMulti(platform::kDrivesValue, {"nonsense"});
  platform::SetDriveTable({});
  EXPECT_EQ(platform::ToPosixPath("C:\\etc"), "/etc");
  platform::SetDriveTable({});
  platform::SetShareTable({});
  platform::SetServiceTable({});
}

TEST(SystemTablesTest, ServiceControl) {
  ScopedSystemTables tables(
      {}, {},
      {{"Stopped", "", platform::kServiceStopped, platform::kServiceDemandStart},
       {"Off", "", platform::kServiceStopped, platform::kServiceDisabled},
       {"Up", "", platform::kServiceRunning, platform::kServiceAutoStart},
       {"Held", "", platform::kServicePaused, platform::kServiceAutoStart}});
  const struct {
    const char* name;
    bool resume;
    uint32_t result;
    uint32_t stateAfter;
  } cases[] = {
      {"stopped", false, platform::kWin32Success, platform::kServiceRunning},
      {"Stopped", false, platform::kWin32ServiceAlreadyRunning, platform::kServiceRunning},
      {"Off", false, platform::kWin32ServiceDisabled, platform::kServiceStopped},
      {"Up", false, platform::kWin32ServiceAlreadyRunning, platform::kServiceRunning},
      {"Held", false, platform::kWin32ServiceAlreadyRunning, platform::kServicePaused},
      {"Up", true, platform::kWin32ServiceNotActive, platform::kServiceRunning},
      {"Held", true, platform::kWin32Success, platform::kServiceRunning},
      {"Missing", false, platform::kWin32ServiceDoesNotExist, 0},
      {"Missing", true, platform::kWin32ServiceDoesNotExist, 0},
  };
  for (const auto& c : cases) {
    const uint32_t result =
        c.resume ? platform::ContinueTableService(c.name) : platform::StartTableService(c.name);
    EXPECT_EQ(result, c.result) << c.name;
    const auto entry = platform::FindService(c.name);
    EXPECT_EQ(entry ? entry->state : 0u, c.stateAfter) << c.name;
  }
}

TEST(SystemTablesTest, SharesAndConnections) {
  ScopedSystemTables tables(
      {},
      {share("nas", "open", "/srv/open"), share("nas", "safe", "/srv/safe", "Backup", "secret")},
      {});
  const struct {
    const char* path;
    const char* user;
    const char* password;
    uint32_t result;
  } cases[] = {
      {"\\\\nas\\open", "anyone", "", platform::kWin32Success},
      {"\\\\nas\\safe\\sub", "localhost\\backup", "secret", platform::kWin32Success},
      {"\\\\nas\\safe", "CORP\\Backup", "secret", platform::kWin32Success},
      {"\\\\nas\\safe", "CORP\\Backup", "Secret", platform::kWin32InvalidPassword},
      {"\\\\nas\\safe", "localhost\\other", "secret", platform::kWin32InvalidPassword},
      {"\\\\nas\\missing", "x", "", platform::kWin32BadNetName},
      {"\\\\other\\open", "x", "", platform::kWin32BadNetName},
      {"C:\\not-a-share", "x", "", platform::kWin32BadNetName},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::CheckShareConnection(c.path, c.user, c.password), c.result) << c.path;

  EXPECT_EQ(platform::AddShare(share("", "Data", "/srv/data")), platform::kWin32Success);
  EXPECT_EQ(platform::AddShare(share(".", "DATA", "/elsewhere")), platform::kWin32DuplicateShare);
  EXPECT_EQ(platform::ToPosixPath("\\\\localhost\\data\\f"), "/srv/data/f");
  EXPECT_EQ(platform::DeleteShare("data"), platform::kWin32Success);
  EXPECT_EQ(platform::DeleteShare("data"), platform::kWin32NetNameNotFound);
  // Remote shares are not this computer's to delete.
  EXPECT_EQ(platform::DeleteShare("open"), platform::kWin32NetNameNotFound);
  EXPECT_EQ(platform::ShareTable().size(), 2u);
}

}  // namespace
