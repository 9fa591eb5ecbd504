#include "formats/catalog_stream_v5.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/testing/temp_folder_test.h"
#include "csl/testing/test_support.h"
#include "csl/v_error.h"
#include "csl/v_progress.h"
#include "formats/file_attribute_records.h"
#include "formats/tests/format_test_files.h"

namespace {

using formats_test::ReadFile;
using formats_test::Unhex;

using formats_test::WindowsCatalogEntry;

VCatalogEntry Dated(VCatalogEntry e) {
  e.m_dateTime = csl_test::MakeTime(2024, 3, 15, 12, 34);
  return e;
}

class RecordingProgress : public VProgress {
 public:
  void BeginObject(const std::string& name, int value, uint64_t total) override {
    calls.push_back("begin '" + name + "' " + std::to_string(value) + " " + std::to_string(total));
  }
  void ClearLine() override { calls.push_back("end"); }
  void ShowMessage(int number) override { calls.push_back("message " + std::to_string(number)); }
  void ShowMessage3(int number, const Parameter&, const Parameter&, const Parameter&) override {
    calls.push_back("message3 " + std::to_string(number));
  }
  void showMessage(int number, const std::vector<Parameter>& parameters, bool) override {
    std::string line = "progress " + std::to_string(number);
    for (const Parameter& p : parameters) line += " " + p.GetText();
    calls.push_back(line);
  }
  bool IsCancelled() override { return false; }
  std::vector<std::string> calls;
};

class CatalogV5Test : public csl::testing::TempFolderTest {
 protected:
  std::string Cat() const { return path("00000001.CAT"); }
  // Writes the entries (each must succeed) and closes the catalog.
  void WriteCatalog(const std::vector<VCatalogEntry>& entries, VProgress* progress = nullptr) {
    VCatalogStreamV5 stream;
    ASSERT_TRUE(openCatalogBinaryStream(&stream, VSharedString(Cat())));
    for (const VCatalogEntry& e : entries)
      ASSERT_TRUE(stream.WriteEntry(e)) << e.m_name.GetName().ToStdString();
    ASSERT_TRUE(stream.Close(progress));
  }
  // The independent reader's listing of the catalog.
  std::string ReadWithPeer() {
    const std::string command =
        "/usr/bin/python3 " OSTRAVEL_SOURCE_DIR "/tests/peers/catalog_v5_reader.py " + Cat();
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr) return {};
    std::string out;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0);
    return out;
  }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir_)) {
      const std::string name = item.path().filename().string();
      if (name.rfind("CatDir", 0) == 0) names.push_back(name);
    }
    return names;
  }
  csl_test::RecordingLogger logger_;
  csl_test::ScopedGlobalLogger scoped_{&logger_};
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(CatalogV5Test, OneFileCatalogByteForByte) {
  WriteCatalog({WindowsCatalogEntry("C:\\f.txt", 3)});
  EXPECT_EQ(ReadFile(Cat()),
            Unhex("FAF0 0500 00000000 08 37000000 FFFFFFFF"
                  // entry at 17: run start, number field, date word, zone word
                  "0080 00000000 00000080 0000 08 0000 662E74787400"
                  // directory C:\ at 38: empty suffix, one run (17, 1), no children
                  "00 01000000 11000000 01000000 FFFFFFFF"
                  // device summary at 55: C:\ with its child array at 67
                  "01000000 433A5C00 43000000"
                  "01000000 26000000"));
  EXPECT_EQ(csl_test::LoggedNumbers(logger_), "5728 ");
}

