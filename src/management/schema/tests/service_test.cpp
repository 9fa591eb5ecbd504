// The management service over real HTTP and TLS, driven by curl and openssl.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/test_management_server.h"
#include "management/schema/testkit/xml_compare.h"
#include "platform/testing/temp_folder.h"

namespace vorm {
namespace {

namespace fs = std::filesystem;
using testkit::ShellOutput;
using testkit::TestManagementServer;

std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<SOAP-ENV:Body>" +
         body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

class ServiceOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ostravel-soap-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string File(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Posts one envelope; returns the HTTP status and leaves the body in `response`.
  int Post(TestManagementServer& server, const std::string& body, std::string* response) {
    return PostDocument(server, Envelope(body), response);
  }
  int PostDocument(TestManagementServer& server, const std::string& document,
                   std::string* response) {
    std::string request = File("request.xml", document);
    std::string out = dir_ + "/response.xml";
    std::string code = server.RunClient("curl -s -o " + out +
                                        " -w '%{http_code}' -H 'Content-Type: text/xml; "
                                        "charset=utf-8' --data-binary @" +
                                        request + " " + server.Url());
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    *response = text.str();
    return std::atoi(code.c_str());
  }
  std::string dir_;
};

TEST_F(ServiceOverHttp, AnswersWithTheResultFirstAndNoIdentifiersOrTypes) {
  TestManagementServer server;
  server.answerStatus = -5;
  std::string response;
  ASSERT_EQ(Post(server,
                 "<vorm:getCatalogSystemStateInfo "
                 "xmlns:vorm=\"urn:pelmar-management\"><vorm:jobId>J7</vorm:jobId>"
                 "<vorm:safesetId>4294967295</vorm:safesetId></vorm:getCatalogSystemStateInfo>",
                 &response),
            200);
  std::string file = File("answer.xml", response);
  EXPECT_EQ(ShellOutput("xmllint --xpath 'local-name(/*/*/*[1]/*[1])' " + file), "result");
  EXPECT_EQ(ShellOutput("xmllint --xpath 'namespace-uri(/*/*/*[1]/*[1])' " + file),
            "urn:pelmar-management");
  EXPECT_EQ(ShellOutput("xmllint --xpath 'local-name(/*/*/*[1])' " + file),
            "getCatalogSystemStateInfoResponse");
  EXPECT_EQ(ShellOutput("xmllint --xpath 'string(/*/*/*[1]/*[1]/*[1])' " + file), "-5");
  EXPECT_EQ(response.find(" id="), std::string::npos);
  EXPECT_EQ(response.find("xsi:type"), std::string::npos);
  ASSERT_EQ(server.Calls().size(), 1u);
  EXPECT_EQ(server.Calls()[0].operation, "getCatalogSystemStateInfo");
  EXPECT_EQ(server.Calls()[0].arguments, (std::vector<std::string>{"J7", "4294967295"}));
  for (const char* log : {"RECV.log", "SENT.log", "TEST.log"}) EXPECT_FALSE(fs::exists(log)) << log;
}

TEST_F(ServiceOverHttp, DispatchesByNamespaceAndExactName) {
  TestManagementServer server;
  struct Case {
    const char* name;
    std::string body;
    bool dispatched;
    const char* faultText;
  } cases[] = {
      {"any prefix",
       "<m:deleteJob xmlns:m=\"urn:pelmar-management\"><m:jobId>J1</m:jobId></m:deleteJob>", true,
       ""},
      {"default namespace",
       "<deleteJob xmlns=\"urn:pelmar-management\"><jobId>J2</jobId></deleteJob>", true, ""},
      {"request members in any order with strangers",
       "<vorm:stopProcess "
       "xmlns:vorm=\"urn:pelmar-management\"><vorm:x><y/></vorm:x><vorm:terminate>1</"
       "vorm:terminate>"
       "<vorm:processId>12</vorm:processId></vorm:stopProcess>",
       true, ""},
      {"request-less operation with children",
       "<vorm:flushCache "
       "xmlns:vorm=\"urn:pelmar-management\"><vorm:extra>1</vorm:extra></vorm:flushCache>",
       true, ""},
      {"vorm bound to another namespace",
       "<vorm:deleteJob xmlns:vorm=\"urn:other\"><vorm:jobId>J3</vorm:jobId></vorm:deleteJob>",
       false, "Method 'vorm:deleteJob' not implemented: method name or namespace not recognized"},
      {"letter case differs",
       "<vorm:DeleteJob "
       "xmlns:vorm=\"urn:pelmar-management\"><vorm:jobId>J4</vorm:jobId></vorm:DeleteJob>",
       false, "Method 'vorm:DeleteJob' not implemented: method name or namespace not recognized"},
      {"must understand",
       "<vorm:deleteJob xmlns:vorm=\"urn:pelmar-management\"><vorm:jobId>J5</vorm:jobId>"
       "<vorm:x SOAP-ENV:mustUnderstand=\"1\"/></vorm:deleteJob>",
       false, "must be understood"},
      {"bad boolean",
       "<vorm:stopProcess xmlns:vorm=\"urn:pelmar-management\"><vorm:processId>1</vorm:processId>"
       "<vorm:terminate>yes</vorm:terminate></vorm:stopProcess>",
       false, "Validation constraint violation: invalid value in element 'vorm:terminate'"},
  };
  size_t calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string response;
    int status = Post(server, c.body, &response);
    if (c.dispatched) {
      EXPECT_EQ(status, 200);
      ++calls;
    } else {
      EXPECT_GE(status, 400);
      EXPECT_NE(response.find(c.faultText), std::string::npos) << response;
    }
    EXPECT_EQ(server.Calls().size(), calls);
  }
  auto recorded = server.Calls();
  ASSERT_EQ(recorded.size(), 4u);
  EXPECT_EQ(recorded[2].arguments, (std::vector<std::string>{"12", "true"}));
  EXPECT_EQ(recorded[3].operation, "flushCache");
}

TEST_F(ServiceOverHttp, AcceptsTheSoap12Envelope) {
  TestManagementServer server;
  std::string response;
  ASSERT_EQ(
      PostDocument(
          server,
          "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body>"
          "<v:deleteJob xmlns:v=\"urn:pelmar-management\"><v:jobId>J12</v:jobId></v:deleteJob>"
          "</e:Body></e:Envelope>",
          &response),
      200);
  std::string file = File("answer.xml", response);
  EXPECT_EQ(ShellOutput("xmllint --xpath 'namespace-uri(/*)' " + file),
            "http://www.w3.org/2003/05/soap-envelope");
  EXPECT_EQ(ShellOutput("xmllint --xpath 'local-name(/*/*/*[1])' " + file), "deleteJobResponse");
  ASSERT_EQ(server.Calls().size(), 1u);
  EXPECT_EQ(server.Calls()[0].arguments, std::vector<std::string>{"J12"});
}

TEST_F(ServiceOverHttp, KeepsOneConnectionForAHundredRequests) {
  TestManagementServer server;
  std::string request =
      File("request.xml", Envelope("<v:QuerySchedulerState xmlns:v=\"urn:pelmar-management\"/>"));
  std::string config;
  for (int i = 0; i < 101; ++i) {
    if (i) config += "next\n";
    config += "url = \"" + server.Url() + "\"\n";
    config += "data-binary = \"@" + request + "\"\n";
    config += "header = \"Content-Type: text/xml\"\n";
    config += "output = \"/dev/null\"\n";
    config += "write-out = \"%{http_code} %{num_connects}\\n\"\n";
  }
  std::string lines = server.RunClient("curl -s --http1.1 -K " + File("curl.cfg", config));
  std::istringstream in(lines);
  int code = 0, connects = 0, line = 0, newConnections = 0;
  while (in >> code >> connects) {
    ++line;
    EXPECT_EQ(code, 200) << "request " << line;
    newConnections += connects;
    if (line == 101) {
      EXPECT_EQ(connects, 1) << "the 101st request needs a new connection";
    }
  }
  EXPECT_EQ(line, 101);
  EXPECT_EQ(newConnections, 2);
  EXPECT_EQ(server.Calls().size(), 101u);
}

TEST_F(ServiceOverHttp, AThrowingHandlerGivesAServerFaultAndServingGoesOn) {
  TestManagementServer server;
  server.throwOnce = true;
  std::string response;
  const std::string body =
      "<v:deleteJob xmlns:v=\"urn:pelmar-management\"><v:jobId>J</v:jobId></v:deleteJob>";
  EXPECT_EQ(Post(server, body, &response), 500);
  EXPECT_NE(response.find("SOAP-ENV:Server"), std::string::npos) << response;
  EXPECT_EQ(Post(server, body, &response), 200);
  EXPECT_NE(response.find("deleteJobResponse"), std::string::npos);
  EXPECT_EQ(server.Calls().size(), 2u);
}

TEST_F(ServiceOverHttp, TlsThroughOpensslAndAFailedHandshakeLeavesItServing) {
  std::string key = dir_ + "/key.pem", cert = dir_ + "/cert.pem";
  ShellOutput("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + cert +
              " -subj /CN=127.0.0.1 -days 1 2>/dev/null");
  std::ifstream k(key), c(cert);
  std::stringstream both;
  both << k.rdbuf() << c.rdbuf();
  TestManagementServer server(File("server.pem", both.str()));

  // A client that speaks plain HTTP to the TLS port fails the handshake.
  server.RunClient("curl -s -m 20 -o /dev/null http://127.0.0.1:" + std::to_string(server.Port()) +
                   "/");

  std::string envelope = Envelope(
      "<v:APIVersion "
      "xmlns:v=\"urn:pelmar-management\"><v:api>x</v:api><v:requested>3</v:requested></"
      "v:APIVersion>");
  std::string http =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nConnection: close\r\n"
      "Content-Length: " +
      std::to_string(envelope.size()) + "\r\n\r\n" + envelope;
  std::string request = File("tls-request.txt", http);
  std::string out =
      server.RunClient("openssl s_client -connect 127.0.0.1:" + std::to_string(server.Port()) +
                       " -quiet -ign_eof < " + request + " 2>/dev/null");
  EXPECT_NE(out.find("HTTP/1.1 200 OK"), std::string::npos) << out;
  EXPECT_NE(out.find("<vorm:supported>3</vorm:supported>"), std::string::npos) << out;
  ASSERT_EQ(server.Calls().size(), 1u);
  EXPECT_EQ(server.Calls()[0].operation, "APIVersion");
}

// A peer that stalls on its connection loses it once a receive waits past the
// time-out, and the client behind it is answered: no connection holds the
// serving thread for ever. The curl and socket limits only end a failing run.
TEST_F(ServiceOverHttp, AStalledConnectionIsDroppedAndTheNextClientAnswered) {
  const std::string header = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n";
  const struct {
    const char* name;
    std::string sent;
  } cases[] = {
      {"connects and says nothing", ""},
      {"stops inside the headers", header},
      {"stops inside the body", header + "Content-Length: 400\r\n\r\n<SOAP-ENV:Envelope"},
      {"keeps the connection after a body that is no envelope",
       header + "Content-Length: 5\r\n\r\nhello"},
  };
  TestManagementServer server("", 1);
  const std::string request = File(
      "request.xml",
      Envelope(
          "<v:deleteJob xmlns:v=\"urn:pelmar-management\"><v:jobId>J</v:jobId></v:deleteJob>"));
  size_t answered = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(stalled, 0);
    const timeval limit{60, 0};
    ASSERT_EQ(setsockopt(stalled, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(stalled, c.sent.data(), c.sent.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(c.sent.size()));

    EXPECT_EQ(server.RunClient("curl -s -m 60 -o /dev/null -w '%{http_code}' -H 'Content-Type: "
                               "text/xml' --data-binary @" +
                               request + " " + server.Url()),
              "200");
    EXPECT_EQ(server.Calls().size(), ++answered);
    // The stalled connection was closed by the service (after a fault, if it
    // had sent a whole request).
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::recv(stalled, buffer, sizeof buffer, 0)) > 0) {
    }
    EXPECT_EQ(got, 0) << "the service did not close the stalled connection";
    ::close(stalled);
  }
}

