#include "csl/v_binary_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/testing/temp_folder_test.h"
#include "csl/v_error.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Expected {
  const char* facility;
  int number;
  int innerNumber = 0;  // 0: no inner error expected to be checked
};

// Runs f, expecting a thrown VError* with that facility and number.
template <class F>
void expectError(F f, Expected expected) {
  try {
    f();
    ADD_FAILURE() << "nothing thrown, expected " << expected.number;
  } catch (VError* raw) {
    std::unique_ptr<VError> error(raw);
    auto* i18n = dynamic_cast<VI18NError*>(raw);
    ASSERT_TRUE(i18n != nullptr && i18n->HasMessage());
    EXPECT_EQ(i18n->GetMessage()->GetFacility(), expected.facility);
    EXPECT_EQ(i18n->GetMessage()->GetNumber(), expected.number);
    if (expected.innerNumber != 0) {
      auto* inner = dynamic_cast<const VI18NError*>(raw->GetInnerError());
      ASSERT_TRUE(inner != nullptr && inner->HasMessage());
      EXPECT_EQ(inner->GetMessage()->GetNumber(), expected.innerNumber);
    }
  }
}

// Writes with f into a memory stream and returns the bytes written.
template <class F>
Bytes written(F f, size_t room = 64) {
  Bytes buffer(room, 0xEE);
  VBinaryStream stream;
  stream.Open(buffer.data(), static_cast<uint32_t>(buffer.size()), VBinaryStream::WriteMode);
  f(stream);
  uint64_t left = 0;
  // The cursor's distance from the start is what was written.
  while (!stream.AtEndOfStream()) {
    stream.WriteByte(0xEE);
    ++left;
  }
  buffer.resize(room - left);
  return buffer;
}

TEST(VBinaryStream, LengthPrefixFixtures) {
  struct Case {
    uint64_t size;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
  };
  for (const Case& c : cases) {
    Bytes out =
        written([&](VBinaryStream& s) { s.WritePrefixedByteVector(Bytes(c.size, 'x')); }, 512);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.bytes.size())), c.bytes)
        << c.size;
    EXPECT_EQ(out.size(), c.bytes.size() + c.size);
    Bytes in = c.bytes;
    VBinaryStream reader;
    reader.Open(in.data(), static_cast<uint32_t>(in.size()), VBinaryStream::ReadMode);
    EXPECT_EQ(reader.ReadLengthPrefix(), c.size);
  }
  Bytes max = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
  VBinaryStream reader;
  reader.Open(max.data(), 5, VBinaryStream::ReadMode);
  EXPECT_EQ(reader.ReadLengthPrefix(), 0xFFFFFFFFu);
  Bytes nine = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
  VBinaryStream tooLong;
  tooLong.Open(nine.data(), 9, VBinaryStream::ReadMode);
  expectError([&] { tooLong.ReadLengthPrefix(); }, {"DELT", msg::kLengthPrefixTooLong});
  EXPECT_FALSE(tooLong.AtEndOfStream());  // failed after the eighth byte
}

