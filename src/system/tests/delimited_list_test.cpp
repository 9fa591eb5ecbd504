#include "system/delimited_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Tokens = std::vector<std::string>;

// Escapes and stop characters, which the browse-object lists never use.
TEST(DelimitedListTest, EscapesAndStopCharacters) {
  DelimitedList list;
  list.separator = ";;";
  list.quote = '\'';
  list.escape = '\\';
  list.stopCharacters = "()";
  list.escapeCharacters = "\t";
  const struct {
    std::string text;
    Tokens tokens;
  } splits[] = {
      {"a;;b;;", {"a", "b"}},
      {"a;b;;c", {"a;b", "c"}},
      {"x\\ny\\0z\\q\\", {std::string("x\ny\0zq", 6)}},
      {"f(a;;b)", {"f", "(", "a", "b", ")"}},
      {"'(a;;b)'", {"(a;;b)"}},
      // A stop character right after a closing quote still ends the token.
      {"'it''s'(x", {"it's", "(", "x"}},
      {"'a'b", {"ab"}},
  };
  for (const auto& c : splits) {
    list.Split(c.text);
    EXPECT_EQ(list.GetTokens(), c.tokens) << c.text;
  }
  const struct {
    Tokens tokens;
    std::string text;
  } joins[] = {
      {{"a", "", "b"}, "a;;;;b"},
      {{"", "b"}, "b"},
      {{"tab\there"}, "tab\\\there"},
      {{std::string("nul\0", 4), "back\\slash"}, "nul\\0;;back\\\\slash"},
      {{"f(x)", "it's", "a;;b"}, "'f(x)';;'it''s';;'a;;b'"},
      {{"line\nbreak"}, "'line\nbreak'"},
  };
  for (const auto& c : joins) {
    list.tokens = c.tokens;
    EXPECT_EQ(list.Join(), c.text) << c.text;
  }
}

}  // namespace
