#include "disk/disk_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "platform/system_tables.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_folder.h"
#include "plugins/host/selection_list.h"

namespace {

using csl::testing::LoggedNumbers;
using csl::testing::RecordingLogger;
using csl::testing::ScopedGlobalLogger;
using platform::testing::OutputAsOrdinaryUser;
using platform::testing::Put;

std::string Numbers(std::initializer_list<int> ids) {
  std::string text;
  for (int id : ids) text += std::to_string(id) + " ";
  return text;
}

std::vector<std::string> Scan(const std::string& spec, DiskSearchOwner* owner = nullptr,
                              bool namesOnly = false) {
  DiskSearchContext scan(spec.c_str(), 3, 0, owner);
  scan.namesOnly = namesOnly;
  std::vector<std::string> paths;
  std::string path;
  while (scan.GetNextFile(path)) paths.push_back(path);
  EXPECT_TRUE(path.empty());
  EXPECT_FALSE(scan.GetNextFile(path));  // exhausted stays exhausted
  return paths;
}

std::vector<std::string> Lines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  char line[4096];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines.push_back(text);
  }
  pclose(pipe);
  return lines;
}

// Drive C: is the test's folder.
class DiskSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetDriveTable({{'C', folder_.path(), platform::DriveKind::Fixed, ""}});
    mkdir((folder_ / "data").c_str(), 0755);
    mkdir((folder_ / "data/sub").c_str(), 0755);
    mkdir((folder_ / "data/sub/deeper").c_str(), 0755);
    mkdir((folder_ / "data/empty").c_str(), 0755);
    Put(folder_ / "data/report.txt", "1");
    Put(folder_ / "data/notes.log", "22");
    Put(folder_ / "data/sub/a.txt", "333");
    Put(folder_ / "data/sub/deeper/b.txt", "4444");
    Put(folder_ / "data/sub/deeper/c.doc", "");
  }
  void TearDown() override { platform::SetDriveTable({}); }
  // The Windows path of an entry below the test folder.
  static std::string Windows(const std::string& relative) {
    std::string path = "C:\\" + relative;
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }

  platform::testing::TempFolder folder_;
};

TEST(DiskSearchSpecification, RejectedSpecificationsKeepTheirReason) {
  const struct {
    const char* spec;
    const char* reason;
  } cases[] = {
      {"C:", "It may not contain only a device."},
      {"C:\\", "It may not contain only a device."},
      {"\\\\server\\share\\", "It may not contain only a device."},
      {"\\\\server\\share", "It may not contain only a device."},
      {"\\", "It must contain a match pattern, not just \"\\\", \"\\\\\", or \"\\.\\\"."},
      {"C:dir\\*", "It must not contain a device anchor and use a relative starting path."},
      {"C:dir\\sub\\", "It must not contain a device anchor and use a relative starting path."},
      {"C:\\\\dir\\*", "It must contain a valid path."},
  };
  for (const auto& c : cases) {
    DiskSearchContext scan(c.spec, 3, 0);
    EXPECT_FALSE(scan.isValid()) << c.spec;
    EXPECT_EQ(scan.invalidReason(), c.reason) << c.spec;
    std::string path = "kept";
    EXPECT_FALSE(scan.GetNextFile(path)) << c.spec;
    EXPECT_TRUE(path.empty());
  }
  for (const char* spec : {"C:\\data\\*.doc", "\\\\server\\share\\dir\\*", "logs\\*.XLOG",
                           "\\\\?\\C:\\data\\file.txt", "C:\\data\\.\\*.doc", "*.txt"}) {
    DiskSearchContext scan(spec, 3, 0);
    EXPECT_TRUE(scan.isValid()) << spec << ": " << scan.invalidReason();
    EXPECT_TRUE(scan.invalidReason().empty());
  }
  DiskSearchContext folder("C:\\data\\", 3, 0);
  EXPECT_TRUE(folder.isValid());
  EXPECT_EQ(folder.specification(), "C:\\data");
}

