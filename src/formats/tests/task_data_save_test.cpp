#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "formats/task_data.h"
#include "platform/testing/recording_file_calls.h"
#include "platform/testing/scoped_hooks.h"
#include "task_data_test_support.h"

namespace {

using task_data_test::readBytes;

class TaskDataSave : public task_data_test::TempFolderTest {
 protected:
  void TearDown() override {
    if (mounted_) ::umount2(path("small").c_str(), MNT_DETACH);
    TempFolderTest::TearDown();
  }

  // A folder on a 64 KiB file system when the test may mount one.
  bool mountSmallFileSystem() {
    std::filesystem::create_directory(path("small"));
    mounted_ = ::mount("tmpfs", path("small").c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    return mounted_;
  }

  std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    return names;
  }

  bool mounted_ = false;
};

VTaskData withDescription(const std::string& value) {
  VTaskData data;
  EXPECT_EQ(data.SetValue(213, value), 1);
  return data;
}

TEST_F(TaskDataSave, FullDiskGivesMinusThreeAndKeepsTheOldFile) {
  const bool realDisk = mountSmallFileSystem();
  const std::string folder = realDisk ? path("small") : dir_.string();
  const std::string file = folder + "/job.wyvc";

  VTaskData small = withDescription("small");
  ASSERT_GT(small.SaveToFile(file), 0);
  const std::string before = readBytes(file);

  // Far larger than the file system (or an injected "no space").
  VTaskData big = withDescription(std::string(200, 'x'));
  for (int key = 25100; key < 25200; ++key) big.SetValue(key, std::string(1000, 'y'));
  {
    platform::testing::RecordingFileCalls calls;
    if (!realDisk) calls.Fail("write", ENOSPC);
    platform::testing::ScopedFileCalls installed(calls);
    EXPECT_EQ(big.SaveToFile(file), -3);
  }
  EXPECT_EQ(readBytes(file), before);
  EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"job.wyvc"}));

  // Only a full disk or quota is -3; other failures are 0.
  const std::pair<int, int> cases[] = {{EIO, 0}, {EDQUOT, -3}, {EROFS, 0}};
  for (const auto& [error, result] : cases) {
    platform::testing::RecordingFileCalls calls;
    calls.Fail("fsync", error);
    platform::testing::ScopedFileCalls installed(calls);
    EXPECT_EQ(small.SaveToFile(file), result) << error;
  }
  EXPECT_EQ(readBytes(file), before);
  EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"job.wyvc"}));
}

TEST_F(TaskDataSave, FailuresToCreateLeaveNothing) {
  VTaskData data = withDescription("x");
  EXPECT_EQ(data.SaveToFile(path("no/such/folder/job.wyvc")), 0);
  VTaskData unnamed;
  EXPECT_EQ(unnamed.SaveToFile(""), 0);
  EXPECT_TRUE(folderNames(dir_.string()).empty());
}

// A writer killed at any moment of a save leaves the earlier file whole.
TEST_F(TaskDataSave, KilledWriterLeavesALoadableFile) {
  const std::string file = path("job.wyvc");
  VTaskData first = withDescription("first");
  for (int key = 25100; key < 25200; ++key) first.SetValue(key, std::string(4000, 'a'));
  ASSERT_GT(first.SaveToFile(file), 0);
  const std::string firstBytes = readBytes(file);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    VTaskData second = withDescription("second");
    for (int key = 25100; key < 25200; ++key) second.SetValue(key, std::string(4000, 'b'));
    for (int round = 0;; ++round) {
      VTaskData& which = (round % 2 == 0) ? second : first;
      which.SaveToFile(file);
      if (round == 3) (void)!::write(ready[1], "r", 1);
    }
  }
  ::close(ready[1]);
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);  // the writer is busy saving
  ::close(ready[0]);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));

  VTaskData loaded(file);
  ASSERT_EQ(loaded.LoadFile("", 0), 1);
  std::string description;
  loaded.GetRawValue(213, description);
  EXPECT_TRUE(description == "first" || description == "second") << description;
  const std::string bytes = readBytes(file);
  EXPECT_TRUE(bytes == firstBytes || bytes.find("Description = second") != std::string::npos);
}

}  // namespace
