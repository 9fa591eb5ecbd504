#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/tests/logged_numbers.h"
#include "csl/tests/temp_folder.h"
#include "csl/tests/test_support.h"
#include "csl/v_error.h"
#include "formats/catalog_stream_v5.h"
#include "formats/tests/format_test_files.h"

namespace {

VCatalogEntry ReadV5Entry(const std::string& name, int kind, uint64_t size = 0) {
  VCatalogEntry e;
  e.m_name = VFileName(name, 8);
  e.m_fileType = static_cast<uint8_t>(kind);
  e.m_size = size;
  return e;
}

// The failure number of a search, 0 when it ran to false.
struct SearchResult {
  std::vector<std::string> lines;
  int error = 0;
};

class CatalogV5ReadTest : public csl::testing::TempFolderTest {
 protected:
  std::string Cat() const { return path("00000001.CAT"); }
  void WriteCatalog(const std::vector<VCatalogEntry>& entries) {
    VCatalogStreamV5 stream;
    ASSERT_TRUE(openCatalogBinaryStream(&stream, VSharedString(Cat())));
    for (const VCatalogEntry& e : entries) ASSERT_TRUE(stream.WriteEntry(e)) << e.m_name.GetName().ToStdString();
    ASSERT_TRUE(stream.Close(nullptr));
  }
  // Every entry of one search as "<kind> <name> <size>", or its failure.
  SearchResult Search(const std::string& pattern, unsigned options, int nameType = -1, size_t cap = 100000) {
    SearchResult result;
    std::unique_ptr<VCatalogStream> stream(VCatalogStream::OpenExisting(Cat().c_str()));
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return result;
    VCatalogEntry e;
    try {
      for (bool start = true; stream->ReadEntry(pattern.c_str(), nameType, options, start, e); start = false) {
        result.lines.push_back(std::to_string(e.m_fileType) + " " + e.m_name.GetName().ToStdString() + " " +
                               std::to_string(e.m_size));
        if (result.lines.size() > cap) {
          ADD_FAILURE() << "search does not end";
          break;
        }
      }
    } catch (VError* error) {
      std::unique_ptr<VError> owned(error);
      auto* i18n = dynamic_cast<VI18NError*>(error);
      result.error = i18n != nullptr && i18n->GetMessage() != nullptr ? i18n->GetMessage()->GetNumber() : -1;
    }
    return result;
  }
  csl_test::RecordingLogger logger_;
  csl_test::ScopedGlobalLogger scoped_{&logger_};
};

std::vector<VCatalogEntry> SampleEntries() {
  return {ReadV5Entry("C:\\data\\a.txt", 3, 1),        ReadV5Entry("C:\\data\\B.TXT", 3, 2),
          ReadV5Entry("C:\\data\\logs", 4),             ReadV5Entry("C:\\data\\logs\\x.log", 3, 3),
          ReadV5Entry("C:\\data\\sub\\deep\\y.txt", 3, 4), ReadV5Entry("C:\\data\\c.txt", 3, 5),
          ReadV5Entry("C:\\other\\o.txt", 3, 6),        ReadV5Entry("C:\\r.txt", 3, 7),
          ReadV5Entry("D:\\d.txt", 3, 8)};
}

TEST_F(CatalogV5ReadTest, Explore) {
  WriteCatalog(SampleEntries());
  struct Case {
    std::string pattern;
    unsigned options;
  } cases[] = {{"", 0}, {"C:\\data\\*.*", 1}, {"C:\\data\\*.*", 5}, {"C:\\data\\*.txt", 0}, {"*", 8}, {"*", 9},
               {"C:\\*.*", 0}, {"C:\\data\\", 0}, {"D:\\*", 1}, {"*", 0}};
  for (const Case& c : cases) {
    SearchResult r = Search(c.pattern, c.options);
    std::printf("== '%s' %u error %d\n", c.pattern.c_str(), c.options, r.error);
    for (auto& l : r.lines) std::printf("   %s\n", l.c_str());
  }
}

}  // namespace