TEST_F(CatalogV5Test, NumbersPrefixesAndRunsByteForByte) {
  VCatalogEntry report1 = Dated(WindowsCatalogEntry("C:\\data\\report1.txt", 3, 300));
  VCatalogEntry report2 = Dated(WindowsCatalogEntry("C:\\data\\report2.txt", 3));
  VCatalogEntry other = Dated(WindowsCatalogEntry("C:\\other\\x", 2));
  VCatalogEntry report3 = Dated(WindowsCatalogEntry("C:\\data\\report3.txt", 3));
  WriteCatalog({report1, report2, other, report3});
  EXPECT_EQ(ReadFile(Cat()),
            Unhex("FAF0 0500 00000000 08 9E000000 FFFFFFFF"
                  // 17: size 300 in two bytes, run start
                  "0280 012C 00000000 227B83FE 0000 08 0000 7265706F7274312E74787400"
                  // 46: shares "report" with the previous name
                  "0000 227B837E 08 0600 322E74787400"
                  // 61: a directory (kind 2 stored as 4) starts the run of other
                  "0090 00000000 227B83FE 0000 08 0000 7800"
                  // 78: C:\data\ again: a new run, fields repeated, name in full
                  "0080 00000000 227B83FE 0000 08 0000 7265706F7274332E74787400"
                  // 105: data\ with its two runs
                  "646174615C00 02000000 11000000 02000000 4E000000 01000000 FFFFFFFF"
                  // 135: other\ with one run
                  "6F746865725C00 01000000 3D000000 01000000 FFFFFFFF"
                  // 158: device summary, child array at 170
                  "01000000 433A5C00 AA000000"
                  "02000000 69000000 87000000"));
  // The independent reader sees kind 4 for the directory and the size.
  const std::string listing = ReadWithPeer();
  EXPECT_NE(listing.find("E\tC:\\other\\\tx\t4\t0\t"), std::string::npos) << listing;
  EXPECT_NE(listing.find("E\tC:\\data\\\treport1.txt\t3\t300\t"), std::string::npos) << listing;
}

TEST_F(CatalogV5Test, DateKeepsMinutesAndZoneWordsOnlyWhenTheyChange) {
  VCatalogEntry a = WindowsCatalogEntry("C:\\d\\a", 3);
  a.m_dateTime = csl_test::MakeTime(2024, 3, 15, 12, 34, 56, 0, 78);
  VCatalogEntry b = a;
  b.m_name = VFileName("C:\\d\\b", 8);
  b.m_dateTime.zone = zoneWordFor(60);
  b.m_number32 = 9;
  VCatalogEntry c = b;
  c.m_name = VFileName("C:\\d\\c", 8);
  WriteCatalog({a, b, c});
  const std::string bytes = ReadFile(Cat());
  const std::string records = Unhex(
      "0080 00000000 227B83FE 0000 08 0000 6100"
      "0080 09000000 227B83FE 3C10 08 0000 6200"
      "0000 227B837E 08 0000 6300");
  EXPECT_EQ(bytes.substr(17, records.size()), records);
  const std::vector<std::string> lines = Lines(ReadWithPeer());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "E\tC:\\d\\\tc\t3\t0\t0\t0\t0\t9\t2024-03-15 12:34\t4156"),
            lines.end());
}

TEST_F(CatalogV5Test, DeepPathsLinkToTheirNearestRecordedAncestor) {
  WriteCatalog({WindowsCatalogEntry("C:\\a\\b\\c\\f1", 3), WindowsCatalogEntry("D:\\x\\f2", 3),
                WindowsCatalogEntry("C:\\h\\g", 3), WindowsCatalogEntry("C:\\a\\b\\c\\d\\f3", 3),
                WindowsCatalogEntry("D:\\x\\y\\f4", 3), WindowsCatalogEntry("C:\\f5", 3),
                WindowsCatalogEntry("d:\\z\\f6", 3)});
  const std::vector<std::string> lines = Lines(ReadWithPeer());
  const std::set<std::string> got(lines.begin(), lines.end());
  const std::set<std::string> want = {
      // d:\ is the device D:\ (devices compare without case)
      "V\tC:\\\t3", "V\tD:\\\t2",
      // C:\a\b\c\ has no recorded ancestor but the device
      "D\tC:\\a\\b\\c\\\tC:\\\t1", "D\tC:\\a\\b\\c\\d\\\tC:\\a\\b\\c\\\t0", "D\tC:\\h\\\tC:\\\t0",
      "D\tC:\\\tC:\\\t0", "D\tD:\\x\\\tD:\\\t1", "D\tD:\\x\\y\\\tD:\\x\\\t0", "D\tD:\\z\\\tD:\\\t0",
      "E\tC:\\a\\b\\c\\\tf1\t3\t0\t0\t0\t0\t0\t0000-00-00 00:00\t0",
      "E\tD:\\x\\\tf2\t3\t0\t0\t0\t0\t0\t0000-00-00 00:00\t0",
      "E\tC:\\h\\\tg\t3\t0\t0\t0\t0\t0\t0000-00-00 00:00\t0",
      "E\tC:\\a\\b\\c\\d\\\tf3\t3\t0\t0\t0\t0\t0\t0000-00-00 00:00\t0",
      "E\tD:\\x\\y\\\tf4\t3\t0\t0\t0\t0\t0\t0000-00-00 00:00\t0",
      "E\tC:\\\tf5\t3\t0\t0\t0\t0\t0\t0000-00-00 00:00\t0",
      "E\tD:\\z\\\tf6\t3\t0\t0\t0\t0\t0\t0000-00-00 00:00\t0"};
  EXPECT_EQ(got, want);
  EXPECT_EQ(lines.size(), want.size());
  // The device order follows the first directories: C:\ before D:\.
  const std::string bytes = ReadFile(Cat());
  const uint32_t index = static_cast<uint8_t>(bytes[9]) | (static_cast<uint8_t>(bytes[10]) << 8);
  EXPECT_EQ(bytes.substr(index, 8), Unhex("02000000 433A5C00"));
  // The deep directory stores only what follows the device.
  EXPECT_NE(bytes.find(std::string("a\\b\\c\\\0", 7)), std::string::npos);
}

