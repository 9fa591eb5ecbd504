#include "ovccl/escaping.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace ovccl {
namespace {

TEST(EscapingTest, Xml) {
  struct Row {
    std::string plain;
    std::string escaped;
  };
  const Row rows[] = {{"a<b&c>d", "a&lt;b&amp;c&gt;d"},
                      {"&&", "&amp;&amp;"},
                      {"\"'", "\"'"},
                      {"&lt;", "&amp;lt;"},
                      {"", ""}};
  for (const Row& r : rows) {
    std::string text = r.plain;
    xmlEscape(text);
    EXPECT_EQ(text, r.escaped);
    xmlUnescape(text);
    EXPECT_EQ(text, r.plain);
  }
}

TEST(EscapingTest, PercentForm) {
  const CharacterSet set("/%");
  EXPECT_EQ(escapeCharacters(set, "a/b%c"), "a%2fb%25c");
  EXPECT_EQ(unescapeCharacters(set, "a%2fb%25c"), "a/b%c");
  EXPECT_EQ(escapeCharacters(CharacterSet("/"), "a%b"), "a%b");
  EXPECT_EQ(escapeCharacters(CharacterSet(nullptr), "a/b"), "a/b");
  EXPECT_EQ(escapeCharacters(CharacterSet("\xff"), "\xff"), "%ff");
  EXPECT_EQ(unescapeCharacters(set, "abc%"), "abc");
  EXPECT_EQ(unescapeCharacters(set, "abc%2"), "abc");
  EXPECT_EQ(unescapeCharacters(set, "%2F%41"), "/A");
  // Letters beyond F follow the digit formula without an error.
  EXPECT_EQ(unescapeCharacters(set, "%0g"), std::string(1, '\x10'));
}

TEST(EscapingTest, CaretForm) {
  std::string text = "a\tb,c";
  EXPECT_TRUE(escapeCaret(text));
  EXPECT_EQ(text, "a^09b^2cc");
  EXPECT_EQ(unescapeCaret(text), "a\tb,c");
  text = "plain text";
  EXPECT_FALSE(escapeCaret(text));
  EXPECT_EQ(text, "plain text");
  text = "^\"-/#\x01\x1f";
  EXPECT_TRUE(escapeCaret(text));
  EXPECT_EQ(text, "^5e^22^2d^2f^23^01^1f");
  EXPECT_EQ(unescapeCaret(text), "^\"-/#\x01\x1f");
  EXPECT_EQ(unescapeCaret("ab^4"), "ab");
  EXPECT_EQ(unescapeCaret("^zz^4A"), std::string("\0J", 2));
  std::string s = "x";
  EXPECT_FALSE(unescapeInPlace(s, '^'));
}

TEST(EscapingTest, CaretSetFirstUsedByManyThreads) {
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      std::string text = "a,b";
      if (!escapeCaret(text) || text != "a^2cb") ++wrong;
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(EscapingTest, Booleans) {
  bool value = false;
  EXPECT_TRUE(stringToBool(value, "true"));
  EXPECT_TRUE(value);
  EXPECT_TRUE(stringToBool(value, "false"));
  EXPECT_FALSE(value);
  for (const char* other : {"True", "TRUE", "1", "", " true"}) {
    value = true;
    EXPECT_FALSE(stringToBool(value, other)) << other;
    EXPECT_TRUE(value);
  }
  EXPECT_EQ(boolToString(true), "true");
  EXPECT_EQ(boolToString(false), "false");
}

TEST(EscapingTest, DateTimeTexts) {
  const isotime t = dateTimeFromString("2014-03-05T10:20:30.45-05:00");
  EXPECT_EQ(t.year, 2014);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 5);
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minute, 20);
  EXPECT_EQ(t.second, 30);
  EXPECT_EQ(t.hundredths, 45);
  EXPECT_EQ(zoneOffsetOf(t), -300);
  const isotime s = dateTimeFromString("2014-03-05T10:20:30+01:30");
  EXPECT_EQ(s.hundredths, 0);
  EXPECT_EQ(zoneOffsetOf(s), 90);
  EXPECT_EQ(dateTimeFromString("2014-03-05T10:20:30.45+00:00").zone, 0);
  for (const char* empty : {"2014-03-05T10:20:30.4-05:00", "0000-00-00T00:00:00.00+00:00",
                            "0000-00-00T00:00:00+00:00", ""}) {
    EXPECT_TRUE(isNullDateTime(dateTimeFromString(empty))) << empty;
  }
}

