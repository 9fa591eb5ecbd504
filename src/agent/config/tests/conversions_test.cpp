#include "agent/config/conversions.h"

#include <gtest/gtest.h>

#include <string>

#include "soapH.h"

namespace vorm::conversions_test {

TEST(Conversions, EscapedCopiesDecodeBack) {
  struct Case {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"a:b", "a%3ab"},
      {"50%", "50%25"},
      {"C:\\Jobs/\"x\"|<y>?*", "C%3a%5cJobs%2f%22x%22%7c%3cy%3e%3f%2a"},
      {"plain name", "plain name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileNameEscapedCopy(c.text), c.escaped) << c.text;
    EXPECT_EQ(fileNameUnescapedCopy(c.escaped), c.text) << c.text;
  }
  EXPECT_EQ(caretEscapedCopy("a,b-c"), "a^2cb^2dc");
  EXPECT_EQ(caretUnescapedCopy("a^2cb^2dc"), "a,b-c");
  EXPECT_EQ(decimalText(-8021), "-8021");
  EXPECT_EQ(boolText(true), "true");
  EXPECT_EQ(boolText(false), "false");
}

TEST(Conversions, NameMatchers) {
  agentdata__Pair pair;
  struct Case {
    const char* pattern;
    bool caseInsensitive;
    const char* candidate;
    bool matches;
  } cases[] = {
      {"", false, "anything", true},  {"job1", true, "Job1", true}, {"job1", true, "JOB1", true},
      {"job1", true, "Job10", false}, {"Job1", true, "Job1", true}, {"job1", false, "Job1", false},
      {"job1", false, "job1", true},
  };
  for (const Case& c : cases) {
    pair.field = c.candidate;
    EXPECT_EQ(PairNameMatcher(c.pattern, c.caseInsensitive).nameMatches(pair), c.matches)
        << c.pattern << " " << c.candidate;
  }
  // The plain form compares the pattern as stored.
  EXPECT_FALSE(NameMatcher("Job1", true).nameMatches("Job1"));
  EXPECT_TRUE(NameMatcher("job1", true).nameMatches("JOB1"));
}

}  // namespace vorm::conversions_test