// Every request element of the table, with every member filled, sent by curl
// over one connection: each reaches its own handler with the members decoded,
// and is answered with its own response element.
TEST_F(ServiceOverHttp, EveryOperationReachesItsOwnHandlerWithItsMembers) {
  TestManagementServer server;
  const std::string generated = OSTRAVEL_SOAP_GENERATED_DIR;
  const std::string peer =
      "/usr/bin/python3 " OSTRAVEL_SOURCE_DIR "/tests/peers/operation_requests.py ";
  const std::string sources = OSTRAVEL_SOURCE_DIR
                              "/src/management/schema/tests/fixtures/operation_messages.json " +
                              generated + "/agentdata.xsd " + generated + "/vorm.xsd " + dir_;
  std::istringstream names(ShellOutput(peer + "write " + sources));
  std::string config;
  size_t count = 0;
  for (std::string name; std::getline(names, name);) {
    const std::string n = std::to_string(++count);
    config += "url = \"" + server.Url() + "\"\ndata-binary = \"@" + dir_ + "/" + n + ".xml\"\n" +
              "header = \"Content-Type: text/xml; charset=utf-8\"\noutput = \"" + dir_ + "/" + n +
              ".response.xml\"\nwrite-out = \"%{http_code}\\n\"\nnext\n";
  }
  ASSERT_EQ(count, 93u);
  std::istringstream codes(server.RunClient("curl -s --http1.1 -K " + File("curl.cfg", config)));
  size_t ok = 0;
  for (std::string code; std::getline(codes, code);) ok += code == "200";
  EXPECT_EQ(ok, count);

  std::string calls;
  for (const testkit::RecordedCall& call : server.Calls()) {
    std::string line = call.operation;
    for (const std::string& argument : call.arguments) {
      line += '\t';
      for (char c : argument) {
        switch (c) {
          case '\\':
            line += "\\\\";
            break;
          case '\t':
            line += "\\t";
            break;
          case '\n':
            line += "\\n";
            break;
          case '\r':
            line += "\\r";
            break;
          default:
            line += c;
        }
      }
    }
    calls += line + "\n";
  }
  File("calls.txt", calls);
  EXPECT_EQ(ShellOutput(peer + "check " + sources + " 2>&1"), "no difference");
}