TEST_F(DiskSearchTest, RecursiveScanEqualsFindWithEachDirectoryFirst) {
  const std::vector<std::string> paths = Scan("C:\\data\\.\\*.txt");
  std::set<std::string> files;
  std::set<std::string> seenDirectories{"C:\\data"};
  for (const std::string& path : paths) {
    // Every entry's directory was returned before it.
    const std::string parent = path.substr(0, path.rfind('\\'));
    EXPECT_TRUE(seenDirectories.count(parent)) << path << " before " << parent;
    struct stat status;
    ASSERT_EQ(stat(platform::HostPath(path).c_str(), &status), 0) << path;
    if (S_ISDIR(status.st_mode))
      seenDirectories.insert(path);
    else
      files.insert(path);
  }
  std::set<std::string> expected;
  for (const std::string& line : Lines("cd '" + folder_.path() + "' && find data -name '*.txt'"))
    expected.insert(Windows(line));
  EXPECT_EQ(files, expected);
  EXPECT_EQ(seenDirectories, (std::set<std::string>{"C:\\data", "C:\\data\\sub",
                                                    "C:\\data\\sub\\deeper", "C:\\data\\empty"}));
  // Reading names only still tells directories from files.
  EXPECT_EQ(Scan("C:\\data\\.\\*.txt", nullptr, true), paths);
}

TEST_F(DiskSearchTest, PlainPatternsSingleNamesAndTheDirectoryItself) {
  std::vector<std::string> top = Scan("C:\\data\\*.txt");
  EXPECT_EQ(top, (std::vector<std::string>{"C:\\data\\report.txt"}));
  EXPECT_EQ(Scan("C:\\data\\notes.log"), (std::vector<std::string>{"C:\\data\\notes.log"}));
  EXPECT_EQ(Scan("\\\\?\\C:\\data\\notes.log"), (std::vector<std::string>{"C:\\data\\notes.log"}));
  EXPECT_EQ(Scan("C:\\data\\"), (std::vector<std::string>{"C:\\data"}));
  EXPECT_TRUE(Scan("C:\\data\\missing.txt").empty());
  EXPECT_TRUE(Scan("C:\\nowhere\\*.txt").empty());
  // A wildcard directory scans its parent recursively.
  std::vector<std::string> wild = Scan("C:\\data\\*\\*.doc");
  EXPECT_EQ(std::set<std::string>(wild.begin(), wild.end()),
            (std::set<std::string>{"C:\\data\\sub", "C:\\data\\sub\\deeper", "C:\\data\\empty",
                                   "C:\\data\\sub\\deeper\\c.doc"}));
}

TEST_F(DiskSearchTest, DescriptorFormFillsTheEntry) {
  DiskSearchContext scan("C:\\data\\sub\\deeper\\b.txt", 3, 0);
  csl::FileEntryInfo entry;
  entry.names.resize(3);
  ASSERT_TRUE(scan.GetNextFile(entry));
  EXPECT_EQ(entry.filled, 1);
  EXPECT_EQ(entry.dataStreamSize, 4u);
  EXPECT_EQ(entry.totalStreamSize, 4u);
  EXPECT_EQ(entry.creatorNameSpace, 8u);
  EXPECT_EQ(entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY, 0u);
  ASSERT_EQ(entry.names.size(), 1u);
  EXPECT_EQ(entry.names[0].nameSpace, 8u);
  EXPECT_EQ(entry.names[0].name, "C:\\data\\sub\\deeper\\b.txt");
  EXPECT_GT(entry.modifiedTime.year, 2000);
  EXPECT_EQ(scan.fileEntryPath(), "C:\\data\\sub\\deeper\\b.txt");
  EXPECT_FALSE(scan.GetNextFile(entry));
  EXPECT_FALSE(scan.popCurrentDirectory());
}

TEST_F(DiskSearchTest, LinkedDirectoryIsListedOnceAndNotEntered) {
  ASSERT_EQ(symlink("..", (folder_ / "data/sub/loop").c_str()), 0);
  const std::vector<std::string> paths = Scan("C:\\data\\.\\*");
  int loops = 0;
  for (const std::string& path : paths) {
    if (path.find("loop") != std::string::npos) {
      EXPECT_EQ(path, "C:\\data\\sub\\loop");
      ++loops;
    }
  }
  EXPECT_EQ(loops, 1);
  EXPECT_EQ(paths.size(), 9u) << ::testing::PrintToString(paths);  // every entry once
  EXPECT_EQ(Scan("C:\\data\\.\\*", nullptr, true), paths);
}

TEST_F(DiskSearchTest, NameThatIsNotUtf8IsSkippedWithAMessage) {
  const std::string python =
      "/usr/bin/python3 -c \"open(b'" + folder_.path() + "/data/bad\\xff.txt', 'w').close()\"";
  ASSERT_EQ(std::system(python.c_str()), 0);
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  const std::vector<std::string> paths = Scan("C:\\data\\*.txt");
  EXPECT_EQ(paths, (std::vector<std::string>{"C:\\data\\report.txt"}));
  EXPECT_EQ(LoggedNumbers(logger), Numbers({msg::kFoundNameNotConverted}));
  ASSERT_EQ(logger.texts.size(), 1u);
  EXPECT_NE(logger.texts[0].find("C:\\data\\"), std::string::npos) << logger.texts[0];
}

