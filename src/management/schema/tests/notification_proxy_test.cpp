// The generated notification proxy over plain HTTP against the Python
// stand-in of the console's notification service, and as a connection-less
// XML context.

#include <gtest/gtest.h>

#include <functional>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "management/schema/notification_context.h"
#include "management/schema/testkit/notification_peer.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/soap_streams.h"
#include "management/schema/testkit/xml_compare.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm {
namespace {

using testkit::BytesOf;
using testkit::NotificationPeer;
using testkit::SetBytes;
using testkit::ShellOutput;
using testkit::ToHex;
using testkit::XmlDifference;

constexpr const char* kVorn = "urn:pelmar-notification";

// The prefixes every envelope declares, in table order.
const std::vector<std::pair<std::string, std::string>> kDeclaredTable = {
    {"xmlns:SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/"},
    {"xmlns:SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/"},
    {"xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"},
    {"xmlns:xsd", "http://www.w3.org/2001/XMLSchema"},
    {"xmlns:agentdata", "urn:agent-management-data-structures"},
    {"xmlns:vorn", kVorn},
};

std::vector<std::pair<std::string, std::string>> Declared(const pugi::xml_node& element) {
  std::vector<std::pair<std::string, std::string>> declared;
  for (pugi::xml_attribute a : element.attributes())
    if (std::string(a.name()).rfind("xmlns:", 0) == 0) declared.emplace_back(a.name(), a.value());
  return declared;
}

class NotificationProxyTest : public ::testing::Test {
 protected:
  NotificationProxyTest() { vorn::SetupNotificationContext(&proxy_); }
  ~NotificationProxyTest() override { proxy_.destroy(); }

  // The body element of request n, parsed into doc_.
  pugi::xml_node RequestElement(int n) {
    EXPECT_TRUE(doc_.load_string(peer_.Body(n).c_str())) << peer_.Body(n);
    return doc_.document_element().first_element_by_path("SOAP-ENV:Body").first_child();
  }

