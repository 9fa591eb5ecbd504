#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/stale_temporaries.h"
#include "platform/testing/recording_file_calls.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::Put;
using platform::testing::RecordingFileCalls;
using platform::testing::ScopedFileCalls;
using platform::testing::Slurp;
using platform::testing::TempFolder;

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

pid_t DeadProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  EXPECT_GT(child, 0);
  EXPECT_EQ(waitpid(child, nullptr, 0), child);
  return child;
}

// The calls that make a save durable, in the order they were made.
std::vector<std::string> DurabilityCalls(const RecordingFileCalls& calls) {
  std::vector<std::string> kept;
  for (const std::string& call : calls.Calls())
    if (call == "write" || call == "fsync" || call == "rename" || call == "fsync-dir")
      kept.push_back(call);
  return kept;
}

TEST(AtomicFile, SaveIsWriteSyncRenameFolderSyncAndLeavesOnlyTheTarget) {
  TempFolder temp;
  const std::string target = temp / "state.dat";
  Put(target, "old");
  RecordingFileCalls calls;
  {
    ScopedFileCalls installed(calls);
    // Interrupted and short writes are carried on, not failed.
    calls.ChopWrites(7);
    const std::string content(100, 'n');
    ASSERT_EQ(platform::WriteFileAtomically(target, content), 0);
    EXPECT_EQ(Slurp(target), content);
  }
  // 100 bytes in sevens, each piece after an interrupted try.
  std::vector<std::string> expected(30, "write");
  expected.insert(expected.end(), {"fsync", "rename", "fsync-dir"});
  EXPECT_EQ(DurabilityCalls(calls), expected);
  const std::vector<std::string> paths = calls.Paths();
  ASSERT_EQ(paths.size(), 2u);
  // The temporary lies beside the target, hidden, with this process's id.
  const std::string temporary = fs::path(paths[0]).filename().string();
  EXPECT_EQ(fs::path(paths[0]).parent_path(), fs::path(temp.path()));
  pid_t owner = 0;
  EXPECT_TRUE(platform::IsTemporaryName(temporary, &owner)) << temporary;
  EXPECT_EQ(owner, getpid());
  EXPECT_EQ(temporary.rfind(".state.dat.", 0), 0u) << temporary;
  EXPECT_EQ(paths[1], target);
  EXPECT_EQ(Names(temp.path()), std::set<std::string>{"state.dat"});
  EXPECT_EQ(ModeOf(target), 0600u);
}

// Any failing step leaves the old content and no temporary, and says why.
TEST(AtomicFile, AFailingStepKeepsTheOldContentAndRemovesTheTemporary) {
  struct Case {
    const char* call;
    int error;
  };
  const Case cases[] = {{"open", EROFS}, {"write", ENOSPC}, {"write", EIO},
                        {"fsync", EIO},  {"close", EDQUOT}, {"rename", EROFS}};
  for (const Case& c : cases) {
    TempFolder temp;
    const std::string target = temp / "state.dat";
    Put(target, "old");
    RecordingFileCalls calls;
    calls.Fail(c.call, c.error);
    {
      ScopedFileCalls installed(calls);
      EXPECT_EQ(platform::WriteFileAtomically(target, std::string(5000, 'n')), c.error) << c.call;
    }
    EXPECT_EQ(Slurp(target), "old") << c.call;
    EXPECT_EQ(Names(temp.path()), std::set<std::string>{"state.dat"}) << c.call;
    const std::vector<std::string> made = calls.Calls();
    EXPECT_EQ(std::count(made.begin(), made.end(), "rename"), c.call == std::string("rename"))
        << c.call;
  }
}

