#include <gtest/gtest.h>

#include <random>

#include "coordinator/core/bit_queue.h"
#include "coordinator/core/path_text.h"
#include "coordinator/core/punycode.h"
#include "coordinator/core/vault_name.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "python_oracle.h"

namespace agent {
namespace {

std::u16string wide(const std::string& utf8) {
  std::u16string out;
  EXPECT_TRUE(utf8ToUtf16(utf8, out));
  return out;
}

std::string firstParameterText(const VI18NError& e) {
  return e.GetMessage()->GetParameters().front().GetText();
}

TEST(PunycodeTest, Rfc3492Samples) {
  struct Case {
    std::u16string input;
    const char* output;
  } cases[] = {
      // (A) Arabic (Egyptian)
      {u"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628"
       u"\u064A\u061F",
       "egbpdaj6bu4bxfgehfvwxn"},
      // (B) Chinese (simplified)
      {u"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
      // (D) Czech
      {u"\u0050\u0072\u006F\u010D\u0070\u0072\u006F\u0073\u0074\u011B\u006E\u0065\u006D\u006C\u0075"
       u"\u0076\u00ED"
       u"\u010D\u0065\u0073\u006B\u0079",
       "Proprostnemluvesky-uyb24dma41a"},
      // (L) 3<nen>B<gumi><kinpachi><sensei>
      {u"\u0033\u5E74\u0042\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
      // (S) -> $1.00 <-
      {u"-> $1.00 <-", "-> $1.00 <--"},
      {u"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodePunycode(c.input), c.output);
}

TEST(PunycodeTest, MatchesPythonsCodec) {
  const std::vector<std::string> samples = {
      "b\xC3\xBC"
      "cher",
      "\xC3\xA9t\xC3\xA9",
      "M\xC3\xBCnchen-Ost",
      "\xE2\x82\xAC"
      "100",
      "\xE6\x97\xA5\xE6\x9C\xAC",
      "abc",
      "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
      "a\xEF\xBF\xBDz",
      "\xC3\xA9",
      "\xEF\xBF\xBF\xEF\xBF\xBF\xEF\xBF\xBF",
      "\xC4\x80\xEF\xBF\xBF"};
  std::vector<std::string> args;
  for (const auto& s : samples) args.push_back(testing::hexOf(s));
  const auto expected = testing::runPython(
      "import sys\nfor a in sys.argv[1:]: "
      "print(bytes.fromhex(a).decode(\"utf-8\").encode(\"punycode\").decode())",
      args);
  ASSERT_EQ(expected.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    EXPECT_EQ(EncodePunycode(wide(samples[i])), expected[i]) << samples[i];
}

TEST(VaultNameTest, CleaningTable) {
  struct Case {
    std::string input;
    std::string output;
  } cases[] = {
      {"Mail Server 01", "MailServer01"},
      {"__backup__", "backup__"},
      {"$-$--$", ""},
      {"", ""},
      {"caf\xC3\xA9", "caf-dma"},
      {"\xC3\xA9"
       "a",
       "a-9fa"},
      {"\xC3\xA9_x", "x-9fa"},
      {std::string(100, 'q'), std::string(64, 'q')},
      {"a/b\\c:d*e", "abcde"},
      // Names a vault already knows, encoded or plain, stay as they are.
      {"COORD1-", "COORD1-"},
      {"caf-dma", "caf-dma"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanVaultName(c.input), c.output) << c.input;
    EXPECT_EQ(CleanVaultName(c.output), c.output) << c.input;
  }
}

TEST(VaultNameTest, InvalidUtf8IsRefused) {
  for (const std::string& bad :
       {std::string("abc\xC3"), std::string("\xFF"), std::string("\xED\xA0\x80")}) {
    try {
      CleanVaultName(bad);
      ADD_FAILURE() << testing::hexOf(bad);
    } catch (const VI18NError& e) {
      EXPECT_EQ(e.GetMessage()->GetFacility(), "VADI");
      EXPECT_EQ(e.GetMessage()->GetNumber(), msg::kFreeText);
      EXPECT_EQ(firstParameterText(e), "Could not convert UTF-8 to UCS-2");
    }
  }
}

TEST(BitQueueTest, SampleLayout) {
  BitQueue q;
  q.WriteBits(0b101, 3);
  q.WriteBits(0b1100110, 7);
  ASSERT_EQ(q.bytes().size(), 2u);
  EXPECT_EQ(q.bytes()[0], 0xB9);
  EXPECT_EQ(q.bytes()[1], 0x80);
  EXPECT_EQ(q.backBitsUsed(), 2u);
  std::uint64_t value = 0;
  EXPECT_EQ(q.ReadBits(16, value), 10u);
  EXPECT_EQ(value, 0xB980u);
  ASSERT_EQ(q.bytes().size(), 1u);
  EXPECT_EQ(q.bytes()[0], 0x80);
  EXPECT_EQ(q.consumedBits(), 2u);
  EXPECT_EQ(q.ReadBits(4, value), 0u);
  EXPECT_EQ(value, 0u);
  // Writing on goes into the partly used byte.
  q.WriteBits(0b111111, 6);
  EXPECT_EQ(q.ReadBits(8, value), 6u);
  EXPECT_EQ(value, 0b11111100u);
}

TEST(BitQueueTest, RandomWidthsReadBackInOrder) {
  std::mt19937_64 random(7);
  BitQueue q;
  std::vector<std::pair<std::uint64_t, unsigned>> written;
  for (int i = 0; i < 500; ++i) {
    const unsigned n = static_cast<unsigned>(random() % 65);
    const std::uint64_t v = n == 64 ? random() : random() & ((1ull << n) - 1);
    q.WriteBits(v, n);
    written.emplace_back(v, n);
  }
  for (const auto& [v, n] : written) {
    std::uint64_t got = 0;
    ASSERT_EQ(q.ReadBits(n, got), n);
    ASSERT_EQ(got, v);
  }
}

TEST(PathTextTest, Parts) {
  EXPECT_EQ(pathFilePart("C:\\a\\b.txt"), "b.txt");
  EXPECT_EQ(pathFolderPart("C:\\a\\b.txt"), "C:\\a");
  EXPECT_EQ(pathFolderPart("b.txt"), "");
  EXPECT_EQ(pathFilePart("b.txt"), "b.txt");
  EXPECT_EQ(pathJoin("", "b.txt"), "b.txt");
  EXPECT_EQ(pathJoin("C:\\a", "b.txt"), "C:\\a\\b.txt");
  EXPECT_EQ(pathFilePart("C:\\a\\"), "");
}

}  // namespace
}  // namespace agent
