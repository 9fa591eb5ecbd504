#include "vault/volume_trailer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cipher/crc.h"
#include "vault_test_support.h"

namespace {

using vault_test::Bytes;
using vault_test::fromHex;
using vault_test::hex;

// 2026-12-14 19:30:05.07, zone word 0x1000, the last field 0x01020304.
isotime trailerTime() {
  isotime t{};
  t.zone = 0x1000;
  t.year = 2026;
  t.month = 12;
  t.day = 14;
  t.hour = 19;
  t.minute = 30;
  t.second = 5;
  t.hundredths = 7;
  t.tenThousandths = 8;
  t.millionths = 9;
  t.reserved = 0x01020304;
  return t;
}

constexpr const char* kMarkerField = "808003 02 A55A";
constexpr const char* kTimeField = "80F402 0010EA07 0C0E131E05070809 04030201";

struct CrcFree {
  void operator()(CrcCalculator* calculator) const { std::free(calculator); }
};

struct Writer {
  explicit Writer(size_t size, bool withChecksum = true) : buffer(size, 0xEE), crc(crc_create(1)) {
    writer.cursor = buffer.data();
    writer.room = size;
    writer.checksumState = withChecksum ? crc.get() : nullptr;
    writer.trailerTime = trailerTime();
  }
  Bytes written() const {
    return Bytes(buffer.begin(), buffer.begin() + (writer.cursor - buffer.data()));
  }
  Bytes buffer;
  std::unique_ptr<CrcCalculator, CrcFree> crc;
  TaggedFieldWriter writer;
};

TEST(VolumeTrailer, TaggedFieldsUseTheTagAndLengthForms) {
  Bytes big(300);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i);
  const std::string bigHex = hex(big);
  struct Row {
    uint32_t tag;
    std::string data;
    std::string expected;
  } const rows[] = {
      {0x808003, "00", "808003 00"},
      {0x808003, "2A", "808003 EA"},
      {0x808003, "3F", "808003 FF"},
      {0x808003, "40", "808003 01 40"},
      {0x808003, "", "808003 00"},
      {0x808003, "0000", "808003 02 0000"},
      {0x0102, bigHex, "0102 812C01" + bigHex},
      {0x12, "AABB", "12 02 AABB"},
      {0x42, "AABB", "42 AABB"},
      {0x4102, "AABB", "4102 02 AABB"},
      {0x0142, "AABB", "0142 AABB"},
      {0x80F402, "AABB", "80F402 AABB"},
      {0x40F000, "AA", "40F000 01 AA"},
      {0x400041, "AABB", "400041 AABB"},
      {0x1234F678, "AABB", "1234F678 AABB"},
      {0x12340678, "AABB", "12340678 02 AABB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.tag) + " " + row.data.substr(0, 8));
    Writer w(1024, false);
    const Bytes data = fromHex(row.data);
    ASSERT_EQ(writeTaggedField(&w.writer, row.tag, copyFieldBytes, data.size(), data.data()), 1);
    EXPECT_EQ(hex(w.written()), hex(fromHex(row.expected)));
    EXPECT_EQ(w.writer.total, w.written().size());
    EXPECT_EQ(w.writer.room, 1024 - w.written().size());
  }
}

TEST(VolumeTrailer, LongLengthsAreWrittenLeastSignificantByteFirst) {
  struct Row {
    size_t length;
    std::string lengthBytes;
  } const rows[] = {
      {127, "7F"}, {128, "8080"}, {255, "80FF"}, {256, "810001"}, {70000, "82701101"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    const Bytes data(row.length, 0x55);
    Writer w(row.length + 16, false);
    ASSERT_EQ(writeTaggedField(&w.writer, 0x12, copyFieldBytes, data.size(), data.data()), 1);
    const Bytes out = w.written();
    ASSERT_EQ(out.size(), 1 + row.lengthBytes.size() / 2 + row.length);
    EXPECT_EQ(hex(Bytes(out.begin() + 1,
                        out.begin() + 1 + static_cast<long>(row.lengthBytes.size() / 2))),
              hex(fromHex(row.lengthBytes)));
  }
}

TEST(VolumeTrailer, AFieldThatDoesNotFitLeavesTheWriterAsItWas) {
  Writer w(10);
  w.writer.total = 4;
  w.writer.checksum = 0x1234;
  const Bytes data(8, 0x11);
  EXPECT_EQ(writeTaggedField(&w.writer, 0x808003, copyFieldBytes, data.size(), data.data()), 0);
  EXPECT_EQ(w.writer.cursor, w.buffer.data());
  EXPECT_EQ(w.writer.room, 10u);
  EXPECT_EQ(w.writer.checksum, 0x1234u);
  EXPECT_EQ(w.writer.limit, 4u);
}

// The checksum of the first two fields by the register rule, in Python:
// c = c XOR register(c, field), from 0xFFFFFFFF.
uint32_t pythonChecksum() {
  const std::string program = std::string(
                                  "import zlib\n"
                                  "M = 0xFFFFFFFF\n"
                                  "def register(c, data):\n"
                                  "    return ~zlib.crc32(data, ~c & M) & M\n"
                                  "c = M\n"
                                  "for field in ('") +
                              kMarkerField + "', '" + kTimeField +
                              "'):\n"
                              "    c ^= register(c, bytes.fromhex(field.replace(' ', '')))\n"
                              "print(c)\n";
  return static_cast<uint32_t>(std::stoul(vault_test::runPython(program)));
}

TEST(VolumeTrailer, TheTrailerCarriesMarkerTimeAndTheRunningChecksum) {
  const uint32_t checksum = pythonChecksum();
  ASSERT_GE(checksum, 0x1000000u) << "the fixture is meant to need four checksum bytes";
  Bytes checksumBytes;
  for (int i = 0; i < 4; ++i)
    checksumBytes.push_back(static_cast<unsigned char>(checksum >> (8 * i)));

  Writer w(64);
  uint64_t result = 0;
  ASSERT_EQ(writeVolumeTrailer(&w.writer, &result), 1);
  EXPECT_EQ(result, 33u);
  EXPECT_EQ(hex(w.written()), hex(fromHex(std::string(kMarkerField) + kTimeField + "808003 04" +
                                          hex(checksumBytes))));
  EXPECT_EQ(w.buffer[33], 0xEE) << "nothing written after the trailer";
}

TEST(VolumeTrailer, WithoutAChecksumStateTheChecksumFieldIsEmpty) {
  Writer w(64, false);
  uint64_t result = 0;
  ASSERT_EQ(writeVolumeTrailer(&w.writer, &result), 1);
  EXPECT_EQ(result, 29u);
  EXPECT_EQ(hex(w.written()), hex(fromHex(std::string(kMarkerField) + kTimeField + "808003 00")));
}

TEST(VolumeTrailer, RoomForTheMarkerOnlyZeroesTheRestAndFails) {
  Writer w(40);
  w.writer.room = 10;  // the marker (6 bytes) fits, the time field does not
  uint64_t result = 0;
  EXPECT_EQ(writeVolumeTrailer(&w.writer, &result), 0);
  EXPECT_EQ(result, 10u);
  EXPECT_EQ(w.writer.room, 0u);
  EXPECT_EQ(hex(w.written()), hex(fromHex(std::string(kMarkerField) + "00000000")));
  EXPECT_EQ(w.buffer[10], 0xEE) << "nothing beyond the room";
}

}  // namespace
