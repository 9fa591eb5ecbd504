#include "csl/name_validation.h"

#include <gtest/gtest.h>

#include <string>

namespace csl {
namespace {

TEST(NameValidation, JobNames) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"Daily_Backup-1$", true},
      {"Daily Backup", false},
      {"a.b", false},
      {"gr\xC3\xBC"
       "n",
       false},
      {"  abc  ", true},
      {std::string(512, 'a'), true},
      {std::string(513, 'a'), false},
      {"", false},
      {"   ", false},
      {"\tabc\r\n", true},
      {"a/b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidJobName(c.name), c.valid) << c.name;
  EXPECT_FALSE(isValidName("_x", "_", "_"));
  EXPECT_TRUE(isValidName("x_", "_", "_"));
  EXPECT_FALSE(isValidName("x_", "", ""));
}

TEST(NameValidation, CheckJobName) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"Nightly", true},
      {"Daily Backup (2).old", true},
      {"gr\xC3\xBCn", true},
      {std::string(512, 'j'), true},
      {std::string(513, 'j'), false},
      {"", false},
      {"a/b", false},
      {"a\\b", false},
      {"..", false},
      {"a..b", false},
      {".", false},
      {"job:1", false},
      {"*", false},
      {"job?", false},
      {"tab\tname", false},
      {std::string("nul\0x", 5), false},
      {"del\x7F", false},
      {"global", false},
      {"GLOBAL", false},
      {"GlObAl", false},
      {"global1", true},
      {"myglobal", true},
  };
  for (const Case& c : cases) EXPECT_EQ(checkJobName(c.name), c.valid) << c.name;
}

TEST(NameValidation, CompareNoCase) {
  EXPECT_EQ(compareNoCase("abc", "ABD"), -1);
  EXPECT_EQ(compareNoCase("ABC", "abc"), 0);
  EXPECT_EQ(compareNoCase("ab", "abc"), -1);
  EXPECT_EQ(compareNoCase("abc", "ab"), 1);
  EXPECT_EQ(compareNoCase("", ""), 0);
  EXPECT_EQ(compareNoCaseN("abcX", "ABCy", 3), 0);
  EXPECT_EQ(compareNoCaseN("abcX", "ABCy", 4), -1);
  EXPECT_EQ(compareNoCaseN("ab", "AB", 10), 0);
  EXPECT_EQ(compareNoCaseN("a", "b", 0), 0);
}

TEST(NameValidation, RoundToDecimals) {
  struct Case {
    double value;
    int decimals;
    double expected;
  };
  const Case cases[] = {
      {2.345, 2, 2.35}, {1.005, 2, 1.0},    {7.5, 0, 8.0},
      {7.49, 0, 7.0},   {-2.349, 2, -2.34}, {3.0, 9, 3.0},
  };
  for (const Case& c : cases) {
    double v = c.value;
    const double rounded = roundToDecimals(&v, c.decimals);
    EXPECT_NEAR(rounded, c.expected, 1e-9) << c.value;
    EXPECT_EQ(v, rounded);
  }
}

}  // namespace
}  // namespace csl
