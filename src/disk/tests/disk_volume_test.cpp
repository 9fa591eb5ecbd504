#include "disk/disk_volume.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "csl/testing/recording_logger.h"
#include "disk/device_client.h"
#include "disk/disk_search.h"
#include "platform/system_tables.h"
#include "platform/testing/child_process.h"
#include "platform/testing/recording_file_calls.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"

namespace {

using csl::testing::LoggedNumbers;
using csl::testing::RecordingLogger;
using csl::testing::ScopedGlobalLogger;
using platform::DriveKind;
using platform::testing::Put;
using platform::testing::RecordingFileCalls;
using platform::testing::ShellOutput;
using platform::testing::Slurp;

std::string InVolumeQuotes(const std::string& path) { return "'" + path + "'"; }

// R: a removable drive, F: a fixed one, N: a removable drive without
// medium (its folder does not exist).
class DiskVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        std::system(("mkdir -p " + InVolumeQuotes(folder_ / "r") + " " +
                     InVolumeQuotes(folder_ / "f") + " " + InVolumeQuotes(folder_ / "outside"))
                        .c_str()),
        0);
    platform::SetDriveTable({{'C', "/", DriveKind::Fixed, ""},
                             {'R', folder_ / "r", DriveKind::Removable, ""},
                             {'F', folder_ / "f", DriveKind::Fixed, ""},
                             {'N', folder_ / "none", DriveKind::Removable, ""}});
  }
  void TearDown() override { platform::SetDriveTable({}); }

  std::unique_ptr<disk::DeviceRecord> Volume(const std::string& name) {
    auto record = disk::dev_assign(name, 0, "", "", "");
    EXPECT_NE(record, nullptr) << name;
    return record;
  }

  platform::testing::TempFolder folder_;
  RecordingLogger logger_;
  ScopedGlobalLogger scopedLogger_{&logger_};
};

TEST_F(DiskVolumeTest, LabelOfARemovableRootLivesAloneInItsFolder) {
  // Old content of "-WYV-", and a link out of it whose target must survive.
  Put(folder_ / "outside/keep.txt", "keep");
  ASSERT_EQ(std::system(("mkdir -p " + InVolumeQuotes(folder_ / "r/-WYV-/old/sub") +
                         " && echo x > " + InVolumeQuotes(folder_ / "r/-WYV-/old/sub/f") +
                         " && ln -s " + InVolumeQuotes(folder_ / "outside") + " " +
                         InVolumeQuotes(folder_ / "r/-WYV-/escape"))
                            .c_str()),
            0);
  auto record = Volume("R:\\");
  const disk::DeviceEntryTable& table = record->entries();
  void* state = record->entryContext();
  const std::string label = std::string("LABEL\0block\xff", 12) + std::string(200, 'z');
  Put(folder_ / "label.bin", label);
  EXPECT_EQ(table.writelabel(state, label.data(), label.size()), 1);
  EXPECT_EQ(ShellOutput("cmp " + InVolumeQuotes(folder_ / "label.bin") + " " +
                        InVolumeQuotes(folder_ / "r/-WYV-/VOLUME.NFO") + " && echo same"),
            "same\n");
  EXPECT_EQ(ShellOutput("ls -A " + InVolumeQuotes(folder_ / "r/-WYV-")), "VOLUME.NFO\n");
  EXPECT_EQ(Slurp(folder_ / "outside/keep.txt"), "keep");
  EXPECT_EQ(record->volumeState()->labelBytes, static_cast<int64_t>(label.size()));

  // Read back with the rest of the buffer zero-filled.
  std::string buffer(300, '\x55');
  EXPECT_EQ(table.readlabel(state, 0, buffer.data(), buffer.size()), 1);
  EXPECT_EQ(buffer, label + std::string(300 - label.size(), '\0'));
  EXPECT_TRUE(record->volumeState()->labelRead);
  EXPECT_EQ(table.rereadlabel(record.get(), 0, buffer.data(), buffer.size()), 1);

  // A skip armed by the reset answers "no label" once.
  EXPECT_EQ(table.dismount(state, 1, 0), 1);
  EXPECT_FALSE(record->volumeState()->labelRead);
  EXPECT_EQ(table.readlabel(state, 0, buffer.data(), buffer.size()), 0);
  EXPECT_EQ(table.readlabel(state, 0, buffer.data(), buffer.size()), 1);

  // Without a label file the label is empty.
  ASSERT_EQ(std::remove((folder_ / "r/-WYV-/VOLUME.NFO").c_str()), 0);
  EXPECT_EQ(table.readlabel(state, 0, buffer.data(), buffer.size()), 1);
  EXPECT_EQ(buffer, std::string(300, '\0'));
  EXPECT_EQ(LoggedNumbers(logger_), "");
}