TEST_F(CatalogV5Test, RefusedEntriesLeaveTheStreamUsable) {
  struct Case {
    const char* what;
    VCatalogEntry entry;
    const char* logged;
  };
  VCatalogEntry big = WindowsCatalogEntry("C:\\d\\big", 3);
  big.m_number3 = uint64_t{1} << 56;
  const Case cases[] = {
      {"device kind", WindowsCatalogEntry("C:\\", 1), "4152 "},
      {"kind 5", WindowsCatalogEntry("C:\\d\\k", 5), "4152 "},
      {"number of 2^56", big, "4152 "},
      {"no root", WindowsCatalogEntry("relative.txt", 3), "4152 "},
  };
  VCatalogStreamV5 stream;
  ASSERT_TRUE(openCatalogBinaryStream(&stream, VSharedString(Cat())));
  ASSERT_TRUE(stream.WriteEntry(WindowsCatalogEntry("C:\\d\\first", 3)));
  for (const Case& c : cases) {
    logger_.texts.clear();
    EXPECT_FALSE(stream.WriteEntry(c.entry)) << c.what;
    EXPECT_EQ(csl_test::LoggedNumbers(logger_).substr(0, 5), c.logged) << c.what;
  }
  ASSERT_TRUE(stream.WriteEntry(WindowsCatalogEntry("C:\\d\\second", 3)));
  ASSERT_TRUE(stream.Close(nullptr));
  const std::vector<std::string> lines = Lines(ReadWithPeer());
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l[0] == 'E'; }),
      2);
  // One run: the refused entries did not break it.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "D\tC:\\d\\\tC:\\\t0"), lines.end());
}

TEST_F(CatalogV5Test, KindFiveIsWrappedInTheWriteError) {
  VCatalogStreamV5 stream;
  ASSERT_TRUE(openCatalogBinaryStream(&stream, VSharedString(Cat())));
  EXPECT_FALSE(stream.WriteEntry(WindowsCatalogEntry("C:\\d\\k", 1)));
  // The wrapper, then its inner error.
  EXPECT_EQ(csl_test::LoggedNumbers(logger_), "4152 5729 ");
}

