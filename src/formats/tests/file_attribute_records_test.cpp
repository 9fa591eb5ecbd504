#include "formats/file_attribute_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "csl/testing/test_support.h"
#include "formats/tests/format_test_files.h"

namespace {

using formats_test::Unhex;

// 2024-03-15 12:34:56 UTC as a FILETIME, little-endian.
const char kFileTime1Hex[] = "00 58 A0 2F D5 76 DA 01";
// 2023-01-02 03:04:05 UTC.
const char kFileTime2Hex[] = "80 00 82 DF 56 1E D9 01";

void Put(std::string& record, size_t offset, const std::string& bytes) {
  record.replace(offset, bytes.size(), bytes);
}

std::string Text(const VDateTime& value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", value.m_time.year,
                value.m_time.month, value.m_time.day, value.m_time.hour, value.m_time.minute,
                value.m_time.second);
  return buffer;
}

TEST(FileAttributeRecordTest, NameSpace8ReadsEveryFieldAtItsPlace) {
  std::string record(64, '\0');
  Put(record, 0, Unhex("3412"));
  Put(record, 4, Unhex("20000000"));
  Put(record, 8, Unhex(kFileTime2Hex));
  Put(record, 16, Unhex(kFileTime1Hex));
  Put(record, 24, Unhex(kFileTime1Hex));
  Put(record, 32, Unhex("01000000"));  // size high
  Put(record, 36, Unhex("2C010000"));  // size low 300
  Put(record, 40, "REPORT~1.TXT");
  const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());

  VDateTime time;
  ASSERT_EQ(readAttributeBlock(7, &time, nullptr, bytes), 1);
  EXPECT_EQ(Text(time), "2024-03-15 12:34:56");
  ASSERT_EQ(readAttributeBlock(0x85F401, &time, nullptr, bytes), 1);
  EXPECT_EQ(Text(time), "2024-03-15 12:34:56");
  ASSERT_EQ(readAttributeBlock(0x85F400, &time, nullptr, bytes), 1);
  EXPECT_EQ(Text(time), "2023-01-02 03:04:05");
  uint32_t high = 0;
  uint32_t low = 0;
  ASSERT_EQ(readAttributeBlock(15, &high, nullptr, bytes), 1);
  ASSERT_EQ(readAttributeBlock(14, &low, nullptr, bytes), 1);
  EXPECT_EQ((uint64_t{high} << 32) | low, 0x10000012Cu);
  uint32_t flags = 0;
  ASSERT_EQ(readAttributeBlock(0x8562, &flags, nullptr, bytes), 1);
  EXPECT_EQ(flags, 0x20u);
  uint16_t header = 0;
  ASSERT_EQ(readAttributeBlock(12, &header, nullptr, bytes), 1);
  EXPECT_EQ(header, 0x1234);
  char shortName[14];
  int length = 0;
  ASSERT_EQ(readAttributeBlock(0x8501, shortName, &length, bytes), 1);
  EXPECT_STREQ(shortName, "REPORT~1.TXT");
  EXPECT_EQ(length, 12);
  uint32_t untouched = 77;
  EXPECT_EQ(readAttributeBlock(3, &untouched, nullptr, bytes), 0);
  EXPECT_EQ(untouched, 77u);
}

TEST(FileAttributeRecordTest, ShortNameWithoutTerminatorStaysInItsField) {
  std::string record(64, '\0');
  Put(record, 40, "ABCDEFGHIJKLMN");  // 14 characters, no terminator
  Put(record, 54, "XYZ");
  char shortName[14];
  int length = 0;
  ASSERT_EQ(readAttributeBlock(0x8501, shortName, &length,
                               reinterpret_cast<const uint8_t*>(record.data())),
            1);
  EXPECT_STREQ(shortName, "ABCDEFGHIJKLM");
  EXPECT_EQ(length, 13);
}

TEST(FileAttributeRecordTest, ZeroFileTimeReadsAsNow) {
  std::string record(64, '\0');
  isotime before{};
  VDateTime::SetToSystemTime(&before);
  VDateTime time;
  ASSERT_EQ(readAttributeBlock(7, &time, nullptr, reinterpret_cast<const uint8_t*>(record.data())),
            1);
  EXPECT_EQ(time.m_time.year, before.year);
  EXPECT_GE(VDateTime::Compare(&time.m_time, &before), -1);
}

// Each row: name space, id, record size, field offset, field bytes, the
// expected number (-1: not available).
struct NumberCase {
  int nameSpace;
  uint32_t id;
  size_t offset;
  const char* hex;
  int width;  // bytes of the out value
  long long expected;
};

int ReadNumber(int nameSpace, uint32_t id, void* value, const uint8_t* record) {
  switch (nameSpace) {
    case 0:
      return readAttributeBlockNs0(id, value, record);
    case 2:
      return readAttributeBlockNs2(id, value, record);
    case 4:
      return readAttributeBlockNs4(id, value, record);
    case 9:
      return readAttributeBlockNs9(id, value, record);
    default:
      return readAttributeBlock(id, value, nullptr, record);
  }
}

