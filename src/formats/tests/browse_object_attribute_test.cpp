#include "formats/browse_object_attribute.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/browse_attribute_level.h"
#include "system/delimited_list.h"

namespace {

using Plugins::BrowseAttributeLevel;
using Plugins::SqlBrowseObjectAttribute;

// The coreutils base64 command's encoding of a text, without line breaks.
std::string Base64Command(const std::string& text) {
  const std::string command = "printf '%s' '" + text + "' | base64 -w0";
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[256];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  return out;
}

TEST(DelimitedListTest, SplitAndJoin) {
  struct SplitCase {
    const char* text;
    std::vector<std::string> tokens;
  } splits[] = {
      {"a,b", {"a", "b"}},         {"a,", {"a"}},
      {",a", {"", "a"}},           {"", {}},
      {"\"x,y\",z", {"x,y", "z"}}, {"\"say \"\"hi\"\"\",z", {"say \"hi\"", "z"}},
  };
  for (const SplitCase& c : splits) EXPECT_EQ(splitValueList(c.text, ",", '"'), c.tokens) << c.text;

  struct JoinCase {
    std::vector<std::string> tokens;
    const char* text;
  } joins[] = {
      {{"a", "", "b"}, "a,,b"},           {{"", "b"}, "b"},
      {{"x,y", "z"}, "\"x,y\",z"},        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"two\nlines"}, "\"two\nlines\""},
  };
  for (const JoinCase& c : joins) {
    EXPECT_EQ(joinValueList(c.tokens, ",", '"'), c.text);
    if (!c.tokens.empty() && !c.tokens[0].empty()) {
      EXPECT_EQ(splitValueList(c.text, ",", '"'), c.tokens) << c.text;
    }
  }
}

TEST(BrowseAttributeLevelTest, NamesBothWays) {
  struct Case {
    const char* text;
    int code;
  } cases[] = {{"Instance", 0}, {"PLUGIN", 1}, {"database", 2}, {"Server", 4}, {"", 4}};
  for (const Case& c : cases) EXPECT_EQ(BrowseAttributeLevel::from_str(c.text), c.code) << c.text;
  EXPECT_EQ(BrowseAttributeLevel::to_str(0), "Instance");
  EXPECT_EQ(BrowseAttributeLevel::to_str(1), "Plugin");
  EXPECT_EQ(BrowseAttributeLevel::to_str(2), "Database");
  EXPECT_EQ(BrowseAttributeLevel::to_str(3), "UNKNOWN");
}

TEST(SqlBrowseObjectAttributeTest, PathRoundTripWithBase64Values) {
  auto set = std::make_shared<SqlBrowseObjectAttribute>();
  EXPECT_EQ(set->ToPath(), "$SQL2012$:\\.\\*.*");
  EXPECT_EQ(set->Depth(), 2);
  ASSERT_TRUE(set->AddValue(BrowseAttributeLevel::kInstance, "SRV01\\SQLEXPRESS"));
  ASSERT_TRUE(set->AddValue(BrowseAttributeLevel::kDatabase, "Sales & Stock?"));
  const std::string path = set->ToPath();
  EXPECT_EQ(path, "$SQL2012$:\\Instance=" + Base64Command("SRV01\\SQLEXPRESS") +
                      "\\Database=" + Base64Command("Sales & Stock?"));
  std::vector<std::string> stored;
  set->GetEncodedValues(BrowseAttributeLevel::kInstance, stored);
  EXPECT_EQ(stored, std::vector<std::string>{Base64Command("SRV01\\SQLEXPRESS")});

  for (const std::string& text : {path, "$sql2012$" + path.substr(9)}) {
    SqlBrowseObjectAttribute back;
    back.SetFromPath(text);
    EXPECT_EQ(back.Depth(), 1) << text;
    std::vector<std::string> values;
    back.GetValues(BrowseAttributeLevel::kInstance, values);
    EXPECT_EQ(values, std::vector<std::string>{"SRV01\\SQLEXPRESS"}) << text;
    back.GetValues(BrowseAttributeLevel::kDatabase, values);
    EXPECT_EQ(values, std::vector<std::string>{"Sales & Stock?"}) << text;
    EXPECT_EQ(back.ToPath(), path);
  }
}

TEST(SqlBrowseObjectAttributeTest, RefusedValuesAndForeignPaths) {
  SqlBrowseObjectAttribute set;
  EXPECT_FALSE(set.AddValue(BrowseAttributeLevel::kUnknown, "x"));
  EXPECT_FALSE(set.AddValue(BrowseAttributeLevel::kInstance, ""));
  EXPECT_FALSE(set.AddFromText(""));
  EXPECT_FALSE(set.AddFromText("Instance"));
  EXPECT_FALSE(set.AddFromText("Server=abc"));
  EXPECT_FALSE(set.AddFromText("Instance="));
  // The value after the first "=" stays whole and is not re-encoded.
  EXPECT_TRUE(set.AddFromText("plugin=a=b=="));
  std::vector<std::string> texts;
  set.ToTexts({BrowseAttributeLevel::kPlugin}, texts);
  EXPECT_EQ(texts, std::vector<std::string>{"Plugin=a=b=="});

  set.SetFromPath("C:\\Instance=QQ==\\");
  EXPECT_EQ(set.Depth(), 2) << "a drive path changes nothing";
  EXPECT_EQ(set.Entries().size(), 1u);

  // An unknown level inside a component stops after the items before it.
  SqlBrowseObjectAttribute partial;
  partial.SetFromPath("$SQL2012$:\\Instance=QQ==;Server=Qg==;Plugin=Qw==\\Database=RA==");
  EXPECT_EQ(partial.Depth(), 0);
  std::vector<std::string> values;
  partial.GetValues(BrowseAttributeLevel::kInstance, values);
  EXPECT_EQ(values, std::vector<std::string>{"A"});
  EXPECT_EQ(partial.Entries().size(), 1u);

  // Several items of a level, instances before plug-ins whatever the order.
  SqlBrowseObjectAttribute many;
  many.SetFromPath("$SQL2012$:\\Plugin=UA==;Instance=SQ==;Instance=Sg==");
  EXPECT_EQ(many.Depth(), 1);
  EXPECT_EQ(many.ToPath(), "$SQL2012$:\\Instance=SQ==;Instance=Sg==;Plugin=UA==");
}

}  // namespace
