// Environment, process and registration operations through the test server,
// driven by curl.

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/test_management_server.h"
#include "platform/testing/temp_folder.h"

namespace vorm {
namespace operations_over_http_test {

using testkit::ShellOutput;

// Keeps what the handlers were given; curl returns only after the handler
// ran, so no waiting is needed.
class SystemOpsRecordingServer : public testkit::RecordingManagementService {
 public:
  int setOperatorAction(int processId, unsigned int requestId, const std::string& action,
                        vorm__setOperatorActionResponse& response) override {
    std::lock_guard lock(mutex);
    seen = std::to_string(processId) + "/" + std::to_string(requestId) + "/" + action;
    response.result.status = 0;
    return SOAP_OK;
  }
  int registerEnvironment(const agentdata__EnvironmentRegistration& registration,
                          vorm__RegisterEnvironmentResponse& response) override {
    std::lock_guard lock(mutex);
    seen = "register " + registration.name;
    response.environment.name = registration.name;
    return SOAP_OK;
  }
  int setAPIVersions(std::vector<agentdata__Pair> versions,
                     vorm__setAPIVersionsResponse& response) override {
    response.versions = std::move(versions);
    return SOAP_OK;
  }
  int getSubsystemState(const std::string& subsystem,
                        vorm__getSubsystemStateResponse& response) override {
    response.state = subsystem == "ACTIVE_DIRECTORY" ? "RUNNING" : "UNKNOWN";
    return SOAP_OK;
  }
  std::string Seen() {
    std::lock_guard lock(mutex);
    return seen;
  }
  std::mutex mutex;
  std::string seen;
};

class SystemOperationsOverHttp : public ::testing::Test {
 protected:
  // Posts one body in a SOAP envelope; returns the response document.
  std::string Post(const std::string& body) {
    platform::testing::Put(
        folder_ / "request.xml",
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:m=\"urn:pelmar-management\" xmlns:ad=\"urn:agent-management-data-structures\">"
        "<SOAP-ENV:Body>" +
            body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>");
    const std::string response = folder_ / "response.xml";
    server_.RunClient("curl -s -o " + response +
                      " -H 'Content-Type: text/xml; charset=utf-8' --data-binary @" +
                      (folder_ / "request.xml") + " " + server_.Url());
    return response;
  }
  std::string XPath(const std::string& file, const std::string& expression) {
    return ShellOutput("xmllint --xpath \"" + expression + "\" " + file);
  }
  platform::testing::TempFolder folder_;
  testkit::Served<SystemOpsRecordingServer> server_;
};

TEST_F(SystemOperationsOverHttp, HandlersGetTheRequestMembersInTableOrder) {
  std::string answer = Post(
      "<m:setOperatorAction><m:action>REBOOT_LATER</m:action><m:requestId>12</m:requestId>"
      "<m:processId>-3</m:processId></m:setOperatorAction>");
  EXPECT_EQ(server_.Seen(), "-3/12/REBOOT_LATER");
  EXPECT_EQ(XPath(answer, "local-name(/*/*/*)"), "setOperatorActionResponse");

  answer = Post("<m:stopProcess><m:processId>9</m:processId></m:stopProcess>");
  auto calls = server_.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().operation, "stopProcess");
  EXPECT_EQ(calls.back().arguments, (std::vector<std::string>{"9", "false"}));
}

TEST_F(SystemOperationsOverHttp, RegistrationIsAnsweredWithTheCapitalisedElement) {
  std::string answer = Post(
      "<m:registerEnvironment><m:registrationData><ad:name>cluster-a</ad:name></m:registrationData>"
      "</m:registerEnvironment>");
  EXPECT_EQ(server_.Seen(), "register cluster-a");
  EXPECT_EQ(XPath(answer, "local-name(/*/*/*)"), "RegisterEnvironmentResponse");
  EXPECT_EQ(XPath(answer, "local-name(/*/*/*/*[1])"), "result");
  EXPECT_EQ(XPath(answer, "string(/*/*/*/*[local-name()='environment']/*[local-name()='name'])"),
            "cluster-a");
}

// An independent client built from the emitted service description.
TEST_F(SystemOperationsOverHttp, ZeepCallsTheServiceFromItsDescription) {
  const std::string client = OSTRAVEL_SOURCE_DIR "/tests/peers/management_zeep_client.py";
  const std::string wsdl = OSTRAVEL_SOAP_GENERATED_DIR "/pelmar_management.wsdl";
  server_.answerStatus = 0;
  EXPECT_EQ(server_.RunClient("/usr/bin/python3 " + client + " " + wsdl + " " + server_.Url() +
                              " system 2>&1"),
            "{\"op\": \"APIVersion\", \"status\": 0, \"supported\": 7}\n"
            "{\"op\": \"setAPIVersions\", \"status\": 0, "
            "\"versions\": [\"MANAGEMENT=7:False\", \"NOTIFY=3:True\"]}\n"
            "{\"op\": \"setAPIVersions\", \"status\": 0, \"versions\": []}\n"
            "{\"op\": \"getSubsystemState\", \"status\": 0, \"state\": \"RUNNING\"}\n"
            "{\"op\": \"registerEnvironment\", \"status\": 0, \"environment\": \"cluster-b\"}");
  auto calls = server_.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().operation, "APIVersion");
  EXPECT_EQ(calls.front().arguments, (std::vector<std::string>{"MANAGEMENT", "7"}));
}

}  // namespace operations_over_http_test
}  // namespace vorm