TEST(VBinaryStream, PrimitiveFixtures) {
  isotime t{};
  t.zone = 0x1234;
  t.year = 2026;
  t.month = 12;
  t.day = 14;
  t.hour = 5;
  t.minute = 6;
  t.second = 7;
  t.hundredths = 8;
  t.tenThousandths = 9;
  t.millionths = 10;
  t.reserved = 0xA1B2C3D4;
  Bytes out = written([&](VBinaryStream& s) {
    s.WriteByte(0xAB);
    s.WriteUIntBE(0x0102, 2);
    s.WriteUIntBE(0x0102030405060708ull, 8);
    s.WriteCString("hi");
    s.WriteBytes(nullptr, 3);
    s.WriteDateTime(t);
  });
  const Bytes expected = {0xAB, 0x01, 0x02, 1, 2, 3, 4,    5,    6,    7,    8,
                          'h',  'i',  0,    0, 0, 0, 0x34, 0x12, 0xEA, 0x07, 12,
                          14,   5,    6,    7, 8, 9, 10,   0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(out, expected);

  Bytes in = expected;
  VBinaryStream r;
  r.Open(in.data(), static_cast<uint32_t>(in.size()), VBinaryStream::ReadMode);
  uint8_t byte = 0;
  uint64_t number = 0;
  r.ReadByte(&byte);
  EXPECT_EQ(byte, 0xAB);
  r.ReadUIntBE(&number, 2);
  EXPECT_EQ(number, 258u);
  r.ReadUIntBE(&number, 8);
  EXPECT_EQ(number, 0x0102030405060708ull);
  std::string text;
  r.ReadStdString(text);
  EXPECT_EQ(text, "hi");
  uint8_t zeros[3] = {1, 1, 1};
  r.ReadBytes(zeros, 3);
  EXPECT_EQ(zeros[2], 0);
  isotime back{};
  r.ReadDateTime(&back);
  EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);
  EXPECT_TRUE(r.AtEndOfStream());
  expectError([&] { r.ReadByte(&byte); }, {"BSTR", msg::kMemoryStreamExhausted});

  Bytes high = {0xFF, 0x80};
  VBinaryStream h;
  h.Open(high.data(), 2, VBinaryStream::ReadMode);
  h.ReadUIntBE(&number, 2);
  EXPECT_EQ(number, 0xFF80u);
}

TEST(VBinaryStream, PrefixedStringCapacity) {
  Bytes in = {3, 'a', 'b', 'c'};
  char buffer[8];
  VBinaryStream r;
  r.Open(in.data(), 4, VBinaryStream::ReadMode);
  expectError([&] { r.ReadPrefixedString(buffer, 3); }, {"DELT", msg::kLengthPrefixTooLong});
  r.RewindStream(0);
  EXPECT_EQ(r.ReadPrefixedString(buffer, 4), 3u);
  EXPECT_STREQ(buffer, "abc");
  // A vector longer than the stream is refused before any allocation.
  Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'x'};
  VBinaryStream v;
  v.Open(huge.data(), 6, VBinaryStream::ReadMode);
  std::vector<uint8_t> bytes;
  expectError([&] { v.ReadPrefixedByteVector(bytes); }, {"DELT", msg::kLengthPrefixTooLong});
  Bytes tooBig = {0x80, 0x80, 0x80, 0x80, 0x10};
  VBinaryStream w;
  w.Open(tooBig.data(), 5, VBinaryStream::ReadMode);
  expectError([&] { w.ReadPrefixedByteVector(bytes); }, {"DELT", msg::kLengthPrefixTooLong});
  Bytes empty = {0};
  VBinaryStream e;
  e.Open(empty.data(), 1, VBinaryStream::ReadMode);
  bytes = {1, 2};
  e.ReadPrefixedByteVector(bytes);
  EXPECT_TRUE(bytes.empty());
}

TEST(VBinaryStream, MemoryBounds) {
  Bytes buffer(4, 0);
  VBinaryStream s;
  s.Open(buffer.data(), 4, VBinaryStream::WriteMode);
  expectError([&] { s.WriteBytes("abcde", 5); }, {"BSTR", msg::kMemoryStreamFull});
  expectError([&] { s.WriteCString("abcd"); }, {"BSTR", msg::kMemoryStreamFull});
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "abcd");  // what fitted stays
  s.RewindStream(1);
  s.WriteBytes(nullptr, 4);
  EXPECT_EQ(buffer, Bytes(4, 0));
  Bytes text = {'a', 'b'};
  VBinaryStream t;
  t.Open(text.data(), 2, VBinaryStream::ReadMode);
  char out[8];
  expectError([&] { t.ReadCString(out, sizeof out); }, {"BSTR", msg::kMemoryStreamExhausted});
  Bytes longText = {'a', 'b', 'c', 0};
  VBinaryStream l;
  l.Open(longText.data(), 4, VBinaryStream::ReadMode);
  expectError([&] { l.ReadCString(out, 3); }, {"DELT", msg::kLengthPrefixTooLong});
  l.RewindStream(0);
  l.ReadCString(out, 4);
  EXPECT_STREQ(out, "abc");
  expectError([&] { l.RewindStream(1); }, {"BSTR", msg::kInternalError});
  expectError([&] { l.RewindStream(2); }, {"BSTR", msg::kInternalError});
  uint8_t byte = 0;
  l.RewindStream(0);
  l.ReadByte(&byte);
  l.UngetByte(0);
  l.ReadByte(&byte);
  EXPECT_EQ(byte, 'a');
}