TEST_F(CatalogV5Test, TemporaryFilesAreOwnerOnlyAndGoWithTheStream) {
  {
    VCatalogStreamV5 stream;
    ASSERT_TRUE(openCatalogBinaryStream(&stream, VSharedString(Cat())));
    EXPECT_TRUE(TempFiles().empty());
    ASSERT_TRUE(stream.WriteEntry(WindowsCatalogEntry("C:\\d\\a", 3)));
    std::vector<std::string> files = TempFiles();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"CatDir1.tmp", "CatDir2.tmp"}));
    for (const std::string& name : files) {
      struct stat st {};
      ASSERT_EQ(::stat(path(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    ASSERT_TRUE(stream.Close(nullptr));
    EXPECT_EQ(stream.GetIndexMark(), 0xFFFFFFFFu);
  }
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(CatalogV5Test, ClosingWithoutEntriesLeavesNoIndex) {
  WriteCatalog({});
  EXPECT_EQ(ReadFile(Cat()), Unhex("FAF0 0500 00000000 08 00000000 00000000"));
  std::unique_ptr<VCatalogStream> opened(VCatalogStream::OpenExisting(Cat().c_str()));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->GetVersion(), 5);
  ASSERT_NE(dynamic_cast<VCatalogStreamV5*>(opened.get()), nullptr);
}

TEST_F(CatalogV5Test, OpenedCatalogKnowsItsIndexAndReadsThroughIt) {
  WriteCatalog({WindowsCatalogEntry("C:\\f.txt", 3)});
  std::unique_ptr<VCatalogStream> opened(VCatalogStream::OpenExisting(Cat().c_str()));
  auto* v5 = dynamic_cast<VCatalogStreamV5*>(opened.get());
  ASSERT_NE(v5, nullptr);
  EXPECT_EQ(v5->GetDirectoryIndexOffset(), 55u);
  EXPECT_EQ(v5->GetIndexMark(), 0xFFFFFFFFu);
  VCatalogEntry e;
  ASSERT_TRUE(v5->ReadEntry("C:\\*", -1, 1, true, e));
  EXPECT_EQ(e.m_name.GetName().ToStdString(), "C:\\f.txt");
  EXPECT_FALSE(v5->ReadEntry("C:\\*", -1, 1, false, e));
  EXPECT_TRUE(v5->Close(nullptr));
  EXPECT_TRUE(std::filesystem::exists(Cat()));
}

TEST_F(CatalogV5Test, FailedIndexBuildDeletesTheCatalog) {
  // A folder where the table file must go cannot be replaced by it.
  RecordingProgress progress;
  {
    VCatalogStreamV5 stream;
    ASSERT_TRUE(openCatalogBinaryStream(&stream, VSharedString(Cat())));
    ASSERT_TRUE(stream.WriteEntry(WindowsCatalogEntry("C:\\d\\a", 3)));
    std::filesystem::create_directories(path("CatDirH.tmp/keep"));
    logger_.texts.clear();
    EXPECT_FALSE(stream.Close(&progress));
  }
  EXPECT_FALSE(std::filesystem::exists(Cat()));
  EXPECT_NE(csl_test::LoggedNumbers(logger_).find("5727 "), std::string::npos)
      << csl_test::LoggedNumbers(logger_);
  EXPECT_EQ(progress.calls.front(), "begin ' ' 0 0");
  EXPECT_EQ(progress.calls.back(), "end");
  std::vector<std::string> left = TempFiles();
  EXPECT_EQ(left, std::vector<std::string>{"CatDirH.tmp"});  // only the folder the test made
}

// Writes until the file-size limit cuts a record short, in a child process.
TEST_F(CatalogV5Test, RecordCutShortFailsTheStreamAndClose) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096 + 17, 4096 + 17};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int code = 0;
    {
      VCatalogStreamV5 stream;
      if (!openCatalogBinaryStream(&stream, VSharedString(Cat()))) ::_exit(10);
      int i = 0;
      while (stream.WriteEntry(WindowsCatalogEntry(
          "C:\\dir\\a-rather-long-file-name-" + std::to_string(i), 3, 123456))) {
        if (++i > 100000) ::_exit(11);
      }
      // Later entries fail too, and the catalog goes.
      if (stream.WriteEntry(WindowsCatalogEntry("C:\\dir\\x", 3))) code = 12;
      if (stream.Close(nullptr)) code = 13;
    }
    if (::access(Cat().c_str(), F_OK) == 0) code = 14;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(Cat()));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(CatalogV5Test, RichAttributesGiveTimeAndFlags) {
  FileAttributeValues values;
  values.flags = 0x20;
  values.lastWriteTime = VDateTime(csl_test::MakeTime(2024, 3, 15, 12, 34, 56));
  std::unique_ptr<uint8_t, decltype(&std::free)> record(buildAttributeBlock(8, &values),
                                                        &std::free);
  std::string ns0(40, '\0');
  ns0[2] = 0x11;
  const uint64_t size = 300;
  const uint64_t zero = 0;
  VCatalogStreamV5 stream;
  ASSERT_TRUE(openCatalogBinaryStream(&stream, VSharedString(Cat())));
  EXPECT_TRUE(stream.WriteEntry(record.get(), {{8, "C:\\d\\a.txt"}, {8, "C:\\e\\a.txt"}}, 3, false,
                                &size, &zero, &zero, &zero));
  EXPECT_TRUE(stream.WriteEntry(record.get(), {{8, "C:\\d\\b.txt"}, {8, "C:\\e\\b.txt"}}, 3, true,
                                &size, &zero, &zero, &zero));
  EXPECT_TRUE(stream.WriteEntry(reinterpret_cast<const uint8_t*>(ns0.data()), {{0, "C:\\d\\c.txt"}},
                                3, false, &zero, &zero, &zero, &zero));
  logger_.texts.clear();
  EXPECT_FALSE(
      stream.WriteEntry(record.get(), {{5, "C:\\d\\x"}}, 3, false, &size, &zero, &zero, &zero));
  EXPECT_FALSE(stream.WriteEntry(record.get(), {}, 3, false, &size, &zero, &zero, &zero));
  EXPECT_EQ(csl_test::LoggedNumbers(logger_), "4152 4152 ");
  ASSERT_TRUE(stream.Close(nullptr));
  const std::vector<std::string> lines = Lines(ReadWithPeer());
  const std::set<std::string> entries(lines.begin(), lines.end());
  for (const char* want : {"E\tC:\\d\\\ta.txt\t3\t300\t0\t0\t0\t32\t2024-03-15 12:34\t0",
                           "E\tC:\\e\\\ta.txt\t3\t300\t0\t0\t0\t32\t2024-03-15 12:34\t0",
                           "E\tC:\\d\\\tb.txt\t3\t300\t0\t0\t0\t32\t2024-03-15 12:34\t0"}) {
    EXPECT_EQ(entries.count(want), 1u) << want;
  }
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& l) { return l.find("b.txt") != std::string::npos; }),
      1);
  // Name space 0 takes its flags from the byte at offset 2 and a zero time as now.
  auto c = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("\tc.txt\t") != std::string::npos;
  });
  ASSERT_NE(c, lines.end());
  EXPECT_NE(c->find("\t17\t"), std::string::npos) << *c;
}

