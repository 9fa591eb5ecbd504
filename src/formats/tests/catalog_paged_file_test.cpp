#include "formats/catalog_paged_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "csl/message_ids.h"
#include "csl/testing/temp_folder_test.h"
#include "csl/v_binary_stream.h"
#include "csl/v_error.h"
#include "formats/catalog_temp_file.h"
#include "formats/tests/format_test_files.h"

namespace {

class PagedFileTest : public csl::testing::TempFolderTest {};

// Random seeks, reads and writes (gaps past the end included) against a
// plain C file: every read, position, end-of-file flag and the final bytes
// must agree, with pages small and few enough to be evicted all the time.
TEST_F(PagedFileTest, BehavesLikeAPlainFileUnderEviction) {
  const formats::PagedFileShape shapes[] = {{64, 2}, {64, 100}, {4096, 1}};
  int round = 0;
  for (const formats::PagedFileShape& shape : shapes) {
    for (unsigned seed = 0; seed < 40; ++seed, ++round) {
      SCOPED_TRACE("shape " + std::to_string(shape.pageSize) + "x" +
                   std::to_string(shape.pageCount) + " seed " + std::to_string(seed));
      const std::string plainPath = path("plain" + std::to_string(round));
      const std::string pagedPath = path("paged" + std::to_string(round));
      FILE* plain = std::fopen(plainPath.c_str(), "w+b");
      const int fd = ::open(pagedPath.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      ASSERT_TRUE(plain != nullptr && fd >= 0);
      const formats::PagedFile paged = formats::openPagedFile(fd, shape);
      ASSERT_NE(paged.file, nullptr);
      std::setvbuf(paged.file, nullptr, _IONBF, 0);
      std::mt19937 random(seed);
      for (int step = 0; step < 300; ++step) {
        const unsigned op = random() % 4;
        if (op == 0) {
          const off_t to = static_cast<off_t>(random() % 400);
          ASSERT_EQ(fseeko(plain, to, SEEK_SET), fseeko(paged.file, to, SEEK_SET));
        } else if (op == 1) {
          const off_t by = static_cast<off_t>(random() % 20) - 10;
          ASSERT_EQ(fseeko(plain, by, SEEK_CUR), fseeko(paged.file, by, SEEK_CUR));
        } else if (op == 2) {
          const size_t count = random() % 20;
          char a[32] = {}, b[32] = {};
          fseeko(plain, 0, SEEK_CUR);
          fseeko(paged.file, 0, SEEK_CUR);
          const size_t gotA = std::fread(a, 1, count, plain);
          ASSERT_EQ(gotA, std::fread(b, 1, count, paged.file)) << "step " << step;
          ASSERT_EQ(std::string(a, gotA), std::string(b, gotA)) << "step " << step;
          ASSERT_EQ(std::feof(plain) != 0, std::feof(paged.file) != 0) << "step " << step;
        } else {
          char bytes[32];
          const size_t count = random() % 20;
          for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(random());
          fseeko(plain, 0, SEEK_CUR);
          fseeko(paged.file, 0, SEEK_CUR);
          ASSERT_EQ(std::fwrite(bytes, 1, count, plain), std::fwrite(bytes, 1, count, paged.file));
        }
        ASSERT_EQ(ftello(plain), ftello(paged.file)) << "step " << step;
      }
      ASSERT_EQ(std::fclose(plain), 0);
      ASSERT_EQ(std::fclose(paged.file), 0);
      ASSERT_EQ(ReadFile(plainPath), ReadFile(pagedPath));
    }
  }
}

// Flush and the size reach the disk through the pages still cached.
TEST_F(PagedFileTest, FlushAndSizeSeeTheCachedPages) {
  VBinaryStream stream;
  const std::string file = path("CatDir1.tmp");
  formats::openOwnerOnlyTempFile(stream, file, VBinaryStream::WriteMode, {16, 2});
  const std::string text = "C:\\data\\reports\\2026\\";
  stream.WriteCString(text.c_str());
  stream.MoveCurFilePosBEG(60);
  stream.WriteByte(0x7F);
  EXPECT_EQ(stream.GetStreamSize(), 61u);
  stream.Flush();
  std::string expected = text + '\0';
  expected.resize(60, '\0');
  expected += '\x7F';
  EXPECT_EQ(ReadFile(file), expected);
  stream.MoveCurFilePosBEG(0);
  std::string back;
  stream.ReadStdString(back);
  EXPECT_EQ(back, text);
  stream.Close();
  EXPECT_EQ(ReadFile(file), expected);
}

// Bytes reached at an offset, in place or by seeking when the file got no
// pages, agree with the stream's own reads and writes, leave its position
// alone, and cross pages; a byte the stream has just read and that is then
// changed in place reads back changed.
TEST_F(PagedFileTest, PositionedAccessAgreesWithTheStream) {
  const formats::PagedFileShape shapes[] = {{16, 2}, {16, 0}, {4096, 256}};
  int round = 0;
  for (const formats::PagedFileShape& shape : shapes) {
    SCOPED_TRACE("shape " + std::to_string(shape.pageSize) + "x" + std::to_string(shape.pageCount));
    formats::PagedTempFile file;
    file.OpenOwnerOnly(path("CatDir2.tmp" + std::to_string(round++)), VBinaryStream::WriteMode,
                       shape);
    const std::string first = "C:\\data\\reports\\2026\\";  // 21 bytes: over two pages
    const std::string second = "D:\\x\\";
    file.WriteCString(first.c_str());
    file.WriteCString(second.c_str());
    const int64_t end = file.GetCurFileOffset();

    std::string text;
    EXPECT_EQ(file.ReadCStringAt(0, text), first.size() + 1);
    EXPECT_EQ(text, first);
    EXPECT_EQ(file.ReadCStringAt(first.size() + 1, text), static_cast<uint64_t>(end));
    EXPECT_EQ(text, second);
    for (const auto& [candidate, equal] :
         std::vector<std::pair<std::string, bool>>{{first, true},
                                                   {first.substr(0, 20), false},
                                                   {first + "x", false},
                                                   {"C:\\data\\reportz\\2026\\", false},
                                                   {"", false},
                                                   {std::string("C:\\\0x", 5), false}}) {
      EXPECT_EQ(file.CStringAtEquals(0, candidate), equal) << candidate;
    }
    EXPECT_TRUE(file.CStringAtEquals(first.size() + 1, second));
    EXPECT_EQ(file.GetCurFileOffset(), end);

    file.MoveCurFilePosBEG(3);
    uint8_t byte = 0;
    file.ReadByte(&byte);
    EXPECT_EQ(byte, 'd');
    file.WriteAt(3, "D", 1);
    file.WriteAt(static_cast<uint64_t>(end) + 2, "\x7F", 1);  // past the end: a zero gap
    EXPECT_EQ(file.GetCurFileOffset(), 4);
    file.MoveCurFilePosBEG(3);
    file.ReadByte(&byte);
    EXPECT_EQ(byte, 'D');

    char bytes[4] = {};
    file.MoveCurFilePosBEG(12);
    file.ReadHere(bytes, 4);
    EXPECT_EQ(std::string(bytes, 4), "rts\\");
    EXPECT_EQ(file.GetCurFileOffset(), 16);
    file.MoveCurFilePosBEG(end);
    EXPECT_EQ(file.ReadRawHere(bytes, 4), 3u);
    EXPECT_EQ(std::string(bytes, 3), std::string("\0\0\x7F", 3));
    EXPECT_EQ(file.ReadRawHere(bytes, 4), 0u);

    // A text that runs to the end of the file, or starts past it, is refused.
    for (const uint64_t offset : {static_cast<uint64_t>(end) + 2, static_cast<uint64_t>(end) + 9}) {
      try {
        file.ReadCStringAt(offset, text);
        ADD_FAILURE() << "no error at " << offset;
      } catch (VError* error) {
        std::unique_ptr<VError> owned(error);
        auto* i18n = dynamic_cast<VI18NError*>(error);
        ASSERT_NE(i18n, nullptr);
        EXPECT_EQ(i18n->GetMessage()->GetNumber(), msg::kFileReadFailed);
      }
    }
    file.Flush();
    std::string expected = first + '\0' + second + '\0';
    expected[3] = 'D';
    expected += std::string("\0\0\x7F", 3);
    EXPECT_EQ(ReadFile(file.GetFileName().ToStdString()), expected);
  }
}

}  // namespace