// A new label replaces the old one whole and durably; a write that fails
// at any step leaves the old label, never an empty or partial one.
TEST_F(DiskVolumeTest, ALabelIsReplacedWholeOrNotAtAll) {
  auto record = Volume("R:\\");
  const disk::DeviceEntryTable& table = record->entries();
  void* state = record->entryContext();
  const std::string label = folder_ / "r/-WYV-/VOLUME.NFO";
  {
    // The first label makes its folder, which is synced into the root.
    RecordingFileCalls calls;
    platform::testing::ScopedFileCalls installed(calls);
    ASSERT_EQ(table.writelabel(state, "FIRST", 5), 1);
    const std::vector<std::string> synced = calls.SyncedFolders();
    EXPECT_EQ(synced, (std::vector<std::string>{folder_ / "r", folder_ / "r/-WYV-"}));
    std::vector<std::string> order;
    for (const std::string& call : calls.Calls())
      if (call != "open" && call != "close") order.push_back(call);
    EXPECT_EQ(order,
              (std::vector<std::string>{"fsync-dir", "write", "fsync", "rename", "fsync-dir"}));
  }
  EXPECT_EQ(Slurp(label), "FIRST");
  Put(folder_ / "r/-WYV-/00000001.CAT", "old safeset");
  for (const char* step : {"open", "write", "fsync", "rename"}) {
    RecordingFileCalls calls;
    calls.Fail(step, ENOSPC);
    platform::testing::ScopedFileCalls installed(calls);
    EXPECT_EQ(table.writelabel(state, "SECOND", 6), 0) << step;
    EXPECT_EQ(Slurp(label), "FIRST") << step;
  }
  EXPECT_EQ(ShellOutput("ls -A " + InVolumeQuotes(folder_ / "r/-WYV-")), "VOLUME.NFO\n");
  EXPECT_EQ(table.writelabel(state, "SECOND", 6), 1);
  EXPECT_EQ(Slurp(label), "SECOND");
}

TEST_F(DiskVolumeTest, FixedDrivesAndDrivesWithoutMedium) {
  char buffer[64];
  auto fixed = Volume("F:\\work");
  EXPECT_EQ(fixed->entries().writelabel(fixed->entryContext(), "L", 1), 0);
  EXPECT_EQ(LoggedNumbers(logger_), "4201 ");
  EXPECT_EQ(fixed->entries().readlabel(fixed->entryContext(), 0, buffer, sizeof buffer), -1);
  EXPECT_EQ(LoggedNumbers(logger_), "4201 4202 ");
  EXPECT_FALSE(std::ifstream(folder_ / "f/-WYV-/VOLUME.NFO").good());

  logger_.texts.clear();
  auto empty = Volume("N:\\");
  EXPECT_EQ(empty->entries().readlabel(empty->entryContext(), 0, buffer, sizeof buffer), 0);
  EXPECT_EQ(empty->entries().rereadlabel(empty.get(), 0, buffer, sizeof buffer), 0);
  EXPECT_EQ(LoggedNumbers(logger_), "");
  // The label folder of a directory replaces its last component.
  EXPECT_EQ(disk::LabelFolderOf("F:\\work\\"), "F:\\-WYV-");
  EXPECT_EQ(disk::LabelFolderOf("F:\\a\\work"), "F:\\a\\-WYV-");
  EXPECT_EQ(disk::LabelFolderOf("F:\\"), "F:\\-WYV-");
}

TEST_F(DiskVolumeTest, ReadOnlyRemovableMediumIsWriteProtected) {
  // A read-only mount over the drive's folder, in a mount namespace of a
  // child of its own; a machine that allows none skips.
  const std::string root = folder_ / "r";
  const pid_t child = platform::testing::ForkChild([&] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", root.c_str(), "tmpfs", MS_RDONLY, "") != 0)
      return 77;
    auto record = disk::dev_assign("R:\\", 0, "", "", "");
    if (!record) return 1;
    const int result = record->entries().writelabel(record->entryContext(), "L", 1);
    return result == 2 && LoggedNumbers(logger_).empty() ? 0 : 10 + result;
  });
  const int status = platform::testing::ExitStatus(child);
  if (status == 77) GTEST_SKIP() << "no read-only mount can be made here";
  EXPECT_EQ(status, 0);
}