TEST_F(CatalogV5Test, ProgressIsShownPerPointOnlyForLargeStages) {
  VCatalogStreamV5 stream;
  for (uint32_t total : {20000u, 10000u, 10001u}) {
    RecordingProgress progress;
    int last = -1;
    for (uint32_t done = 0; done <= total; ++done)
      last = stream.ShowProgress(&progress, last, done, total, 2);
    SCOPED_TRACE(total);
    if (total <= 10000) {
      EXPECT_TRUE(progress.calls.empty());
      continue;
    }
    EXPECT_EQ(progress.calls.size(), 101u);
    EXPECT_EQ(progress.calls.front(), "progress 5637 2 6 0");
    EXPECT_EQ(progress.calls.back(), "progress 5637 2 6 100");
    EXPECT_EQ(std::set<std::string>(progress.calls.begin(), progress.calls.end()).size(), 101u);
  }
  EXPECT_EQ(stream.ShowProgress(nullptr, 5, 10, 20, 1), 0);
}

TEST_F(CatalogV5Test, ManyDirectoriesAreAnnounced) {
  for (int directories : {10000, 10001}) {
    std::vector<VCatalogEntry> entries;
    for (int i = 0; i < directories; ++i)
      entries.push_back(WindowsCatalogEntry("C:\\d" + std::to_string(i) + "\\f", 3));
    RecordingProgress progress;
    WriteCatalog(entries, &progress);
    const bool announced = std::find(progress.calls.begin(), progress.calls.end(),
                                     "message 5638") != progress.calls.end();
    EXPECT_EQ(announced, directories > 10000) << directories;
    EXPECT_EQ(progress.calls.front(), "begin ' ' 0 0");
    EXPECT_EQ(progress.calls.back(), "end");
    // Stages 2 to 6 count directories or runs above 10000 only in the larger one.
    const auto shown =
        std::count_if(progress.calls.begin(), progress.calls.end(),
                      [](const std::string& c) { return c.rfind("progress 5637", 0) == 0; });
    if (directories > 10000) {
      EXPECT_EQ(shown, 6 * 101);
    } else {
      EXPECT_EQ(shown, 0);
    }
  }
}

