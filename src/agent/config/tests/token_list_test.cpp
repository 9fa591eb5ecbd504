#include "agent/config/token_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/config/agent_constants.h"

namespace {

using Tokens = std::vector<std::string>;

TEST(TokenListTest, Split) {
  struct Row {
    const char* separator;
    std::string text;
    Tokens tokens;
  };
  const Row rows[] = {
      {";", "a; b ;c", {"a", "b", "c"}},
      {";", ";a", {"", "a"}},
      {";", "a;", {"a"}},
      {";", "a;;b", {"a", "", "b"}},
      {";", "", {}},
      {";", " \t\r\n", {""}},
      {";", "\"x\";\"y;z\"", {"x", "y;z"}},
      {";", "\"a\"\"b\"", {"a\"b"}},
      {";", "\"  a\";b", {"  a", "b"}},
      {";", "\"open;rest", {"open;rest"}},
      {";", "\"a\"b\";c", {"a\"b", "c"}},
      {";", " \"x\";y", {"\"x\"", "y"}},
      {"||", "a|b||c", {"a|b", "c"}},
      {"||", "\"a||b\"||c||", {"a||b", "c"}},
      {"", "a;b", {"a;b"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    TokenList list(r.separator);
    list.split("stale;tokens");
    EXPECT_EQ(list.split(r.text).tokens(), r.tokens);
  }
}

TEST(TokenListTest, JoinRoundTrips) {
  TokenList list(";");
  list.assign({"a", "b;c"});
  EXPECT_EQ(list.join(true), "\"a\";\"b;c\"");
  EXPECT_EQ(TokenList(";").split(list.join(true)).tokens(), (Tokens{"a", "b;c"}));
  EXPECT_EQ(list.join(false), "a;b;c");
  EXPECT_EQ(TokenList(";").split(list.join(false)).tokens(), (Tokens{"a", "b", "c"}));
  EXPECT_EQ(TokenList(",").assign({}).join(false), "");
  EXPECT_EQ(TokenList(",").assign({"x"}).join(true), "\"x\"");
  EXPECT_EQ(TokenList(";").split("a;b").assign({"c"}).tokens(), Tokens{"c"});
}

TEST(TokenListTest, SharedConstants) {
  EXPECT_STREQ(vorm::kRsmSelection,
               (std::string(vorm::kRsmPrefix) + vorm::kWholeDataSourcePattern).c_str());
  EXPECT_STREQ(vorm::kEventLogsSelection,
               (std::string(vorm::kEventLogsPrefix) + vorm::kWholeDataSourcePattern).c_str());
  EXPECT_STREQ(vorm::kWholeDataSourcePattern,
               (std::string(":") + vorm::kDotAllFilesPattern).c_str());
  EXPECT_STREQ(vorm::kDotAllFilesPattern,
               (std::string(vorm::kDotMarker) + vorm::kAllFilesPattern).c_str());
  EXPECT_EQ(vorm::defaultTextEncoding().codePage, 65001);
  EXPECT_STREQ(vorm::kWhiteSpace, " \t\r\n");
}

}  // namespace
