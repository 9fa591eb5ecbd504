#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/testing/temp_folder_test.h"
#include "csl/testing/test_support.h"
#include "csl/v_error.h"
#include "formats/catalog_stream_v4.h"
#include "formats/catalog_stream_v5.h"
#include "formats/tests/format_test_files.h"

namespace {

using formats_test::WindowsCatalogEntry;

// The failure number of a search, 0 when it ran to false.
struct SearchResult {
  std::vector<std::string> lines;
  int error = 0;
};

constexpr int kNotOpened = -2;

class CatalogV5ReadTest : public csl::testing::TempFolderTest {
 protected:
  std::string Cat() const { return path("00000001.CAT"); }
  void WriteCatalog(const std::vector<VCatalogEntry>& entries) {
    VCatalogStreamV5 stream;
    ASSERT_TRUE(openCatalogBinaryStream(&stream, VSharedString(Cat())));
    for (const VCatalogEntry& e : entries)
      ASSERT_TRUE(stream.WriteEntry(e)) << e.m_name.GetName().ToStdString();
    ASSERT_TRUE(stream.Close(nullptr));
    logger_.texts.clear();  // the writer's own notes
  }
  // Every entry of one search as "<kind> <name> <size>", or its failure.
  SearchResult Search(const std::string& pattern, unsigned options, int nameType = -1,
                      size_t cap = 100000) {
    SearchResult result;
    std::unique_ptr<VCatalogStream> stream(VCatalogStream::OpenExisting(Cat().c_str()));
    if (stream == nullptr) {
      result.error = kNotOpened;
      return result;
    }
    VCatalogEntry e;
    try {
      for (bool start = true; stream->ReadEntry(pattern.c_str(), nameType, options, start, e);
           start = false) {
        result.lines.push_back(std::to_string(e.m_fileType) + " " +
                               e.m_name.GetName().ToStdString() + " " + std::to_string(e.m_size));
        if (result.lines.size() > cap) {
          ADD_FAILURE() << "search does not end";
          break;
        }
      }
    } catch (VError* error) {
      std::unique_ptr<VError> owned(error);
      auto* i18n = dynamic_cast<VI18NError*>(error);
      result.error =
          i18n != nullptr && i18n->GetMessage() != nullptr ? i18n->GetMessage()->GetNumber() : -1;
    }
    return result;
  }
  csl_test::RecordingLogger logger_;
  csl_test::ScopedGlobalLogger scoped_{&logger_};
};

std::vector<VCatalogEntry> SampleEntries() {
  return {WindowsCatalogEntry("C:\\data\\a.txt", 3, 1),
          WindowsCatalogEntry("C:\\data\\B.TXT", 3, 2),
          WindowsCatalogEntry("C:\\data\\logs", 4),
          WindowsCatalogEntry("C:\\data\\logs\\x.log", 3, 3),
          WindowsCatalogEntry("C:\\data\\sub\\deep\\y.txt", 3, 4),
          WindowsCatalogEntry("C:\\data\\c.txt", 3, 5),
          WindowsCatalogEntry("C:\\other\\o.txt", 3, 6),
          WindowsCatalogEntry("C:\\r.txt", 3, 7),
          WindowsCatalogEntry("D:\\d.txt", 3, 8)};
}

using formats_test::ReadFile;
using formats_test::WriteFile;

uint32_t U32At(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
  return value;
}

void PutU32(std::string& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

TEST_F(CatalogV5ReadTest, SearchesAnswerFromTheIndex) {
  WriteCatalog(SampleEntries());
  struct Case {
    const char* pattern;
    unsigned options;
    std::vector<std::string> want;
  } cases[] = {
      {"", 0, {"1 C:\\ 0", "1 D:\\ 0"}},
      // Full names under C:\data\ only; the directory below it that holds
      // entries is a directory match even though it has no entry of its own.
      {"C:\\data\\*.*",
       1,
       {"3 C:\\data\\a.txt 1", "3 C:\\data\\B.TXT 2", "4 C:\\data\\logs 0", "3 C:\\data\\c.txt 5",
        "2 C:\\data\\logs 0", "2 C:\\data\\sub 0"}},
      // Option 4: logs was listed by its parent already.
      {"C:\\data\\*.*",
       5,
       {"3 C:\\data\\a.txt 1", "3 C:\\data\\B.TXT 2", "4 C:\\data\\logs 0", "3 C:\\data\\c.txt 5",
        "2 C:\\data\\sub 0"}},
      {"C:\\data\\", 4, {"3 a.txt 1", "3 B.TXT 2", "4 logs 0", "3 c.txt 5", "2 sub 0"}},
      {"c:\\DATA\\*.txt", 0, {"3 a.txt 1", "3 B.TXT 2", "3 c.txt 5"}},
      {"C:\\*.*", 0, {"2 data 0", "2 other 0", "3 r.txt 7"}},
      {"D:\\*", 1, {"3 D:\\d.txt 8"}},
      {"E:\\*", 0, {}},
      {"C:\\nothere\\*.*", 0, {}},
      // Every device, every depth.
      {"*",
       9,
       {"2 C:\\data 0", "3 C:\\data\\a.txt 1", "3 C:\\data\\B.TXT 2", "4 C:\\data\\logs 0",
        "3 C:\\data\\c.txt 5", "3 C:\\data\\logs\\x.log 3", "3 C:\\data\\sub\\deep\\y.txt 4",
        "2 C:\\other 0", "3 C:\\other\\o.txt 6", "3 C:\\r.txt 7", "3 D:\\d.txt 8"}},
  };
  for (const Case& c : cases) {
    const SearchResult r = Search(c.pattern, c.options);
    EXPECT_EQ(r.error, 0) << c.pattern;
    EXPECT_EQ(r.lines, c.want) << c.pattern << " options " << c.options;
  }
  EXPECT_EQ(csl_test::LoggedNumbers(logger_), "");
}

// Sibling directories the walk passes over, names sharing a stored prefix,
// literals in other cases and wildcards in directories: each pattern lists
// what a full parse of every name would.
TEST_F(CatalogV5ReadTest, PassedOverDirectoriesAndNamesKeepTheirOutcome) {
  WriteCatalog(
      {WindowsCatalogEntry("C:\\a1\\k.txt", 3, 1), WindowsCatalogEntry("C:\\a2\\k.txt", 3, 2),
       WindowsCatalogEntry("C:\\b\\k.txt", 3, 3),
       WindowsCatalogEntry("C:\\b\\report-final.doc", 3, 4),
       WindowsCatalogEntry("C:\\b\\report-FIX.doc", 3, 5),
       WindowsCatalogEntry("C:\\b\\sub\\z.txt", 3, 6), WindowsCatalogEntry("D:\\b\\k.txt", 3, 7)});
  struct Case {
    const char* pattern;
    std::vector<std::string> want;
  } cases[] = {
      // "fix" only after the shared "report-", and in another case.
      {"C:\\b\\*fix*", {"3 report-FIX.doc 5"}},
      {"C:\\b\\REPORT-F*.doc", {"3 report-final.doc 4", "3 report-FIX.doc 5"}},
      {"C:\\b\\k.t?t", {"3 k.txt 3"}},
      {"c:\\B\\K.TXT", {"3 k.txt 3"}},
      {"C:\\b\\k", {}},
      {"C:\\?2\\*", {"3 k.txt 2"}},
      // The level is reached in a2; the next directory that cannot lead
      // there ends the search.
      {"C:\\a2\\*.*", {"3 k.txt 2"}},
      {"C:\\b\\sub\\*", {"3 z.txt 6"}},
      // Without a device the root stops at the first directory dropped:
      // C: only.
      {"*:\\b\\*.txt", {"3 k.txt 3"}},
  };
  for (const Case& c : cases) {
    const SearchResult r = Search(c.pattern, 0);
    EXPECT_EQ(r.error, 0) << c.pattern;
    EXPECT_EQ(r.lines, c.want) << c.pattern;
  }

  // E:\b's only child is passed over: E:\b then ends as after its last
  // child, without stopping the root, so F: is still searched.
  WriteCatalog({WindowsCatalogEntry("E:\\b\\f.txt", 3, 9),
                WindowsCatalogEntry("E:\\b\\x1\\y.txt", 3, 10),
                WindowsCatalogEntry("F:\\b\\x9\\m.txt", 3, 11)});
  const SearchResult below = Search("*:\\b\\x9\\*", 0);
  EXPECT_EQ(below.error, 0);
  EXPECT_EQ(below.lines, std::vector<std::string>{"3 m.txt 11"});
  EXPECT_EQ(csl_test::LoggedNumbers(logger_), "");
}

// A name is rejected early when it lacks the longest literal of the
// pattern's file part; that literal is looked for by skipping ahead, so
// repeated letters, other cases, either end of a name and a literal that only
// the directory or the joint of directory and name holds must answer as a
// full parse would.
TEST_F(CatalogV5ReadTest, NamesAreFoundWhereverTheLiteralLies) {
  WriteCatalog(
      {WindowsCatalogEntry("C:\\w\\abab.txt", 3, 1), WindowsCatalogEntry("C:\\w\\aabab.txt", 3, 2),
       WindowsCatalogEntry("C:\\w\\xbab.txt", 3, 3), WindowsCatalogEntry("C:\\w\\abaB.TXT", 3, 4),
       WindowsCatalogEntry("C:\\w\\ababcab", 3, 5), WindowsCatalogEntry("C:\\w\\abcabd.txt", 3, 6),
       WindowsCatalogEntry("C:\\w\\ab\\ab.txt", 3, 7), WindowsCatalogEntry("C:\\abab\\q.txt", 3, 8),
       WindowsCatalogEntry("D:\\z\\qabab", 3, 9)});
  struct Case {
    const char* pattern;
    std::vector<std::string> want;
  } cases[] = {
      {"C:\\w\\*abab*", {"3 abab.txt 1", "3 aabab.txt 2", "3 abaB.TXT 4", "3 ababcab 5"}},
      {"C:\\w\\*ABCAB", {"3 ababcab 5"}},
      {"C:\\w\\abcab*.txt", {"3 abcabd.txt 6"}},
      {"C:\\w\\*bab.txt", {"3 abab.txt 1", "3 aabab.txt 2", "3 xbab.txt 3", "3 abaB.TXT 4"}},
      // "ab\ab.txt" holds "ab.txt" but not "abab"; "C:\abab" only in its path.
      {"*:\\.\\*abab*",
       {"3 abab.txt 1", "3 aabab.txt 2", "3 abaB.TXT 4", "3 ababcab 5", "2 abab 0", "3 qabab 9"}},
      {"*:\\.\\q*", {"3 q.txt 8", "3 qabab 9"}},
  };
  for (const Case& c : cases) {
    const SearchResult r = Search(c.pattern, 0);
    EXPECT_EQ(r.error, 0) << c.pattern;
    EXPECT_EQ(r.lines, c.want) << c.pattern;
  }
  EXPECT_EQ(csl_test::LoggedNumbers(logger_), "");
}

TEST_F(CatalogV5ReadTest, RefusedSearchesAndTheEndOfASearch) {
  WriteCatalog(SampleEntries());
  struct Case {
    const char* pattern;
    unsigned options;
    int nameType;
    int error;
  } cases[] = {{"*.txt", 8, -1, msg::kCatalogPatternNeedsStar},
               {"C:\\*", 8, 2, msg::kCatalogPatternNeedsStar},
               {"C:\\*", 0, 3, msg::kCatalogNameTypeUnsupported},
               {"C:\\*", 0, 119, msg::kCatalogNameTypeUnsupported}};
  for (const Case& c : cases)
    EXPECT_EQ(Search(c.pattern, c.options, c.nameType).error, c.error) << c.pattern;

  std::unique_ptr<VCatalogStream> stream(VCatalogStream::OpenExisting(Cat().c_str()));
  ASSERT_NE(stream, nullptr);
  VCatalogEntry e;
  EXPECT_FALSE(stream->ReadEntry("C:\\*", -1, 0, false, e)) << "nothing before the first start";
  ASSERT_TRUE(stream->ReadEntry("D:\\*", -1, 0, true, e));
  EXPECT_EQ(e.m_name.GetName().ToStdString(), "d.txt");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(stream->ReadEntry("D:\\*", -1, 0, false, e));
  EXPECT_EQ(e.m_fileType, 0) << "the entry is cleared";
  ASSERT_TRUE(stream->ReadEntry("", -1, 0, true, e));
  EXPECT_EQ(e.m_name.GetName().ToStdString(), "C:\\");
  EXPECT_EQ(e.m_fileType, 1);
}

TEST_F(CatalogV5ReadTest, EmptyAndUnfinishedCatalogs) {
  WriteCatalog({});
  EXPECT_EQ(ReadFile(Cat()).size(), 17u);
  SearchResult empty = Search("*", 9);
  EXPECT_EQ(empty.error, 0);
  EXPECT_TRUE(empty.lines.empty());
  EXPECT_EQ(csl_test::LoggedNumbers(logger_), "");

  WriteCatalog(SampleEntries());
  const std::string good = ReadFile(Cat());
  const uint32_t indexOffset = U32At(good, 9);
  std::string noOffset = good;
  PutU32(noOffset, 9, 0);
  std::string noMark = good;
  PutU32(noMark, 13, 0);
  // The writer died after the entries: header as a new file, no index.
  std::string cutBeforeIndex = good.substr(0, 17 + 40);
  PutU32(cutBeforeIndex, 9, 0);
  PutU32(cutBeforeIndex, 13, 0);
  const std::string cutInIndex = good.substr(0, indexOffset + 6);
  for (const std::string& bytes : {noOffset, noMark, cutBeforeIndex, cutInIndex}) {
    WriteFile(Cat(), bytes);
    logger_.texts.clear();
    EXPECT_EQ(Search("C:\\data\\*.*", 0).error, msg::kCatalogQueryFailed) << bytes.size();
    EXPECT_EQ(csl_test::LoggedNumbers(logger_), "4151 ");
  }
}

TEST_F(CatalogV5ReadTest, DamagedIndexFailsCleanly) {
  WriteCatalog(SampleEntries());
  const std::string good = ReadFile(Cat());
  const uint32_t indexOffset = U32At(good, 9);
  // Device C: and its child array of three directory records.
  const uint32_t deviceCount = U32At(good, indexOffset);
  ASSERT_EQ(deviceCount, 2u);
  const size_t arrayField = indexOffset + 4 + 4;  // after "C:\" + 00
  const uint32_t childArray = U32At(good, arrayField);
  ASSERT_GE(U32At(good, childArray), 2u);
  const uint32_t firstChild = U32At(good, childArray + 4);

  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"index offset past the end", 9, static_cast<uint32_t>(good.size() + 100)},
      {"index offset inside the header", 9, 3},
      {"device count larger than the file", indexOffset, 0x10000000},
      {"child array past the end", arrayField, 0xFFFFFFF0u},
      {"child count larger than the file", childArray, 0x40000000},
      {"child inside the header", childArray + 4, 4},
      {"child in the device summary", childArray + 4, indexOffset},
      {"a directory reached twice", childArray + 8, firstChild},
      {"run count larger than the file", firstChild + 6, 0x20000000},  // after "data\" + 00
      {"run past the entries", firstChild + 10, indexOffset + 2},
      {"run longer than the entries", firstChild + 14, 1000},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    PutU32(bytes, c.offset, c.value);
    WriteFile(Cat(), bytes);
    logger_.texts.clear();
    SearchResult r = Search("C:\\data\\*.*", 0);
    if (r.error == 0) r = Search("*", 9);
    EXPECT_EQ(r.error, msg::kCatalogQueryFailed) << c.what;
    EXPECT_EQ(csl_test::LoggedNumbers(logger_), "4151 ") << c.what;
  }
}