isotime MakeTime(int year, int month, int day, int hour, int minute, int second, int hundredths,
                 int offset) {
  isotime t{};
  t.year = static_cast<int16_t>(year);
  t.month = static_cast<uint8_t>(month);
  t.day = static_cast<uint8_t>(day);
  t.hour = static_cast<uint8_t>(hour);
  t.minute = static_cast<uint8_t>(minute);
  t.second = static_cast<uint8_t>(second);
  t.hundredths = static_cast<uint8_t>(hundredths);
  t.zone = zoneWordFor(offset);
  return t;
}

TEST(EscapingTest, DateTimeToText) {
  struct Row {
    isotime value;
    const char* full;
    const char* compact;
  };
  const char* kZero = "0000-00-00T00:00:00.00+00:00";
  const char* kZeroCompact = "00000000000000000000";
  isotime fractions = MakeTime(2014, 3, 5, 10, 20, 30, 45, 60);
  fractions.tenThousandths = 99;
  isotime badFraction = fractions;
  badFraction.millionths = 100;
  isotime badZone = MakeTime(2014, 3, 5, 10, 20, 30, 45, 0);
  badZone.zone = 0x2001;
  const Row rows[] = {
      {MakeTime(2014, 3, 5, 10, 20, 30, 45, -300), "2014-03-05T10:20:30.45-05:00",
       "2014030510203045-0500"},
      {MakeTime(2014, 3, 5, 10, 20, 30, 45, 0), "2014-03-05T10:20:30.45+00:00",
       "2014030510203045+0000"},
      {fractions, "2014-03-05T10:20:30.45+01:00", "2014030510203045+0100"},
      {MakeTime(1, 1, 1, 0, 0, 0, 0, 1440), "0001-01-01T00:00:00.00+24:00",
       "0001010100000000+2400"},
      {MakeTime(2014, 13, 5, 10, 20, 30, 45, -300), kZero, kZeroCompact},
      {MakeTime(2014, 3, 5, 10, 20, 30, 45, 1500), kZero, kZeroCompact},
      {MakeTime(2014, 3, 5, 24, 20, 30, 45, 0), kZero, kZeroCompact},
      {MakeTime(10000, 3, 5, 10, 20, 30, 45, 0), kZero, kZeroCompact},
      {badFraction, kZero, kZeroCompact},
      {badZone, kZero, kZeroCompact},
      {isotime{}, kZero, kZeroCompact},
  };
  const isotime fromShort = dateTimeFromString("2014-03-05T10:20:30-05:00");
  EXPECT_EQ(dateTimeToString(fromShort), "2014-03-05T10:20:30.00-05:00");
  EXPECT_TRUE(isNullDateTime(
      dateTimeFromString(std::string("2014-03-05T10:20:30.45-05:00").substr(0, 26))));
  for (const Row& row : rows) {
    EXPECT_EQ(dateTimeToString(row.value), row.full);
    EXPECT_EQ(dateTimeToString(row.value, true), row.compact);
    if (std::string(row.full) != kZero) {
      EXPECT_EQ(dateTimeToString(dateTimeFromString(row.full)), row.full);
    }
  }
}

// Python's datetime writes the same text for a few hundred values, and reads
// ours back to the same fields.
TEST(EscapingTest, DateTimeTextAgreesWithPython) {
  std::string ours;
  std::uint32_t seed = 12345;
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
  };
  for (int i = 0; i < 300; ++i) {
    const int offset = next(2 * 1440 + 1) - 1440;
    ours += dateTimeToString(MakeTime(1 + next(9999), 1 + next(12), 1 + next(28), next(24),
                                      next(60), next(60), next(100), offset)) +
            "\n";
  }
  char folder[] = "/tmp/ostravel-dates-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/dates.txt";
  std::ofstream(file) << ours;
  const std::string script = std::string(folder) + "/check.py";
  std::ofstream(script) << "import sys, datetime\n"
                           "bad = 0\n"
                           "for line in open(sys.argv[1]).read().split():\n"
                           "    d = datetime.datetime.strptime(line[:19], '%Y-%m-%dT%H:%M:%S')\n"
                           "    h = int(line[20:22])\n"
                           "    z = datetime.datetime.strptime(line[22:], '%z').utcoffset()\n"
                           "    m = int(z.total_seconds() // 60)\n"
                           "    sign = '-' if m < 0 else '+'\n"
                           "    text = d.strftime('%Y-%m-%dT%H:%M:%S').rjust(19, '0') + "
                           "'.%02d%s%02d:%02d' % (h, sign, abs(m) // 60, abs(m) % 60)\n"
                           "    bad += text != line\n"
                           "print(bad)\n";
  FILE* pipe = popen(("/usr/bin/python3 " + script + " " + file).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char answer[32] = {};
  const bool read = std::fgets(answer, sizeof answer, pipe) != nullptr;
  pclose(pipe);
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(read);
  EXPECT_STREQ(answer, "0\n");
}

}  // namespace
}  // namespace ovccl