// The service description generated beside the code names the operations in
// dispatch order, each with its SOAP action: every operation of the table, in
// its order, and no other.
TEST(ServiceDescription, OperationsInDispatchOrderWithTheirActions) {
  static const std::vector<std::string> kDispatchOrder = {"flushCache",
                                                          "startJob",
                                                          "deleteJob",
                                                          "stopProcess",
                                                          "getFileLockManagers",
                                                          "saveScheduleConfiguration",
                                                          "removeScheduleEntries",
                                                          "loadAgentConfiguration",
                                                          "saveAgentConfiguration",
                                                          "loadCoordinatorConfiguration",
                                                          "saveCoordinatorConfiguration",
                                                          "saveJobConfiguration",
                                                          "loadJobStatusXml",
                                                          "loadJobStatus",
                                                          "loadScheduleConfiguration",
                                                          "loadJobConfiguration",
                                                          "loadLogFile",
                                                          "setOperatorAction",
                                                          "getOperatorAction",
                                                          "loadProgress",
                                                          "loadProcesses",
                                                          "loadCompositeProcesses",
                                                          "loadCompositeProcess",
                                                          "loadJobList",
                                                          "browseDevices",
                                                          "browseObjects",
                                                          "getSystemInfo",
                                                          "getNode",
                                                          "getNodeList",
                                                          "getVirtualMachinesList",
                                                          "getRestorableVirtualMachinesList",
                                                          "loadSafesetList",
                                                          "loadLogFileList",
                                                          "loadLogFileList2",
                                                          "loadVaults",
                                                          "savrIvavu",
                                                          "deletrIvavu",
                                                          "creatrIvavu",
                                                          "restorrIvavu",
                                                          "loadComputersForVault",
                                                          "testVaultRegistration",
                                                          "getFeatureOptions",
                                                          "getSupportedJobTypes",
                                                          "vaultSupportedFeatures",
                                                          "getCatalogSystemStateInfo",
                                                          "browseSafesetCatalog",
                                                          "loadJobsForComputer",
                                                          "downloadJobForComputer",
                                                          "getLogPage",
                                                          "getFilteredLogPage",
                                                          "getDataSourceDetails",
                                                          "availableVirtualServers",
                                                          "createVirtualServer",
                                                          "forceNotify",
                                                          "downloadCatalogs",
                                                          "getLiveOptions",
                                                          "getDataSourceLiveObjects",
                                                          "loadPelmarConfiguration",
                                                          "savePelmarConfiguration",
                                                          "getSubsystemState",
                                                          "setAPIVersions",
                                                          "APIVersion",
                                                          "MAPIVerify",
                                                          "MailServerTest",
                                                          "Junk",
                                                          "AgentPath",
                                                          "loadDatasetList",
                                                          "saveDatasetList",
                                                          "loadDataset",
                                                          "saveDataset",
                                                          "deleteDataset",
                                                          "loadDatasetSummaryList",
                                                          "startProcess",
                                                          "ActivityEvents",
                                                          "SetSchedulerState",
                                                          "QuerySchedulerState",
                                                          "FindMissedOrFailedJobs",
                                                          "CheckForUpdate",
                                                          "VerifyDataSourceCredentials",
                                                          "restoreCatalogFiles",
                                                          "GetLiveFeatures",
                                                          "BrowseLiveObjects",
                                                          "registerEnvironment",
                                                          "PrepareGranularRecovery",
                                                          "getEnvironment",
                                                          "getEnvironmentList",
                                                          "saveBackupPlan",
                                                          "loadVirtualMachineSafesetList",
                                                          "recoverCoordinator",
                                                          "getVolumeList",
                                                          "catalogSearch",
                                                          "startJobsRestore",
                                                          "startAdHocAutoUpgrade"};
  const std::string wsdl = std::string(OSTRAVEL_SOAP_GENERATED_DIR) + "/pelmar_management.wsdl";
  const std::string binding = "//*[local-name()='binding']/*[local-name()='operation']";
  std::string names = ShellOutput("xmllint --xpath \"" + binding + "/@name\" " + wsdl);
  std::string actions = ShellOutput("xmllint --xpath \"" + binding +
                                    "/*[local-name()='operation']/@soapAction\" " + wsdl);
  std::string expectedNames, expectedActions;
  for (const std::string& op : kDispatchOrder) {
    expectedNames += std::string(expectedNames.empty() ? "" : "\n") + " name=\"" + op + "\"";
    expectedActions += std::string(expectedActions.empty() ? "" : "\n") +
                       " soapAction=\"urn:pelmar-management/" + op + "\"";
  }
  EXPECT_EQ(names, expectedNames);
  EXPECT_EQ(actions, expectedActions);
  EXPECT_EQ(kDispatchOrder.size(), 93u);
}