// A catalog many times larger than what the reader holds in memory, with
// two devices' runs interleaved and records of every length lying across
// the places where the reader's buffers end: recursive searches still find
// each file once, with its own size.
TEST_F(CatalogV5ReadTest, LargeCatalogsAreSearchedWhole) {
  std::vector<VCatalogEntry> entries;
  std::set<std::string> all;
  std::set<std::string> endingIn7;
  uint64_t size = 1;
  for (int half = 0; half < 2; ++half) {
    for (int d = 0; d < 400; ++d) {
      const std::string directory = std::string(d % 2 == 0 ? "C:\\" : "D:\\") + "dir" +
                                    std::to_string(d / 40) + "\\sub" + std::to_string(d) + "\\";
      for (int f = half * 15; f < half * 15 + 15; ++f) {
        const std::string name = directory + std::string(static_cast<size_t>((d + f) % 37), 'x') +
                                 "-" + std::to_string(f) + ".dat";
        entries.push_back(WindowsCatalogEntry(name, 3, size));
        const std::string line = "3 " + name + " " + std::to_string(size++);
        all.insert(line);
        if (f % 10 == 7) endingIn7.insert(line);
      }
    }
  }
  WriteCatalog(entries);
  ASSERT_GT(std::filesystem::file_size(Cat()), 256u * 1024u);
  struct Case {
    const char* pattern;
    const std::set<std::string>& want;
  } cases[] = {{"*:\\.\\*.dat", all}, {"*:\\.\\*7.DAT", endingIn7}};
  for (const Case& c : cases) {
    const SearchResult r = Search(c.pattern, 1, -1, 20000);
    EXPECT_EQ(r.error, 0) << c.pattern;
    std::set<std::string> files;
    size_t fileLines = 0;
    for (const std::string& line : r.lines) {
      if (line.rfind("3 ", 0) != 0) continue;
      files.insert(line);
      ++fileLines;
    }
    EXPECT_EQ(fileLines, c.want.size()) << c.pattern;
    EXPECT_EQ(files, c.want) << c.pattern;
  }
}