  NotificationPeer peer_;
  pelmar_notificationProxy proxy_;
  pugi::xml_document doc_;
};

// Every operation in slot order: the action it sends by default, its request
// element and the members written; each body is well-formed, declares the
// table in order and carries no ids. The endpoint is given once, by the first
// call, and every later short-form call still reaches the peer.
TEST_F(NotificationProxyTest, EveryOperationSendsItsActionAndElement) {
  using P = pelmar_notificationProxy;
  agentdata__SystemInfo info;
  info.systemName = "host-1";
  agentdata__JobEvent event;
  event.jobId = "J7";
  agentdata__DatasetSummaryFoldersList folders;
  folders.dataset_folders.resize(1);
  vorn__UserAgentRegistration registration;
  registration.userName = "alice";
  xsd__base64Binary challenge;
  SetBytes(challenge, "abc");
  std::vector<agentdata__Pair> versions(1);
  versions[0].field = "VORN";

  struct Case {
    const char* op;
    const char* action;  // after "urn:pelmar-"
    std::vector<const char*> members;
    std::function<int(P&)> call;
  };
  int unused = 0;
  const std::vector<Case> cases = {
      {"WhoAmI",
       "notification/WhoAmI",
       {},
       [&](P& p) {
         vorn__WhoAmIResponse r;
         // The first call names the endpoint; the rest rely on it.
         return p.WhoAmI(peer_.Endpoint().c_str(), nullptr, &unused, r);
       }},
      {"StartRegistration",
       "notification/StartRegistration",
       {},
       [&](P& p) {
         vorn__StartRegistrationResponse r;
         return p.StartRegistration(&unused, r);
       }},
      {"UploadSystemInfo",
       "notification/UploadSystemInfo",
       {"info"},
       [&](P& p) {
         vorn__UploadSystemInfoResponse r;
         return p.UploadSystemInfo(info, r);
       }},
      {"UpdateJobStatusXml",
       "notification/UpdateJobStatusXml",
       {"jobId", "statusType", "xmlJobStatus"},
       [&](P& p) {
         vorn__UpdateJobStatusXmlResponse r;
         return p.UpdateJobStatusXml("J1", "BACKUP", "<x/>", r);
       }},
      {"UpdateJobStatus",
       "notification/UpdateJobStatus",
       {"jobId", "statusType", "jobStatus"},
       [&](P& p) {
         vorn__UpdateJobStatusResponse r;
         return p.UpdateJobStatus("J1", "BACKUP", agentdata__JobStatus(), r);
       }},
      {"UploadJobEvent",
       "notification/UploadJobEvent",
       {"jobEvent"},
       [&](P& p) {
         vorn__UploadJobEventResponse r;
         return p.UploadJobEvent(event, r);
       }},
      {"UploadAutoUpgradeEvent",
       "notification/UploadAutoUpgradeEvent",
       {"autoUpgradeEvent"},
       [&](P& p) {
         vorn__UploadAutoUpgradeEventResponse r;
         return p.UploadAutoUpgradeEvent(agentdata__AutoUpgradeEvent(), r);
       }},
      {"UploadJobList",
       "notification/UploadJobList",
       {"jobs"},
       [&](P& p) {
         vorn__UploadJobListResponse r;
         return p.UploadJobList(agentdata__JobInfoList(), r);
       }},
      {"UploadFeatureOptions",
       "notification/UploadFeatures",
       {"features"},
       [&](P& p) {
         vorn__UploadFeatureOptionsResponse r;
         return p.UploadFeatureOptions(agentdata__NamedListArray(), r);
       }},
      {"UploadJobTypes",
       "notification/UploadJobTypes",
       {"jobTypes"},
       [&](P& p) {
         vorn__UploadJobTypesResponse r;
         return p.UploadJobTypes(agentdata__JobTypeList(), r);
       }},
      {"GetZADServers",
       "notification/GetZADServers",
       {},
       [&](P& p) {
         vorn__GetZADServersResponse r;
         return p.GetZADServers(nullptr, r);
       }},
      {"RegisterByUser",
       "notification/RegisterByUser",
       {"registration"},
       [&](P& p) {
         vorn__RegisterByUserResponse r;
         return p.RegisterByUser(registration, r);
       }},
      {"DeleteAgentRegistration",
       "notification/DeleteAgentRegistration",
       {"agentId", "challenge", "authorization"},
       [&](P& p) {
         vorn__DeleteAgentRegistrationResponse r;
         return p.DeleteAgentRegistration("A1", challenge, xsd__base64Binary(), r);
       }},
      {"GetChallenge",
       "notification/GetChallenge",
       {},
       [&](P& p) {
         vorn__GetChallengeResponse r;
         return p.GetChallenge(&unused, r);
       }},
      {"setAPIVersions",
       "management/setAPIVersions",
       {"versions"},
       [&](P& p) {
         vorn__setAPIVersionsResponse r;
         return p.setAPIVersions(versions, r);
       }},
      {"APIVersion",
       "management/APIVersion",
       {"api", "requested"},
       [&](P& p) {
         vorn__APIVersionResponse r;
         return p.APIVersion("VORN", 4, r);
       }},
      {"ResolveAPIVersion",
       "notification/ResolveAPIVersion",
       {"api", "requested"},
       [&](P& p) {
         vorn__ResolveAPIVersionResponse r;
         return p.ResolveAPIVersion("VORN", 4294967295u, r);
       }},
      {"UploadDatasetSummary",
       "notification/UploadDatasetSummary",
       {"datasets"},
       [&](P& p) {
         vorn__UploadDatasetSummaryResponse r;
         return p.UploadDatasetSummary(agentdata__DatasetSummaryList(), r);
       }},
      {"UploadDatasetFolders",
       "notification/UploadDatasetFolders",
       {"dataset-folders"},
       [&](P& p) {
         vorn__UploadDatasetFoldersResponse r;
         return p.UploadDatasetFolders(folders, r);
       }},
      {"SetOnlineStatus",
       "notification/SetOnlineStatus",
       {"status"},
       [&](P& p) {
         vorn__SetOnlineStatusResponse r;
         return p.SetOnlineStatus(agentdata__AgentOnlineStatus(), r);
       }},
      {"CheckForUpdate",
       "notification/CheckForUpdate",
       {},
       [&](P& p) {
         vorn__CheckForUpdateResponse r;
         return p.CheckForUpdate(nullptr, r);
       }},
      {"CheckForUpdate",
       "notification/CheckForUpdate",
       {"system"},
       [&](P& p) {
         vorn__CheckForUpdateResponse r;
         return p.CheckForUpdate(&info, r);
       }},
      {"UploadPrivateAgentData",
       "notification/UploadPrivateAgentData",
       {"data"},
       [&](P& p) {
         vorn__UploadPrivateAgentDataResponse r;
         return p.UploadPrivateAgentData(agentdata__CustomObject(), r);
       }},
      {"UploadvCenterInventory",
       "notification/UploadvCenterInventory",
       {"inventory"},
       [&](P& p) {
         vorn__UploadvCenterInventoryResponse r;
         return p.UploadvCenterInventory(agentdata__VCenterObjectList(), r);
       }},
      {"UploadSafesetInfoForVMs",
       "notification/UploadSafesetInfoForVMs",
       {},
       [&](P& p) {
         vorn__UploadSafesetInfoForVMsResponse r;
         return p.UploadSafesetInfoForVMs({}, r);
       }},
      {"CheckForAutoUpgrade",
       "notification/CheckForAutoUpgrade",
       {"autoUpgradeRequest"},
       [&](P& p) {
         vorn__CheckForAutoUpgradeResponse r;
         return p.CheckForAutoUpgrade(agentdata__CheckForAutoUpgradeRequest(), r);
       }},
      {"GetUpdatedVaultSettings",
       "notification/GetUpdatedVaultSettings",
       {},
       [&](P& p) {
         vorn__GetUpdatedVaultSettingsResponse r;
         return p.GetUpdatedVaultSettings(&unused, r);
       }},
      {"UpdateAgentCertificate",
       "notification/UpdateAgentCertificate",
       {"agentCertificate"},
       [&](P& p) {
         vorn__UpdateAgentCertificateResponse r;
         return p.UpdateAgentCertificate(agentdata__UpdateAgentCertificateRequest(), r);
       }},
      {"Junk",
       "notification/Junk",
       {"junk"},
       [&](P& p) {
         vorn__JunkResponse r;
         return p.Junk(agentdata__Junk(), r);
       }},
  };

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    ASSERT_EQ(c.call(proxy_), SOAP_OK) << proxy_.soap_fault_string();
    ++n;
    ASSERT_EQ(peer_.RequestCount(), n);
    EXPECT_EQ(peer_.Action(n), std::string("urn:pelmar-") + c.action);
    EXPECT_EQ(ShellOutput("xmllint --noout " + peer_.BodyPath(n) + " 2>&1 && echo ok"), "ok");
    pugi::xml_node request = RequestElement(n);
    EXPECT_EQ(Declared(doc_.document_element()), kDeclaredTable);
    EXPECT_EQ(std::string(request.name()), std::string("vorn:") + c.op);
    std::vector<std::string> members;
    for (pugi::xml_node child : request.children()) members.push_back(child.name());
    std::vector<std::string> expected;
    for (const char* m : c.members) expected.push_back(std::string("vorn:") + m);
    EXPECT_EQ(members, expected);
    EXPECT_EQ(peer_.Body(n).find(" id="), std::string::npos);
    EXPECT_EQ(peer_.Body(n).find("href="), std::string::npos);
  }
  EXPECT_EQ(n, 29);  // 28 operations, CheckForUpdate with and without a system
}