// Every operation as the tables of its messages give it (members, XML types,
// occurrences, order) and as the operation table lists it (dispatch order,
// request and response elements, handler arguments), against the emitted
// schema and description read by an independent parser.
TEST(ServiceDescription, MessagesMatchTheirTables) {
  const std::string generated = OSTRAVEL_SOAP_GENERATED_DIR;
  EXPECT_EQ(ShellOutput("/usr/bin/python3 " OSTRAVEL_SOURCE_DIR
                        "/tests/peers/operation_conformance.py " OSTRAVEL_SOURCE_DIR
                        "/src/management/schema/tests/fixtures/operation_messages.json " +
                        generated + "/vorm.xsd " + generated + "/pelmar_management.wsdl 2>&1"),
            "no difference");
}

// The comparison sees a fault in each of the places it checks.
TEST(ServiceDescription, AChangedTableIsReported) {
  platform::testing::TempFolder folder;
  const std::string fixture = platform::testing::Slurp(
      OSTRAVEL_SOURCE_DIR "/src/management/schema/tests/fixtures/operation_messages.json");
  struct Case {
    const char* from;
    const char* to;
    const char* reported;
  } cases[] = {
      {"\"operation\": \"getNode\"", "\"operation\": \"getNodeX\"", "table and operations differ"},
      {"\"responseElement\": \"RegisterEnvironmentResponse\"",
       "\"responseElement\": \"registerEnvironmentResponse\"", "registerEnvironment"},
      {"\"name\": \"environment-id\"", "\"name\": \"environmentId\"", "request"},
      {"\"name\": \"is-available\"", "\"name\": \"is_available\"", "CheckForUpdate response"},
      {"\"arguments\": [\n    \"processId\",\n    \"terminate\"",
       "\"arguments\": [\n    \"terminate\",\n    \"processId\"", "stopProcess: table arguments"},
  };
  const std::string generated = OSTRAVEL_SOAP_GENERATED_DIR;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    std::string changed = fixture;
    const size_t at = changed.find(c.from);
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, std::string(c.from).size(), c.to);
    platform::testing::Put(folder / "changed.json", changed);
    const std::string report = ShellOutput(
        "/usr/bin/python3 " OSTRAVEL_SOURCE_DIR "/tests/peers/operation_conformance.py " +
        (folder / "changed.json") + " " + generated + "/vorm.xsd " + generated +
        "/pelmar_management.wsdl 2>&1");
    EXPECT_NE(report.find(c.reported), std::string::npos) << report;
  }
  // Two rows of the operation table swapped: the dispatch order differs.
  std::string swapped = fixture;
  for (auto [from, to] : {std::pair{"\"operation\": \"getNode\"", "\"operation\": \"swap\""},
                          std::pair{"\"operation\": \"getNodeList\"", "\"operation\": \"getNode\""},
                          std::pair{"\"operation\": \"swap\"", "\"operation\": \"getNodeList\""}}) {
    const size_t at = swapped.find(from);
    ASSERT_NE(at, std::string::npos);
    swapped.replace(at, std::string(from).size(), to);
  }
  platform::testing::Put(folder / "swapped.json", swapped);
  const std::string report =
      ShellOutput("/usr/bin/python3 " OSTRAVEL_SOURCE_DIR "/tests/peers/operation_conformance.py " +
                  (folder / "swapped.json") + " " + generated + "/vorm.xsd " + generated +
                  "/pelmar_management.wsdl 2>&1");
  EXPECT_NE(report.find("port type order"), std::string::npos) << report;
}

// A handler answers through its frame: without an agent to work for, its
// catch-all status and no state.
TEST(BaseHandlers, WithoutAnAgentAHandlerAnswersItsCatchAllStatus) {
  pelmar_managementService service;
  vorm__QuerySchedulerStateResponse state;
  EXPECT_EQ(service.QuerySchedulerState(state), SOAP_OK);
  EXPECT_EQ(state.result.status, -1);
  EXPECT_TRUE(state.state.empty());
}

}  // namespace
}  // namespace vorm