TEST_F(DiskVolumeTest, SafesetFilesGoToTheLabelFolderOfARemovableDisk) {
  auto record = Volume("R:\\");
  const disk::DeviceEntryTable& table = record->entries();
  void* state = record->entryContext();
  fhdr header{};
  std::string created;
  void* item = table.create(state, "R:\\task\\set\\00000001.DAT", 0, 0, &header, &created);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(created, "R:\\-WYV-\\00000001.DAT");
  const std::string data(4096, 'd');
  uint32_t done = 0;
  EXPECT_EQ(table.write(item, data.data(), 4096, &done), 1);
  EXPECT_EQ(done, 4096u);
  EXPECT_EQ(table.close(item, nullptr), 1);
  EXPECT_EQ(Slurp(folder_ / "r/-WYV-/00000001.DAT"), data);

  std::string found;
  void* search = table.findfile(state, nullptr, "R:\\any\\*.DAT", &found, nullptr);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(found, "R:\\-WYV-\\00000001.DAT");
  item = table.access(record.get(), static_cast<DiskSearchContext*>(search), 0, nullptr, nullptr,
                      nullptr);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(table.findfile(state, search, "R:\\any\\*.DAT", &found, nullptr), nullptr);
  char buffer[1024];
  EXPECT_EQ(table.read(item, buffer, 1000, &done, nullptr), 0);
  EXPECT_EQ(table.lasterror(item), 1);
  EXPECT_EQ(LoggedNumbers(logger_), "4194 ");
  EXPECT_EQ(table.read(item, buffer, 1024, &done, nullptr), 1);
  EXPECT_EQ(done, 1024u);
  EXPECT_EQ(table.lasterror(item), 0);
  EXPECT_EQ(table.seek(item, 10, 3), -1);
  EXPECT_EQ(table.seek(item, -24, 2), 1);
  EXPECT_EQ(table.read(item, buffer, 512, &done, nullptr), 1);
  EXPECT_EQ(done, 24u);
  EXPECT_EQ(table.close(item, nullptr), 1);
  EXPECT_EQ(LoggedNumbers(logger_), "4194 4799 ");
}

TEST_F(DiskVolumeTest, FullDiskIsAFlagNotAnError) {
  auto record = Volume("F:\\");
  const disk::DeviceEntryTable& table = record->entries();
  fhdr header{};
  void* item = table.create(record->entryContext(), "/dev/full", 0, 0, &header, nullptr);
  ASSERT_NE(item, nullptr);
  const std::string data(4096, 'x');
  uint32_t done = 99;
  EXPECT_EQ(table.write(item, data.data(), 4096, &done), 1);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(table.endofdata(item), 1);
  EXPECT_EQ(table.lasterror(item), 0);
  EXPECT_EQ(table.close(item, nullptr), 1);
  EXPECT_EQ(LoggedNumbers(logger_), "");
}

TEST_F(DiskVolumeTest, MountCopiesPastItsSkipCount) {
  auto record = disk::dev_assign("M:\\mount", 5, "", "", "");
  ASSERT_NE(record, nullptr);
  disk::DiskMountContext* mount = record->mountContext();
  ASSERT_NE(mount, nullptr);
  std::vector<uint8_t> memory(8192, 0);
  mount->buffer = memory.data();
  mount->capacity = memory.size();
  mount->skipCount = 100;
  mount->blockCount = 2;
  std::vector<uint8_t> data(4096);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  uint32_t done = 0;
  EXPECT_EQ(record->entries().write(record->entryContext(), data.data(), 4096, &done), 1);
  EXPECT_EQ(done, 4096u);
  EXPECT_EQ(mount->used, 3996u);
  EXPECT_TRUE(std::equal(data.begin() + 100, data.end(), memory.begin()));
  EXPECT_EQ(mount->skipCount, 65536u);
  // A write that falls inside the skip count only lowers it.
  mount->skipCount = 5000;
  EXPECT_EQ(record->entries().write(record->entryContext(), data.data(), 4096, &done), 1);
  EXPECT_EQ(mount->skipCount, 904u);
  EXPECT_EQ(mount->used, 3996u);
  EXPECT_EQ(disk::dsk_mount_write(nullptr, data.data(), 1, &done), 0);
}

TEST_F(DiskVolumeTest, EachKindFillsItsSlots) {
  auto filled = [](const disk::DeviceEntryTable& table) {
    std::string slots;
    const auto* entry = reinterpret_cast<void* const*>(&table);
    for (size_t i = 0; i < 22; ++i) slots += entry[i] != nullptr ? 'x' : '-';
    return slots;
  };
  const struct {
    const char* name;
    int mode;
    const char* slots;  // slot 0 first
  } cases[] = {{"R:\\", 0, "xxxxxx-xxxx--xxxx--xxx"},
               {"R:\\m", 5, "xx-xxxxxxxxxxxxxxxxxxx"},
               {"R:\\", 1, "----xxxxxxxxxxxxxxxxxx"},
               {"R:\\", 4, "----xxxxxxxxxxxxxxxxxx"}};
  for (const auto& c : cases) {
    auto record = disk::dev_assign(c.name, c.mode, "", "", "");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(filled(record->entries()), c.slots) << c.mode;
  }
  auto folder = disk::dev_assign_to_disk("R:\\");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(filled(folder->entries()), "-----x-x----------x--x");
  auto device = disk::dev_assign("/dev/x", 1, "", "", "");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(filled(device->entries()), std::string(22, '-'));
}

}  // namespace