// The full form's action replaces the default once; a null action restores it.
TEST_F(NotificationProxyTest, ActionGivenByTheCallerIsSentForThatCallOnly) {
  vorn__WhoAmIResponse r;
  ASSERT_EQ(proxy_.WhoAmI(peer_.Endpoint().c_str(), "urn:elsewhere/Who", nullptr, r), SOAP_OK);
  ASSERT_EQ(proxy_.WhoAmI(nullptr, nullptr, nullptr, r), SOAP_OK);
  EXPECT_EQ(peer_.Action(1), "urn:elsewhere/Who");
  EXPECT_EQ(peer_.Action(2), "urn:pelmar-notification/WhoAmI");
}

// Arguments are the caller's: unchanged by a call that succeeds or fails, and
// the copies made for the call are released either way (the leak checker
// watches the failing call).
TEST_F(NotificationProxyTest, ArgumentsAreUntouchedAndTheirCopiesReleased) {
  agentdata__JobEvent event;
  event.jobId = "J9";
  event.backup.resize(2);
  event.customInfo.emplace_back(0, "<PairList/>");
  SetBytes(event.customInfo[0].binaryObject, std::string(300, 'x'));
  auto write = [&](const agentdata__JobEvent& e) {
    e.soap_serialize(&proxy_);
    return testkit::WriteToString(
               &proxy_, [&](struct soap* s) { return e.soap_put(s, "vorn:jobEvent", ""); })
        .text;
  };
  const std::string before = write(event);

  vorn__UploadJobEventResponse response;
  ASSERT_EQ(proxy_.UploadJobEvent(peer_.Endpoint().c_str(), nullptr, event, response), SOAP_OK);
  // A port nobody listens on: the connect fails after the copy was made.
  EXPECT_NE(proxy_.UploadJobEvent("http://127.0.0.1:1/", nullptr, event, response), SOAP_OK);
  EXPECT_EQ(XmlDifference(before, write(event)), "");
  EXPECT_EQ(event.customInfo[0].binaryObject.__size, 300);
}

