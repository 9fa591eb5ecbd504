// The framed base handlers through the real service on 127.0.0.1: curl posts
// each request, xmllint reads the response, and the call log is read back
// with the message parser.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "csl/message_ids.h"
#include "csl/message_parser.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/test_management_server.h"
#include "management/service/tests/test_agent.h"
#include "platform/testing/temp_folder.h"
#include "plugins/i18n_plugin_exception.h"

namespace vorm {
namespace {

using service_testing::AgentService;
using service_testing::TestAgent;
using service_testing::TestBrowser;
using testkit::Served;
using testkit::ShellOutput;

struct Reply {
  std::string httpStatus;      // "200"
  long contentLength = -1;     // from the header
  long bodyBytes = -2;         // wc -c of the body
  std::string element;         // local name of the body's first child
  std::string firstChild;      // local name of that element's first child
  std::string status;          // vorm:result/status
  std::string params;          // messageParams joined by '|'
  std::string nestedStatuses;  // statuses of nested results, in document order
  bool fault = true;
};

class HandlersOverHttp : public ::testing::Test {
 protected:
  Reply Post(const std::string& op, const std::string& body = "") {
    const std::string request = folder_ / "request.xml";
    const std::string headers = folder_ / "headers.txt";
    const std::string response = folder_ / "response.xml";
    std::ofstream(request, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body><m:"
        << op << " xmlns:m=\"urn:pelmar-management\">" << body << "</m:" << op
        << "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    server_->RunClient("curl -s -D " + headers + " -o " + response +
                       " -H 'Content-Type: text/xml; charset=utf-8' --data-binary @" + request +
                       " " + server_->Url());
    Reply reply;
    reply.httpStatus = ShellOutput("head -n1 " + headers + " | cut -d' ' -f2");
    const std::string length =
        ShellOutput("grep -i '^Content-Length:' " + headers + " | tr -dc 0-9");
    if (!length.empty()) reply.contentLength = std::stol(length);
    reply.bodyBytes = std::stol(ShellOutput("wc -c < " + response));
    auto xpath = [&](const std::string& expression) {
      return ShellOutput("xmllint --xpath \"" + expression + "\" " + response + " 2>/dev/null");
    };
    const std::string bodyPath = "/*/*[local-name()='Body']/*";
    reply.element = xpath("local-name(" + bodyPath + ")");
    reply.firstChild = xpath("local-name(" + bodyPath + "/*[1])");
    const std::string result = bodyPath + "/*[local-name()='result']";
    reply.status = xpath("string(" + result + "/*[local-name()='status'])");
    reply.params =
        ShellOutput("xmllint --xpath \"" + result + "/*[local-name()='messageParams']/text()\" " +
                    response + " 2>/dev/null | paste -sd'|'");
    reply.nestedStatuses = ShellOutput("xmllint --xpath \"" + result +
                                       "//*[local-name()='result']/*[local-name()='status']/"
                                       "text()\" " +
                                       response + " 2>/dev/null | paste -sd' '");
    reply.fault = xpath("count(//*[local-name()='Fault'])") != "0";
    return reply;
  }

  // The call log's records, read back.
  std::vector<std::unique_ptr<I18NMessage::Message>> Records() {
    std::vector<std::unique_ptr<I18NMessage::Message>> records;
    std::ifstream in(agent_.CallLog().Path());
    I18NMessage::MessageParser parser;
    for (std::string line; std::getline(in, line);) {
      records.emplace_back(parser.FromString(line.c_str()));
    }
    return records;
  }