class VBinaryStreamFile : public csl::testing::TempFolderTest {};

TEST_F(VBinaryStreamFile, WriteThenReadBack) {
  VBinaryStream s;
  s.Open(path("data.bin").c_str(), VBinaryStream::WriteMode);
  s.WriteUIntBE(0xCAFE, 2);
  s.WritePrefixedByteVector({1, 2, 3});
  s.WriteCString("name");
  s.Flush();
  EXPECT_EQ(s.GetStreamSize(), 2u + 4u + 5u);
  s.RewindStream(1);
  s.WriteByte(0xBE);
  s.Close();

  VBinaryStream r;
  r.Open(path("data.bin").c_str(), VBinaryStream::ReadShareMode);
  uint64_t number = 0;
  r.ReadUIntBE(&number, 2);
  EXPECT_EQ(number, 0xBEFEu);
  std::vector<uint8_t> bytes;
  r.ReadPrefixedByteVector(bytes);
  EXPECT_EQ(bytes, (Bytes{1, 2, 3}));
  char name[16];
  r.ReadCString(name, sizeof name);
  EXPECT_STREQ(name, "name");
  EXPECT_FALSE(r.AtEndOfStream());  // not until a read meets the end
  uint8_t byte = 0;
  expectError([&] { r.ReadByte(&byte); }, {"BSTR", msg::kFileReadFailed});
  EXPECT_TRUE(r.AtEndOfStream());
  r.MoveCurFilePosBEG(1);
  EXPECT_EQ(r.GetCurFileOffset(), 1);
  r.MoveCurFilePos(1);
  r.ReadByte(&byte);
  EXPECT_EQ(byte, 3);
  r.MoveCurFilePosEND(-1);
  r.ReadByte(&byte);
  EXPECT_EQ(byte, 0);
  fpos_t position;
  r.MoveCurFilePosBEG(0);
  r.GetCurFilePos(&position);
  r.ReadByte(&byte);
  r.SetCurFilePos(&position);
  uint8_t again = 0;
  r.ReadByte(&again);
  EXPECT_EQ(byte, again);
  r.UngetByte(0x55);
  r.ReadByte(&byte);
  EXPECT_EQ(byte, 0x55);
  uint8_t raw[64];
  r.MoveCurFilePosBEG(0);
  EXPECT_EQ(r.ReadRaw(raw, sizeof raw), 11u);
}

TEST_F(VBinaryStreamFile, TruncatedBlockNamesTheEndOfFile) {
  std::ofstream(path("short.bin"), std::ios::binary) << "ab";
  VBinaryStream r;
  r.Open(path("short.bin").c_str(), VBinaryStream::ReadMode);
  char buffer[4];
  expectError([&] { r.ReadBytes(buffer, 4); }, {"BSTR", msg::kFileReadFailed, msg::kEndOfFile});
  r.RewindStream(0);
  std::string text;
  expectError([&] { r.ReadStdString(text); }, {"BSTR", msg::kFileReadFailed});
  std::ofstream(path("len.bin"), std::ios::binary) << std::string(
      "\xFF\xFF\x03"
      "ab",
      5);
  VBinaryStream v;
  v.Open(path("len.bin").c_str(), VBinaryStream::ReadMode);
  std::vector<uint8_t> bytes;
  expectError([&] { v.ReadPrefixedByteVector(bytes); }, {"DELT", msg::kLengthPrefixTooLong});
}

TEST_F(VBinaryStreamFile, ReadAfterWriteSeesTheFile) {
  std::ofstream(path("rw.bin"), std::ios::binary) << "0123456789";
  VBinaryStream s;
  s.Open(path("rw.bin").c_str(), VBinaryStream::UpdateMode);
  uint8_t byte = 0;
  s.ReadByte(&byte);
  s.WriteByte('X');
  s.ReadByte(&byte);
  EXPECT_EQ(byte, '2');
  s.MoveCurFilePosBEG(0);
  char all[11] = {};
  s.ReadBytes(all, 10);
  EXPECT_STREQ(all, "0X23456789");
}