TEST_F(NotificationProxyTest, ContentOfTheCallsMembers) {
  agentdata__DatasetSummaryFoldersList folders;
  folders.dataset_folders.resize(2);
  vorn__UploadDatasetFoldersResponse foldersResponse;
  ASSERT_EQ(
      proxy_.UploadDatasetFolders(peer_.Endpoint().c_str(), nullptr, folders, foldersResponse),
      SOAP_OK);
  pugi::xml_node list = RequestElement(1).child("vorn:dataset-folders");
  ASSERT_TRUE(list);
  EXPECT_EQ(std::distance(list.children("agentdata:dataset-folders").begin(),
                          list.children("agentdata:dataset-folders").end()),
            2);

  vorn__CheckForUpdateResponse update;
  ASSERT_EQ(proxy_.CheckForUpdate(nullptr, update), SOAP_OK);
  EXPECT_EQ(peer_.Body(2).find("vorn:system"), std::string::npos);
  EXPECT_FALSE(RequestElement(2).first_child());

  // Bytes out, decoded by Python's base64; the unsigned member as decimal.
  const std::string bytes("\x00\xff\x10 binary\n", 10);
  xsd__base64Binary challenge;
  SetBytes(challenge, bytes);
  vorn__DeleteAgentRegistrationResponse deleted;
  ASSERT_EQ(proxy_.DeleteAgentRegistration("A1", challenge, xsd__base64Binary(), deleted), SOAP_OK);
  EXPECT_EQ(peer_.Base64Hex(3, "challenge"), ToHex(BytesOf(challenge)));
  EXPECT_EQ(peer_.Base64Hex(3, "authorization"), "");
  vorn__ResolveAPIVersionResponse resolved;
  ASSERT_EQ(proxy_.ResolveAPIVersion("VORN", 4294967295u, resolved), SOAP_OK);
  EXPECT_STREQ(RequestElement(4).child_value("vorn:requested"), "4294967295");
}

// A fault is the call's result with its text readable; the next call on the
// same proxy succeeds.
TEST_F(NotificationProxyTest, FaultThenSuccess) {
  peer_.Reply("UploadSystemInfo",
              "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
              "<faultstring>the console is busy</faultstring></SOAP-ENV:Fault>");
  vorn__UploadSystemInfoResponse r;
  // A Server fault code gives the runtime's server-fault result.
  EXPECT_EQ(proxy_.UploadSystemInfo(peer_.Endpoint().c_str(), nullptr, agentdata__SystemInfo(), r),
            SOAP_SVR_FAULT);
  EXPECT_STREQ(proxy_.soap_fault_string(), "the console is busy");
  peer_.DropReply("UploadSystemInfo");
  EXPECT_EQ(proxy_.UploadSystemInfo(agentdata__SystemInfo(), r), SOAP_OK);
  EXPECT_EQ(r.result.status, 0);
}

