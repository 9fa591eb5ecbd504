#include "disk/device_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/mount_point.h"
#include "csl/ov_trace.h"
#include "csl/testing/recording_logger.h"
#include "csl/v_progress.h"
#include "disk/disk_search.h"
#include "formats/file_attribute_records.h"
#include "platform/network_connections.h"
#include "platform/system_tables.h"
#include "platform/tape_drive.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_folder.h"
#include "platform/win32_file.h"
#include "system/helpers/path_map.h"
#include "vault/session/ss_client.h"

using platform::testing::OutputAsOrdinaryUser;
using platform::testing::Put;

namespace {

using csl::testing::LoggedNumbers;
using csl::testing::RecordingLogger;
using csl::testing::ScopedGlobalLogger;
using disk::DeviceBackEnd;
using disk::DeviceNameClass;
using platform::DriveKind;

std::string DeviceNumbers(std::initializer_list<int> ids) {
  std::string text;
  for (int id : ids) text += std::to_string(id) + " ";
  return text;
}

class CountingProgress : public VProgress {
 public:
  explicit CountingProgress(bool cancel) : cancel_(cancel) {}
  void BeginObject(const std::string&, int, uint64_t) override {}
  void ClearLine() override {}
  void ShowMessage(int) override {}
  void ShowMessage3(int, const Parameter&, const Parameter&, const Parameter&) override {}
  void showMessage(int number, const std::vector<Parameter>& parameters, bool) override {
    numbers.push_back(number);
    remaining.push_back(parameters.empty() ? "" : parameters[0].GetText());
  }
  bool IsCancelled() override {
    ++checks;
    return cancel_;
  }

  int checks = 0;
  std::vector<int> numbers;
  std::vector<std::string> remaining;

 private:
  bool cancel_;
};

// The drive table and share table of each test, and a sleep that only counts.
class DeviceClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((folder_ / "usb").c_str(), 0755);
    mkdir((folder_ / "cd").c_str(), 0755);
    mkdir((folder_ / "shared").c_str(), 0755);
    platform::SetDriveTable({{'A', folder_.path(), DriveKind::Removable, ""},
                             {'C', folder_.path(), DriveKind::Fixed, ""},
                             {'D', folder_ / "cd", DriveKind::Optical, ""},
                             {'E', folder_ / "usb", DriveKind::Removable, ""},
                             {'Z', "", DriveKind::Remote, "\\\\files\\backup"}});
    disk::SetDeviceClientSettings({[this] { ++sleeps_; }, 60});
  }
  void TearDown() override {
    platform::SetDriveTable({});
    platform::SetShareTable({});
    platform::ResetConnections();
    disk::SetDeviceClientSettings({});
    disk::UninstallDeviceClient();
  }
  void ShareBackup() {
    platform::SetShareTable(
        {{"files", "backup", folder_ / "shared", platform::kShareTypeDisk, "", ""}});
  }

  platform::testing::TempFolder folder_;
  int sleeps_ = 0;
};

TEST(DeviceNameClassTest, NamesFallIntoTheirClassesInOrder) {
  const struct {
    const char* name;
    DeviceNameClass expected;
  } cases[] = {
      {"/dev/nst0", DeviceNameClass::DevicePath},
      {"/DEV/sda", DeviceNameClass::DevicePath},
      {"/dev/*.*", DeviceNameClass::Disk},
      {"/dev/./*.*", DeviceNameClass::Disk},
      {"Tape0", DeviceNameClass::Tape},
      {"tApE12:", DeviceNameClass::Tape},
      {"Tape", DeviceNameClass::Disk},
      {"TapeX", DeviceNameClass::Disk},
      {"ST_1", DeviceNameClass::StName},
      {"st_12:", DeviceNameClass::StName},
      {"STx9:", DeviceNameClass::StName},
      {"ST1", DeviceNameClass::Disk},  // the digit is looked for at index 3
      {"ST_123", DeviceNameClass::Disk},
      {"ST_1x", DeviceNameClass::Disk},
      {"ST_1:x", DeviceNameClass::Disk},
      {"C:\\work", DeviceNameClass::Disk},
      {"\\\\server\\share", DeviceNameClass::Disk},
      {"", DeviceNameClass::Disk},
  };
  for (const auto& c : cases) EXPECT_EQ(disk::ClassifyDeviceName(c.name), c.expected) << c.name;
}

