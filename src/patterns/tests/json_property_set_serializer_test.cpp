#include "patterns/json_property_set_serializer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "patterns/bad_data_exception.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/memory_stream.h"
#include "patterns/testing/error_test_util.h"
#include "patterns/tests/example_property_set.h"
#include "platform/testing/temp_folder.h"

namespace patterns {
namespace {

using platform::testing::TempFolder;
using testing::CatchLogicError;
using testing::ExampleSet;

std::string Serialize(const PropertyReaderInterface& set, std::int32_t format = 0) {
  NullPropertySetSerializationStrategy strategy;
  JSONPropertySetSerializer serializer(strategy, format);
  MemoryStream out;
  serializer.Serialize(set, out);
  return std::string(out.GetBuffer().begin(), out.GetBuffer().end());
}

InMemoryPropertySet Deserialize(const std::string& text) {
  NullPropertySetSerializationStrategy strategy;
  JSONPropertySetSerializer serializer(strategy, 0);
  ArrayStream<char> in(text.data(), text.size());
  InMemoryPropertySet set;
  serializer.Deserialize(in, set);
  return set;
}

std::string BadDataText(const std::function<void()>& call) {
  try {
    call();
  } catch (const BadDataException& e) {
    auto info = testing::InfoOf(e);
    EXPECT_EQ(info.number, msg::kFreeText);
    return info.params.empty() ? "" : info.params[0];
  }
  ADD_FAILURE() << "no BadDataException";
  return {};
}

TEST(JsonPropertySetSerializerTest, GoldenIndentedAndCompact) {
  const std::string indented =
      "{\r\n"
      "    \"Enabled\": true,\r\n"
      "    \"Hosts\": [\r\n"
      "        \"alpha\",\r\n"
      "        \"beta\"\r\n"
      "    ],\r\n"
      "    \"Limits\": {\r\n"
      "        \"Count\": 2\r\n"
      "    },\r\n"
      "    \"Password$\": \"s3cret\",\r\n"
      "    \"Port\": 5444\r\n"
      "}";
  EXPECT_EQ(Serialize(ExampleSet()), indented);
  EXPECT_EQ(Serialize(ExampleSet(), 1),
            "{\"Enabled\":true,\"Hosts\":[\"alpha\",\"beta\"],\"Limits\":{\"Count\":2},"
            "\"Password$\":\"s3cret\",\"Port\":5444}");
  EXPECT_EQ(Serialize(InMemoryPropertySet()), "{}");

  // Read back, also with LF line breaks only.
  for (std::string text : {indented, std::string()}) {
    if (text.empty()) {
      text = indented;
      std::erase(text, '\r');
    }
    InMemoryPropertySet back = Deserialize(text);
    EXPECT_TRUE(PropertySetsEqual(back, ExampleSet()));
    EXPECT_EQ(back.Find("Password")->Kind(), SecureStringValue);
  }
}

TEST(JsonPropertySetSerializerTest, EscapesAndSortOrder) {
  InMemoryPropertySet set;
  WriteString(set, "b", "quote\" back\\ nl\n tab\t esc\x1b slash/ \xc3\xa9");
  WriteInteger(set, "a1", 1);
  WriteInteger(set, "a", -2147483647 - 1);
  set.Set("$x", PropertyValue(SecureString("")));
  EXPECT_EQ(Serialize(set, 1),
            "{\"$x$\":\"\",\"a\":-2147483648,\"a1\":1,"
            "\"b\":\"quote\\\" back\\\\ nl\\n tab\\t esc\\u001b slash/ \xc3\xa9\"}");
  InMemoryPropertySet back = Deserialize(Serialize(set));
  EXPECT_TRUE(PropertySetsEqual(back, set));
  // Upper-case escapes read the same.
  EXPECT_EQ(ReadString(Deserialize("{\"e\":\"\\u001B\"}"), "e"), "\x1b");
}

// Every control character gets four lower-case digits; a backslash before a
// 'u' in the text is not an escape.
TEST(JsonPropertySetSerializerTest, UnicodeEscapesHaveLowerCaseDigits) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\x1f"
       "b",
       "{\"v\":\"a\\u001fb\"}"},
      {"\x01\x0b\x0c\x1a\x7f", "{\"v\":\"\\u0001\\u000b\\f\\u001a\x7f\"}"},
      {"\\uABCD \\\x1e", "{\"v\":\"\\\\uABCD \\\\\\u001e\"}"},
  };
  for (const auto& [text, json] : cases) {
    InMemoryPropertySet set;
    WriteString(set, "v", text);
    EXPECT_EQ(Serialize(set, 1), json);
    EXPECT_EQ(ReadString(Deserialize(json), "v"), text);
  }
}

