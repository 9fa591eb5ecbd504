#include "patterns/win/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "csl/message_ids.h"
#include "patterns/testing/error_test_util.h"
#include "patterns/transacted_file_writer.h"
#include "platform/testing/temp_folder.h"

namespace patterns::win {
namespace {

namespace fs = std::filesystem;
using patterns::testing::CatchError;
using patterns::testing::CatchPlibText;
using platform::testing::Put;
using platform::testing::Slurp;
using platform::testing::TempFolder;

constexpr char kSharing[] =
    "The process cannot access the file because it is being used by another process";

TEST(FileStreamTest, OpenModes) {
  TempFolder temp;
  const std::string path = temp / "f";
  auto error = CatchError([&] { FileStream(path, OpenExisting, 0); });
  EXPECT_EQ(error.number, msg::kFileOpenModeFailed);
  EXPECT_EQ(error.params, (std::vector<std::string>{path, "3", "0", "No such file or directory"}));
  {
    FileStream created(path, OpenAlways, FileOpenWrite);
    created.Write("hello", 5);
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    FileStream opened(path, OpenAlways, FileOpenWrite);
    EXPECT_EQ(opened.GetSize(), 5u);
    EXPECT_EQ(opened.GetPosition(), 0u);
  }
  EXPECT_EQ(CatchError([&] { FileStream(path, CreateNew, FileOpenWrite); }).params.at(3),
            "File exists");
  // Truncation sets the times to now.
  const struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  { FileStream emptied(path, CreateAlways, FileOpenWrite); }
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_GT(st.st_mtime, 1000);
  // OpenAlways leaves an existing file's times alone.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  { FileStream kept(path, OpenAlways, FileOpenWrite); }
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000);

