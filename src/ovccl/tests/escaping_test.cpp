#include "ovccl/escaping.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ovccl