TEST(AtomicFile, ModesAndTheStreamingWriter) {
  TempFolder temp;
  ASSERT_EQ(platform::WriteFileAtomically(temp / "shared", "s", {.mode = 0644}), 0);
  EXPECT_EQ(ModeOf(temp / "shared"), 0644u);
  Put(temp / "kept", "k");
  ASSERT_EQ(chmod((temp / "kept").c_str(), 0640), 0);
  ASSERT_EQ(platform::WriteFileAtomically(temp / "kept", "k2", {.keepExistingMode = true}), 0);
  EXPECT_EQ(ModeOf(temp / "kept"), 0640u);
  ASSERT_EQ(platform::WriteFileAtomically(temp / "new", "n", {.keepExistingMode = true}), 0);
  EXPECT_EQ(ModeOf(temp / "new"), 0600u);

  Put(temp / "target", "old");
  {
    platform::AtomicFileWriter writer;
    ASSERT_EQ(writer.Open(temp / "target"), 0);
    ASSERT_EQ(writer.Write("ab", 2), 0);
    EXPECT_EQ(fcntl(writer.Descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(Slurp(temp / "target"), "old");
    // Dropped without a commit.
  }
  EXPECT_EQ(Names(temp.path()), (std::set<std::string>{"kept", "new", "shared", "target"}));
  platform::AtomicFileWriter writer;
  ASSERT_EQ(writer.Open(temp / "target"), 0);
  ASSERT_EQ(writer.Write("ab", 2), 0);
  ASSERT_EQ(writer.Write("cd", 2), 0);
  ASSERT_EQ(writer.Commit(), 0);
  EXPECT_TRUE(writer.Replaced());
  EXPECT_EQ(Slurp(temp / "target"), "abcd");
  EXPECT_EQ(writer.Open(temp / "no/such/folder/x"), ENOENT);
  EXPECT_EQ(writer.Commit(), ENOENT);
}

TEST(AtomicFile, SweepRemovesOnlyTemporariesOfGoneWriters) {
  TempFolder temp;
  const std::string dead = std::to_string(DeadProcess());
  const std::string live = std::to_string(getppid());
  const std::string self = std::to_string(getpid());
  const std::string stale[] = {".a.cfg.0." + dead + ".tmp", ".b.cfg.3." + dead + ".tmp",
                               ".a.cfg.4." + self + ".tmp",  // left by an earlier us
                               ".0f8fad5b-d9cb-469f-a165-70867728950e." + dead + ".tmp",
                               // Earlier writers' forms: the alternate vault cache's
                               // and the machine key's, which names no owner.
                               "v1.ALT.tmp" + dead, ".machine.key.Ab12Cd"};
  const std::string kept[] = {".a.cfg.1." + live + ".tmp",
                              "a.cfg",
                              ".hidden.tmp",
                              "x.1.2.tmp",
                              ".a.cfg.1.x.tmp",
                              ".a.cfg.1." + dead + ".bin",
                              "v2.ALT.tmp" + live,
                              "v3.ALT.tmp" + self,    // a write of ours in progress
                              ".machine.key.Zz99Yy",  // a first use of the key now
                              "v4.ALT.tmp" + dead + "x",
                              ".machine.key.Ab12C"};
  for (const std::string& name : stale) Put(temp / name, "half");
  for (const std::string& name : kept) Put(temp / name, "k");
  const timeval old[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(utimes((temp / stale[2]).c_str(), old), 0);
  ASSERT_EQ(utimes((temp / stale[5]).c_str(), old), 0);
  // A save of this process in progress.
  platform::AtomicFileWriter writer;
  ASSERT_EQ(writer.Open(temp / "a.cfg"), 0);

  // Limited to one target, the others' stay.
  EXPECT_EQ(platform::internal::SweepStaleTemporariesOf(temp / "b.cfg"), 1);
  EXPECT_FALSE(fs::exists(temp / stale[1]));
  EXPECT_TRUE(fs::exists(temp / stale[0]));
  EXPECT_EQ(platform::internal::SweepStaleTemporariesOf(temp / "v1.ALT"), 1);
  EXPECT_FALSE(fs::exists(temp / stale[4]));
  EXPECT_EQ(platform::internal::SweepStaleTemporaries(temp.path()), 4);
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(temp / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(temp / name)) << name;
  EXPECT_TRUE(fs::exists(writer.TemporaryPath()));
  EXPECT_EQ(platform::internal::SweepStaleTemporaries(temp / "missing"), 0);
}

// A folder made for a save reaches the disk with it: each new one is synced
// into its parent, and folders already there cost nothing.
TEST(AtomicFile, MadeFoldersAreSyncedIntoTheirParents) {
  struct Case {
    const char* path;
    int result;
    std::vector<std::string> synced;  // relative to the test's folder
  };
  const Case cases[] = {
      {"a/b/c", 0, {"", "a", "a/b"}}, {"a/b/c/", 0, {}},       {"a/b/d", 0, {"a/b"}},
      {"file/x", ENOTDIR, {}},        {"x/file", ENOTDIR, {}},
  };
  TempFolder temp;
  Put(temp / "file", "f");
  fs::create_directory(temp / "x");
  Put(temp / "x/file", "");
  for (const Case& c : cases) {
    RecordingFileCalls calls;
    {
      ScopedFileCalls installed(calls);
      EXPECT_EQ(platform::MakeFolders(temp / c.path, 0755), c.result) << c.path;
    }
    std::vector<std::string> expected;
    for (const std::string& folder : c.synced)
      expected.push_back(folder.empty() ? temp.path() : temp / folder);
    EXPECT_EQ(calls.SyncedFolders(), expected) << c.path;
    if (c.result == 0) {
      EXPECT_TRUE(fs::is_directory(temp / c.path)) << c.path;
    }
  }
}

// A load must not read the whole folder each time: the first use sweeps,
// later ones do not until a write of ours failed there, and a new process
// sweeps afresh.
TEST(AtomicFile, AFolderIsSweptOnFirstUseAndAgainOnlyAfterAFailedWrite) {
  TempFolder temp;
  const std::string target = temp / "job.wyvc";
  const std::string dead = std::to_string(DeadProcess());
  int planted = 0;
  const auto plant = [&] {
    const std::string path =
        temp / (".job.wyvc." + std::to_string(planted++) + "." + dead + ".tmp");
    Put(path, "half");
    return path;
  };
  const std::string first = plant();
  const std::string other = temp / (".other.cfg.0." + dead + ".tmp");
  Put(other, "half");
  // Every target's temporaries in the folder, whatever the spelling.
  EXPECT_EQ(platform::SweepFolderOnceOf(temp.path() + "//./job.wyvc"), 2);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(other));

  const std::string second = plant();
  EXPECT_EQ(platform::SweepFolderOnceOf(target), 0);
  EXPECT_EQ(platform::SweepFolderOnce(temp.path() + "/"), 0);
  EXPECT_TRUE(fs::exists(second));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(platform::SweepFolderOnceOf(target) == 1 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(second));

  const std::string third = plant();
  EXPECT_EQ(platform::WriteFileAtomically(target, "saved"), 0);
  EXPECT_EQ(platform::SweepFolderOnceOf(target), 0);
  {
    RecordingFileCalls calls;
    calls.Fail("fsync", ENOSPC);
    ScopedFileCalls installed(calls);
    EXPECT_EQ(platform::WriteFileAtomically(target, "lost"), ENOSPC);
  }
  EXPECT_TRUE(fs::exists(third));
  EXPECT_EQ(platform::SweepFolderOnceOf(target), 1);
  EXPECT_FALSE(fs::exists(third));
  EXPECT_EQ(Slurp(target), "saved");

  // A folder that does not exist yet is swept once it does.
  const std::string later = temp / "later";
  EXPECT_EQ(platform::SweepFolderOnce(later), 0);
  fs::create_directory(later);
  Put(later + "/.x." + dead + ".tmp", "half");
  EXPECT_EQ(platform::SweepFolderOnce(later), 1);
}

}  // namespace
