// Management requests and responses through the real runtime.

#include <gtest/gtest.h>

#include <string>

#include "management/schema/management_service.h"
#include "management/schema/testkit/soap_streams.h"
#include "management/schema/testkit/xml_compare.h"
#include "soapH.h"

namespace vorm {
namespace {

using testkit::ReadFromString;
using testkit::WriteToString;
using testkit::XmlDifference;

class MessageContext : public ::testing::Test {
 protected:
  MessageContext() {
    soap_init(&ctx_);
    SetupManagementContext(&ctx_);
  }
  ~MessageContext() override {
    soap_destroy(&ctx_);
    soap_end(&ctx_);
    soap_done(&ctx_);
  }
  static std::string Doc(const std::string& root, const std::string& body) {
    return "<m:" + root +
           " xmlns:m=\"urn:pelmar-management\" xmlns:ad=\"urn:agent-management-data-structures\""
           " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">" +
           body + "</m:" + root + ">";
  }
  template <class T>
  int ReadObject(T* target, const std::string& xml, bool strict = false) {
    if (strict) soap_set_imode(&ctx_, SOAP_XML_STRICT);
    int error = ReadFromString(&ctx_, xml, [&](struct soap* s) {
      return target->soap_get(s, nullptr, nullptr) ? 0 : s->error;
    });
    soap_clr_imode(&ctx_, SOAP_XML_STRICT);
    return error;
  }
  struct soap ctx_;
};

TEST_F(MessageContext, ResponsesAreWrittenLiterallyWithTheResultFirst) {
  vorm__getCatalogSystemStateInfoResponse info;
  info.soap_default(&ctx_);
  vorm__APIVersionResponse version;
  version.soap_default(&ctx_);
  version.supported = 4294967295u;
  vorm__QuerySchedulerStateResponse state;
  state.soap_default(&ctx_);
  struct Case {
    const char* name;
    const void* object;
    std::string expected;
  } cases[] = {
      {"empty sequence, empty result", &info,
       "<vorm:getCatalogSystemStateInfoResponse xmlns:vorm=\"urn:pelmar-management\" "
       "xmlns:agentdata=\"urn:agent-management-data-structures\"><vorm:result>"
       "<agentdata:status>0</agentdata:status></vorm:result></"
       "vorm:getCatalogSystemStateInfoResponse>"},
      {"unsigned member", &version,
       "<v:APIVersionResponse xmlns:v=\"urn:pelmar-management\" "
       "xmlns:a=\"urn:agent-management-data-structures\">"
       "<v:result><a:status>0</a:status></v:result><v:supported>4294967295</v:supported></"
       "v:APIVersionResponse>"},
      {"empty string member", &state,
       "<v:QuerySchedulerStateResponse xmlns:v=\"urn:pelmar-management\" "
       "xmlns:a=\"urn:agent-management-data-structures\"><v:result><a:status>0</a:status></"
       "v:result>"
       "<v:state/></v:QuerySchedulerStateResponse>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tag =
        std::string("vorm:") + (c.object == &info      ? "getCatalogSystemStateInfoResponse"
                                : c.object == &version ? "APIVersionResponse"
                                                       : "QuerySchedulerStateResponse");
    auto out = WriteToString(&ctx_, [&](struct soap* s) {
      if (c.object == &info) return info.soap_put(s, tag.c_str(), "");
      if (c.object == &version) return version.soap_put(s, tag.c_str(), "");
      return state.soap_put(s, tag.c_str(), "");
    });
    ASSERT_EQ(out.error, 0);
    EXPECT_EQ(XmlDifference(c.expected, out.text), "");
    EXPECT_EQ(out.text.find(" id="), std::string::npos);
    EXPECT_EQ(out.text.find("xsi:type"), std::string::npos);
    EXPECT_EQ(out.text.find("SOAP-RPC"), std::string::npos);
  }
}

TEST_F(MessageContext, ResponseReadingOrderDuplicatesAndStrangers) {
  struct Case {
    const char* name;
    std::string body;
    bool strict;
    int error;
    int status;
    unsigned supported;
  } cases[] = {
      {"reordered", "<m:supported>7</m:supported><m:result><ad:status>-3</ad:status></m:result>",
       false, 0, -3, 7},
      {"duplicate keeps the first", "<m:supported>7</m:supported><m:supported>8</m:supported>",
       false, 0, 11, 7},
      {"duplicate under strict",
       "<m:result><ad:status>1</ad:status></m:result><m:supported>7</m:supported>"
       "<m:supported>8</m:supported>",
       true, SOAP_TAG_MISMATCH, 0, 0},
      {"unknown skipped",
       "<m:unknown><m:supported>9</m:supported></m:unknown><m:supported>7</m:supported>", false, 0,
       11, 7},
      {"unknown under strict",
       "<m:unknown/><m:result><ad:status>1</ad:status></m:result><m:supported>7</m:supported>",
       true, SOAP_TAG_MISMATCH, 0, 0},
      {"missing result under strict", "<m:supported>7</m:supported>", true, SOAP_OCCURS, 0, 0},
      {"empty element keeps the values", "", false, 0, 11, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorm__APIVersionResponse response;
    response.soap_default(&ctx_);
    response.result.status = 11;
    response.supported = 5;
    EXPECT_EQ(ReadObject(&response, Doc("APIVersionResponse", c.body), c.strict), c.error);
    if (c.error == 0) {
      EXPECT_EQ(response.result.status, c.status);
      EXPECT_EQ(response.supported, c.supported);
    }
  }
}

TEST_F(MessageContext, RequestReaders) {
  auto readFlush = [&](const std::string& body, bool strict) {
    if (strict) soap_set_imode(&ctx_, SOAP_XML_STRICT);
    vorm__flushCache request;
    int error = ReadFromString(&ctx_, Doc("flushCache", body), [&](struct soap* s) {
      return soap_get_vorm__flushCache(s, &request, "vorm:flushCache", nullptr) ? 0 : s->error;
    });
    soap_clr_imode(&ctx_, SOAP_XML_STRICT);
    return error;
  };
  EXPECT_EQ(readFlush("", false), 0);
  EXPECT_EQ(readFlush("<m:child><m:deeper/></m:child><m:other>x</m:other>", false), 0);
  EXPECT_EQ(readFlush("<m:child/>", true), SOAP_TAG_MISMATCH);

  auto readStop = [&](const std::string& body, bool strict, vorm__stopProcess* request) {
    if (strict) soap_set_imode(&ctx_, SOAP_XML_STRICT);
    int error = ReadFromString(&ctx_, Doc("stopProcess", body), [&](struct soap* s) {
      return soap_get_vorm__stopProcess(s, request, "vorm:stopProcess", nullptr) ? 0 : s->error;
    });
    soap_clr_imode(&ctx_, SOAP_XML_STRICT);
    return error;
  };
  vorm__stopProcess stop;
  ASSERT_EQ(readStop("<m:terminate>1</m:terminate><m:processId>42</m:processId>", false, &stop), 0);
  EXPECT_EQ(stop.processId, 42);
  EXPECT_TRUE(stop.terminate);
  EXPECT_EQ(readStop("<m:terminate>1</m:terminate>", true, &stop), SOAP_OCCURS);
  EXPECT_EQ(readStop("<m:terminate>yes</m:terminate><m:processId>4</m:processId>", false, &stop),
            SOAP_TYPE);
}

TEST_F(MessageContext, DeletionByTypeIdentifier) {
  int sentinel = 0;
  struct Case {
    const char* name;
    void* object;
    int type;
    int size;
    int result;
  } cases[] = {
      {"unknown identifier", &sentinel, -12345, -1, SOAP_ERR},
      {"one response", new vorm__APIVersionResponse(), SOAP_TYPE_vorm__APIVersionResponse, -1,
       SOAP_OK},
      {"array of schema objects", new agentdata__Pair[3], SOAP_TYPE_agentdata__Pair, 3, SOAP_OK},
      {"request structure", new vorm__deleteJob(), SOAP_TYPE_vorm__deleteJob, -1, SOAP_OK},
  };
  // LeakSanitizer reports whatever a known identifier failed to delete.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct soap_clist entry {};
    entry.ptr = c.object;
    entry.type = c.type;
    entry.size = c.size;
    EXPECT_EQ(soap_fdelete(&ctx_, &entry), c.result);
  }
}

// Many write/read cycles through one context, bytes and nested objects
// included: the sanitizers see every allocation released.
TEST_F(MessageContext, RepeatedCyclesReleaseEverything) {
  for (int i = 0; i < 10000; ++i) {
    vorm__APIVersionResponse out;
    out.soap_default(&ctx_);
    out.supported = static_cast<unsigned>(i);
    out.result.status = -i;
    out.result.messageParams = {"p" + std::to_string(i)};
    out.result.result.resize(2);
    out.result.customInfo.resize(1);
    auto& bytes = out.result.customInfo[0].binaryObject;
    bytes.soap_default(&ctx_);
    bytes.__size = 3;
    bytes.__ptr = static_cast<unsigned char*>(soap_malloc(&ctx_, 3));
    bytes.__ptr[0] = bytes.__ptr[1] = bytes.__ptr[2] = static_cast<unsigned char>(i);
    out.soap_serialize(&ctx_);
    auto written = WriteToString(
        &ctx_, [&](struct soap* s) { return out.soap_put(s, "vorm:APIVersionResponse", ""); });
    ASSERT_EQ(written.error, 0);

    vorm__APIVersionResponse in;
    in.soap_default(&ctx_);
    ASSERT_EQ(ReadObject(&in, written.text), 0);
    ASSERT_EQ(in.supported, static_cast<unsigned>(i));
    ASSERT_EQ(in.result.customInfo.size(), 1u);
    ASSERT_EQ(in.result.customInfo[0].binaryObject.__size, 3);
    vorm__APIVersionResponse copy(in);
    copy = out;
    soap_destroy(&ctx_);
    soap_end(&ctx_);
  }
}

}  // namespace
}  // namespace vorm
