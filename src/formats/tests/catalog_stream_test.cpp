#include "formats/catalog_stream.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/testing/temp_folder_test.h"
#include "csl/testing/test_support.h"
#include "csl/v_binary_stream.h"
#include "csl/v_error.h"
#include "formats/catalog_stream_v4.h"
#include "formats/tests/format_test_files.h"

namespace {

using formats_test::ReadFile;
using formats_test::Unhex;
using formats_test::WriteFile;

VCatalogEntry Entry(const char* name, int kind, uint64_t size, uint64_t n2 = 0, uint64_t n3 = 0,
                    uint64_t n4 = 0) {
  VCatalogEntry e;
  e.m_name = VFileName(name, 8);
  e.m_fileType = static_cast<uint8_t>(kind);
  e.m_size = size;
  e.m_number2 = n2;
  e.m_number3 = n3;
  e.m_number4 = n4;
  e.m_dateTime = csl_test::MakeTime(2024, 3, 15, 12, 34);
  return e;
}

int MessageNumber(const VError* error) {
  auto* i18n = dynamic_cast<const VI18NError*>(error);
  return i18n != nullptr && i18n->HasMessage() ? i18n->GetMessage()->GetNumber() : -1;
}

class CatalogTest : public csl::testing::TempFolderTest {
 protected:
  std::string Cat() const { return path("00000001.CAT"); }
  void WriteCatalog(const std::vector<VCatalogEntry>& entries) {
    VCatalogStreamV4 stream;
    ASSERT_TRUE(openCatalogBinaryStream(&stream, VSharedString(Cat())));
    for (const VCatalogEntry& e : entries) ASSERT_TRUE(stream.WriteEntry(e));
    ASSERT_TRUE(stream.Close(nullptr));
  }
  std::unique_ptr<VCatalogStream> Open() {
    return std::unique_ptr<VCatalogStream>(VCatalogStream::OpenExisting(Cat().c_str()));
  }
  // Every entry of a query as "name kind size", one per line.
  std::string Query(VCatalogStream& stream, const char* pattern, int type = -1,
                    unsigned options = 0) {
    std::string out;
    VCatalogEntry e;
    for (bool start = true; stream.ReadEntry(pattern, type, options, start, e); start = false) {
      VFileName name = e.m_name;
      name.ConvertToType(8);
      out += name.GetName().ToStdString() + " " + std::to_string(e.m_fileType) + " " +
             std::to_string(e.m_size) + " " + std::to_string(e.m_number4) + "\n";
    }
    return out;
  }
  csl_test::RecordingLogger logger_;
  csl_test::ScopedGlobalLogger scoped_{&logger_};
};

TEST_F(CatalogTest, RecordsAreWrittenByteForByte) {
  VCatalogEntry first = Entry("C:\\a", 3, 5);
  VCatalogEntry second = first;
  second.m_number32 = 7;
  second.m_dateTime.zone = zoneWordFor(60);
  VCatalogEntry third = second;
  third.m_name = VFileName("C:\\ab", 8);
  WriteCatalog({first, second, third});
  EXPECT_EQ(ReadFile(Cat()), Unhex("FAF0 0400 00000000 08"
                                   "0130 05 227B837E 08 00 433A5C6100"
                                   "01B0 05 07000000 227B83FE 3C10 08 00 433A5C6100"
                                   "0130 05 227B837E 08 04 6200"));
}

TEST_F(CatalogTest, HeadersThatCannotBeReadGiveNoStream) {
  struct Case {
    const char* hex;
    const char* logged;
    const char* where;
  };
  const Case cases[] = {
      {"FAF0 0000", "4151 4352 ", "ReadFileHeader(2)"},
      {"FAF0 0100 00000000 08", "4151 4352 ", "ReadFileHeader(3)"},
      {"FA00 0400 00000000 08", "4151 4352 ", "ReadFileHeader(1)"},
      {"FAF0 0400 0000", "4151 4151 5114 ", nullptr},
      {"FAF0 0500 00000000 08", "4151 ", nullptr},
      {"FAF0 FFFF 00000000 08", "4151 ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    logger_.texts.clear();
    WriteFile(Cat(), Unhex(c.hex));
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(csl_test::LoggedNumbers(logger_).substr(0, std::string(c.logged).size()), c.logged);
    ASSERT_FALSE(logger_.texts.empty());
    EXPECT_NE(logger_.texts[0].find(Cat()), std::string::npos);
    if (c.where != nullptr) {
      EXPECT_NE(logger_.texts[1].find(c.where), std::string::npos);
    }
  }
  logger_.texts.clear();
  EXPECT_EQ(VCatalogStream::OpenExisting(path("missing.CAT").c_str()), nullptr);
  EXPECT_EQ(csl_test::LoggedNumbers(logger_), "4166 ");
}

TEST_F(CatalogTest, VersionsTwoToFourAndHeaderlessFilesOpenAsVersionFour) {
  for (const char* hex :
       {"FAF0 0200 78563412 77", "FAF0 0300 00000000 02", "FAF0 0400 00000000 08", "31"}) {
    SCOPED_TRACE(hex);
    WriteFile(Cat(), Unhex(hex));
    auto stream = Open();
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(dynamic_cast<VCatalogStreamV4*>(stream.get()), nullptr);
    const std::string bytes = Unhex(hex);
    if (bytes.size() == 1) {
      EXPECT_EQ(stream->GetVersion(), 0);
      EXPECT_EQ(stream->GetDefaultNameType(), 8);
    } else {
      EXPECT_EQ(stream->GetVersion(), static_cast<uint8_t>(bytes[2]));
      EXPECT_EQ(stream->GetDefaultNameType(), static_cast<uint8_t>(bytes[8]));
    }
    EXPECT_TRUE(stream->Close(nullptr));
  }
  WriteFile(Cat(), Unhex("FAF0 0200 78563412 77"));
  auto stream = Open();
  EXPECT_EQ(stream->GetHeaderValue(), 0x12345678u);
}

TEST_F(CatalogTest, CatalogFileNames) {
  EXPECT_EQ(makeCatalogFileName(42), "00000042.CAT");
  EXPECT_EQ(makeCatalogFileName(4294967295u), "4294967295.CAT");
  EXPECT_EQ(makeCatalogFilePath("/w", "job", 42), "/w/job/00000042.CAT");
  EXPECT_EQ(makeCatalogFilePath("/w/", "job", 1), "/w/job/00000001.CAT");
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "x:y"}) {
    SCOPED_TRACE(bad);
    try {
      makeCatalogFilePath("/w", bad, 1);
      ADD_FAILURE() << "accepted";
    } catch (VError* error) {
      std::unique_ptr<VError> owned(error);
      EXPECT_EQ(MessageNumber(error), msg::kCatalogUnnamed);
    }
  }
}