// Canned CheckForUpdate answers: what the reader accepts, skips and refuses.
TEST_F(NotificationProxyTest, CannedAnswersAreReadByTheSharedConventions) {
  const std::string result = "<vorn:result><agentdata:status>3</agentdata:status></vorn:result>";
  auto body = [&](const std::string& inner) {
    return "<vorn:CheckForUpdateResponse>" + inner + "</vorn:CheckForUpdateResponse>";
  };
  const std::string envelopeStart =
      "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
      "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:agentdata=\"urn:agent-management-data-structures\" "
      "xmlns:vorn=\"urn:pelmar-notification\">";
  struct Case {
    const char* name;
    std::string reply;
    int error;
    bool available;
    std::string identifier;  // of the update summary
  } cases[] = {
      {"one", body(result + "<vorn:is-available>1</vorn:is-available>"), SOAP_OK, true, ""},
      {"zero", body(result + "<vorn:is-available>0</vorn:is-available>"), SOAP_OK, false, ""},
      {"true", body(result + "<vorn:is-available>true</vorn:is-available>"), SOAP_OK, true, ""},
      {"yes", body(result + "<vorn:is-available>yes</vorn:is-available>"), SOAP_TYPE, false, ""},
      {"unknown children with content are read past",
       body("<vorn:later><deep><deeper a=\"1\">t</deeper></deep></vorn:later>" + result +
            "<other:x xmlns:other=\"urn:other\"/><vorn:update-summary>"
            "<agentdata:unknown><agentdata:identifier>no</agentdata:identifier></agentdata:unknown>"
            "<agentdata:identifier>K1</agentdata:identifier></vorn:update-summary>"
            "<vorn:is-available>true</vorn:is-available>"),
       SOAP_OK, true, "K1"},
      {"an unknown SOAP-ENV child fails",
       body(result + "<SOAP-ENV:Unexpected/><vorn:is-available>true</vorn:is-available>"),
       SOAP_TAG_MISMATCH, false, ""},
      {"must-understand",
       envelopeStart +
           "<SOAP-ENV:Header><h:Session xmlns:h=\"urn:other\" SOAP-ENV:mustUnderstand=\"1\">"
           "s</h:Session></SOAP-ENV:Header><SOAP-ENV:Body>" +
           body(result) + "</SOAP-ENV:Body></SOAP-ENV:Envelope>",
       SOAP_MUSTUNDERSTAND, false, ""},
      {"a header entry that need not be understood is ignored",
       envelopeStart +
           "<SOAP-ENV:Header><h:Session xmlns:h=\"urn:other\">s</h:Session></SOAP-ENV:Header>"
           "<SOAP-ENV:Body>" +
           body(result + "<vorn:is-available>1</vorn:is-available>") +
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>",
       SOAP_OK, true, ""},
  };
  proxy_.soap_endpoint = nullptr;
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.Reply("CheckForUpdate", c.reply);
    vorn__CheckForUpdateResponse r;
    const int error = first ? proxy_.CheckForUpdate(peer_.Endpoint().c_str(), nullptr, nullptr, r)
                            : proxy_.CheckForUpdate(nullptr, r);
    first = false;
    EXPECT_EQ(error, c.error);
    if (error != SOAP_OK) continue;
    EXPECT_EQ(r.result.status, 3);
    EXPECT_EQ(r.is_available, c.available);
    EXPECT_EQ(r.update_summary.identifier, c.identifier);
    proxy_.destroy();
  }
}

// Bytes in: base64 made by Python is decoded into the response's blocks.
TEST_F(NotificationProxyTest, Base64AnswersAreDecoded) {
  const std::string certificate("\x30\x82\x00\x01\x02\xfe\x00\xff", 8);
  std::string challenge;  // 1023 bytes of every value
  for (int i = 0; i < 1023; ++i) challenge += static_cast<char>(i & 0xff);
  peer_.Reply("StartRegistration",
              "<vorn:StartRegistrationResponse><vorn:result><agentdata:status>0</agentdata:status>"
              "</vorn:result><vorn:certificate>" +
                  testkit::PythonBase64(certificate) + "</vorn:certificate><vorn:challenge>" +
                  testkit::PythonBase64(challenge) +
                  "</vorn:challenge></vorn:StartRegistrationResponse>");
  vorn__StartRegistrationResponse r;
  ASSERT_EQ(proxy_.StartRegistration(peer_.Endpoint().c_str(), nullptr, nullptr, r), SOAP_OK);
  EXPECT_EQ(BytesOf(r.certificate), certificate);
  EXPECT_EQ(BytesOf(r.challenge), challenge);
}

