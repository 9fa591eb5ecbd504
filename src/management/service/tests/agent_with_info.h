#pragma once

// The recording test agent with real agent information over a configuration
// folder of the test's own, and a way to post one request over HTTP to the
// real service and read the answer with xmllint.

#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "agent/config/testing/fake_agent_info.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/test_management_server.h"
#include "management/service/tests/test_agent.h"

namespace vorm::service_testing {

// Agent information whose agent directory (where the job engine lies) is a
// folder of the test's own.
class FolderAgentInfo : public config_testing::FakeAgentInfo {
 public:
  FolderAgentInfo(std::string configFolder, std::string agentDirectory)
      : FakeAgentInfo(std::move(configFolder)), agentDirectory_(std::move(agentDirectory)) {}
  std::string getAgentDirectory() const override { return agentDirectory_; }

 private:
  std::string agentDirectory_;
};

class InfoAgent : public TestAgent {
 public:
  // The call log in `folder`, the configuration in `folder`/config/, the
  // agent directory `folder`/agent/.
  explicit InfoAgent(const std::string& folder)
      : TestAgent(folder),
        configFolder_(folder + "/config/"),
        agentDirectory_(folder + "/agent/"),
        info_(configFolder_, agentDirectory_) {
    processInfo = &info_;
    testkit::ShellOutput("mkdir -p '" + configFolder_ + "' '" + agentDirectory_ + "bin32'");
  }
  AgentInfo& Info() override { return info_; }
  config_testing::FakeAgentInfo& FakeInfo() { return info_; }
  const std::string& ConfigFolder() const { return configFolder_; }
  const std::string& AgentDirectory() const { return agentDirectory_; }

 private:
  std::string configFolder_;
  std::string agentDirectory_;
  FolderAgentInfo info_;
};

// One answer of the service, kept in a file and read with xmllint.
class Answer {
 public:
  explicit Answer(std::string file) : file_(std::move(file)) {}
  // The text of the first element of the response with this local name.
  std::string Member(const std::string& name) const {
    return testkit::ShellOutput(
        "xmllint --xpath \"string(//*[local-name()='Body']/*/*[local-name()='" + name + "'])\" " +
        file_ + " 2>/dev/null");
  }
  std::string Status() const {
    return testkit::ShellOutput(
        "xmllint --xpath \"string(//*[local-name()='Body']/*/*[local-name()='result']/"
        "*[local-name()='status'])\" " +
        file_ + " 2>/dev/null");
  }
  // messageParams joined by '|'.
  std::string Params() const {
    return testkit::ShellOutput(
        "xmllint --xpath \"//*[local-name()='Body']/*/*[local-name()='result']/"
        "*[local-name()='messageParams']/text()\" " +
        file_ + " 2>/dev/null | paste -sd'|'");
  }
  // The whole answer, for failure messages.
  std::string Text() const { return testkit::ShellOutput("cat " + file_); }
  bool Fault() const {
    return testkit::ShellOutput("xmllint --xpath \"count(//*[local-name()='Fault'])\" " + file_ +
                                " 2>/dev/null") != "0";
  }

 private:
  std::string file_;
};

// Posts the body element `op` with the children `body` to `server` with curl.
inline Answer PostOperation(testkit::ServingThread& server, const std::string& folder,
                            const std::string& op, const std::string& body) {
  static int counter = 0;
  const std::string stem = folder + "/post" + std::to_string(++counter);
  std::ofstream(stem + ".xml", std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<SOAP-ENV:Body><m:"
      << op << " xmlns:m=\"urn:pelmar-management\">" << body << "</m:" << op
      << "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  server.RunClient("curl -s -o " + stem +
                   ".answer -H 'Content-Type: text/xml; charset=utf-8' "
                   "--data-binary @" +
                   stem + ".xml " + server.Url());
  return Answer(stem + ".answer");
}

}  // namespace vorm::service_testing