TEST(JsonPropertySetSerializerTest, WriteErrors) {
  struct Case {
    const char* label;
    std::function<void(InMemoryPropertySet&)> fill;
    std::string text;
  };
  const Case cases[] = {
      {"blob", [](auto& s) { s.Set("b", PropertyValue(Blob{1})); },
       "Can't store this type of property as JSON."},
      {"nested blob",
       [](auto& s) {
         auto& child = CreateChildPropertySet(s, "c");
         WriteInteger(child, "a", 1);
         child.Set("z", PropertyValue(Blob{}));
       },
       "Can't store this type of property as JSON."},
      {"reserved", [](auto& s) { WriteInteger(s, "name$", 1); },
       "Unable to serialize the property set because the property name 'name$' ends with a "
       "reserved character."},
      {"invalid utf8", [](auto& s) { WriteString(s, "t", "bad \xff"); },
       "Unable to serialize the property 't' because its text is not valid UTF-8 or holds a zero "
       "byte."},
      {"zero byte", [](auto& s) { WriteString(s, "z", std::string("a\0b", 3)); },
       "Unable to serialize the property 'z' because its text is not valid UTF-8 or holds a zero "
       "byte."},
      {"invalid name", [](auto& s) { WriteInteger(s, "n\xfe", 1); },
       "Unable to serialize the property name 'n\xfe' because it is not valid UTF-8 text."},
  };
  for (const auto& c : cases) {
    InMemoryPropertySet set;
    c.fill(set);
    NullPropertySetSerializationStrategy strategy;
    JSONPropertySetSerializer serializer(strategy, 0);
    MemoryStream out;
    EXPECT_EQ(BadDataText([&] { serializer.Serialize(set, out); }), c.text) << c.label;
    EXPECT_EQ(out.GetSize(), 0u) << c.label;
  }
  InMemoryPropertySet empty_strings;
  std::string none;
  empty_strings.Set("e", PropertyValue(&none, 0));
  EXPECT_EQ(CatchLogicError([&] { Serialize(empty_strings); }),
            "Property index is out of range (requested index 0, count 0)");
  InMemoryPropertySet unnamed;
  WriteInteger(unnamed, "", 1);
  EXPECT_THROW(Serialize(unnamed), std::out_of_range);
}

TEST(JsonPropertySetSerializerTest, ReadTable) {
  auto value = [](const std::string& json) { return *Deserialize(json).Find("v"); };
  EXPECT_TRUE(value("{\"v\": \"one\"}") == PropertyValue("one"));
  EXPECT_TRUE(value("{\"v\": [\"one\"]}") == PropertyValue("one"));
  EXPECT_EQ(Serialize(Deserialize("{\"v\": [\"one\"]}"), 1), "{\"v\":\"one\"}");
  EXPECT_EQ(value("{\"v\": []}").Kind(), NullValue);
  EXPECT_EQ(Serialize(Deserialize("{\"v\": []}"), 1), "{\"v\":null}");
  EXPECT_EQ(value("{\"v\": null}").Kind(), NullValue);
  const bool flags[] = {true, false};
  EXPECT_TRUE(value("{\"v\": [true, false]}") == PropertyValue(flags, 2));
  const std::int32_t ints[] = {1, -2, 2147483647};
  EXPECT_TRUE(value("{\"v\": [1, -2, 2147483647]}") == PropertyValue(ints, 3));
  EXPECT_TRUE(value("{\"v\": 7, \"v\": 8}") == PropertyValue(std::int32_t{8}));
  EXPECT_TRUE(value("{\"v$\": 5}") == PropertyValue(std::int32_t{5}));
  EXPECT_TRUE(value("{\"v$\": \"tok\"}") == PropertyValue(SecureString("tok")));
  EXPECT_TRUE(value("{\"v$\": \"\"}") == PropertyValue(SecureString("")));
  EXPECT_EQ(value("{\"v$\": [\"a\", \"b\"]}").Kind(), SecureStringValue);
  auto nested = value(" \n{\"v\": [{\"n\": 1}, {\"n\": 2}]}\r\n ");
  ASSERT_EQ(nested.Kind(), PropertySetValue);
  EXPECT_EQ(nested.Count(), 2u);
  EXPECT_EQ(ReadInteger(*nested.GetPropertySet(1), "n"), 2);
  EXPECT_EQ(Deserialize("{}").Enumerate()->MoveNext(), false);

  // Properties already in the set stay; members replace.
  NullPropertySetSerializationStrategy strategy;
  JSONPropertySetSerializer serializer(strategy, 0);
  InMemoryPropertySet set;
  WriteInteger(set, "keep", 1);
  WriteInteger(set, "v", 1);
  const std::string text = "{\"v\": 2}";
  ArrayStream<char> in(text.data(), text.size());
  serializer.Deserialize(in, set);
  EXPECT_EQ(ReadInteger(set, "keep"), 1);
  EXPECT_EQ(ReadInteger(set, "v"), 2);
}