TEST_F(DeviceClientTest, DriveListKeepsLocalOrRemoteDrivesAndNeverAOrB) {
  auto walk = [](int remote) {
    std::vector<std::string> roots;
    disk::DriveListEntry entry;
    entry.other = "x";
    entry.first = 7;
    auto cursor = disk::dev_getdisks(nullptr, &entry, remote);
    while (cursor) {
      roots.push_back(entry.root);
      EXPECT_TRUE(entry.other.empty());
      EXPECT_EQ(entry.first, 0);
      cursor = disk::dev_getdisks(std::move(cursor), &entry, remote);
    }
    EXPECT_TRUE(entry.root.empty());
    return roots;
  };
  EXPECT_EQ(walk(0), (std::vector<std::string>{"C:\\", "D:\\", "E:\\"}));
  EXPECT_EQ(walk(1), (std::vector<std::string>{"Z:\\"}));

  platform::SetDriveTable({{'Y', "", DriveKind::Remote, "\\\\a\\b"}});
  disk::DriveListEntry entry;
  EXPECT_EQ(disk::dev_getdisks(nullptr, &entry, 0), nullptr);
}

TEST_F(DeviceClientTest, AnEmptyEntryFreesTheCursor) {
  disk::DriveListEntry entry;
  auto cursor = disk::dev_getdisks(nullptr, &entry, 0);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(disk::dev_getdisks(std::move(cursor), nullptr, 0), nullptr);
}