// Names that follow their predecessor's directory are split without a
// parse when their file part is plain: the split must be the parse's for
// every name type, for plain and for other file parts alike.
TEST_F(CatalogV5Test, FilesOfOneDirectorySplitAsTheirNamesParse) {
  struct Case {
    int nameType;
    std::string directory;
  };
  const Case cases[] = {{0, "C:\\d\\"}, {1, "C:\\d\\"}, {4, "C:\\d\\"},
                        {8, "C:\\d\\"}, {2, "/d/"},     {9, "/d/"}};
  const std::string files[] = {"first.txt", "a.b.c",  "x_y-Z9", ".hidden", "trail.", "sp ace",
                               "x:y",       "sub\\f", "sub/f",  "..",      "A1",     "n.tar.gz"};
  // Slash names are only rooted with portable paths.
  formats::setCatalogPortablePathsQuery([] { return true; });
  for (const Case& c : cases) {
    SCOPED_TRACE("name type " + std::to_string(c.nameType));
    std::vector<VCatalogEntry> entries;
    std::multiset<std::string> expected;
    for (const std::string& file : files) {
      VCatalogEntry e;
      e.m_name = VFileName(c.directory + file, c.nameType);
      e.m_fileType = 3;
      VFileName parsed(c.directory + file, c.nameType);
      const std::string part = parsed.GetPart(14).ToStdString();
      const std::string text = parsed.GetName().ToStdString();
      ASSERT_TRUE(text.size() >= part.size() &&
                  text.compare(text.size() - part.size(), part.size(), part) == 0)
          << text;
      entries.push_back(e);
      expected.insert(text.substr(0, text.size() - part.size()) + "\t" + part);
    }
    WriteCatalog(entries);
    std::multiset<std::string> listed;
    for (const std::string& line : Lines(ReadWithPeer())) {
      if (line.rfind("E\t", 0) != 0) continue;
      const size_t name = line.find('\t', 2);
      listed.insert(line.substr(2, line.find('\t', name + 1) - 2));
    }
    EXPECT_EQ(listed, expected);
  }
  formats::setCatalogPortablePathsQuery(nullptr);
}

// 300,000 files in 30,000 directories on two devices: every directory's
// entries come in two runs, every tenth directory lies below the one
// before it, and the others lie three levels below their device with no
// recorded ancestor.
TEST_F(CatalogV5Test, LargeCatalogReadsBackThroughTheIndex) {
  constexpr int kDirectories = 30000;
  constexpr int kFilesPerDirectory = 10;
  std::vector<std::string> directories(kDirectories);
  std::vector<std::string> parents(kDirectories);
  std::map<std::string, int> children;
  for (int i = 0; i < kDirectories; ++i) {
    const std::string device = i % 2 == 0 ? "C:\\" : "D:\\";
    if (i % 10 == 9) {
      directories[i] = directories[i - 1] + "sub\\";
      parents[i] = directories[i - 1];
    } else {
      directories[i] = device + "top" + std::to_string(i / 1000) + "\\mid" +
                       std::to_string(i / 100 % 10) + "\\d" + std::to_string(i) + "\\";
      parents[i] = device;
    }
    ++children[parents[i]];
  }
  std::vector<std::string> expected;
  VCatalogStreamV5 stream;
  ASSERT_TRUE(openCatalogBinaryStream(&stream, VSharedString(Cat())));
  for (int half = 0; half < 2; ++half) {
    for (int i = 0; i < kDirectories; ++i) {
      for (int f = half * 5; f < half * 5 + kFilesPerDirectory / 2; ++f) {
        VCatalogEntry e =
            WindowsCatalogEntry(directories[i] + "file-" + std::to_string(f) + ".dat", 3,
                                (uint64_t{static_cast<uint32_t>(i)} * 7919 + f) % 5000000);
        e.m_number32 = static_cast<uint32_t>(i / 500);
        ASSERT_TRUE(stream.WriteEntry(e));
        expected.push_back("E\t" + directories[i] + "\tfile-" + std::to_string(f) + ".dat\t3\t" +
                           std::to_string(e.m_size) + "\t0\t0\t0\t" + std::to_string(e.m_number32) +
                           "\t0000-00-00 00:00\t0");
      }
    }
  }
  EXPECT_EQ(stream.GetRunCount(), 2u * kDirectories);
  ASSERT_TRUE(stream.Close(nullptr));
  for (int i = 0; i < kDirectories; ++i) {
    expected.push_back("D\t" + directories[i] + "\t" + parents[i] + "\t" +
                       std::to_string(children[directories[i]]));
  }
  expected.push_back("V\tC:\\\t" + std::to_string(children["C:\\"]));
  expected.push_back("V\tD:\\\t" + std::to_string(children["D:\\"]));

  std::vector<std::string> lines = Lines(ReadWithPeer());
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(lines.size(), expected.size());
  size_t mismatches = 0;
  for (size_t i = 0; i < lines.size() && mismatches < 5; ++i) {
    if (lines[i] != expected[i]) {
      ++mismatches;
      ADD_FAILURE() << "got " << lines[i] << "\nwant " << expected[i];
    }
  }
}

}  // namespace
