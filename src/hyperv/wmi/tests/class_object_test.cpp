#include "hyperv/wmi/class_object.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <pugixml.hpp>

#include "csl/message_ids.h"
#include "hyperv/wmi/error_text.h"
#include "hyperv/wmi/namespace.h"
#include "hyperv/wmi/testing/wmi_test_support.h"

namespace wmi {
namespace {

using platform::WbemCall;
using testing::CatchError;
using testing::WmiTest;

// A namespace of one class whose single instance holds every kind of value.
class ClassObjectTest : public WmiTest {
 protected:
  void SetUp() override {
    WmiTest::SetUp();
    platform::cim::Namespace& ns =
        standIn_->Repository().FindHost("hv1")->AddNamespace("root\\test");
    ns.LoadCimXml(R"(<CIM CIMVERSION="2.0" DTDVERSION="2.0"><DECLARATION><DECLGROUP>
<VALUE.OBJECT><CLASS NAME="T_Values">
 <PROPERTY NAME="Id" TYPE="string"><QUALIFIER NAME="key" TYPE="boolean"><VALUE>true</VALUE></QUALIFIER></PROPERTY>
 <PROPERTY NAME="Text" TYPE="string"/><PROPERTY NAME="NullText" TYPE="string"/>
 <PROPERTY NAME="Flag" TYPE="boolean"/><PROPERTY NAME="NullFlag" TYPE="boolean"/>
 <PROPERTY NAME="Small" TYPE="uint16"/><PROPERTY NAME="NullSmall" TYPE="uint32"/>
 <PROPERTY NAME="Huge" TYPE="uint64"/><PROPERTY NAME="NullHuge" TYPE="uint64"/>
 <PROPERTY NAME="Negative" TYPE="sint32"/>
 <PROPERTY.ARRAY NAME="List" TYPE="string"/><PROPERTY.ARRAY NAME="NullList" TYPE="string"/>
 <PROPERTY.ARRAY NAME="Numbers" TYPE="uint32"/><PROPERTY.ARRAY NAME="EmptyList" TYPE="string"/>
 <PROPERTY NAME="Inner" TYPE="object"/><PROPERTY NAME="Bad" TYPE="string"/>
 <METHOD NAME="NoInput" TYPE="uint32"/>
 <METHOD NAME="WithInput" TYPE="uint32"><PARAMETER NAME="Target" TYPE="string"/>
  <PARAMETER NAME="Count" TYPE="uint64"/></METHOD>
</CLASS></VALUE.OBJECT>
<VALUE.OBJECT><INSTANCE CLASSNAME="T_Values">
 <PROPERTY NAME="Id" TYPE="string"><VALUE>one</VALUE></PROPERTY>
 <PROPERTY NAME="Text" TYPE="string"><VALUE>Grüße</VALUE></PROPERTY>
 <PROPERTY NAME="Flag" TYPE="boolean"><VALUE>true</VALUE></PROPERTY>
 <PROPERTY NAME="Small" TYPE="uint16"><VALUE>512</VALUE></PROPERTY>
 <PROPERTY NAME="Huge" TYPE="uint64"><VALUE>18446744073709551615</VALUE></PROPERTY>
 <PROPERTY NAME="Negative" TYPE="sint32"><VALUE>-5</VALUE></PROPERTY>
 <PROPERTY.ARRAY NAME="List" TYPE="string"><VALUE.ARRAY><VALUE>a</VALUE><VALUE>b</VALUE><VALUE>c</VALUE></VALUE.ARRAY></PROPERTY.ARRAY>
 <PROPERTY.ARRAY NAME="Numbers" TYPE="uint32"><VALUE.ARRAY><VALUE>1</VALUE></VALUE.ARRAY></PROPERTY.ARRAY>
 <PROPERTY.ARRAY NAME="EmptyList" TYPE="string"><VALUE.ARRAY/></PROPERTY.ARRAY>
 <PROPERTY NAME="Inner" TYPE="string" EmbeddedObject="object"><VALUE>&lt;INSTANCE CLASSNAME="T_Inner"&gt;&lt;PROPERTY NAME="Name" TYPE="string"&gt;&lt;VALUE&gt;inside&lt;/VALUE&gt;&lt;/PROPERTY&gt;&lt;/INSTANCE&gt;</VALUE></PROPERTY>
</INSTANCE></VALUE.OBJECT>
</DECLGROUP></DECLARATION></CIM>)");
    // Text that is not UTF-8, as a broken provider may deliver it.
    platform::cim::Instance bad{"T_Values",
                                {{"Id", platform::cim::Value::Text("string", "two")},
                                 {"Bad", platform::cim::Value::Text("string", "\xC3\x28")},
                                 {"List", platform::cim::Value::Array("string", {"ok", "\xFF"})}}};
    ns.AddInstance(bad);
    test_ = Hv1("root\\test");
    values_ = test_.GetObject("T_Values.Id=\"one\"");
  }