TEST_F(CatalogTest, DirectoryListingSumsSubdirectories) {
  WriteCatalog({Entry("C:\\dir\\a.txt", 3, 1, 0, 0, 1),
                Entry("C:\\dir\\sub\\b.txt", 3, 10, 0, 0, 2),
                Entry("C:\\dir\\sub\\c.txt", 3, 100, 0, 0, 3), Entry("C:\\other\\d.txt", 3, 1000)});
  auto stream = Open();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(Query(*stream, "C:\\dir\\"), "a.txt 3 1 1\nsub 2 110 5\n");
  EXPECT_EQ(Query(*stream, "C:\\"), "dir 2 111 6\nother 2 1000 0\n");

  stream.reset();

  // Directory entries of their own, an empty directory and a file without an
  // extension.
  WriteCatalog({Entry("C:\\dir", 2, 0), Entry("C:\\dir\\empty", 2, 0),
                Entry("C:\\dir\\README", 3, 7), Entry("C:\\dir\\sub", 2, 1000),
                Entry("C:\\dir\\sub\\b.txt", 3, 10), Entry("C:\\dir\\z", 3, 5)});
  stream = Open();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(Query(*stream, "C:\\dir\\"), "empty 2 0 0\nREADME 3 7 0\nsub 2 1010 0\nz 3 5 0\n");
}