// "sub\deeper\b.txt" is one Linux name; composed into a path it would be
// read as the other file of that path.
TEST_F(DiskSearchTest, NameWithABackslashIsSkippedWithAMessage) {
  Put(folder_ / "data/sub\\deeper\\b.txt", "not b");
  Put(folder_ / "data/sub/x\\", "");
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  const std::vector<std::string> paths = Scan("C:\\data\\.\\*.txt");
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "C:\\data\\sub\\deeper\\b.txt"), 1)
      << ::testing::PrintToString(paths);
  for (const std::string& path : paths) EXPECT_EQ(path.find("x\\"), std::string::npos) << path;
  EXPECT_EQ(LoggedNumbers(logger),
            Numbers({msg::kFoundNameHoldsBackslash, msg::kFoundNameHoldsBackslash}));
  std::string texts;
  for (const std::string& text : logger.texts) texts += text + "\n";
  EXPECT_NE(texts.find("sub\\deeper\\b.txt"), std::string::npos) << texts;
  EXPECT_NE(texts.find("C:\\data\\sub\\"), std::string::npos) << texts;
}

// The selection list of an owner decides which directories are entered.
class SelectingOwner : public DiskSearchOwner {
 public:
  const VSelectionList* selectionList() const override { return &list; }
  uint32_t searchOptions() const override { return options; }
  bool networkErrorsAreFatal() const override { return false; }
  std::string mapDisplayPath(const std::string& path) const override { return path; }

  VSelectionList list;
  uint32_t options = 0;
};

TEST_F(DiskSearchTest, OwnerSelectionSkipsDirectoriesNoIncludeReaches) {
  SelectingOwner owner;
  owner.list.AddInclude("C:\\data\\sub\\deeper\\*.txt");
  std::vector<std::string> paths = Scan("C:\\data\\.\\*.txt", &owner);
  std::set<std::string> set(paths.begin(), paths.end());
  // Only directories are filtered; the files of entered ones all match.
  EXPECT_EQ(set,
            (std::set<std::string>{"C:\\data\\report.txt", "C:\\data\\sub", "C:\\data\\sub\\a.txt",
                                   "C:\\data\\sub\\deeper", "C:\\data\\sub\\deeper\\b.txt"}));

  owner.options = DiskSearchOwner::kNoDirectoryFiltering;
  paths = Scan("C:\\data\\.\\*.txt", &owner);
  set = std::set<std::string>(paths.begin(), paths.end());
  EXPECT_TRUE(set.count("C:\\data\\empty"));
}

TEST_F(DiskSearchTest, AccessDeniedIsReportedAndTheScanGoesOn) {
  // CI runs as root, which no permission stops: the scan runs in a child
  // that has become an ordinary user.
  mkdir((folder_ / "data/closed").c_str(), 0755);
  Put(folder_ / "data/closed/secret.txt", "s");
  chmod((folder_ / "data/closed").c_str(), 0);
  chmod(folder_.path().c_str(), 0755);
  const auto output = OutputAsOrdinaryUser([&] {
    RecordingLogger logger;
    I18NMessage::SetGlobalLogger(&logger);
    DiskSearchContext scan("C:\\data\\.\\*.txt", 3, 0);
    std::string path;
    std::string found;
    while (scan.GetNextFile(path)) found += path + "\n";
    return LoggedNumbers(logger) + "|" + found;
  });
  chmod((folder_ / "data/closed").c_str(), 0755);
  ASSERT_TRUE(output);
  const std::string& result = *output;
  const size_t bar = result.find('|');
  ASSERT_NE(bar, std::string::npos);
  EXPECT_EQ(result.substr(0, bar), Numbers({msg::kDiskListFailed, msg::kSystemError}));
  const std::string found = result.substr(bar + 1);
  EXPECT_NE(found.find("C:\\data\\closed\n"), std::string::npos) << found;
  EXPECT_NE(found.find("C:\\data\\sub\\deeper\\b.txt\n"), std::string::npos) << found;
  EXPECT_EQ(found.find("secret"), std::string::npos) << found;
}

}  // namespace
