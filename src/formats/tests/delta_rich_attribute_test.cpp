#include "formats/delta_rich_attribute.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "csl/testing/temp_folder_test.h"
#include "csl/testing/test_support.h"
#include "csl/v_binary_stream.h"
#include "csl/v_error.h"
#include "formats/file_attribute_records.h"
#include "formats/tests/format_test_files.h"

namespace {

struct FreeBlock {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeBlock>;

VDateTime Millis(int year, int month, int day, int hour, int minute, int second, int millis) {
  VDateTime value;
  value.m_time = csl_test::MakeTime(year, month, day, hour, minute, second, 0, millis / 10);
  value.m_time.tenThousandths = static_cast<uint8_t>(millis % 10 * 10);
  return value;
}

Block SampleRecord() {
  FileAttributeValues values;
  values.flags = 0x20;
  values.creationTime = Millis(2024, 3, 15, 12, 34, 56, 789);
  values.lastAccessTime = Millis(2025, 1, 2, 3, 4, 5, 6);
  values.lastWriteTime = Millis(2023, 12, 31, 23, 59, 59, 999);
  const uint64_t size = 5000000000ull;
  values.sizeHigh = static_cast<uint32_t>(size >> 32);
  values.sizeLow = static_cast<uint32_t>(size);
  values.shortName = "REPORT~1.TX";
  values.shortName.resize(10);  // "REPORT~1.T"
  return Block(buildAttributeBlock(8, &values));
}

std::vector<uint8_t> Bytes(const std::string& hex) {
  const std::string raw = formats_test::Unhex(hex);
  return {raw.begin(), raw.end()};
}

const char kSamplePackage[] =
    "1F9E 0100 08000000 20000000"
    "0000 E807 03 0F 0C 22 38 4E 5A 00 00000000"  // 2024-03-15 12:34:56.789
    "0000 E907 01 02 03 04 05 00 3C 00 00000000"  // 2025-01-02 03:04:05.006
    "0000 E707 0C 1F 17 3B 3B 63 5A 00 00000000"  // 2023-12-31 23:59:59.999
    "00F2052A 01000000"                           // 5,000,000,000 = 1:0x2A05F200
    "0A 5245504F52547E312E54";                    // REPORT~1.T

TEST(DeltaRichAttributeTest, PackageBytesAndRoundTrip) {
  Block record = SampleRecord();
  ASSERT_NE(record, nullptr);
  csl::delta::DeltaRichAttribute attribute;
  ASSERT_TRUE(attribute.Serialize(8, record.get()));
  EXPECT_EQ(attribute.Package().size(), 79u);
  EXPECT_EQ(attribute.Package(), Bytes(kSamplePackage));

  int nameSpace = 0;
  Block back(attribute.Deserialize(&nameSpace));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(nameSpace, 8);
  EXPECT_EQ(std::string(back.get(), back.get() + 64), std::string(record.get(), record.get() + 64));

  EXPECT_FALSE(attribute.Serialize(4, record.get()));
  EXPECT_FALSE(attribute.Serialize(8, nullptr));
  EXPECT_EQ(attribute.Package().size(), 79u) << "a refused record leaves the package";
  EXPECT_EQ(attribute.EstimatedDataSize(8), 176u);
  EXPECT_EQ(attribute.EstimatedDataSize(2), 0u);
}

TEST(DeltaRichAttributeTest, PackagesThatDoNotUnpack) {
  const std::vector<uint8_t> good = Bytes(kSamplePackage);
  auto changed = [&](size_t offset, uint8_t value) {
    std::vector<uint8_t> bytes = good;
    bytes[offset] = value;
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> package;
  } cases[] = {
      {"empty", {}},
      {"magic in the wrong byte order", Bytes("9E1F 0100 08000000")},
      {"package version 2", changed(2, 2)},
      {"name space 9", changed(4, 9)},
      {"cut in a time", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
      {"cut in the name", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"name longer than the package", changed(68, 0x7F)},
      {"name of 14 bytes",
       [] {
         std::vector<uint8_t> bytes = Bytes(kSamplePackage);
         bytes.resize(68);
         bytes.push_back(14);
         bytes.insert(bytes.end(), 14, 'A');
         return bytes;
       }()},
  };
  for (const Case& c : cases) {
    csl::delta::DeltaRichAttribute attribute;
    attribute.SetPackage(c.package);
    EXPECT_EQ(attribute.Deserialize(nullptr), nullptr) << c.what;
    std::string text = "old";
    EXPECT_FALSE(attribute.ToText(text)) << c.what;
    EXPECT_EQ(text, "Failed to extract rich attribute") << c.what;
  }
}

TEST(DeltaRichAttributeTest, TextFieldsInOrder) {
  Block record = SampleRecord();
  csl::delta::DeltaRichAttribute attribute;
  ASSERT_TRUE(attribute.Serialize(8, record.get()));
  std::string text;
  ASSERT_TRUE(attribute.ToText(text));
  EXPECT_EQ(
      text,
      "FILEATTR=0x20 CREATE_TIME=15-MAR-2024 12:34:56.78 +0000 ACCESS_TIME=02-JAN-2025 03:04:05.00 "
      "+0000 "
      "MODIFY_TIME=31-DEC-2023 23:59:59.99 +0000 SIZEBYTES=4.656 GB ALT_FILE_NAME='REPORT~1.T'");
}

class DeltaRichAttributeFileTest : public csl::testing::TempFolderTest {};

TEST_F(DeltaRichAttributeFileTest, EqualityAndStreams) {
  csl::delta::DeltaRichAttribute empty1;
  csl::delta::DeltaRichAttribute empty2;
  csl::delta::DeltaRichAttribute full;
  Block record = SampleRecord();
  ASSERT_TRUE(full.Serialize(8, record.get()));
  EXPECT_TRUE(empty1.Equals(empty2));
  EXPECT_FALSE(empty1.Equals(full));
  EXPECT_FALSE(full.Equals(empty1));

  const std::string file = path("rich.bin");
  {
    VBinaryStream out;
    out.Open(VSharedString(file), VBinaryStream::WriteMode);
    full.Write(&out);
    empty1.Write(&out);
    full.Write(nullptr);
    out.Close();
  }
  EXPECT_EQ(formats_test::ReadFile(file),
            std::string("\x4F", 1) + formats_test::Unhex(kSamplePackage) + std::string(1, '\0'));
  VBinaryStream in;
  in.Open(VSharedString(file), VBinaryStream::ReadMode);
  csl::delta::DeltaRichAttribute first;
  csl::delta::DeltaRichAttribute second;
  first.Read(&in);
  second.Read(&in);
  EXPECT_TRUE(first.Equals(full));
  EXPECT_TRUE(second.Equals(empty1));
}

}  // namespace