  platform::testing::TempFolder folder_;
  TestAgent agent_{folder_.path()};
  std::unique_ptr<Served<AgentService>> server_ = std::make_unique<Served<AgentService>>(agent_);
};

TEST_F(HandlersOverHttp, EachFramedOperationAnswersItsStatusWithWholeRecords) {
  struct Case {
    const char* op;
    const char* response;
    const char* status;
    const char* params;
    int kind;
  } cases[] = {
      {"flushCache", "flushCacheResponse", "0", "", 4},
      {"loadCoordinatorConfiguration", "loadCoordinatorConfigurationResponse", "-8", "", 1},
      {"saveCoordinatorConfiguration", "saveCoordinatorConfigurationResponse", "-8", "", 1},
      {"loadCompositeProcesses", "loadCompositeProcessesResponse", "-8", "", 1},
      {"getNode", "getNodeResponse", "-8", "", 1},
      {"getNodeList", "getNodeListResponse", "-8", "", 1},
      {"getVirtualMachinesList", "getVirtualMachinesListResponse", "-8", "", 1},
      {"getRestorableVirtualMachinesList", "getRestorableVirtualMachinesListResponse", "-8", "", 1},
      {"loadLogFileList2", "loadLogFileList2Response", "0", "", 1},
      {"setAPIVersions", "setAPIVersionsResponse", "-2", "pelmar_managementService::setAPIVersions",
       1},
      {"Junk", "JunkResponse", "-2", "pelmar_managementService::Junk", 2},
      {"registerEnvironment", "RegisterEnvironmentResponse", "-8", "", 1},
      {"getEnvironment", "getEnvironmentResponse", "-8", "", 1},
      {"getEnvironmentList", "getEnvironmentListResponse", "-8", "", 1},
      {"saveBackupPlan", "saveBackupPlanResponse", "-8", "", 1},
      {"loadVirtualMachineSafesetList", "loadVirtualMachineSafesetListResponse", "-8", "", 1},
      {"recoverCoordinator", "recoverCoordinatorResponse", "-8", "", 1},
      {"getVolumeList", "getVolumeListResponse", "-8", "", 1},
  };
  agent_.caller = CallerFields{"admin", "2026-12-15 04:30:00.00"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const size_t before = Records().size();
    const Reply reply = Post(c.op);
    EXPECT_EQ(reply.httpStatus, "200");
    EXPECT_FALSE(reply.fault);
    EXPECT_EQ(reply.element, c.response);
    EXPECT_EQ(reply.firstChild, "result");
    EXPECT_EQ(reply.contentLength, reply.bodyBytes);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.params, c.params);

    const auto records = Records();
    ASSERT_EQ(records.size(), before + 2);
    const I18NMessage::Message& entry = *records[before];
    const I18NMessage::Message& exit = *records[before + 1];
    const std::string handler = std::string("pelmar_managementService::") + c.op;
    EXPECT_EQ(entry.GetNumber(), msg::kManagementCallStarted);
    for (const I18NMessage::Message* record : {&entry, &exit}) {
      EXPECT_EQ(record->GetFacility(), "VADI");
      EXPECT_EQ(record->GetSeverity(), 1);  // level 3
      EXPECT_EQ(record->GetUser(), "admin");
      EXPECT_EQ(record->GetFunction(), handler);
    }
    EXPECT_EQ(exit.GetNumber(), statusCodeMessageId(std::stoi(c.status)));
    EXPECT_EQ(exit.GetParameters().size(), std::string(c.params).empty() ? 0u : 1u);
  }
}

TEST_F(HandlersOverHttp, CompositeProcessWritesRecordsOnlyForARealProcessId) {
  Post("loadCompositeProcess", "<m:processId>0</m:processId>");
  EXPECT_EQ(Records().size(), 0u);
  const Reply reply = Post("loadCompositeProcess", "<m:processId>12</m:processId>");
  EXPECT_EQ(reply.status, "-8");
  EXPECT_EQ(Records().size(), 2u);
}

TEST_F(HandlersOverHttp, FailuresOfTheWorkBecomeStatusesNeverFaults) {
  PelmarException outer(-812, std::vector<std::string>{"job", "why"});
  outer.nested.push_back(PelmarException(-701, std::vector<std::string>{"job", "7"}));
  struct Case {
    const char* name;
    std::function<void()> failure;
    const char* status;
    const char* params;
  } cases[] = {
      // flushCache maps code and arguments only: the nesting is not answered.
      {"nested management exception", [&] { throw outer; }, "-812", "job|why"},
      {"standard exception", [] { throw std::runtime_error("boom"); }, "-1", ""},
      {"plug-in exception",
       [] { throw Plugins::I18NPluginException(I18NMessage::Message(msg::kText, "x")); }, "-1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agent_.OwnBrowsing().browserCacheFailure = c.failure;
    const Reply reply = Post("flushCache");
    EXPECT_EQ(reply.httpStatus, "200");
    EXPECT_FALSE(reply.fault);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.params, c.params);
    EXPECT_EQ(reply.nestedStatuses, "");
    // A failure of the first step ends the flush: no cache was cleared.
    EXPECT_TRUE(agent_.OwnBrowsing().Cleared().empty());
  }
  const auto records = Records();
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[1]->GetNumber(), statusCodeMessageId(-812));
  ASSERT_EQ(records[1]->GetParameters().size(), 2u);
  EXPECT_EQ(records[1]->GetParameters()[1].GetText(), "why");
}