TEST_F(CatalogTest, DeviceListSumsEachVolume) {
  WriteCatalog({Entry("C:\\a.txt", 3, 1), Entry("C:\\d\\b.txt", 3, 2), Entry("D:\\c.txt", 3, 4)});
  auto stream = Open();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(Query(*stream, ""), "C:\\ 1 3 0\nD:\\ 1 4 0\n");
}

TEST_F(CatalogTest, MatchQueriesRestartFromTheFirstEntry) {
  WriteCatalog({Entry("C:\\a.txt", 3, 1), Entry("C:\\b.doc", 3, 2), Entry("C:\\d\\c.txt", 3, 3)});
  auto stream = Open();
  ASSERT_NE(stream, nullptr);
  VCatalogEntry e;
  ASSERT_TRUE(stream->ReadEntry("*.txt", -1, 0, true, e));
  EXPECT_EQ(e.m_size, 1u);
  ASSERT_TRUE(stream->ReadEntry("*.txt", -1, 0, false, e));
  EXPECT_EQ(e.m_size, 3u);
  EXPECT_FALSE(stream->ReadEntry("*.txt", -1, 0, false, e));
  EXPECT_EQ(Query(*stream, "*.txt"), "C:\\a.txt 3 1 0\nC:\\d\\c.txt 3 3 0\n");
  EXPECT_EQ(Query(*stream, "*", -1, VCatalogStreamV4::kOptionAllEntries),
            "C:\\a.txt 3 1 0\nC:\\b.doc 3 2 0\nC:\\d\\c.txt 3 3 0\n");
  struct Bad {
    const char* pattern;
    int type;
    int number;
  };
  for (const Bad& b : {Bad{"a", -1, msg::kCatalogPatternNeedsStar},
                       Bad{"*", 119, msg::kCatalogNameTypeUnsupported}}) {
    try {
      stream->ReadEntry(b.pattern, b.type, b.type == -1 ? VCatalogStreamV4::kOptionAllEntries : 0,
                        true, e);
      ADD_FAILURE() << b.pattern;
    } catch (VError* error) {
      std::unique_ptr<VError> owned(error);
      EXPECT_EQ(MessageNumber(error), b.number);
    }
  }
}