// Collects the warnings the reader logs on this thread.
class WarningLog : public I18NMessage::Logger {
 public:
  int Log(const std::string& text, int, int) override {
    texts.push_back(text);
    return 1;
  }
  std::vector<std::string> texts;
};

// A name the writer refuses is left out on reading, so the set can be saved.
TEST(JsonPropertySetSerializerTest, NamesTheWriterRefusesAreSkipped) {
  struct Case {
    std::string json;
    std::string written;
    std::string warning;
  };
  const Case cases[] = {
      {R"({"":1,"k":2})", R"({"k":2})",
       "The member '' has a name that cannot be written back; it is ignored."},
      {R"({"a$$":1})", "{}",
       "The member 'a$$' has a name that cannot be written back; it is ignored."},
      {R"({"S":{"":1,"x":2}})", R"({"S":{"x":2}})",
       "The section 'S' holds the member '', whose name cannot be written back; it is "
       "ignored."},
      {R"({"S":[{"y":1},{"z$$":[true]}]})", R"({"S":[{"y":1},{}]})",
       "The section 'S' holds the member 'z$$', whose name cannot be written back; it is "
       "ignored."},
      // A secure text keeps its name: "$" and "a$$" are written back as they were.
      {R"({"$":"s","a$$":"t"})", R"({"$":"s","a$$":"t"})", ""},
  };
  for (const Case& c : cases) {
    WarningLog log;
    I18NMessage::ThreadLoggerOverride override(&log);
    InMemoryPropertySet set = Deserialize(c.json);
    EXPECT_EQ(Serialize(set, 1), c.written) << c.json;
    if (c.warning.empty()) {
      EXPECT_TRUE(log.texts.empty()) << c.json;
    } else {
      ASSERT_EQ(log.texts.size(), 1u) << c.json;
      EXPECT_NE(log.texts[0].find(c.warning), std::string::npos) << log.texts[0];
      EXPECT_NE(log.texts[0].find("ID=\"8383\""), std::string::npos) << log.texts[0];
    }
  }
}

TEST(JsonPropertySetSerializerTest, ReadErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"v\": 1.5}", "Can't store this value in a property set"},
      {"{\"v\": 4294967301}", "Can't store this value in a property set"},
      {"{\"v\": -2147483649}", "Can't store this value in a property set"},
      {"{\"v\": [1, 4294967301]}", "Can't store this value in a property set"},
      {"{\"v\": [1.5]}", "Can't store arrays of this type in a property set."},
      {"{\"v\": [[1]]}", "Can't store arrays of this type in a property set."},
      {"{\"v\": [null]}", "Can't store arrays of this type in a property set."},
      {"{\"v\": [1, \"a\"]}",
       "Unable to deserialize property set; the array contains elements of different types."},
      {"[1, 2]", "Unable to deserialize JSON data, it does not contain a JSON object."},
      {"{} x", "Failed to parse JSON data; error on line 1 column 4."},
      {"\xef\xbb\xbf{}", "Failed to parse JSON data; error on line 1 column 1."},
      {"{\n\"v\": 99999999999999999999}", "Failed to parse JSON data; error on line 2 column 25."},
      {"", "Failed to parse JSON data; error on line 1 column 0."},
      {"{\"v\": \"a\\u0000b\"}", "Failed to parse JSON data; error on line 1 column 16."},
  };
  for (const auto& [json, text] : cases) {
    EXPECT_EQ(BadDataText([&] { Deserialize(json); }), text) << json;
  }
}

TEST(JsonPropertySetSerializerTest, DamagedTextIsBadDataNeverACrash) {
  const std::string good = Serialize(ExampleSet());
  std::mt19937 random(11);
  int rejected = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string text = good;
    for (int edits = 1 + random() % 3; edits > 0; --edits) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text[at] = static_cast<char>(random());
          break;
        case 1:
          text.erase(at, 1 + random() % 8);
          break;
        default:
          text.insert(at, 1, "{}[]\",:$0\x80"[random() % 10]);
          break;
      }
      if (text.empty()) text = "{";
    }
    try {
      Deserialize(text);
    } catch (const BadDataException&) {
      ++rejected;
    }
  }
  EXPECT_GT(rejected, 1000);
}

TEST(JsonPropertySetSerializerTest, WrittenFilesPassPythonJsonTool) {
  TempFolder temp;
  InMemoryPropertySet set = ExampleSet();
  WriteString(set, "Odd", "ctl\x01 \"q\" \\ \xe2\x82\xac");
  for (std::int32_t format : {0, 1}) {
    const std::string path = temp / ("f" + std::to_string(format) + ".json");
    std::ofstream(path, std::ios::binary) << Serialize(set, format);
    const std::string command = "/usr/bin/python3 -m json.tool " + path + " > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << format;
  }
}

}  // namespace
}  // namespace patterns