  EXPECT_EQ(CatchPlibText([&] { FileStream(temp / "bad\xff", OpenAlways, 0); }),
            "Failed to translate the path '" + (temp / "bad\xff") + "' to Unicode.");
  EXPECT_EQ(CatchError([&] { FileStream(temp.path(), OpenExisting, 0); }).number,
            msg::kFileOpenModeFailed);
}

TEST(FileStreamTest, ReadSeekAndSize) {
  TempFolder temp;
  FileStream f(temp / "f", CreateNew, FileOpenWrite);
  f.Write("0123456789", 10);
  f.Write("", 0);
  char buffer[16] = {};
  f.Seek(6, SeekOrigin::Begin);
  EXPECT_EQ(f.Read(buffer, 16), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(f.Read(buffer, 16), 0u);
  EXPECT_EQ(f.Read(buffer, 0), 0u);
  f.Seek(0, SeekOrigin::End);
  EXPECT_EQ(f.GetPosition(), 10u);
  f.Seek(-3, SeekOrigin::Current);
  EXPECT_EQ(f.GetPosition(), 7u);
  f.SetSize(4);
  EXPECT_EQ(f.GetPosition(), 7u);
  EXPECT_EQ(f.GetSize(), 4u);
  EXPECT_EQ(CatchError([&] { f.Seek(-100, SeekOrigin::Begin); }).number,
            msg::kFileSeekFailedReason);
  f.Flush();

  // A copy shares the position of the open file.
  FileStream copy(f);
  f.Seek(1, SeekOrigin::Begin);
  EXPECT_EQ(copy.GetPosition(), 1u);
  EXPECT_EQ(copy.Read(buffer, 2), 2u);
  EXPECT_EQ(f.GetPosition(), 3u);

  FileStream reader(temp / "f", OpenExisting, FileOpenShareWrite);
  EXPECT_EQ(CatchError([&] { reader.Write("x", 1); }).number, msg::kFileWriteFailedReason);
}

TEST(FileStreamTest, SharingBetweenOpens) {
  TempFolder temp;
  const std::string path = temp / "f";
  Put(path, "data");
  const std::int32_t R = 0, W = FileOpenWrite, SW = FileOpenShareWrite, D = FileOpenDeleteAccess;
  struct Case {
    std::int32_t first, second;
    bool allowed;
  };
  const Case cases[] = {
      {R, R, true},       {R | SW, W, true},  {R, W, false},
      {W, R, false},      {W, R | SW, true},  {W | SW, W | SW, true},
      {W | SW, W, false}, {R | SW, D, false}, {D | W | SW, R | SW, false},
  };
  for (const auto& c : cases) {
    FileStream first(path, OpenExisting, c.first);
    bool opened = true;
    try {
      FileStream second(path, OpenExisting, c.second);
    } catch (const VI18NError& e) {
      opened = false;
      auto info = patterns::testing::InfoOf(e);
      EXPECT_EQ(info.number, msg::kFileOpenModeFailed);
      EXPECT_EQ(info.params.at(3), kSharing);
    }
    EXPECT_EQ(opened, c.allowed) << c.first << " then " << c.second;
  }
  // Released opens no longer count.
  { FileStream writer(path, OpenExisting, W); }
  FileStream writer(path, OpenExisting, W);
  EXPECT_TRUE(IsFileOpen(path));
  // A refused CreateAlways does not truncate.
  EXPECT_EQ(CatchError([&] { FileStream(path, CreateAlways, W); }).number,
            msg::kFileOpenModeFailed);
  EXPECT_EQ(Slurp(path), "data");
}

TEST(FileStreamTest, DeleteOnCloseAndRename) {
  TempFolder temp;
  const std::string path = temp / "f";
  {
    FileStream plain(path, CreateNew, FileOpenWrite);
    EXPECT_EQ(CatchError([&] { plain.SetDeleteOnClose(true); }).number,
              msg::kFileNotOpenForDeletion);
    EXPECT_EQ(CatchError([&] { plain.Rename(temp / "g", true); }).number, msg::kFileRenameFailed);
  }
  Put(temp / "other", "other");
  {
    FileStream f(path, OpenExisting, FileOpenWrite | FileOpenDeleteAccess);
    auto info = CatchError([&] { f.Rename(temp / "other", false); });
    EXPECT_EQ(info.number, msg::kFileRenameFailed);
    EXPECT_EQ(info.params, (std::vector<std::string>{temp / "other", "File exists"}));
    EXPECT_EQ(CatchError([&] { f.Rename("bad\xfe", false); }).params,
              std::vector<std::string>{"bad\xfe"});
    f.Rename(temp / "moved", false);
    f.Write("x", 1);
    FileStream copy(f);
    f.SetDeleteOnClose(true);
    EXPECT_TRUE(fs::exists(temp / "moved"));
    { FileStream gone(std::move(copy)); }
    EXPECT_TRUE(fs::exists(temp / "moved"));  // f still holds it
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(temp / "moved"));
  EXPECT_EQ(Slurp(temp / "other"), "other");
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(TransactedFileWriterTest, CommitAndRollback) {
  TempFolder temp;
  const std::string target = temp / "state.cfg";
  {
    TransactedFileWriter writer(CreateFileStream, target);
    writer.Write("abc", 3);
    ASSERT_EQ(Names(temp.path()).size(), 1u);
    const std::string name = *Names(temp.path()).begin();
    // Hidden, with the process id: a later sweep can tell whether its writer lives.
    EXPECT_EQ(name.rfind(".state.cfg.", 0), 0u) << name;
    EXPECT_TRUE(name.ends_with("." + std::to_string(getpid()) + ".tmp")) << name;
    pid_t owner = 0;
    EXPECT_TRUE(IsTransactedTemporaryName(name, &owner));
    EXPECT_EQ(owner, getpid());
  }
  EXPECT_TRUE(Names(temp.path()).empty());

  Put(target, "old contents");
  {
    TransactedFileWriter writer(CreateFileStream, target);
    writer.Commit();  // nothing written: the target stays
    EXPECT_EQ(Slurp(target), "old contents");
    writer.Write("new", 3);
    EXPECT_EQ(Slurp(target), "old contents");
    writer.Commit();
    EXPECT_EQ(Slurp(target), "new");
    EXPECT_EQ(Names(temp.path()), std::set<std::string>{"state.cfg"});
    writer.Write("er", 2);
    writer.Rollback();
    EXPECT_EQ(Slurp(target), "new");
    writer.Write("est", 3);
    writer.Commit();
    writer.Write(" tail", 5);
  }
  EXPECT_EQ(Slurp(target), "newest");

  // A failing rename leaves the temporary pending; destruction removes it.
  fs::create_directory(temp / "dir");
  Put(temp / "dir/x", "x");
  {
    TransactedFileWriter writer(CreateFileStream, temp / "dir");
    writer.Write("data", 4);
    EXPECT_EQ(CatchError([&] { writer.Commit(); }).number, msg::kFileRenameFailed);
  }
  EXPECT_EQ(Names(temp.path()), (std::set<std::string>{"dir", "state.cfg"}));
}

// Versions the writer process commits: each a different length and fill.
std::string Version(int n) {
  return std::string(1000 + (n * 7919) % 50000, static_cast<char>('a' + n % 26));
}

TEST(TransactedFileWriterTest, ReadersNeverSeeAPartialFile) {
  TempFolder temp;
  const std::string target = temp / "state.cfg";
  Put(target, Version(0));
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    for (int n = 1; n <= 200; ++n) {
      TransactedFileWriter w(CreateFileStream, target);
      const std::string v = Version(n);
      w.Write(v.data(), v.size() / 2);
      w.Write(v.data() + v.size() / 2, v.size() - v.size() / 2);
      w.Commit();
    }
    _exit(0);
  }
  int reads = 0;
  int status = 0;
  while (waitpid(writer, &status, WNOHANG) == 0 || reads == 0) {
    const std::string seen = Slurp(target);
    ++reads;
    ASSERT_FALSE(seen.empty());
    const int n = seen[0] - 'a';
    bool whole = false;
    for (int v = n; v <= 200 && !whole; v += 26) whole = seen == Version(v);
    ASSERT_TRUE(whole) << "partial file of " << seen.size() << " bytes";
  }
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Slurp(target), Version(200));
}

TEST(TransactedFileWriterTest, KilledWriterLeavesOldFile) {
  TempFolder temp;
  const std::string target = temp / "state.cfg";
  Put(target, "committed");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    TransactedFileWriter w(CreateFileStream, target);
    const std::string big(1 << 20, 'z');
    w.Write(big.data(), big.size());
    if (write(ready[1], "r", 1) != 1) _exit(1);
    for (;;) w.Write(big.data(), 1);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  kill(writer, SIGKILL);
  int status = 0;
  waitpid(writer, &status, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(Slurp(target), "committed");
  // The crash leaves the hidden temporary behind; nothing else changes.
  const auto names = Names(temp.path());
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(names.count("state.cfg"), 1u);
}

}  // namespace
}  // namespace patterns::win