TEST_F(CatalogTest, TheWriterRefusesWhatTheRecordCannotHold) {
  VCatalogStreamV4 stream;
  ASSERT_TRUE(openCatalogBinaryStream(&stream, VSharedString(Cat())));
  VCatalogEntry big = Entry("C:\\a", 3, uint64_t{1} << 56);
  VCatalogEntry longName = Entry(("C:\\" + std::string(511, 'n')).c_str(), 3, 1);
  VCatalogEntry badKind = Entry("C:\\a", 5, 1);
  for (const VCatalogEntry* e : {&big, &longName, &badKind}) EXPECT_FALSE(stream.WriteEntry(*e));
  EXPECT_EQ(csl_test::LoggedNumbers(logger_), "4152 4352 4152 4352 4152 4352 ");
  VCatalogEntry directory =
      Entry(("C:\\" + std::string(510, 'n')).c_str(), 4, (uint64_t{1} << 56) - 1);
  EXPECT_TRUE(stream.WriteEntry(directory));
  EXPECT_FALSE(stream.WriteEntry(nullptr, {}, 3, false, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(stream.Close(nullptr));
  auto reader = Open();
  ASSERT_NE(reader, nullptr);
  VCatalogEntry e;
  ASSERT_TRUE(reader->ReadEntry("*", -1, VCatalogStreamV4::kOptionAllEntries, true, e));
  EXPECT_EQ(e.m_fileType, 2);
  EXPECT_EQ(e.m_size, (uint64_t{1} << 56) - 1);
  EXPECT_EQ(e.m_name.GetName(), directory.m_name.GetName());
  EXPECT_FALSE(reader->ReadEntry("*", -1, VCatalogStreamV4::kOptionAllEntries, false, e));
}

TEST_F(CatalogTest, AWriteThatFailsPartWayFailsTheStreamAndRemovesTheCatalog) {
  // A child process whose files cannot grow past 20000 bytes.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{20000, 20000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    VCatalogStreamV4 stream;
    if (!openCatalogBinaryStream(&stream, VSharedString(Cat()))) ::_exit(10);
    int written = 0;
    while (written < 1000 &&
           stream.WriteEntry(
               Entry(("C:\\" + std::to_string(written) + std::string(400, 'n')).c_str(), 3, 1))) {
      ++written;
    }
    if (written == 1000) ::_exit(11);
    if (stream.WriteEntry(Entry("C:\\small", 3, 1))) ::_exit(12);
    if (stream.Close(nullptr)) ::_exit(13);
    ::_exit(std::filesystem::exists(Cat()) ? 14 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(CatalogTest, DamagedRecordsFailTheQuery) {
  const std::string header = "FAF0 0400 00000000 08 ";
  const std::string header3 = "FAF0 0300 00000000 08 ";
  std::string longName;
  for (int i = 0; i < 600; ++i) longName += "78";
  const char* cases[] = {
      "0130 05 227B837E 08 00 433A5C61",  // name without its end
      "0130 05",                          // record cut short
      "0130 05 227B837E 08 05 6100",      // prefix longer than the previous name
      "0030 227B837E 08 00 ",             // long name follows
      "0030 227B837E 00 ",                // version 3: type-119 name of no bytes
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    logger_.texts.clear();
    std::string hex = (i == 4 ? header3 : header) + cases[i];
    if (i == 3) hex += longName + "00";
    if (i == 4) hex = header3 + "0030 227B837E 00 0000";
    WriteFile(Cat(), Unhex(hex));
    auto stream = Open();
    ASSERT_NE(stream, nullptr);
    VCatalogEntry e;
    try {
      stream->ReadEntry("*", -1, VCatalogStreamV4::kOptionAllEntries, true, e);
      ADD_FAILURE() << "read";
    } catch (VError* error) {
      std::unique_ptr<VError> owned(error);
      EXPECT_EQ(MessageNumber(error), msg::kCatalogQueryFailed);
    }
    EXPECT_EQ(csl_test::LoggedNumbers(logger_).substr(0, 5), "4151 ");
  }
}

TEST_F(CatalogTest, OlderVersionsAreRead) {
  // Version 2: m_number4 is replaced by m_size; names are of type 119.
  WriteFile(Cat(), Unhex("FAF0 0200 00000000 08 0132 05 09 227B837E 02 8580 01610378797A00"));
  auto stream = Open();
  ASSERT_NE(stream, nullptr);
  VCatalogEntry e;
  ASSERT_TRUE(stream->ReadEntry("*", -1, VCatalogStreamV4::kOptionAllEntries, true, e));
  EXPECT_EQ(e.m_size, 5u);
  EXPECT_EQ(e.m_number4, 5u);
  EXPECT_EQ(e.m_name.GetNameSpace(), 119);
  VFileName name = e.m_name;
  name.ConvertToType(8);
  EXPECT_EQ(name.GetName(), "a:\\xyz");
  stream.reset();

  // Version 0: fixed-column text records.
  std::string record =
      "      123       45        715-MAR-2024 12:34:05.00 +01000803C:\\dir\\f.txt\r\n";
  WriteFile(Cat(), record + std::string(1, '\0'));
  stream = Open();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetVersion(), 0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(stream->ReadEntry("*.txt", -1, 0, true, e));
    EXPECT_EQ(e.m_size, 123u);
    EXPECT_EQ(e.m_number2, 45u);
    EXPECT_EQ(e.m_number32, 7u);
    EXPECT_EQ(e.m_fileType, 3);
    EXPECT_EQ(e.m_dateTime.year, 2024);
    EXPECT_EQ(e.m_dateTime.zone, zoneWordFor(60));
    name = e.m_name;
    name.ConvertToType(8);
    EXPECT_EQ(name.GetName(), "C:\\dir\\f.txt");
    EXPECT_FALSE(stream->ReadEntry("*.txt", -1, 0, false, e));
  }
}

TEST_F(CatalogTest, AnIndependentReaderDecodesWhatWeWrite) {
  std::mt19937_64 random(20261214);
  const char* names[] = {"C:\\data\\",
                         "C:\\data\\a.txt",
                         "C:\\data\\ab.txt",
                         "C:\\data\\sub\\x",
                         "D:\\y.bin",
                         "D:\\y.bin",
                         "E:\\"};
  std::vector<VCatalogEntry> entries;
  std::string expected;
  for (int i = 0; i < 120; ++i) {
    VCatalogEntry e = Entry(names[random() % 7], static_cast<int>(1 + random() % 3),
                            random() >> (8 + random() % 56), random() >> (8 + random() % 56),
                            random() % 3 == 0 ? 0 : random() >> 8, random() >> 20);
    if (random() % 4 == 0)
      e.m_name = VFileName(std::string(e.m_name.GetName().ToStdString()) + std::to_string(i), 8);
    e.m_number32 = random() % 3 == 0 ? e.m_number32 : static_cast<uint32_t>(random() % 5);
    e.m_dateTime = csl_test::MakeTime(
        1990 + static_cast<int>(random() % 58), 1 + static_cast<int>(random() % 12),
        1 + static_cast<int>(random() % 28), static_cast<int>(random() % 24),
        static_cast<int>(random() % 60), 0, static_cast<int>(random() % 3) * 60 - 60);
    entries.push_back(e);
    std::ostringstream line;
    std::string hex;
    for (unsigned char c : e.m_name.GetName().ToStdString()) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", c);
      hex += b;
    }
    line << int{e.m_fileType} << " " << e.m_size << " " << e.m_number2 << " " << e.m_number3 << " "
         << e.m_number4 << " " << e.m_number32 << " " << e.m_dateTime.year << " "
         << int{e.m_dateTime.month} << " " << int{e.m_dateTime.day} << " " << int{e.m_dateTime.hour}
         << " " << int{e.m_dateTime.minute} << " " << e.m_dateTime.zone << " 8 " << hex << "\n";
    expected += line.str();
  }
  WriteCatalog(entries);
  const std::string command =
      "/usr/bin/python3 " OSTRAVEL_SOURCE_DIR "/tests/peers/catalog_v4_reader.py " + Cat();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string decoded;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) decoded.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(decoded, expected);

  // And our own reader agrees.
  auto stream = Open();
  ASSERT_NE(stream, nullptr);
  VCatalogEntry e;
  size_t count = 0;
  for (bool start = true; stream->ReadEntry("*", -1, VCatalogStreamV4::kOptionAllEntries, start, e);
       start = false) {
    ASSERT_LT(count, entries.size());
    const VCatalogEntry& w = entries[count++];
    EXPECT_EQ(e.m_name.GetName(), w.m_name.GetName());
    EXPECT_EQ(e.m_size, w.m_size);
    EXPECT_EQ(e.m_number3, w.m_number3);
    EXPECT_EQ(e.m_number32, w.m_number32);
    EXPECT_EQ(e.m_dateTime.zone, w.m_dateTime.zone);
    EXPECT_EQ(e.m_dateTime.minute, w.m_dateTime.minute);
  }
  EXPECT_EQ(count, entries.size());
}

}  // namespace