// The file is cut while a search reads it: the reads past the new end fail
// the search cleanly instead of answering from stale or missing bytes.
TEST_F(CatalogV5ReadTest, ACatalogCutDuringASearchFailsCleanly) {
  std::vector<VCatalogEntry> entries;
  for (int d = 0; d < 200; ++d) {
    for (int f = 0; f < 40; ++f) {
      entries.push_back(WindowsCatalogEntry(
          "C:\\dir" + std::to_string(d) + "\\file" + std::to_string(f) + ".txt", 3, 1));
    }
  }
  WriteCatalog(entries);
  const uintmax_t size = std::filesystem::file_size(Cat());
  std::unique_ptr<VCatalogStream> stream(VCatalogStream::OpenExisting(Cat().c_str()));
  ASSERT_NE(stream, nullptr);
  VCatalogEntry e;
  ASSERT_TRUE(stream->ReadEntry("*:\\.\\*.txt", -1, 0, true, e));
  std::filesystem::resize_file(Cat(), size / 2);
  size_t found = 1;
  int error = 0;
  try {
    while (stream->ReadEntry("*:\\.\\*.txt", -1, 0, false, e)) ++found;
  } catch (VError* raised) {
    std::unique_ptr<VError> owned(raised);
    auto* i18n = dynamic_cast<VI18NError*>(raised);
    error = i18n != nullptr && i18n->GetMessage() != nullptr ? i18n->GetMessage()->GetNumber() : -1;
  }
  EXPECT_EQ(error, msg::kCatalogQueryFailed);
  EXPECT_LT(found, entries.size());
  // The read failure names the end of the file as its cause.
  EXPECT_EQ(csl_test::LoggedNumbers(logger_), "4151 5114 ");
  EXPECT_FALSE(stream->ReadEntry("*:\\.\\*.txt", -1, 0, false, e));
}

