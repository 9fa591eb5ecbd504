// How schema objects are written and read through the real runtime.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "management/schema/base_support.h"
#include "management/schema/management_service.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/soap_streams.h"
#include "management/schema/testkit/xml_compare.h"
#include "soapH.h"

namespace vorm {
namespace {

using testkit::ReadFromString;
using testkit::WriteToString;
using testkit::XmlDifference;

constexpr const char* kAd = "urn:agent-management-data-structures";

class SchemaContext : public ::testing::Test {
 protected:
  SchemaContext() {
    soap_init(&ctx_);
    SetupManagementContext(&ctx_);
  }
  ~SchemaContext() override {
    soap_destroy(&ctx_);
    soap_end(&ctx_);
    soap_done(&ctx_);
  }
  template <class T>
  std::string Write(const T& object, const char* tag = nullptr) {
    object.soap_serialize(&ctx_);
    auto out = WriteToString(&ctx_, [&](struct soap* s) { return object.soap_put(s, tag, ""); });
    EXPECT_EQ(out.error, 0);
    return out.text;
  }
  template <class T>
  int Read(T* target, const std::string& xml) {
    return ReadFromString(&ctx_, xml, [&](struct soap* s) {
      return target->soap_get(s, nullptr, nullptr) ? 0 : s->error;
    });
  }
  static std::string Doc(const std::string& root, const std::string& body) {
    return "<ad:" + root + " xmlns:ad=\"" + std::string(kAd) +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" + body + "</ad:" + root +
           ">";
  }
  struct soap ctx_;
};

TEST_F(SchemaContext, ResultWithStatusOnlyHasOneChildAndTheRootDeclaresTheTableInOrder) {
  agentdata__Result result;
  result.status = -5;
  std::string xml = Write(result);
  EXPECT_EQ(
      XmlDifference("<agentdata:Result xmlns:agentdata=\"urn:agent-management-data-structures\">"
                    "<agentdata:status>-5</agentdata:status></agentdata:Result>",
                    xml),
      "");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  std::vector<std::pair<std::string, std::string>> declared;
  for (pugi::xml_attribute a : doc.document_element().attributes())
    declared.emplace_back(a.name(), a.value());
  const std::vector<std::pair<std::string, std::string>> table = {
      {"xmlns:SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/"},
      {"xmlns:SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/"},
      {"xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"},
      {"xmlns:xsd", "http://www.w3.org/2001/XMLSchema"},
      {"xmlns:agentdata", kAd},
      {"xmlns:vorm", "urn:pelmar-management"},
  };
  EXPECT_EQ(declared, table);
  EXPECT_EQ(xml.find(" id="), std::string::npos);
  EXPECT_EQ(xml.find("xsi:type"), std::string::npos);
}

TEST_F(SchemaContext, CountThenSendWritesWhatItCounted) {
  agentdata__Result result;
  result.status = 7;
  result.messageParams = {"a&b", "<c>"};
  result.result.resize(1);
  result.soap_serialize(&ctx_);
  auto out = WriteToString(
      &ctx_, [&](struct soap* s) { return result.soap_put(s, "agentdata:result", ""); }, true);
  ASSERT_EQ(out.error, 0);
  EXPECT_EQ(out.counted, out.text.size());
  EXPECT_NE(out.text.find("a&amp;b"), std::string::npos);
  EXPECT_NE(out.text.find("&lt;c&gt;"), std::string::npos);
}

// Numbers of every kind the schema uses, through the runtime's writers and
// readers that the generated code calls.
TEST_F(SchemaContext, NumberKindsAreWrittenInFullAndReadBack) {
  short s = -1;
  unsigned int u = 4294967295u;
  LONG64 l = INT64_MIN;
  ULONG64 ul = UINT64_MAX;
  auto out = WriteToString(&ctx_, [&](struct soap* c) {
    return soap_element_begin_out(c, "agentdata:n", -1, nullptr) ||
           soap_outshort(c, "agentdata:s", -1, &s, nullptr, 0) ||
           soap_outunsignedInt(c, "agentdata:u", -1, &u, nullptr, 0) ||
           soap_outLONG64(c, "agentdata:l", -1, &l, nullptr, 0) ||
           soap_outULONG64(c, "agentdata:ul", -1, &ul, nullptr, 0) ||
           soap_element_end_out(c, "agentdata:n");
  });
  ASSERT_EQ(out.error, 0);
  EXPECT_EQ(XmlDifference("<agentdata:n xmlns:agentdata=\"urn:agent-management-data-structures\">"
                          "<agentdata:s>-1</agentdata:s><agentdata:u>4294967295</agentdata:u>"
                          "<agentdata:l>-9223372036854775808</agentdata:l>"
                          "<agentdata:ul>18446744073709551615</agentdata:ul></agentdata:n>",
                          out.text),
            "");

  short s2 = 0;
  unsigned int u2 = 0;
  LONG64 l2 = 0;
  ULONG64 ul2 = 0;
  EXPECT_EQ(ReadFromString(&ctx_, out.text,
                           [&](struct soap* c) {
                             bool ok =
                                 !soap_element_begin_in(c, "agentdata:n", 0, nullptr) &&
                                 soap_inshort(c, "agentdata:s", &s2, "xsd:short", 0) &&
                                 soap_inunsignedInt(c, "agentdata:u", &u2, "xsd:unsignedInt", 0) &&
                                 soap_inLONG64(c, "agentdata:l", &l2, "xsd:long", 0) &&
                                 soap_inULONG64(c, "agentdata:ul", &ul2, "xsd:unsignedLong", 0) &&
                                 !soap_element_end_in(c, "agentdata:n");
                             return ok ? 0 : c->error;
                           }),
            0);
  EXPECT_EQ(s2, s);
  EXPECT_EQ(u2, u);
  EXPECT_EQ(l2, l);
  EXPECT_EQ(ul2, ul);
}

TEST_F(SchemaContext, IntegerTexts) {
  struct Case {
    const char* text;
    int error;
    int status;
  } cases[] = {
      {"<ad:status>12</ad:status>", 0, 12},
      {"<ad:status> 12 </ad:status>", 0, 12},
      {"<ad:status>-2147483648</ad:status>", 0, INT32_MIN},
      {"<ad:status>12a</ad:status>", SOAP_TYPE, 99},
      {"<ad:status>2147483648</ad:status>", SOAP_TYPE, 99},
      {"<ad:status></ad:status>", SOAP_EMPTY, 99},
      {"<ad:status/>", SOAP_EMPTY, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    agentdata__Result result;
    result.soap_default(&ctx_);
    result.status = 99;
    EXPECT_EQ(Read(&result, Doc("Result", c.text)), c.error);
    if (c.error == 0) {
      EXPECT_EQ(result.status, c.status);
    }
  }
}

TEST_F(SchemaContext, BooleanTexts) {
  struct Case {
    const char* element;
    bool strict;
    int error;
    bool value;  // starting from true
  } cases[] = {
      {"<ad:localizeField>true</ad:localizeField>", false, 0, true},
      {"<ad:localizeField>false</ad:localizeField>", false, 0, false},
      {"<ad:localizeField>0</ad:localizeField>", false, 0, false},
      {"<ad:localizeField> 1 </ad:localizeField>", false, 0, true},
      {"<ad:localizeField>00</ad:localizeField>", false, 0, false},
      {"<ad:localizeField>2</ad:localizeField>", false, SOAP_TYPE, true},
      {"<ad:localizeField>yes</ad:localizeField>", false, SOAP_TYPE, true},
      {"<ad:localizeField>TRUE</ad:localizeField>", false, SOAP_TYPE, true},
      {"<ad:localizeField></ad:localizeField>", false, SOAP_TYPE, true},
      {"<ad:localizeField/>", false, 0, true},
      {"<ad:localizeField xsi:nil=\"true\"/>", false, 0, true},
      {"<ad:localizeField xsi:nil=\"true\"/>", true, SOAP_NULL, true},
      {"<ad:localizeField xsi:type=\"xsd:boolean\">false</ad:localizeField>", false, 0, false},
      {"<ad:localizeField xsi:type=\"q:boolean\">false</ad:localizeField>", false, 0, false},
      {"<ad:localizeField xsi:type=\"xsd:string\">false</ad:localizeField>", false, SOAP_TYPE,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + (c.strict ? " strict" : ""));
    agentdata__Pair pair;
    pair.soap_default(&ctx_);
    pair.localizeField = true;
    if (c.strict) soap_set_imode(&ctx_, SOAP_XML_STRICT);
    std::string body = c.element;
    if (c.strict) body += "<ad:field/><ad:value/><ad:localizeValue>0</ad:localizeValue>";
    EXPECT_EQ(Read(&pair, Doc("Pair", body)), c.error);
    soap_clr_imode(&ctx_, SOAP_XML_STRICT);
    if (c.error == 0) {
      EXPECT_EQ(pair.localizeField, c.value);
    }
  }
}

TEST_F(SchemaContext, ChildrenOrderRepeatsRunsAndStrangers) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::vector<std::string> params;
    size_t nested;
  } cases[] = {
      {"declaration order",
       "<ad:status>3</ad:status><ad:messageParams>a</ad:messageParams><ad:result/>",
       3,
       {"a"},
       1},
      {"reverse order",
       "<ad:result/><ad:messageParams>a</ad:messageParams><ad:status>3</ad:status>",
       3,
       {"a"},
       1},
      {"duplicate single member", "<ad:status>3</ad:status><ad:status>4</ad:status>", 3, {}, 0},
      {"split vector runs",
       "<ad:messageParams>a</ad:messageParams><ad:messageParams>b</ad:messageParams><ad:status>3</"
       "ad:status>"
       "<ad:messageParams>c</ad:messageParams>",
       3,
       {"a", "b", "c"},
       0},
      {"unknown nested element",
       "<ad:messageParams>a</ad:messageParams><ad:other><ad:status>9</ad:status><x>y</x></ad:other>"
       "<ad:status>3</ad:status>",
       3,
       {"a"},
       0},
      {"m-default is a stranger",
       "<ad:m-default>1</ad:m-default><ad:status>3</ad:status>",
       3,
       {},
       0},
      {"nil string", "<ad:messageParams xsi:nil=\"true\"/><ad:status>3</ad:status>", 3, {""}, 0},
      {"empty string", "<ad:messageParams/><ad:messageParams></ad:messageParams>", 0, {"", ""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agentdata__Result result;
    result.soap_default(&ctx_);
    result.m_default = 1;
    ASSERT_EQ(Read(&result, Doc("Result", c.body)), 0);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.messageParams, c.params);
    EXPECT_EQ(result.result.size(), c.nested);
    EXPECT_EQ(result.m_default, 0);
  }
}

TEST_F(SchemaContext, EnvelopeElementInsideAnObjectIsRefused) {
  agentdata__Result result;
  result.soap_default(&ctx_);
  std::string body =
      "<SOAP-ENV:Body "
      "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"/><ad:status>3</ad:status>";
  EXPECT_EQ(Read(&result, Doc("Result", body)), SOAP_TAG_MISMATCH);
}

TEST_F(SchemaContext, StrictReadingRequiresMembersAndRefusesStrangers) {
  struct Case {
    const char* root;
    std::string body;
    int error;
  } cases[] = {
      {"Result", "<ad:messageParams>a</ad:messageParams>", SOAP_OCCURS},
      {"Result", "<ad:status>1</ad:status><ad:m-default>1</ad:m-default>", SOAP_TAG_MISMATCH},
      {"NamedList",
       "<ad:field/><ad:localizeField>0</ad:localizeField><ad:localizeValues>0</ad:localizeValues>",
       SOAP_OCCURS},
      {"NamedList",
       "<ad:field/><ad:localizeField>0</ad:localizeField><ad:values/><ad:localizeValues>0</"
       "ad:localizeValues>",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    soap_set_imode(&ctx_, SOAP_XML_STRICT);
    int error;
    if (std::string(c.root) == "Result") {
      agentdata__Result r;
      r.soap_default(&ctx_);
      error = Read(&r, Doc(c.root, c.body));
    } else {
      agentdata__NamedList l;
      l.soap_default(&ctx_);
      error = Read(&l, Doc(c.root, c.body));
    }
    soap_clr_imode(&ctx_, SOAP_XML_STRICT);
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(SchemaContext, NestedResultComesBeforeCustomInfoAndEmptyVectorsWriteNothing) {
  agentdata__Result result;
  result.status = 1;
  result.customInfo.resize(1);
  result.customInfo[0].objectIdCode = 0;  // the hook writes the texts of the codes
  result.customInfo[0].binaryFormatCode = 0;
  result.result.resize(1);
  result.result[0].status = 2;
  EXPECT_EQ(XmlDifference(
                "<a:Result xmlns:a=\"urn:agent-management-data-structures\"><a:status>1</a:status>"
                "<a:result><a:status>2</a:status></a:result>"
                "<a:customInfo objectId=\"PairList\" binaryFormat=\"X509\">"
                "<a:xmlObject/><a:binaryObject/></a:customInfo></a:Result>",
                Write(result)),
            "");
}

TEST_F(SchemaContext, PairWithEmptyTextsWritesEmptyElements) {
  agentdata__Pair pair;
  EXPECT_EQ(
      XmlDifference("<a:Pair xmlns:a=\"urn:agent-management-data-structures\"><a:field></a:field>"
                    "<a:localizeField>false</a:localizeField><a:value/>"
                    "<a:localizeValue>false</a:localizeValue></a:Pair>",
                    Write(pair)),
      "");
}

TEST_F(SchemaContext, Utf8TextPassesUnchangedBothWays) {
  agentdata__Pair pair(
      "Gr\xC3\xBC\xC3\x9F"
      "e",
      "\xE2\x82\xAC 5 & <6>");
  std::string xml = Write(pair);
  EXPECT_NE(xml.find("Gr\xC3\xBC\xC3\x9F"
                     "e"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("\xE2\x82\xAC 5 &amp; &lt;6&gt;"), std::string::npos) << xml;
  agentdata__Pair back;
  back.soap_default(&ctx_);
  ASSERT_EQ(Read(&back, xml), 0);
  EXPECT_EQ(back.field, pair.field);
  EXPECT_EQ(back.value, pair.value);
}

TEST_F(SchemaContext, Base64AgreesWithPython) {
  std::vector<unsigned char> bytes;
  for (int i = 0; i < 301; ++i) bytes.push_back(static_cast<unsigned char>((i * 37 + 11) & 0xFF));
  agentdata__CustomObject object;
  object.binaryObject.soap_default(&ctx_);
  object.binaryObject.__ptr = static_cast<unsigned char*>(soap_malloc(&ctx_, bytes.size()));
  std::copy(bytes.begin(), bytes.end(), object.binaryObject.__ptr);
  object.binaryObject.__size = static_cast<int>(bytes.size());
  std::string xml = Write(object);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  std::string ours = doc.document_element().child("agentdata:binaryObject").text().get();

  const std::string python = testkit::ShellOutput(
      "/usr/bin/python3 -c 'import base64,sys; b=bytes(((i*37+11)&255) for i in range(301)); "
      "sys.stdout.write(base64.b64encode(b).decode())'");
  ASSERT_FALSE(python.empty());
  EXPECT_EQ(ours, python);

  // Python's text, wrapped over lines with a final pad, reads back as the bytes.
  std::string wrapped;
  for (size_t i = 0; i < python.size(); i += 76) wrapped += python.substr(i, 76) + "\n ";
  agentdata__CustomObject back;
  back.soap_default(&ctx_);
  ASSERT_EQ(Read(&back, Doc("CustomObject",
                            "<ad:xmlObject/><ad:binaryObject>" + wrapped + "</ad:binaryObject>")),
            0);
  ASSERT_EQ(back.binaryObject.__size, static_cast<int>(bytes.size()));
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), back.binaryObject.__ptr));

  agentdata__CustomObject bad;
  bad.soap_default(&ctx_);
  EXPECT_EQ(Read(&bad, Doc("CustomObject", "<ad:binaryObject>AB!C</ad:binaryObject>")), SOAP_TYPE);
}

TEST(Base64Value, CopiesOwnTheirBytesAndSurviveSelfAssignment) {
  xsd__base64Binary source;
  const unsigned char text[] = {1, 2, 3, 4};
  xsd__base64Binary literal;
  literal.__ptr = const_cast<unsigned char*>(text);
  literal.__size = 4;
  copyBase64Binary(&source, &literal);  // source owns a heap copy
  literal.__ptr = nullptr;
  ASSERT_NE(source.__ptr, text);

  xsd__base64Binary copy(source);
  ASSERT_NE(copy.__ptr, source.__ptr);
  EXPECT_EQ(std::vector<unsigned char>(copy.__ptr, copy.__ptr + 4),
            std::vector<unsigned char>(text, text + 4));
  copy = copy;
  EXPECT_EQ(copy.__size, 4);
  xsd__base64Binary empty;
  copy = empty;
  EXPECT_EQ(copy.__ptr, nullptr);
  EXPECT_EQ(copy.__size, 0);

  // In a context the copy's bytes belong to the context.
  struct soap* ctx = soap_new();
  {
    xsd__base64Binary inContext;
    inContext.soap_default(ctx);
    inContext = source;
    EXPECT_EQ(inContext.soap, ctx);
    EXPECT_NE(inContext.__ptr, source.__ptr);
  }
  soap_destroy(ctx);
  soap_end(ctx);
  soap_free(ctx);
}

TEST(SchemaObjectModel, CopiesShareTheContextAndOwnTheirSequences) {
  struct soap* ctx = soap_new();
  agentdata__Result result;
  result.soap_default(ctx);
  result.customInfo.resize(3);
  agentdata__Result copy(result);
  result.customInfo.clear();
  EXPECT_EQ(copy.customInfo.size(), 3u);
  EXPECT_EQ(copy.soap, ctx);
  agentdata__Pair fresh;
  EXPECT_EQ(fresh.soap, nullptr);
  agentdata__Pair moved("name", "value");
  agentdata__Pair linked(ctx, moved);
  EXPECT_EQ(linked.soap, ctx);
  EXPECT_EQ(linked.field, "name");
  EXPECT_EQ(linked.value, "value");
  soap_destroy(ctx);
  soap_end(ctx);
  soap_free(ctx);
}

}  // namespace
}  // namespace vorm
