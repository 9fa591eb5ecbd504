#include "patterns/i18n_message_serializer.h"

#include <gtest/gtest.h>
#include <jansson.h>

#include <stdexcept>
#include <string>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "patterns/bad_data_exception.h"
#include "patterns/memory_stream.h"
#include "patterns/testing/error_test_util.h"

namespace patterns {
namespace {

using I18NMessage::Message;
using I18NMessage::Parameter;
using testing::CatchError;

std::string Serialized(I18NMessageSerializerInterface& serializer, const Message& message) {
  MemoryStream out;
  serializer.Serialize(message, out);
  return std::string(out.GetBuffer().begin(), out.GetBuffer().end());
}

Message Read(I18NMessageSerializerInterface& serializer, const std::string& text) {
  ArrayStream<char> in(text.data(), text.size());
  Message message;
  serializer.Deserialize(in, message);
  return message;
}

Message Sample() {
  Message m(msg::kFolderChangesLost, "PLIB", 2, Parameter("C:/Data"));
  m.SetUser("operator");
  m.SetFunction("Watch");
  m.SetOrigin("Ostravel");
  m.SetTime(VDateTime::FromIsoString("2013-05-14T09:03:07.25+02:00"));
  return m;
}

TEST(JSONI18NMessageSerializer, WritesExactlyTheMembersCompactly) {
  JSONI18NMessageSerializer serializer;
  const std::string text = Serialized(serializer, Sample());
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  json_error_t error;
  json_t* root = json_loads(text.c_str(), 0, &error);
  ASSERT_NE(root, nullptr);
  std::set<std::string> names;
  const char* key;
  json_t* value;
  json_object_foreach(root, key, value) names.insert(key);
  EXPECT_EQ(names, (std::set<std::string>{"Id", "Component", "Function", "Username", "Severity",
                                          "Time", "Origin", "Parameters"}));
  EXPECT_EQ(json_integer_value(json_object_get(root, "Id")), msg::kFolderChangesLost);
  EXPECT_STREQ(json_string_value(json_object_get(root, "Component")), "PLIB");
  EXPECT_EQ(json_integer_value(json_object_get(root, "Severity")), 2);
  EXPECT_STREQ(json_string_value(json_object_get(root, "Time")),
               VDateTime::FromIsoString("2013-05-14T09:03:07.25+02:00").ToIsoString().c_str());
  json_decref(root);

  const Message back = Read(serializer, text);
  EXPECT_EQ(back, Sample());
  EXPECT_EQ(back.GetOrigin(), "Ostravel");
  EXPECT_EQ(VDateTime::Compare(&back.GetTime().Value(), &Sample().GetTime().Value()), 0);
}

TEST(JSONI18NMessageSerializer, ParametersRoundTrip) {
  JSONI18NMessageSerializer serializer;
  Message none(42);
  const std::string plain = Serialized(serializer, none);
  EXPECT_EQ(plain.find("Parameters"), std::string::npos);
  EXPECT_TRUE(Read(serializer, plain).GetParameters().empty());

  Message inner(7, Parameter(5));
  Message outer(8);
  outer.AddParameter(I18NMessage::MessageParameter(inner));
  outer.AddParameter(Parameter(42));
  outer.AddParameter(Parameter(static_cast<unsigned long long>(1) << 40));  // type 7
  outer.AddParameter(Parameter(I18NMessage::kParamDateTime, "2013-05-14"));
  outer.AddParameter(Parameter(4294967295u));  // above the signed range
  const std::string text = Serialized(serializer, outer);
  EXPECT_NE(text.find("\"Parameters\":[{"), std::string::npos);
  EXPECT_NE(text.find(",42,"), std::string::npos);
  EXPECT_NE(text.find("\"4294967295\""), std::string::npos);

  const Message back = Read(serializer, text);
  const auto& p = back.GetParameters();
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0].GetType(), I18NMessage::kParamMessage);
  ASSERT_NE(p[0].GetMessage(), nullptr);
  ASSERT_EQ(p[0].GetMessage()->GetParameters().size(), 1u);
  EXPECT_EQ(p[0].GetMessage()->GetParameters()[0].GetType(), I18NMessage::kParamNumber);
  EXPECT_EQ(p[0].GetMessage()->GetParameters()[0].GetText(), "5");
  EXPECT_EQ(p[1].GetType(), I18NMessage::kParamNumber);
  EXPECT_EQ(p[1].GetText(), "42");
  EXPECT_EQ(p[2].GetType(), I18NMessage::kParamText);
  EXPECT_EQ(p[2].GetText(), "1099511627776");
  EXPECT_EQ(p[3].GetType(), I18NMessage::kParamText);
  EXPECT_EQ(p[4].GetType(), I18NMessage::kParamText);
  EXPECT_EQ(p[4].GetText(), "4294967295");
}