// Every byte of the file changed and every length cut: each search ends,
// with entries or with CTLG 5158, and never reads out of bounds.
TEST_F(CatalogV5ReadTest, EveryDamageEndsTheSearch) {
  WriteCatalog(SampleEntries());
  const std::string good = ReadFile(Cat());
  std::vector<std::string> variants;
  for (size_t i = 9; i < good.size(); ++i) {
    for (uint8_t change : {0x01, 0x80, 0xFF}) {
      std::string bytes = good;
      bytes[i] = static_cast<char>(bytes[i] ^ change);
      variants.push_back(bytes);
    }
    variants.push_back(good.substr(0, i));
  }
  int failures = 0;
  for (const std::string& bytes : variants) {
    WriteFile(Cat(), bytes);
    for (const auto& [pattern, options] :
         {std::pair<const char*, unsigned>{"", 0}, {"C:\\data\\*.*", 5}, {"*", 9}}) {
      const SearchResult r = Search(pattern, options, -1, 1000);
      if (r.error == 0 || r.error == kNotOpened) continue;
      ASSERT_EQ(r.error, msg::kCatalogQueryFailed) << pattern << " " << bytes.size();
      ++failures;
    }
  }
  EXPECT_GT(failures, 0);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Files by name and size, directories by name without case, devices by root.
std::set<std::string> Normalised(const std::string& path, const std::string& pattern) {
  std::set<std::string> out;
  std::unique_ptr<VCatalogStream> stream(VCatalogStream::OpenExisting(path.c_str()));
  EXPECT_NE(stream, nullptr);
  if (stream == nullptr) return out;
  VCatalogEntry e;
  for (bool start = true; stream->ReadEntry(pattern.c_str(), -1, 0, start, e); start = false) {
    std::string name = e.m_name.GetName().ToStdString();
    if (e.m_fileType == 1) {
      if (name.empty() || name.back() != '\\') name += '\\';
      out.insert("1 " + Upper(name));
    } else if (e.m_fileType == 3) {
      out.insert("3 " + name + " " + std::to_string(e.m_size));
    } else {
      out.insert("D " + Lower(name));
    }
  }
  return out;
}

TEST_F(CatalogV5ReadTest, VersionsFourAndFiveListTheSameEntriesAsABruteForceFilter) {
  std::vector<VCatalogEntry> entries;
  std::string listing;
  auto add = [&](const std::string& name, int kind, uint64_t size) {
    entries.push_back(WindowsCatalogEntry(name, kind, size));
    listing += name + "\t" + std::to_string(kind) + "\t" + std::to_string(size) + "\n";
  };
  uint64_t size = 1;
  for (int round = 0; round < 3; ++round) {  // the same directories again: split runs
    for (const char* directory :
         {"C:\\data\\", "D:\\", "C:\\data\\deep\\a\\b\\c\\", "E:\\x\\", "C:\\Data\\case\\"}) {
      for (int i = 0; i < 4; ++i)
        add(std::string(directory) + "f" + std::to_string(round) + std::to_string(i) + ".dat", 3,
            size++);
    }
    add("C:\\data\\Mixed.txt" + std::string(round == 1 ? "" : std::to_string(round)), 3, size++);
    add("C:\\data\\mixed.TXT" + std::string(round == 1 ? "" : std::to_string(round)), 3, size++);
  }
  add("C:\\data\\sub", 4, 0);
  add("C:\\data\\sub\\deeper\\z.txt", 3, size++);
  WriteFile(path("entries.txt"), listing);

  const std::string v4Path = path("00000004.CAT");
  {
    VCatalogStreamV4 stream;
    ASSERT_TRUE(openCatalogBinaryStream(&stream, VSharedString(v4Path)));
    for (const VCatalogEntry& e : entries) ASSERT_TRUE(stream.WriteEntry(e));
    ASSERT_TRUE(stream.Close(nullptr));
  }
  WriteCatalog(entries);

  for (const char* directory :
       {"", "C:\\data\\", "c:\\DATA\\deep\\a\\", "C:\\data\\deep\\a\\b\\c\\", "D:\\", "E:\\x\\"}) {
    const std::string command = "/usr/bin/python3 " OSTRAVEL_SOURCE_DIR
                                "/tests/peers/catalog_listing_filter.py " +
                                path("entries.txt") + " '" + directory + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ASSERT_EQ(::pclose(pipe), 0);
    std::set<std::string> want;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      want.insert(text.substr(start, end - start));
    }
    // The directory form: version 4 lists a directory only for a pattern without a file part.
    const std::string pattern = directory;
    EXPECT_EQ(Normalised(Cat(), pattern), want) << "version 5, " << directory;
    EXPECT_EQ(Normalised(v4Path, pattern), want) << "version 4, " << directory;
  }
}

}  // namespace