// A proxy with no endpoint serves as the XML context of schema objects.
TEST(NotificationProxyContext, SchemaObjectsAreWrittenAndReadWithoutAConnection) {
  pelmar_notificationProxy context;
  vorn::SetupNotificationContext(&context);
  agentdata__JobStatus status;
  status.jobId = "J-1";
  status.typeCode = 1;
  status.resultCode = 3;
  status.errors = 2;
  status.logFile = "Logs/J-1.XLOG";
  isotime at{};
  at.year = 2026;
  at.month = 3;
  at.day = 1;
  at.hour = 12;
  status.dateTimeValue = VDateTime(at);
  status.customInfo.emplace_back(0, "<PairList/>");
  status.soap_serialize(&context);
  auto written = testkit::WriteToString(
      &context, [&](struct soap* s) { return status.soap_put(s, "agentdata:JobStatus", ""); });
  ASSERT_EQ(written.error, 0);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(written.text.c_str()));
  EXPECT_EQ(Declared(doc.document_element()), kDeclaredTable);

  agentdata__JobStatus read;
  ASSERT_EQ(testkit::ReadFromString(&context, written.text,
                                    [&](struct soap* s) {
                                      return read.soap_get(s, "agentdata:JobStatus", nullptr)
                                                 ? 0
                                                 : s->error;
                                    }),
            0);
  EXPECT_EQ(read.typeCode, 1);
  EXPECT_EQ(read.resultCode, 3);
  read.soap_serialize(&context);
  auto again = testkit::WriteToString(
      &context, [&](struct soap* s) { return read.soap_put(s, "agentdata:JobStatus", ""); });
  EXPECT_EQ(XmlDifference(written.text, again.text), "");
  context.destroy();
}

// The registration record: empty binary blocks and a system information part
// with its own defaults; copies are member-wise, deep and bound to the
// source's context.
TEST(NotificationProxyContext, RegistrationRecordDefaultsAndCopies) {
  pelmar_notificationProxy context;
  vorn::SetupNotificationContext(&context);
  auto write = [&](const auto& object, const char* tag) {
    object.soap_serialize(&context);
    auto out = testkit::WriteToString(&context,
                                      [&](struct soap* s) { return object.soap_put(s, tag, ""); });
    EXPECT_EQ(out.error, 0);
    return out.text;
  };
  // The content of the first element with the tag.
  auto inner = [](const std::string& text, const std::string& tag) {
    const auto open = text.find('>', text.find("<" + tag));
    return text.substr(open + 1, text.find("</" + tag + ">") - open - 1);
  };
  const vorn__UserAgentRegistration fresh;
  EXPECT_EQ(fresh.soap, nullptr);
  const std::string written = write(fresh, "vorn:registration");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(written.c_str()));
  std::vector<std::string> children;
  for (pugi::xml_node child : doc.document_element().children())
    children.push_back(child.name() + std::string("=") + (child.first_child() ? "full" : ""));
  EXPECT_EQ(children,
            (std::vector<std::string>{"vorn:userName=", "vorn:certificate=", "vorn:authKey=",
                                      "vorn:systemInfo=full", "vorn:authorization="}));
  EXPECT_EQ(inner(written, "vorn:systemInfo"),
            inner(write(agentdata__SystemInfo(), "vorn:systemInfo"), "vorn:systemInfo"));

  vorn__UserAgentRegistration filled;
  filled.soap = &context;
  filled.userName = "alice";
  SetBytes(filled.certificate, std::string("\x30\x82\x01", 3));
  SetBytes(filled.authKey, std::string(32, '\x07'));
  filled.systemInfo.systemName = "host-1";
  filled.customInfo.emplace_back(0, "<PairList/>");
  const std::string original = write(filled, "vorn:registration");
  vorn__UserAgentRegistration copy(filled);
  vorn__UserAgentRegistration assigned;
  assigned = filled;
  SetBytes(filled.authKey, "changed");
  filled.customInfo.clear();
  for (const vorn__UserAgentRegistration* r : {&copy, &assigned}) {
    EXPECT_EQ(r->soap, &context);
    EXPECT_EQ(XmlDifference(original, write(*r, "vorn:registration")), "");
  }
  context.destroy();
}

}  // namespace
}  // namespace vorm