// A number parameter is written as a JSON number; one that is no decimal
// number raises the same error with every standard library.
TEST(JSONI18NMessageSerializer, NumberParameterTexts) {
  struct Case {
    const char* text;
    const char* written;  // null: std::invalid_argument
  };
  const Case cases[] = {
      {"17", "[17]"},   {"-5", "[-5]"}, {"4294967296", "[\"4294967296\"]"},
      {"abc", nullptr}, {"", nullptr},  {"-", nullptr},
      {"x12", nullptr},
  };
  JSONI18NMessageSerializer serializer;
  for (const Case& c : cases) {
    Message m(1, Parameter(I18NMessage::kParamNumber, c.text));
    if (c.written == nullptr) {
      try {
        Serialized(serializer, m);
        ADD_FAILURE() << "no error for '" << c.text << "'";
      } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid stoi argument") << c.text;
      }
    } else {
      EXPECT_NE(Serialized(serializer, m).find(std::string("\"Parameters\":") + c.written),
                std::string::npos)
          << c.text;
    }
  }
}

TEST(JSONI18NMessageSerializer, InvalidUtf8IsReplacedNotDropped) {
  JSONI18NMessageSerializer serializer;
  Message m(1, Parameter(std::string("bad \xff byte")));
  m.AddParameter("after");
  const Message back = Read(serializer, Serialized(serializer, m));
  ASSERT_EQ(back.GetParameters().size(), 2u);
  EXPECT_EQ(back.GetParameters()[0].GetText(), "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(back.GetParameters()[1].GetText(), "after");
}

TEST(JSONI18NMessageSerializer, BadContentErrors) {
  const std::string good =
      R"("Component":"NONE","Function":"","Username":"","Time":"","Origin":"")";
  struct Case {
    std::string text;
    int number;
    std::vector<std::string> params;
  };
  const Case cases[] = {
      {"not json", msg::kJsonUnreadable, {"1", "3"}},  // jansson's line and column
      {"[1,2]", msg::kJsonMemberNotInteger, {"Id"}},
      {R"({"Id":"1",)" + good + R"(,"Severity":1})", msg::kJsonMemberNotInteger, {"Id"}},
      {R"({"Id":1,)" + good + R"(,"Severity":"W"})", msg::kJsonMemberNotInteger, {"Severity"}},
      {R"({"Id":1,"Component":5,"Function":"","Username":"","Severity":1,"Time":"","Origin":""})",
       msg::kJsonMemberNotText,
       {"Component"}},
      {R"({"Id":1,"Component":"","Function":"","Username":"","Severity":1,"Time":""})",
       msg::kJsonMemberNotText,
       {"Origin"}},
      {R"({"Id":1,)" + good + R"(,"Severity":1,"Parameters":{}})",
       msg::kJsonMemberNotList,
       {"Parameters"}},
      {R"({"Id":1,)" + good + R"(,"Severity":1,"Parameters":["a",true]})",
       msg::kJsonBadParameter,
       {"1", "Parameters"}},
      {R"({"Id":1,)" + good + R"(,"Severity":1,"Parameters":[{"Id":"x"}]})",
       msg::kJsonMemberNotInteger,
       {"Id"}},
  };
  JSONI18NMessageSerializer serializer;
  for (const Case& c : cases) {
    Message target(5, Parameter("kept"));
    const auto info = CatchError([&] {
      ArrayStream<char> in(c.text.data(), c.text.size());
      try {
        serializer.Deserialize(in, target);
      } catch (const BadDataException&) {
        throw;
      } catch (...) {
        ADD_FAILURE() << "not a BadDataException";
      }
    });
    EXPECT_EQ(info.facility, "PLIB") << c.text;
    EXPECT_EQ(info.number, c.number) << c.text;
    EXPECT_EQ(info.params, c.params) << c.text;
    EXPECT_EQ(target.GetNumber(), 5);  // left unchanged
  }
}

TEST(XMLI18NMessageSerializer, RoundTripAndFallback) {
  XMLI18NMessageSerializer serializer;
  const Message sample = Sample();
  const std::string text = Serialized(serializer, sample);
  EXPECT_EQ(text, sample.ToString());
  EXPECT_EQ(Read(serializer, text), sample);

  const Message fallback = Read(serializer, "just some text");
  EXPECT_EQ(fallback.GetNumber(), 0);
  EXPECT_EQ(fallback.GetFacility(), "NONE");
  EXPECT_EQ(fallback.GetSeverity(), 3);
  ASSERT_EQ(fallback.GetParameters().size(), 1u);
  EXPECT_EQ(fallback.GetParameters()[0].GetText(), "just some text");
}

}  // namespace
}  // namespace patterns
