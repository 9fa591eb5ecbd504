#include "ovccl/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ovccl/testing/test_support.h"

namespace ovccl {
namespace {

using ovccl_test::runCommand;
using ovccl_test::TempFolder;

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(n, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

TEST(Base64Test, ShortTexts) {
  struct Row {
    const char* plain;
    const char* encoded;
  };
  for (const Row& r : {Row{"Man", "TWFu"}, Row{"Ma", "TWE="}, Row{"M", "TQ=="}, Row{"", ""}}) {
    std::string out = "stale";
    EXPECT_TRUE(Base64::encode(r.plain, out));
    EXPECT_EQ(out, r.encoded);
    EXPECT_TRUE(Base64::decode(r.encoded, out));
    EXPECT_EQ(out, r.plain);
  }
}

TEST(Base64Test, LineBreaksAgreeWithTheBase64Command) {
  TempFolder folder;
  for (size_t n : {0u, 1u, 47u, 48u, 49u, 56u, 57u, 58u, 96u, 1000u, 4097u}) {
    SCOPED_TRACE(n);
    const std::string data = randomBytes(n, static_cast<unsigned>(n));
    std::string out;
    for (int line : {64, 76}) {
      std::string expected = runCommand(folder, "base64 -w " + std::to_string(line), data).output;
      if (!expected.empty()) expected.pop_back();  // no break after the last line
      ASSERT_TRUE(Base64::encode(data, out, line));
      EXPECT_EQ(out, crlf(expected));
      EXPECT_EQ(Base64::encodeBuffer(data.data(), data.size(), line == 64 ? 2 : 3, 0, nullptr),
                out);
      const auto decoded = Base64::decodeBuffer(out.data(), out.size(), nullptr);
      EXPECT_EQ(std::string(decoded.begin(), decoded.end()), data);
    }
    ASSERT_TRUE(Base64::encode(data, out));
    EXPECT_EQ(out.find("\r\n") == std::string::npos, n <= 48);
    ASSERT_TRUE(Base64::encode(data, out, 0));
    std::string plain = runCommand(folder, "base64 -w 0", data).output;
    EXPECT_EQ(out, plain);
    std::vector<char> bytes;
    ASSERT_TRUE(Base64::encodeBytes(std::vector<unsigned char>(data.begin(), data.end()), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), plain);
  }
  std::string out;
  ASSERT_TRUE(Base64::encode(std::string(48, 'x'), out));
  EXPECT_EQ(out.size(), 64u);
  ASSERT_TRUE(Base64::encode(std::string(49, 'x'), out));
  EXPECT_EQ(out.size(), 70u);
  EXPECT_EQ(out.substr(64, 2), "\r\n");
}

TEST(Base64Test, LineLengthsThatAreNotMultiplesOfFourRoundDown) {
  const std::string data = randomBytes(100, 3);
  for (int line : {1, 2, 3, 4, 5, 7, 10, 63, 65}) {
    SCOPED_TRACE(line);
    std::string out;
    ASSERT_TRUE(Base64::encode(data, out, line));
    const size_t effective = line < 4 ? 4 : static_cast<size_t>(line) / 4 * 4;
    size_t at = 0;
    while (true) {
      const size_t brk = out.find("\r\n", at);
      if (brk == std::string::npos) {
        EXPECT_LE(out.size() - at, effective);
        EXPECT_GT(out.size() - at, 0u);
        break;
      }
      EXPECT_EQ(brk - at, effective);
      at = brk + 2;
    }
    const size_t size = Base64::encodeBlock(data.data(), data.size(), nullptr, 0, line, nullptr);
    EXPECT_EQ(size, out.size());
  }
}

TEST(Base64Test, UrlSafeAgreesWithPython) {
  TempFolder folder;
  const std::string data = randomBytes(300, 11);
  const std::string expected =
      runCommand(folder,
                 "/usr/bin/python3 -c 'import sys,base64; "
                 "sys.stdout.write(base64.urlsafe_b64encode(sys.stdin.buffer.read()).decode())'",
                 data)
          .output;
  std::string out;
  ASSERT_TRUE(Base64::encode(data, out, 0, 1));
  EXPECT_EQ(out, expected);
  EXPECT_NE(out.find_first_of("-_"), std::string::npos);
  std::string back;
  ASSERT_TRUE(Base64::decode(out, back));
  EXPECT_EQ(back, data.substr(0, data.find('\0')));
  ASSERT_TRUE(Base64::encode("\xfb\xff", out, 0, 1));
  EXPECT_EQ(out, "-_8=");
}

TEST(Base64Test, DecodingRules) {
  struct Row {
    const char* text;
    bool ok;
    std::string plain;
  };
  const Row rows[] = {
      {"TQ==TWFu", true, "M"},
      {"TWE", true, ""},
      {"TWE=", true, "Ma"},
      {"*", false, ""},
      {"TW*Fu", false, ""},
      {" T W\tF u\r\n", true, "Man"},
      {"TW\vFu\b", true, "Man"},
      {"-_8=", true, "\xfb\xff"},
      {"+/8=", true, "\xfb\xff"},
      {"TQBh", true, "M"},
      {"", true, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    std::string out = "stale";
    EXPECT_EQ(Base64::decode(r.text, out), r.ok);
    EXPECT_EQ(out, r.plain);
  }
  // The block function: strict flags, bad character and small buffers.
  const char* text = "TW E=";
  unsigned char buffer[8];
  const char* bad = nullptr;
  int status = -1;
  EXPECT_EQ(
      Base64::decodeBlock(text, 5, buffer, sizeof buffer, Base64::kRejectBlanks, &bad, &status),
      0u);
  EXPECT_EQ(status, Base64::kStatusInvalidCharacter);
  EXPECT_EQ(bad, text + 2);
  EXPECT_EQ(
      Base64::decodeBlock(text, 5, buffer, sizeof buffer, Base64::kRejectForeign, &bad, &status),
      2u);
  EXPECT_EQ(status, Base64::kStatusOk);
  EXPECT_EQ(bad, nullptr);
  EXPECT_EQ(Base64::decodeBlock(text, 5, buffer, 2, 0, &bad, &status), 0u);
  EXPECT_EQ(status, Base64::kStatusBufferTooSmall);
  char small[3];
  EXPECT_EQ(Base64::encodeBlock("Man", 3, small, sizeof small, 0, &status), 0u);
  EXPECT_EQ(status, Base64::kStatusBufferTooSmall);
  EXPECT_THROW(Base64::decodeBuffer("*", 1, nullptr), Base64::decode_failure);
  EXPECT_THROW(Base64::decodeBuffer("TWE", 3, nullptr), Base64::decode_failure);
  EXPECT_EQ(std::string(Base64::decode_failure().what()), "decoding failure");
  EXPECT_EQ(std::string(Base64::encode_failure().what()), "encoding failure");
}

}  // namespace
}  // namespace ovccl