TEST_F(DeviceClientTest, DiskRecordsAnswerTheirDriveKind) {
  const struct {
    std::string name;
    int mode;
    DeviceBackEnd backEnd;
    std::string shortName;
    int medium;  // code 10
  } cases[] = {
      {"C:\\work", 0, DeviceBackEnd::DiskVolume, "C:", 2},
      {"D:\\", 1, DeviceBackEnd::DiskFileset, "D:", 7},
      {"e:\\files", 4, DeviceBackEnd::DiskFileset, "e:", 1},
  };
  for (const auto& c : cases) {
    auto record = disk::dev_assign(c.name, c.mode, "", "", "");
    ASSERT_NE(record, nullptr) << c.name;
    EXPECT_EQ(record->backEnd(), c.backEnd) << c.name;
    EXPECT_EQ(record->mode(), c.mode);
    EXPECT_EQ(record->shortName(), c.shortName) << c.name;
    int32_t value = -1;
    EXPECT_EQ(disk::dev_getinfo(record.get(), 10, &value), 1);
    EXPECT_EQ(value, c.medium) << c.name;
    EXPECT_EQ(disk::dev_getinfo(record.get(), 5, &value), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(disk::dev_getinfo(record.get(), 7, &value), 1);
    EXPECT_EQ(value, 8);
    EXPECT_EQ(disk::dev_getinfo(record.get(), 1, &value), 1);
    EXPECT_EQ(value, 0);
    value = 42;
    EXPECT_EQ(disk::dev_getinfo(record.get(), 8, &value), 0);
    EXPECT_EQ(value, 42);  // not answered: untouched
    csl::dev_dassgn(std::move(record));
  }
}

TEST_F(DeviceClientTest, MountAndDevicePathRecordsReleaseOnlyThemselves) {
  auto mount = disk::dev_assign("C:\\volume.dat", 5, "", "", "");
  ASSERT_NE(mount, nullptr);
  EXPECT_EQ(mount->backEnd(), DeviceBackEnd::DiskMount);
  EXPECT_EQ(mount->mountName(), "C:\\volume.dat");
  EXPECT_EQ(mount->diskContext(), nullptr);
  EXPECT_EQ(mount->write("abc", 3), 1);
  EXPECT_EQ(mount->dismount(1, 0, 0, nullptr), 1);
  csl::dev_dassgn(std::move(mount));

  for (const char* name : {"/dev/x", "ST_1:"}) {
    auto bare = disk::dev_assign(name, 1, "", "", "");
    ASSERT_NE(bare, nullptr) << name;
    EXPECT_FALSE(bare->hasOperations());
    int32_t value = -1;
    EXPECT_EQ(disk::dev_getinfo(bare.get(), 5, &value), 0);
    EXPECT_LT(bare->ensureFolders(folder_ / "x/y"), 0);
    csl::dev_dassgn(std::move(bare));
  }
}

TEST_F(DeviceClientTest, FailedAssignmentsLogWhyAndGiveNothing) {
  const struct {
    std::string name;
    int mode;
    std::string logged;
  } cases[] = {
      {"Q:\\nowhere", 1,
       DeviceNumbers(
           {msg::kRememberedConnectionMissing, msg::kDeviceAssignFailed, msg::kDeviceNotAssigned})},
      {"Q:\\nowhere", 0,
       DeviceNumbers(
           {msg::kRememberedConnectionMissing, msg::kDeviceAssignFailed, msg::kDeviceNotAssigned})},
      // Its share is not in the share table: it cannot be connected again.
      {"Z:\\remembered", 1,
       DeviceNumbers(
           {msg::kRememberedConnectionFailed, msg::kDeviceAssignFailed, msg::kDeviceNotAssigned})},
      {"Tape0", 1,
       DeviceNumbers({msg::kTapeDeviceOpenFailed, msg::kSystemError, msg::kTapeDeviceNotOpened})},
  };
  // No tape drive at all.
  platform::SetTapeLibrary(
      std::make_shared<platform::SimulatedTapeLibrary>(std::vector<platform::SimulatedTapeSpec>{}));
  for (const auto& c : cases) {
    RecordingLogger logger;
    ScopedGlobalLogger scoped(&logger);
    EXPECT_EQ(disk::dev_assign(c.name, c.mode, "", "", ""), nullptr) << c.name;
    EXPECT_EQ(LoggedNumbers(logger), c.logged) << c.name;
  }
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  EXPECT_EQ(disk::dev_assign_to_disk("Q:\\nowhere"), nullptr);
  EXPECT_EQ(LoggedNumbers(logger),
            DeviceNumbers({msg::kRememberedConnectionMissing, msg::kDeviceAssignFailed,
                           msg::kDeviceNotAssigned}));
  platform::SetTapeLibrary(nullptr);
}

std::vector<std::string> ConnectionTexts() {
  std::vector<std::string> texts;
  for (const auto& c : platform::CurrentConnections()) texts.push_back(c.localName + c.remoteName);
  return texts;
}

// Z: is remembered as \\files\backup. What the drive is connected to before
// the assignment decides whether it is ready, made again or refused; only a
// connection the assignment made again is cancelled at release.
TEST_F(DeviceClientTest, RememberedDriveConnectionCases) {
  using Texts = std::vector<std::string>;
  const struct {
    const char* what;
    const char* connectedTo;  // before the assignment; empty: not connected
    bool assigned;
    int reconnected;
    std::string logged;
    Texts whileAssigned;
    Texts afterRelease;
  } cases[] = {
      {"unavailable", "", true, 1, "", {"Z:\\\\files\\backup"}, {}},
      {"connected",
       "\\\\files\\backup",
       true,
       0,
       "",
       {"Z:\\\\files\\backup"},
       {"Z:\\\\files\\backup"}},
      {"elsewhere",
       "\\\\files\\other",
       false,
       0,
       DeviceNumbers(
           {msg::kDriveConnectedElsewhere, msg::kDeviceAssignFailed, msg::kDeviceNotAssigned}),
       {"Z:\\\\files\\other"},
       {"Z:\\\\files\\other"}},
  };
  platform::SetShareTable(
      {{"files", "backup", folder_ / "shared", platform::kShareTypeDisk, "", ""},
       {"files", "other", folder_ / "shared", platform::kShareTypeDisk, "", ""}});
  for (const auto& c : cases) {
    platform::ResetConnections();
    if (*c.connectedTo != '\0') {
      ASSERT_EQ(platform::AddConnection("Z:", c.connectedTo, "", ""), 0u) << c.what;
    }
    RecordingLogger logger;
    auto record = [&] {
      ScopedGlobalLogger scoped(&logger);
      return disk::dev_assign_to_disk("Z:\\remembered");
    }();
    EXPECT_EQ(LoggedNumbers(logger), c.logged) << c.what;
    EXPECT_EQ(ConnectionTexts(), c.whileAssigned) << c.what;
    ASSERT_EQ(record != nullptr, c.assigned) << c.what;
    if (record) {
      int32_t value = -1;
      EXPECT_EQ(disk::dev_getinfo(record.get(), 1, &value), 1);
      EXPECT_EQ(value, c.reconnected) << c.what;
      EXPECT_EQ(record->shortName(), "Z:");
      csl::dev_dassgn(std::move(record));
    }
    EXPECT_EQ(ConnectionTexts(), c.afterRelease) << c.what;
  }
}

// A share connected for the assignment stays connected while the record
// lives; a refused one leaves nothing, and its password shows nowhere.
TEST_F(DeviceClientTest, ShareConnectionLivesWithItsRecord) {
  platform::SetShareTable(
      {{"files", "safe", folder_ / "shared", platform::kShareTypeDisk, "backup", "s3cret-pass"}});
  {
    RecordingLogger logger;
    ScopedGlobalLogger scoped(&logger);
    EXPECT_EQ(disk::dev_assign("\\\\files\\safe\\dir", 1, "backup", "", "wrong-pass"), nullptr);
    EXPECT_EQ(LoggedNumbers(logger),
              DeviceNumbers(
                  {msg::kShareConnectFailed, msg::kDeviceAssignFailed, msg::kDeviceNotAssigned}));
    for (const auto& text : logger.texts) EXPECT_EQ(text.find("wrong-pass"), std::string::npos);
    EXPECT_TRUE(platform::CurrentConnections().empty());
  }
  auto record = disk::dev_assign("\\\\files\\safe\\dir", 1, "backup", "", "s3cret-pass");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(ConnectionTexts(), std::vector<std::string>{"\\\\files\\safe\\dir"});
  csl::dev_dassgn(std::move(record));
  EXPECT_TRUE(platform::CurrentConnections().empty());
}

TEST_F(DeviceClientTest, UncShareHasNoColonOnlyThroughAssign) {
  ShareBackup();
  auto fileset = disk::dev_assign("\\\\files\\backup\\dir", 1, "", "", "");
  ASSERT_NE(fileset, nullptr);
  EXPECT_EQ(fileset->shortName().back(), 'p') << fileset->shortName();
  int32_t value = 0;
  EXPECT_EQ(disk::dev_getinfo(fileset.get(), 10, &value), 1);
  EXPECT_EQ(value, 2);

  auto reduced = disk::dev_assign_to_disk("\\\\files\\backup\\dir");
  ASSERT_NE(reduced, nullptr);
  EXPECT_EQ(reduced->shortName(), fileset->shortName() + ":");

  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  EXPECT_EQ(disk::dev_assign("\\\\files\\other\\dir", 1, "", "", ""), nullptr);
  EXPECT_NE(LoggedNumbers(logger).find(DeviceNumbers({msg::kDeviceNotAssigned})),
            std::string::npos);
}

TEST_F(DeviceClientTest, SleepCountsDownAndStopsAtACancel) {
  CountingProgress progress(false);
  disk::dev_sleep(3, &progress, msg::kWaitingForUnload);
  EXPECT_EQ(sleeps_, 3);
  EXPECT_EQ(progress.remaining, (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_EQ(progress.numbers, (std::vector<int>(3, msg::kWaitingForUnload)));

  sleeps_ = 0;
  disk::dev_sleep(0, nullptr, msg::kWaitingForUnload);
  EXPECT_EQ(sleeps_, 1);  // at least once

  sleeps_ = 0;
  CountingProgress cancelling(true);
  disk::dev_sleep(60, &cancelling, msg::kWaitingForUnload);
  EXPECT_EQ(sleeps_, 0);
  EXPECT_EQ(cancelling.checks, 1);
}

TEST_F(DeviceClientTest, DismountWaitsOnlyAfterAnUnloadWithWait) {
  auto mount = disk::dev_assign("C:\\volume.dat", 5, "", "", "");
  ASSERT_NE(mount, nullptr);
  CountingProgress progress(false);
  EXPECT_EQ(disk::dev_dismount(mount.get(), 1, 0, 0, &progress), 1);
  EXPECT_EQ(disk::dev_dismount(mount.get(), 0, 0, 1, &progress), 1);
  EXPECT_EQ(sleeps_, 0);
  EXPECT_EQ(disk::dev_dismount(mount.get(), 1, 0, 1, &progress), 1);
  EXPECT_EQ(sleeps_, 60);

  CountingProgress cancelling(true);
  EXPECT_EQ(disk::dev_dismount(mount.get(), 1, 0, 1, &cancelling), 1);
  EXPECT_EQ(cancelling.checks, 1);
  EXPECT_EQ(sleeps_, 60);
}

TEST_F(DeviceClientTest, ProbeFindsOnlyWhatExists) {
  Put(folder_ / "shared/present.txt", "x");
  EXPECT_TRUE(disk::probeDiskDevice(folder_ / "shared/present.txt"));
  EXPECT_TRUE(disk::probeDiskDevice("C:\\shared\\present.txt"));
  EXPECT_TRUE(disk::probeDiskDevice(folder_ / "shared"));
  EXPECT_FALSE(disk::probeDiskDevice(folder_ / "missing"));
  EXPECT_FALSE(disk::probeDiskDevice("Q:\\missing"));
}

TEST_F(DeviceClientTest, InstalledClientStandsBehindTheCslSeam) {
  EXPECT_EQ(csl::dev_assign(folder_.path(), 0), nullptr);
  disk::InstallDeviceClient();
  auto work = csl::dev_assign(folder_.path(), 0);
  ASSERT_NE(work, nullptr);
  auto* record = dynamic_cast<disk::DeviceRecord*>(work.get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->backEnd(), DeviceBackEnd::DiskVolume);
  int64_t state[4] = {};
  EXPECT_EQ(work->getinfo(1, state, 4), 1);
  EXPECT_EQ(work->write(nullptr, 0), 1);
  csl::dev_dassgn(std::move(work));

  auto folder = csl::dev_assign_to_disk(folder_ / "a/b/file");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->ensureFolders(folder_ / "a/b/file"), 1);
  struct stat st {};
  EXPECT_EQ(stat((folder_ / "a/b").c_str(), &st), 0);
  csl::dev_dassgn(std::move(folder));

  disk::UninstallDeviceClient();
  EXPECT_EQ(csl::dev_assign(folder_.path(), 0), nullptr);
  EXPECT_NE(csl::dev_assign_to_disk(folder_ / "x"), nullptr);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST_F(DeviceClientTest, DirectoryPathIsCreatedOnceAndSpecialNamesAreLeftAlone) {
  const struct {
    std::string path;
    int flags;
    int expected;
    std::string created;  // empty: nothing to check
  } cases[] = {
      {folder_ / "new/a/file.txt", 0, 1, folder_ / "new/a"},
      {folder_ / "new/a/other.txt", 0, 0, folder_ / "new/a"},
      {"C:\\win\\dir\\file", 0, 1, folder_ / "win/dir"},
      {"C:\\win\\dir\\file", 0, 0, folder_ / "win/dir"},
      {"$SYSST$:\\x\\y", 0, 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(disk::ensureDirectoryPath(nullptr, c.path, c.flags), c.expected) << c.path;
    if (!c.created.empty()) {
      EXPECT_TRUE(IsDirectory(c.created)) << c.created;
    }
  }
  EXPECT_FALSE(IsDirectory(folder_ / "x"));
}

TEST_F(DeviceClientTest, DirectoryPathUnderAnUnwritableParentFailsWithAMessage) {
  // Root passes every permission check: the child runs as an ordinary user.
  mkdir((folder_ / "locked").c_str(), 0555);
  chmod(folder_.path().c_str(), 0755);
  const auto result = OutputAsOrdinaryUser([&] {
    RecordingLogger logger;
    I18NMessage::SetGlobalLogger(&logger);
    const int result = disk::ensureDirectoryPath(nullptr, folder_ / "locked/sub/file", 0);
    return std::to_string(result) + "|" + LoggedNumbers(logger);
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "-1|" + DeviceNumbers({msg::kSystemError, msg::kDirectoryPathNotCreated}));
  EXPECT_FALSE(IsDirectory(folder_ / "locked/sub"));
}

TEST_F(DeviceClientTest, InterleavedFileSearchesStayIndependent) {
  mkdir((folder_ / "data").c_str(), 0755);
  mkdir((folder_ / "data/sub").c_str(), 0755);
  Put(folder_ / "data/a.txt", "1");
  Put(folder_ / "data/b.txt", "2");
  auto walk = [](std::unique_ptr<disk::DiskDeviceSearch>& search, const std::string& path,
                 std::vector<std::string>& names) {
    std::string name;
    search = disk::findDiskFile(nullptr, std::move(search), path, &name);
    if (search) names.push_back(name);
    return search != nullptr;
  };
  std::unique_ptr<disk::DiskDeviceSearch> first;
  std::unique_ptr<disk::DiskDeviceSearch> second;
  std::vector<std::string> firstNames;
  std::vector<std::string> secondNames;
  bool firstGoing = walk(first, "C:\\data\\*.txt", firstNames);
  bool secondGoing = walk(second, "C:\\data\\*.txt", secondNames);
  while (firstGoing || secondGoing) {
    if (firstGoing) firstGoing = walk(first, "", firstNames);
    if (secondGoing) secondGoing = walk(second, "", secondNames);
  }
  std::sort(firstNames.begin(), firstNames.end());
  EXPECT_EQ(firstNames, (std::vector<std::string>{"C:\\data\\a.txt", "C:\\data\\b.txt"}));
  std::sort(secondNames.begin(), secondNames.end());
  EXPECT_EQ(secondNames, firstNames);

  // Directories only; an abandoned search is ended without an out name.
  std::string name;
  auto dirs = disk::findDiskDirectory(nullptr, nullptr, "C:\\data\\*", &name);
  ASSERT_NE(dirs, nullptr);
  EXPECT_EQ(name, "C:\\data\\sub");
  EXPECT_EQ(disk::findDiskDirectory(nullptr, std::move(dirs), "", &name), nullptr);
  auto abandoned = disk::findDiskFile(nullptr, nullptr, "C:\\data\\*", &name);
  ASSERT_NE(abandoned, nullptr);
  EXPECT_EQ(disk::findDiskFile(nullptr, std::move(abandoned), "", nullptr), nullptr);
}

TEST_F(DeviceClientTest, ReplaceIsImmediateAndHoldersKeepTheOldContent) {
  Put(folder_ / "target.dll", "old");
  Put(folder_ / "target.new", "new");
  const int holder = open((folder_ / "target.dll").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  {
    RecordingLogger logger;
    ScopedGlobalLogger scoped(&logger);
    EXPECT_TRUE(disk::replaceFileOnReboot("C:\\target.dll", "C:\\target.new", true));
    EXPECT_EQ(LoggedNumbers(logger), DeviceNumbers({msg::kFileReplaced}));
    ASSERT_EQ(logger.texts.size(), 1u);
    EXPECT_NE(logger.texts[0].find("target.new"), std::string::npos) << logger.texts[0];
  }
  char held[8] = {};
  EXPECT_EQ(read(holder, held, sizeof held), 3);
  EXPECT_STREQ(held, "old");
  close(holder);
  struct stat st {};
  EXPECT_NE(stat((folder_ / "target.new").c_str(), &st), 0);

  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  EXPECT_FALSE(disk::replaceFileOnReboot("C:\\target.dll", "C:\\missing", false));
  EXPECT_EQ(LoggedNumbers(logger), "");
  EXPECT_FALSE(disk::replaceFileOnReboot("C:\\target.dll", "C:\\missing", true));
  EXPECT_EQ(LoggedNumbers(logger), DeviceNumbers({msg::kFileNotReplaced, msg::kSystemError}));
}

TEST_F(DeviceClientTest, DeleteReportsAFileThatCannotGo) {
  Put(folder_ / "old.log", "x");
  EXPECT_TRUE(disk::deleteDeviceFile("C:\\old.log"));
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  EXPECT_FALSE(disk::deleteDeviceFile("C:\\old.log"));
  EXPECT_EQ(LoggedNumbers(logger), DeviceNumbers({msg::kDeviceFileNotDeleted, msg::kSystemError}));
}

// C:\<root> with a file, a directory marked as a selected mount point (so
// that the walk enters it with a scan of its own) and a plain directory.
std::vector<std::string> MakeWalkTree(const platform::testing::TempFolder& folder,
                                      const std::string& root) {
  for (const char* dir : {"", "/mnt", "/mnt/sub", "/z"})
    mkdir((folder / (root + dir)).c_str(), 0755);
  Put(folder / (root + "/a.txt"), "a");
  Put(folder / (root + "/mnt/b.txt"), "b");
  Put(folder / (root + "/mnt/sub/c.txt"), "c");
  Put(folder / (root + "/z/d.txt"), "d");
  const std::string base = "C:\\" + root;
  csl::MountPoint::instance().setMountPoint(base + "\\mnt", true, true);
  return {base + "\\a.txt",           base + "\\mnt", base + "\\mnt\\b.txt", base + "\\mnt\\sub",
          base + "\\mnt\\sub\\c.txt", base + "\\z",   base + "\\z\\d.txt"};
}

struct EntryWalk {
  std::unique_ptr<disk::DiskDeviceSearch> search;
  std::vector<std::string> names;
  bool going = true;
  bool enteredInOwnScan = true;  // every name under mnt came from an inner scan

  void Step(const disk::DiskDeviceContext* context, const std::string& path, req* job) {
    csl::FileEntryInfo entry;
    std::string name;
    search = disk::findDiskEntry(context, std::move(search), path, &name, &entry, job);
    going = search != nullptr;
    if (!going) return;
    EXPECT_EQ(entry.names.front().name, name);
    names.push_back(name);
    const bool underMount = name.find("\\mnt\\") != std::string::npos;
    if (underMount != (search->outerSearches() == 1)) enteredInOwnScan = false;
  }
};

TEST_F(DeviceClientTest, InterleavedEntryWalksStayIndependent) {
  auto firstExpected = MakeWalkTree(folder_, "one");
  auto secondExpected = MakeWalkTree(folder_, "two");
  EntryWalk first;
  EntryWalk second;
  first.Step(nullptr, "C:\\one\\.\\*.*", nullptr);
  second.Step(nullptr, "C:\\two\\.\\*.*", nullptr);
  while (first.going || second.going) {
    if (first.going) first.Step(nullptr, "", nullptr);
    if (second.going) second.Step(nullptr, "", nullptr);
  }
  csl::MountPoint::instance().clear();
  for (auto* walk : {&first, &second}) {
    std::sort(walk->names.begin(), walk->names.end());
    EXPECT_TRUE(walk->enteredInOwnScan);
  }
  EXPECT_EQ(first.names, firstExpected);
  EXPECT_EQ(second.names, secondExpected);
}

TEST_F(DeviceClientTest, EntryWalkEndsWithoutARecordAndLeavesSpecialObjectsAlone) {
  MakeWalkTree(folder_, "tree");
  EntryWalk walk;
  walk.Step(nullptr, "C:\\tree\\.\\*.*", nullptr);
  while (walk.going && walk.search->outerSearches() == 0) walk.Step(nullptr, "", nullptr);
  csl::MountPoint::instance().clear();
  ASSERT_TRUE(walk.going);
  // Abandoned inside the entered directory: both scans go (checked by
  // the leak sanitizer).
  EXPECT_EQ(disk::findDiskEntry(nullptr, std::move(walk.search), "", nullptr, nullptr, nullptr),
            nullptr);
  csl::FileEntryInfo entry;
  EXPECT_EQ(
      disk::findDiskEntry(nullptr, nullptr, "$SYSST$:\\Registry\\*", nullptr, &entry, nullptr),
      nullptr);
  EXPECT_EQ(disk::findDiskEntry(nullptr, nullptr, "", nullptr, &entry, nullptr), nullptr);
}

// Network errors end the job only while a walk runs for a job that asks it
// of every search, or over a share.
TEST_F(DeviceClientTest, EntryWalkSetsTheNetworkBitOnlyWhileItRuns) {
  Put(folder_ / "f.txt", "f");
  const struct {
    bool withContext;
    int32_t allSearches;
    bool share;
    bool setWhileRunning;
  } cases[] = {
      {true, 1, false, true},
      {true, 0, true, true},
      {true, 0, false, false},
      {false, 1, false, false},
  };
  for (const auto& c : cases) {
    disk::DiskDeviceContext context;
    context.shareConnection.connected = c.share;
    req job;
    job.allSearches = c.allSearches;
    job.searchOptions = req::kNetworkErrorsEndJob | 0x1;
    EntryWalk walk;
    walk.Step(c.withContext ? &context : nullptr, "C:\\f.txt", &job);
    ASSERT_TRUE(walk.going);
    EXPECT_EQ((job.searchOptions & req::kNetworkErrorsEndJob) != 0, c.setWhileRunning);
    while (walk.going) walk.Step(c.withContext ? &context : nullptr, "", &job);
    EXPECT_EQ(job.searchOptions, 0x1u);
    context.shareConnection.connected = false;
  }
}

TEST_F(DeviceClientTest, FindersSearchTheMappedPathAndReportTheCallersNames) {
  // M: is the volume, N: its snapshot: the scan reads N:, names say M:.
  mkdir((folder_ / "volume").c_str(), 0755);
  mkdir((folder_ / "snapshot").c_str(), 0755);
  Put(folder_ / "snapshot/only-in-snapshot.txt", "s");
  auto drives = platform::DriveTable();
  drives.push_back({'M', folder_ / "volume", DriveKind::Fixed, ""});
  drives.push_back({'N', folder_ / "snapshot", DriveKind::Fixed, ""});
  platform::SetDriveTable(drives);
  addPathMapping("M:\\", "N:\\");
  setPathMappingEnabled(true);
  std::string name;
  auto search = disk::findDiskFile(nullptr, nullptr, "M:\\*.txt", &name);
  EXPECT_EQ(name, "M:\\only-in-snapshot.txt");
  EXPECT_NE(search, nullptr);
  csl::FileEntryInfo entry;
  auto walk = disk::findDiskEntry(nullptr, nullptr, "M:\\*.txt", &name, &entry, nullptr);
  setPathMappingEnabled(false);
  ASSERT_NE(walk, nullptr);
  ASSERT_EQ(entry.names.size(), 1u);
  EXPECT_EQ(entry.names[0].name, "M:\\only-in-snapshot.txt");
}

TEST_F(DeviceClientTest, DirectoryFromAnAttributeBlockIsMadeWithItsAttributes) {
  const struct {
    const char* path;
    uint32_t flags;
    int expected;
    bool pathIsDirectory;
  } cases[] = {
      {"C:\\attr\\folder", platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_HIDDEN, 1,
       true},
      {"C:\\attr\\again\\", platform::FILE_ATTRIBUTE_DIRECTORY, 1, true},
      {"C:\\attr\\file.txt", platform::FILE_ATTRIBUTE_ARCHIVE, 0, false},
  };
  for (const auto& c : cases) {
    FileAttributeValues values;
    values.flags = c.flags;
    uint8_t* block = buildAttributeBlock(8, &values);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(disk::ensureDirectoryPath(nullptr, c.path, 0, block), c.expected) << c.path;
    free(block);
    std::string host = platform::HostPath(c.path);
    if (host.back() == '/') host.pop_back();
    EXPECT_EQ(IsDirectory(host), c.pathIsDirectory) << c.path;
    if (c.pathIsDirectory) {
      EXPECT_EQ(platform::GetFileAttributesW(c.path) & platform::FILE_ATTRIBUTE_HIDDEN,
                c.flags & platform::FILE_ATTRIBUTE_HIDDEN)
          << c.path;
    }
  }
}

TEST_F(DeviceClientTest, ReplaceClearsHiddenAndReadOnlyFirst) {
  Put(folder_ / "lib.dll", "old");
  Put(folder_ / "lib.new", "new");
  ASSERT_TRUE(platform::SetFileAttributesW("C:\\lib.new", platform::FILE_ATTRIBUTE_HIDDEN |
                                                              platform::FILE_ATTRIBUTE_READONLY |
                                                              platform::FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_TRUE(platform::SetFileAttributesW("C:\\lib.dll", platform::FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(disk::replaceFileOnReboot("C:\\lib.dll", "C:\\lib.new", false));
  EXPECT_EQ(platform::testing::Slurp(folder_ / "lib.dll"), "new");
  EXPECT_EQ(platform::GetFileAttributesW("C:\\lib.dll") &
                (platform::FILE_ATTRIBUTE_HIDDEN | platform::FILE_ATTRIBUTE_READONLY |
                 platform::FILE_ATTRIBUTE_ARCHIVE),
            platform::FILE_ATTRIBUTE_ARCHIVE);
}

class DeviceTraceCapture : public csl::TraceFormatter, public csl::TraceWriter {
 public:
  DeviceTraceCapture() {
    csl::traceFormatter = this;
    csl::traceWriter = this;
    csl::TraceCategory::ENTER = true;
    csl::TraceCategory::EXIT = true;
  }
  ~DeviceTraceCapture() override {
    csl::TraceCategory::ENTER = false;
    csl::TraceCategory::EXIT = false;
    csl::traceFormatter = nullptr;
    csl::traceWriter = nullptr;
  }
  std::string Header(const char*, const char* function, int) override {
    return std::string(function) + ":";
  }
  std::string Closing() override { return "\n"; }
  void Write(const char* text) override { written += text; }
  std::string written;
};

TEST_F(DeviceClientTest, TracesNameTheCallsButNeverThePassword) {
  platform::SetShareTable(
      {{"files", "safe", folder_ / "shared", platform::kShareTypeDisk, "backup", "s3cret-pass"}});
  DeviceTraceCapture trace;
  auto record = disk::dev_assign("\\\\files\\safe", 1, "backup", "", "s3cret-pass");
  EXPECT_NE(record, nullptr);
  EXPECT_EQ(disk::dev_assign("\\\\files\\safe", 1, "backup", "", "wrong-pass"), nullptr);
  EXPECT_EQ(trace.written,
            "dev_assign: device[\\\\files\\safe] mode[1] user[backup] domain[] password[given]\n"
            "connectShare: remote[\\\\files\\safe] user[localhost\\backup]\n"
            "dev_assign: success\n"
            "dev_assign: device[\\\\files\\safe] mode[1] user[backup] domain[] password[given]\n"
            "connectShare: remote[\\\\files\\safe] user[localhost\\backup]\n"
            "dev_assign: assigned error\n");
}

}  // namespace
