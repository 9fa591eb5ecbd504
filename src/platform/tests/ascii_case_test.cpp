#include "platform/ascii_case.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::EndsWithIgnoringCase;
using platform::EqualsIgnoringCase;
using platform::StartsWithIgnoringCase;

TEST(AsciiCase, OnlyAsciiLettersFold) {
  struct Row {
    std::string a;
    std::string b;
    bool equal;
  };
  const std::vector<Row> rows = {
      {"", "", true},
      {"HyperV-Host", "hyperv-HOST", true},
      {"az", "AZ", true},
      {"host", "host ", false},
      // The neighbours of the letter ranges differ from the letters only in
      // the case bit: they must not fold.
      {"@", "`", false},
      {"[", "{", false},
      {"]", "}", false},
      {"^", "~", false},
      // Bytes above 127 stay as they are ("É" and "é" in UTF-8).
      {"\xC3\x89", "\xC3\xA9", false},
      {std::string("a\0b", 3), std::string("A\0B", 3), true},
      {std::string("a\0b", 3), "a", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.a + " / " + row.b);
    EXPECT_EQ(EqualsIgnoringCase(row.a, row.b), row.equal);
    EXPECT_EQ(EqualsIgnoringCase(row.b, row.a), row.equal);
  }
  EXPECT_EQ(platform::LowerAscii("Node-1.Example.COM \xC3\x89@["), "node-1.example.com \xC3\x89@[");
  EXPECT_EQ(platform::UpperAscii("vm-01\xC3\xA9`{"), "VM-01\xC3\xA9`{");
}

TEST(AsciiCase, PrefixAndSuffix) {
  struct Row {
    const char* text;
    const char* part;
    bool starts;
    bool ends;
  };
  const std::vector<Row> rows = {
      {"C:\\ClusterStorage\\Volume1\\vm.vhdx", "c:\\clusterstorage\\volume1", true, false},
      {"Coordinator.LOG", ".log", false, true},
      {"abc", "", true, true},
      {"", "", true, true},
      {"ab", "abc", false, false},
      {"abc", "ABC", true, true},
      {"x@", "`", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " / " + row.part);
    EXPECT_EQ(StartsWithIgnoringCase(row.text, row.part), row.starts);
    EXPECT_EQ(EndsWithIgnoringCase(row.text, row.part), row.ends);
  }
}

}  // namespace