TEST_F(HandlersOverHttp, FlushCacheEmptiesTheCachesInOrder) {
  agent_.OwnBrowsing().browsers.Add(std::make_shared<TestBrowser>());
  const Reply reply = Post("flushCache");
  EXPECT_EQ(reply.status, "0");
  EXPECT_EQ(agent_.OwnBrowsing().Cleared(),
            (std::vector<std::string>{"browsers", "catalogues", "logs", "feature options"}));
  EXPECT_EQ(agent_.OwnBrowsing().browsers.size(), 0u);
  // Records: level 3, kind 4 (execute) passes "change_execute" too.
  agent_.CallLog().SetAllowedKinds(2);
  Post("flushCache");
  EXPECT_EQ(Records().size(), 4u);
}

// A request still browsing through a browser it took from the cache keeps it
// alive across a flush; the cache builds anew afterwards.
TEST_F(HandlersOverHttp, FlushWhileAnotherRequestBrowsesIsSafe) {
  auto cached = std::make_shared<TestBrowser>();
  cached->source = "files";
  std::weak_ptr<TestBrowser> watch = cached;
  agent_.OwnBrowsing().browsers.Add(std::move(cached));

  std::shared_ptr<TestBrowser> held = agent_.OwnBrowsing().browsers.Find(
      [](const TestBrowser& browser) { return browser.source == "files"; });
  ASSERT_NE(held, nullptr);
  std::promise<void> flushed;
  size_t browsed = 0;
  std::thread browsing([&, future = flushed.get_future()]() mutable {
    browsed += held->Browse();
    future.wait();
    browsed += held->Browse();
    held.reset();
  });
  EXPECT_EQ(Post("flushCache").status, "0");
  flushed.set_value();
  browsing.join();
  EXPECT_EQ(browsed, 2u * 64 * 256);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(agent_.OwnBrowsing().browsers.Find([](const TestBrowser&) { return true; }), nullptr);
}

// Without the browsing components every member answers -7 naming itself,
// and the frame answers that status.
TEST(BrowsingNotAvailable, EachMemberRaisesNotImplementedNamingItsComponent) {
  UnavailableBrowsing browsing;
  struct Case {
    std::function<void()> call;
    const char* component;
  } cases[] = {
      {[&] { browsing.Logs(); }, "log manager"},
      {[&] { browsing.Features(); }, "feature manager"},
      {[&] { browsing.Devices(); }, "device manager"},
      {[&] { browsing.Exchange(); }, "Exchange helper"},
      {[&] { browsing.DataSources(); }, "data-source manager"},
      {[&] { browsing.Safesets(); }, "safeset manager"},
      {[&] { browsing.BrowserCache(); }, "data-source browser cache"},
      {[&] { browsing.CatalogueCache(); }, "safeset catalogue cache"},
      {[&] { browsing.LogCache(); }, "log cache"},
      {[&] { browsing.FeatureOptionCache(); }, "feature option cache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const PelmarException& e) {
      EXPECT_EQ(e.code, -Status::AGENT_FEATURE_NOT_IMPLEMENTED);
      EXPECT_EQ(e.args, std::vector<std::string>{c.component});
    }
  }

  platform::testing::TempFolder folder;
  TestAgent agent(folder.path(), &browsing);
  Served<AgentService> server(agent);
  const std::string answer = server.RunClient(
      "curl -s -H 'Content-Type: text/xml' --data-binary '<Envelope "
      "xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body><flushCache "
      "xmlns=\"urn:pelmar-management\"/></Body></Envelope>' " +
      server.Url() +
      " | xmllint --xpath \"concat(//*[local-name()='status'], ' ', "
      "//*[local-name()='messageParams'])\" -");
  EXPECT_EQ(answer, "-7 data-source browser cache");
}

}  // namespace
}  // namespace vorm