  Namespace test_;
  ClassObject values_;
};

constexpr const char* kPath = "\\\\hv1\\root\\test:T_Values.Id=\"one\"";

TEST_F(ClassObjectTest, TypedReads) {
  EXPECT_EQ(values_.GetPath(), kPath);
  EXPECT_EQ(values_.GetString("Text"), "Grüße");
  EXPECT_EQ(values_.GetString("NullText"), "");
  EXPECT_EQ(values_.GetString("Huge"), "18446744073709551615");
  EXPECT_EQ(values_.GetUInt64("Huge"), 18446744073709551615ULL);
  EXPECT_EQ(values_.GetInt32("Small"), 512);
  EXPECT_EQ(values_.GetInt32("Negative"), -5);
  EXPECT_EQ(values_.GetUInt64("Small"), 512u);
  EXPECT_TRUE(values_.GetBool("Flag"));
  EXPECT_TRUE(values_.GetBool("Small"));
  EXPECT_EQ(values_.GetStringArray("List"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(values_.GetStringArray("NullList").empty());
  EXPECT_TRUE(values_.GetStringArray("EmptyList").empty());
  EXPECT_EQ(values_.GetString("__CLASS"), "T_Values");
  ClassObject inner = values_.GetEmbeddedObject("Inner");
  EXPECT_EQ(inner.GetString("Name"), "inside");
  EXPECT_EQ(inner.GetPath(), "");
}

TEST_F(ClassObjectTest, ReadFailuresNameThePropertyAndTheObject) {
  struct Case {
    const char* name;
    std::function<void()> read;
    int number;
    std::vector<std::string> params;
  };
  const std::vector<Case> cases = {
      {"null bool",
       [&] { values_.GetBool("NullFlag"); },
       msg::kWmiPropertyWrongType,
       {"NullFlag", kPath, "1", "11"}},
      {"null int",
       [&] { values_.GetInt32("NullSmall"); },
       msg::kWmiPropertyWrongType,
       {"NullSmall", kPath, "1", "3"}},
      {"null 64-bit",
       [&] { values_.GetUInt64("NullHuge"); },
       msg::kWmiPropertyWrongType,
       {"NullHuge", kPath, "1", "21"}},
      {"too big for 32 bits",
       [&] { values_.GetInt32("Huge"); },
       msg::kWmiPropertyWrongType,
       {"Huge", kPath, "8", "3"}},
      {"negative as unsigned",
       [&] { values_.GetUInt64("Negative"); },
       msg::kWmiPropertyWrongType,
       {"Negative", kPath, "3", "21"}},
      {"number as text",
       [&] { values_.GetString("Small"); },
       msg::kWmiPropertyWrongType,
       {"Small", kPath, "3", "8"}},
      {"list as text",
       [&] { values_.GetString("List"); },
       msg::kWmiPropertyWrongType,
       {"List", kPath, "8200", "8"}},
      {"text as list",
       [&] { values_.GetStringArray("Text"); },
       msg::kWmiPropertyWrongType,
       {"Text", kPath, "8", "8200"}},
      {"numbers as list",
       [&] { values_.GetStringArray("Numbers"); },
       msg::kWmiPropertyWrongType,
       {"Numbers", kPath, "8195", "8200"}},
      {"text as object",
       [&] { values_.GetEmbeddedObject("Text"); },
       msg::kWmiPropertyWrongType,
       {"Text", kPath, "8", "13"}},
      {"missing",
       [&] { values_.GetString("NoSuchProperty"); },
       msg::kWmiPropertyReadFailed,
       {kPath, "NoSuchProperty"}},
      {"missing on a parameter object",
       [&] { values_.GetMethod("WithInput").GetString("Nope"); },
       msg::kWmiPropertyReadFailed,
       {"", "Nope"}},
      {"unknown method",
       [&] { values_.GetMethod("NoSuchMethod"); },
       msg::kWmiMethodSignatureUnreadable,
       {"NoSuchMethod", kPath}},
  };
  for (const Case& c : cases) {
    const testing::ErrorInfo info = CatchError(c.read);
    EXPECT_EQ(info.facility, "HYPV") << c.name;
    EXPECT_EQ(info.number, c.number) << c.name;
    EXPECT_EQ(info.params, c.params) << c.name;
  }
}

TEST_F(ClassObjectTest, TextThatIsNotUtf8IsRefused) {
  ClassObject bad = test_.GetObject("T_Values.Id=\"two\"");
  const std::string path = "\\\\hv1\\root\\test:T_Values.Id=\"two\"";
  for (auto read : std::vector<std::function<void()>>{[&] { bad.GetString("Bad"); },
                                                      [&] { bad.GetStringArray("List"); }}) {
    const testing::ErrorInfo info = CatchError(read);
    EXPECT_EQ(info.number, msg::kWmiTextNotUtf8);
    EXPECT_EQ(info.params.at(1), path);
  }
  EXPECT_EQ(CatchError([&] { bad.GetText(); }).params, (std::vector<std::string>{"GetText", path}));
  EXPECT_EQ(CatchError([&] { test_.GetObject("T_Values.Id=\"\xC3\x28\""); }).params,
            (std::vector<std::string>{"Could not convert UTF-8 to UCS-2"}));
  ClassObject in = values_.GetMethod("WithInput");
  EXPECT_EQ(
      CatchError([&] { in.SetProperty("Target", "\xFF"); }).params,
      (std::vector<std::string>{"wmi::ClassObject::SetProperty ovccl::Encoding::toWideChar()"}));
}

TEST_F(ClassObjectTest, MethodsAndParameters) {
  EXPECT_EQ(values_.GetMethod("NoInput").instance(), nullptr);
  ClassObject in = values_.GetMethod("withinput");
  ASSERT_NE(in.instance(), nullptr);
  EXPECT_EQ(in.GetPath(), "");
  ClassObject copy = in;
  in.SetProperty("Target", "T_Values.Id=\"one\"");
  in.SetProperty("Count", "42");
  // Copies share one WMI object.
  EXPECT_EQ(copy.GetString("Target"), "T_Values.Id=\"one\"");
  EXPECT_EQ(copy.GetUInt64("Count"), 42u);
  EXPECT_EQ(CatchError([&] { in.SetProperty("Count", "many"); }).number,
            msg::kWmiPropertyWriteFailed);
  const testing::ErrorInfo missing = CatchError([&] { in.SetProperty("Nope", "x"); });
  EXPECT_EQ(missing.params,
            (std::vector<std::string>{"Nope", "", GetErrorText(platform::WBEM_E_NOT_FOUND)}));
}

TEST_F(ClassObjectTest, ObjectTextIsWhatTheReadersSelect) {
  const std::string text = values_.GetText();
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(text.c_str())) << text;
  std::map<std::string, std::string> values;
  for (const pugi::xpath_node& node : document.select_nodes("/INSTANCE/PROPERTY/VALUE")) {
    values[node.node().parent().attribute("NAME").value()] = node.node().text().get();
  }
  EXPECT_EQ(values["Text"], "Grüße");
  EXPECT_EQ(values["Huge"], "18446744073709551615");
  EXPECT_EQ(values["Small"], "512");
  EXPECT_EQ(values.count("NullText"), 0u);
  pugi::xml_document inner;
  ASSERT_TRUE(inner.load_string(values["Inner"].c_str()));
  EXPECT_STREQ(inner.select_node("/INSTANCE/PROPERTY/VALUE").node().text().get(), "inside");

  standIn_->Script(WbemCall::CreateContext, {platform::E_OUTOFMEMORY});
  EXPECT_EQ(CatchError([&] { values_.GetText(); }).params,
            (std::vector<std::string>{"CLSID_WbemContext", GetErrorText(platform::E_OUTOFMEMORY)}));
  standIn_->Script(WbemCall::CreateTextSource, {platform::REGDB_E_CLASSNOTREG});
  EXPECT_EQ(CatchError([&] { values_.GetText(); }).params.at(0), "CLSID_WbemObjectTextSrc");
  // A text the source cannot make reads as empty.
  standIn_->Script(WbemCall::GetText, {platform::WBEM_E_FAILED});
  EXPECT_EQ(values_.GetText(), "");
}

}  // namespace
}  // namespace wmi
