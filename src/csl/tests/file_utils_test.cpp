#include "csl/file_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "csl/testing/temp_folder_test.h"

namespace csl {
namespace {

namespace fs = std::filesystem;

class FileUtils : public testing::TempFolderTest {
 protected:
  void touch(const std::string& name, const std::string& content = "x") const {
    fs::create_directories(fs::path(path(name)).parent_path());
    std::ofstream(path(name)) << content;
  }
};

TEST_F(FileUtils, OpenRefusesBadArguments) {
  EXPECT_EQ(openFileUtf8(nullptr, "rb", 0), nullptr);
  EXPECT_EQ(openFileUtf8("", "rb", 0), nullptr);
  EXPECT_EQ(openFileUtf8(path("a").c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(openFileUtf8(path("bad\xC3(").c_str(), "wb", 0), nullptr);
  EXPECT_EQ(openFileUtf8(path("bad\xED\xA0\x80").c_str(), "wb", 0), nullptr);  // surrogate
  EXPECT_EQ(openFileUtf8(path("missing").c_str(), "rb", 0), nullptr);
  EXPECT_FALSE(fs::exists(path("bad\xC3(")));
}

TEST_F(FileUtils, OpenWritesAndReadsUtf8Names) {
  const std::string name = path(
      "gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC.txt");
  FILE* out = openFileUtf8(name.c_str(), "wb", kShareDenyReadWrite);
  ASSERT_NE(out, nullptr);
  fputs("hello", out);
  fclose(out);
  FILE* in = openFileUtf8(name.c_str(), "rb", kShareDenyWrite);
  ASSERT_NE(in, nullptr);
  char buffer[16] = {};
  EXPECT_EQ(fread(buffer, 1, sizeof buffer, in), 5u);
  EXPECT_STREQ(buffer, "hello");
  fclose(in);
}

TEST_F(FileUtils, AcceptsTheCRuntimeModes) {
  const std::string name = path("modes");
  for (const char* mode : {"w", "wb", "a", "a+", "rt", "r", "r+b", "w+b"}) {
    FILE* file = openFileUtf8(name.c_str(), mode, 0);
    EXPECT_NE(file, nullptr) << mode;
    if (file) fclose(file);
  }
  EXPECT_EQ(openFileUtf8(name.c_str(), "x", 0), nullptr);
  FILE* append = openFileUtf8(name.c_str(), "a", 0);
  ASSERT_NE(append, nullptr);
  fputs("12", append);
  fclose(append);
  append = openFileUtf8(name.c_str(), "a+", 0);
  fputs("3", append);
  fclose(append);
  EXPECT_EQ(fs::file_size(name), 3u);
}

TEST_F(FileUtils, SharingConflictsRefuseWithoutDamage) {
  touch("locked", "keep");
  FILE* reader = openFileUtf8(path("locked").c_str(), "rb", kShareDenyWrite);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(openFileUtf8(path("locked").c_str(), "w+b", kShareDenyReadWrite), nullptr);
  FILE* second = openFileUtf8(path("locked").c_str(), "rb", kShareDenyWrite);
  EXPECT_NE(second, nullptr);
  if (second) fclose(second);
  fclose(reader);
  EXPECT_EQ(fs::file_size(path("locked")), 4u);
  FILE* writer = openFileUtf8(path("locked").c_str(), "w+b", kShareDenyReadWrite);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(fs::file_size(path("locked")), 0u);
  fclose(writer);
}

TEST_F(FileUtils, DeletesMatchingFiles) {
  touch("a.log");
  touch("b.log");
  touch("c.txt");
  ::chmod(path("b.log").c_str(), 0444);
  EXPECT_EQ(deleteMatchingFiles(path("*.log").c_str(), false), 1);
  EXPECT_FALSE(fs::exists(path("a.log")));
  EXPECT_FALSE(fs::exists(path("b.log")));
  EXPECT_TRUE(fs::exists(path("c.txt")));
  EXPECT_EQ(deleteMatchingFiles(path("*.none").c_str(), false), 0);
  EXPECT_EQ(deleteMatchingFiles(path("missing/*.*").c_str(), false), 0);
  EXPECT_EQ(deleteMatchingFiles(path("c.txt").c_str(), false), 1);
  EXPECT_FALSE(fs::exists(path("c.txt")));
}

TEST_F(FileUtils, NonEmptyFolderNeedsRecursion) {
  touch("work/sub/f.txt");
  touch("work/g.txt");
  EXPECT_EQ(deleteMatchingFiles(path("wo?k").c_str(), false), -1);
  EXPECT_TRUE(fs::exists(path("work/sub/f.txt")));
  EXPECT_EQ(deleteMatchingFiles(path("work/*.*").c_str(), true), 1);
  EXPECT_TRUE(fs::is_directory(path("work")));
  EXPECT_TRUE(fs::is_empty(path("work")));
}

TEST_F(FileUtils, SymbolicLinksAreRemovedNotFollowed) {
  touch("target/keep.txt");
  touch("work/f.txt");
  fs::create_directory_symlink(path("target"), path("work/link"));
  fs::create_symlink(path("target/keep.txt"), path("work/file-link"));
  EXPECT_EQ(deleteMatchingFiles(path("work/*.*").c_str(), true), 1);
  EXPECT_TRUE(fs::exists(path("target/keep.txt")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(path("work/link"))));
  EXPECT_TRUE(fs::is_empty(path("work")));
}

TEST_F(FileUtils, FailureStopsTheWalk) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  touch("ro/a.txt");
  fs::permissions(path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(deleteMatchingFiles(path("ro/*.txt").c_str(), false), -1);
  EXPECT_TRUE(fs::exists(path("ro/a.txt")));
}

TEST(SleepSeconds, ZeroReturnsAtOnce) { EXPECT_EQ(sleepSeconds(0), 1); }

}  // namespace
}  // namespace csl