TEST_F(VBinaryStreamFile, PositionedReadsLeaveThePositionAlone) {
  std::ofstream(path("at.bin"), std::ios::binary) << "0123456789";
  VBinaryStream r;
  r.Open(path("at.bin").c_str(), VBinaryStream::ReadMode);
  uint8_t byte = 0;
  r.ReadByte(&byte);
  char three[4] = {};
  r.ReadBytesAt(5, three, 3);
  EXPECT_STREQ(three, "567");
  r.ReadByte(&byte);
  EXPECT_EQ(byte, '1');
  expectError([&] { r.ReadBytesAt(8, three, 3); }, {"BSTR", msg::kFileReadFailed, msg::kEndOfFile});
  r.Close();

  // A write still in the runtime's buffer is part of what is read.
  VBinaryStream u;
  u.Open(path("at.bin").c_str(), VBinaryStream::UpdateMode);
  u.WriteByte('X');
  char two[3] = {};
  u.ReadBytesAt(0, two, 2);
  EXPECT_STREQ(two, "X1");

  Bytes memory = {'a', 'b', 'c', 'd'};
  VBinaryStream m;
  m.Open(memory.data(), 4, VBinaryStream::ReadMode);
  m.ReadBytesAt(2, two, 2);
  EXPECT_STREQ(two, "cd");
  expectError([&] { m.ReadBytesAt(3, two, 2); }, {"BSTR", msg::kMemoryStreamExhausted});
  m.ReadByte(&byte);
  EXPECT_EQ(byte, 'a');
}

TEST_F(VBinaryStreamFile, OpenFailures) {
  VBinaryStream s;
  expectError([&] { s.Open(path("missing").c_str(), VBinaryStream::ReadMode); },
              {"BSTR", msg::kFileNotFound});
  expectError([&] { s.Open(path("missing").c_str(), VBinaryStream::ReadShareMode); },
              {"BSTR", msg::kFileNotFound});
  try {
    s.Open(path("missing").c_str(), VBinaryStream::ReadMode);
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
    EXPECT_NE(dynamic_cast<VI18NFileNotFoundError*>(error), nullptr);
  }
  std::filesystem::create_directory(path("folder"));
  expectError([&] { s.Open(path("folder").c_str(), VBinaryStream::WriteMode); },
              {"BSTR", msg::kFileCreateFailed});
  expectError([&] { s.Open(path("folder").c_str(), VBinaryStream::UpdateMode); },
              {"BSTR", msg::kFileCreateFailed});
  expectError([&] { s.Open(path("missing/x").c_str(), VBinaryStream::WriteMode); },
              {"BSTR", msg::kFileCreateFailed});
  VBinaryStream locked;
  locked.Open(path("locked").c_str(), VBinaryStream::WriteMode);
  locked.WriteCString("keep");
  locked.Flush();
  expectError([&] { s.Open(path("locked").c_str(), VBinaryStream::WriteMode); },
              {"BSTR", msg::kFileCreateFailed});
  expectError([&] { s.Open(path("locked").c_str(), VBinaryStream::UpdateMode); },
              {"BSTR", msg::kFileCreateFailed});
  EXPECT_EQ(std::filesystem::file_size(path("locked")), 5u);
  VBinaryStream none;
  expectError([&] { none.RewindStream(0); }, {"BSTR", msg::kInternalError});
}

TEST_F(VBinaryStreamFile, UpdateCreatesMissingFolders) {
  VBinaryStream s;
  s.Open(path("a/b/c.bin").c_str(), VBinaryStream::UpdateMode);
  s.WriteByte(7);
  s.Close();
  EXPECT_EQ(std::filesystem::file_size(path("a/b/c.bin")), 1u);
  s.Open(path("a/b/c.bin").c_str(), VBinaryStream::UpdateMode);
  uint8_t byte = 0;
  s.ReadByte(&byte);
  EXPECT_EQ(byte, 7);
}

}  // namespace