TEST(FileAttributeRecordTest, NumbersOfEveryNameSpace) {
  const NumberCase cases[] = {
      {0, 2, 28, "2C010000", 4, 300},
      {0, 0x8342, 28, "2C010000", 4, 300},
      {0, 6, 2, "81", 1, 0x81},
      {0, 0x8340, 2, "81", 1, 0x81},
      {0, 15, 32, "05000000", 4, 5},
      {0, 11, 0, "", 4, 512},
      {0, 9, 0, "", 4, -1},
      {0, 3, 28, "01040000 00000000 00020000", 4, 3},   // 1025 / 512
      {0, 3, 28, "01040000 00000000 00000000", 4, -1},  // block size 0
      {2, 2, 64, "10000000", 4, 16},
      {2, 6, 4, "11000000", 4, 0x11},
      {2, 0x80F203, 4, "11000000", 4, 0x11},
      {2, 13, 28, "07000000", 4, 7},
      {2, 0x80F206, 28, "07000000", 4, 7},
      {2, 0x80F204, 12, "09000000", 4, 9},
      {2, 0x80F209, 8, "0A000000", 4, 10},
      {2, 15, 68, "02000000", 4, 2},
      {2, 0x8640, 0, "", 2, -1},
      {9, 0x8640, 0, "", 2, 0},
      {9, 2, 64, "10000000", 4, 16},
      {9, 3, 64, "10000000", 4, -1},
      {4, 2, 16, "00020000", 4, 512},
      {4, 3, 16, "01020000", 4, 2},
      {4, 4, 20, "00040000", 4, 1024},
      {4, 5, 20, "00040000", 4, 2},
      {4, 0x8452, 20, "00040000", 4, 1024},
      {4, 6, 2, "3412", 2, 0x1234},
      {4, 0x8440, 2, "3412", 2, 0x1234},
      {4, 15, 0, "", 4, 0},
      {4, 11, 0, "", 4, 512},
      {8, 3, 0, "", 4, -1},
      {8, 0x8542, 32, "03000000", 4, 3},
      {8, 0x8552, 36, "04000000", 4, 4},
  };
  for (const NumberCase& c : cases) {
    std::string record(72, '\0');
    Put(record, c.offset, Unhex(c.hex));
    uint64_t value = 0xDEADBEEF;
    const int result =
        ReadNumber(c.nameSpace, c.id, &value, reinterpret_cast<const uint8_t*>(record.data()));
    SCOPED_TRACE("name space " + std::to_string(c.nameSpace) + " id " + std::to_string(c.id));
    if (c.expected < 0) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(value, 0xDEADBEEFu);
      continue;
    }
    ASSERT_EQ(result, 1);
    const uint64_t mask = c.width == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * c.width)) - 1;
    EXPECT_EQ(value & mask, static_cast<uint64_t>(c.expected));
    EXPECT_EQ(value & ~mask, 0xDEADBEEFu & ~mask) << "wrote more than its width";
  }
}

TEST(FileAttributeRecordTest, TimesOfEveryNameSpace) {
  struct TimeCase {
    int nameSpace;
    uint32_t id;
    size_t offset;
  } cases[] = {{0, 7, 4},         {0, 0x83F400, 4}, {2, 7, 56},       {2, 116, 56},     {2, 68, 48},
               {9, 7, 56},        {4, 7, 4},        {4, 0x84F400, 4}, {4, 0x84F401, 8}, {4, 9, 12},
               {4, 0x84F402, 12}, {8, 9, 8},        {8, 0x85F402, 24}};
  for (const TimeCase& c : cases) {
    std::string record(72, '\0');
    Put(record, c.offset, Unhex(kFileTime1Hex));
    VDateTime time;
    SCOPED_TRACE("name space " + std::to_string(c.nameSpace) + " id " + std::to_string(c.id));
    ASSERT_EQ(ReadNumber(c.nameSpace, c.id, &time, reinterpret_cast<const uint8_t*>(record.data())),
              1);
    EXPECT_EQ(Text(time), "2024-03-15 12:34:56");
  }
}

TEST(FileAttributeRecordTest, BuildsNameSpace8Records) {
  std::unique_ptr<uint8_t, decltype(&std::free)> empty(buildAttributeBlock(8, nullptr), &std::free);
  ASSERT_NE(empty, nullptr);
  std::string expected(64, '\0');
  expected[4] = static_cast<char>(128);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(empty.get()), 64), expected);

  FileAttributeValues source;
  source.flags = 0x21;
  source.creationTime = VDateTime(csl_test::MakeTime(2023, 1, 2, 3, 4, 5));
  source.lastAccessTime = VDateTime(csl_test::MakeTime(2024, 3, 15, 12, 34, 56));
  source.lastWriteTime = VDateTime(csl_test::MakeTime(2024, 3, 15, 12, 34, 56));
  source.sizeHigh = 1;
  source.sizeLow = 300;
  source.shortName = "ABCDEFGHIJKLMN";  // 14 characters
  std::unique_ptr<uint8_t, decltype(&std::free)> built(buildAttributeBlock(8, &source), &std::free);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(built.get()), 64),
            Unhex("0000 0000 21000000") + Unhex(kFileTime2Hex) + Unhex(kFileTime1Hex) +
                Unhex(kFileTime1Hex) + Unhex("01000000 2C010000") + "ABCDEFGHIJKLM" +
                std::string(11, '\0'));
  EXPECT_EQ(buildAttributeBlock(2, &source), nullptr);
}

}  // namespace
