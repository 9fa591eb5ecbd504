#include "csl/file_name_match.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace csl {
namespace {

struct Parsed {
  std::string text;
  int nameSpace;
  std::unique_ptr<FileNamePartBlock> block = std::make_unique<FileNamePartBlock>();
  Parsed(std::string t, int ns) : text(std::move(t)), nameSpace(ns) {
    buildPartDescriptor(*block, text, ns, 0);
  }
  NameView view() const { return {text, block.get(), nameSpace}; }
};

int element(const std::string& pattern, const std::string& candidate, int ns = 8) {
  return comparePatternElement(pattern.data(), pattern.size(), ns, candidate.data(),
                               candidate.size(), ns);
}

TEST(FileNameMatch, PatternElements) {
  struct Case {
    const char* pattern;
    const char* candidate;
    int ns;
    int expected;
  };
  const Case cases[] = {
      {"a*c", "abc", 8, 0},  {"*c", "cbc", 8, 0},   {"ab", "abc", 8, -1}, {"abc?", "abc", 8, 0},
      {"abc*", "abc", 8, 0}, {"abcd", "abc", 8, 1}, {"ABC", "abc", 8, 0}, {"ABC", "abc", 9, -1},
      {"a?c", "axc", 8, 0},  {"b", "a", 8, 1},      {"a", "b", 8, -1},    {"*", "", 8, 0},
      {"*x*", "axb", 8, 0},  {"*b", "abc", 8, -1},  {"*?", "ab", 8, -1},  {"", "", 8, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(element(c.pattern, c.candidate, c.ns), c.expected)
        << c.pattern << " vs " << c.candidate;
  }
}

TEST(FileNameMatch, Wildcards) {
  struct Case {
    const char* candidate;
    const char* pattern;
    bool fold;
    bool expected;
  };
  const Case cases[] = {
      {"abc", "*?x", true, false},  // a star before '?' still needs the rest of the pattern
      {"abx", "*?x", true, true},
      {"x", "*?x", true, false},
      {"ab", "*?", true, true},
      {"", "*?", true, false},
      {"abc", "*", true, true},
      {"abc", "a*", true, true},
      {"abc", "*c", true, true},
      {"abcbc", "*bc", true, true},
      {"abcbd", "*bc", true, false},
      {"abc", "ABC", true, true},
      {"abc", "ABC", false, false},
      {"abc", "a?c", true, true},
      {"abc", "ab", true, false},
      {"ab", "abc", true, false},
      {"", "", true, true},
      {"", "*", true, true},
      {"a.txt", "*.txt", true, true},
      {"a.txt.bak", "*.txt", true, false},
      {"readme", "r*d*e", true, true},
      {"abc", "**c", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchWildcard(c.candidate, c.pattern, c.fold), c.expected)
        << c.candidate << " vs " << c.pattern;
  }
}

TEST(FileNameMatch, CharsAndElements) {
  EXPECT_EQ(compareCharsFolded("abc", "ABD", 2, true), 0);
  EXPECT_EQ(compareCharsFolded("abc", "ABD", 3, true), -1);
  EXPECT_EQ(compareCharsFolded("abc", "ABD", 3, false), 1);
  EXPECT_EQ(compareElements("b", 1, 8, "B", 1, 8), 0);
  EXPECT_EQ(compareElements("b", 1, 9, "B", 1, 9), 1);
  EXPECT_EQ(compareElements("ab", 2, 8, "abc", 3, 8), -1);
  // Bytes from 0x80 up sort before ASCII.
  EXPECT_EQ(compareElements("\xC3", 1, 8, "a", 1, 8), -1);
}

TEST(FileNameMatch, NameTexts) {
  struct Case {
    const char* pattern;
    int pns;
    const char* candidate;
    int cns;
    uint32_t flags;
    int expected;
  };
  const Case cases[] = {
      {"C:\\data\\*.*", 8, "C:\\data\\report.doc", 8, 0, 1},
      {"C:\\data\\*.txt", 8, "C:\\data\\report.doc", 8, 0, 0},
      {"c:\\DATA\\REPORT.DOC", 8, "C:\\data\\report.doc", 8, 0, 1},
      {"C:\\data\\.\\*.doc", 8, "C:\\data\\x\\y\\a.doc", 8, 0, 1},
      {"C:\\data\\.\\", 8, "C:\\data\\x\\y\\a.doc", 8, 0, 1},
      {"C:\\data\\.\\", 8, "C:\\other\\a.doc", 8, 0, 0},
      {"C:\\data\\*.doc", 8, "C:\\data\\x\\a.doc", 8, 0, 0},
      {"D:\\data\\*.*", 8, "C:\\data\\a.doc", 8, 0, 0},
      {"D:\\data\\*.*", 8, "C:\\data\\a.doc", 8, kCompareNoVolume, 1},
      {"*.doc", 8, "C:\\deep\\down\\a.doc", 8, 0, 1},
      {"/home/*/x", 9, "/home/Ann/x", 9, 0, 1},
      {"/home/*/x", 9, "/HOME/ann/x", 9, 0, 0},
      {"C:\\a\\.\\b\\f", 8, "C:\\a\\x\\y\\b\\f", 8, 0, 1},
      {"C:\\a\\.\\b\\f", 8, "C:\\a\\x\\b\\y\\f", 8, 0, 0},
      {"C:\\a\\*.*", 8, "C:\\a\\.profile", 8, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchNameTexts(c.pattern, c.pns, c.candidate, c.cns, c.flags), c.expected)
        << c.pattern << " vs " << c.candidate;
  }
}

int order(const std::string& a, const std::string& b, int ns = 8, uint32_t flags = 0) {
  Parsed pa(a, ns), pb(b, ns);
  return compareForOrder(pa.view(), pb.view(), flags);
}

TEST(FileNameMatch, Ordering) {
  EXPECT_LT(order("C:\\a\\b", "C:\\a\\b\\c.txt"), 0);
  EXPECT_GT(order("C:\\a\\b\\c.txt", "C:\\a\\b"), 0);
  EXPECT_GT(order("C:\\a\\b.txt", "C:\\a\\b"), 0);
  EXPECT_GT(order("C:\\a\\x", "C:\\a\\b\\c.txt"), 0);
  EXPECT_EQ(order("C:\\a\\b.txt", "c:\\A\\B.TXT"), 0);
  EXPECT_LT(order("C:\\a\\b.doc", "C:\\a\\b.txt"), 0);
  EXPECT_LT(order("C:\\x", "D:\\a"), 0);
  EXPECT_EQ(order("C:\\x", "D:\\x", 8, kCompareNoVolume), 0);
  // Slash sequences: element by element, without folding.
  EXPECT_LT(order("/usr/B", "/usr/a", 9, kCompareSlashSequences), 0);
  EXPECT_LT(order("/usr", "/usr/lib/x", 9, kCompareSlashSequences), 0);
  EXPECT_EQ(order("/usr/x.so", "/usr/x.so", 9, kCompareSlashSequences), 0);
  // Compact names order like their plain forms.
  const std::string ca(
      "\x81\x81\x01"
      "a\x01"
      "b",
      6);
  const std::string cb(
      "\x82\x82\x01"
      "a\x01"
      "b\x01"
      "c\x03"
      "txt",
      12);
  EXPECT_LT(order(ca, cb, 119), 0);
  EXPECT_GT(order(cb, ca, 119), 0);
}

}  // namespace
}  // namespace csl
