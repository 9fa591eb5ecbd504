// The frame's mapping of failures onto the result and its call-log records,
// one row per kind of rule, with the statuses written out as the console
// expects them.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "management/schema/testkit/shell_output.h"
#include "management/service/tests/test_agent.h"
#include "platform/testing/temp_folder.h"
#include "plugins/i18n_plugin_exception.h"

namespace vorm {
namespace {

using service_testing::AgentService;
using service_testing::TestAgent;

PelmarException Nested() {
  PelmarException outer(-812, std::vector<std::string>{"job", "why"});
  PelmarException second(-701, std::vector<std::string>{"job", "7"});
  second.nested.push_back(PelmarException(-307));
  outer.nested.push_back(PelmarException(-602));
  outer.nested.push_back(second);
  return outer;
}

// "status[params](nested...)" of a result, to compare whole trees at once.
std::string Shape(const agentdata__Result& result) {
  std::string text = std::to_string(result.status) + "[";
  for (size_t i = 0; i < result.messageParams.size(); ++i) {
    text += (i ? "|" : "") + result.messageParams[i];
  }
  text += "]";
  if (!result.result.empty()) {
    text += "(";
    for (const agentdata__Result& nested : result.result) text += Shape(nested);
    text += ")";
  }
  return text;
}

class LoggedMessages : public I18NMessage::Logger {
 public:
  int Log(const std::string& text, int, int) override {
    texts.push_back(text);
    return 1;
  }
  std::vector<std::string> texts;
};

class HandlerFrame : public ::testing::Test {
 protected:
  std::vector<std::string> LogLines() {
    std::ifstream in(agent_.CallLog().Path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  platform::testing::TempFolder folder_;
  TestAgent agent_{folder_.path()};
  AgentService service_{agent_};
};

TEST_F(HandlerFrame, FailuresMapOntoTheResultAsEachOperationRules) {
  struct Case {
    const char* name;
    const char* op;
    int32_t statusBefore;  // what the work set before it failed
    std::function<void()> failure;
    FrameCall call;
    const char* expected;
    size_t pluginMessagesLogged;
  } cases[] = {
      {"full form mirrors the nesting",
       "browseSafesetCatalog",
       0,
       [] { throw Nested(); },
       {},
       "-812[job|why](-602[]-701[job|7](-307[]))",
       0},
      {"other operations keep code and arguments",
       "startJob",
       0,
       [] { throw Nested(); },
       {},
       "-812[job|why]",
       0},
      {"catch-all status", "startJob", 0, [] { throw std::runtime_error("x"); }, {}, "-508[]", 0},
      {"catch-all with its parameter", "stopProcess", 0, [] { throw 7; },
       FrameCall{std::string("42"), std::nullopt, true}, "-511[42]", 0},
      {"catch-all status of this call", "saveDataset", 0, [] { throw std::bad_alloc(); },
       FrameCall{std::string("set"), -235, true}, "-235[set]", 0},
      {"only when no status: none set",
       "removeScheduleEntries",
       0,
       [] { throw std::runtime_error("x"); },
       {},
       "-1[]",
       0},
      {"only when no status: one set",
       "removeScheduleEntries",
       -757,
       [] { throw std::runtime_error("x"); },
       {},
       "-757[]",
       0},
      {"parameter only when no status: none set", "getLogPage", 0,
       [] { throw std::runtime_error("x"); }, FrameCall{std::string("log"), std::nullopt, true},
       "-404[log]", 0},
      {"parameter only when no status: one set", "getLogPage", -403,
       [] { throw std::runtime_error("x"); }, FrameCall{std::string("log"), std::nullopt, true},
       "-403[]", 0},
      {"status unchanged",
       "MAPIVerify",
       -10004,
       [] { throw std::runtime_error("x"); },
       {},
       "-10004[]",
       0},
      {"a warning as catch-all",
       "getSystemInfo",
       0,
       [] { throw std::runtime_error("x"); },
       {},
       "13[]",
       0},
      {"plug-in exception logged",
       "browseObjects",
       0,
       [] { throw Plugins::I18NPluginException(I18NMessage::Message(msg::kText, "plug")); },
       {},
       "-1[]",
       1},
      {"plug-in exception elsewhere is any exception",
       "startJob",
       0,
       [] { throw Plugins::I18NPluginException(I18NMessage::Message(msg::kText, "plug")); },
       {},
       "-508[]",
       0},
      {"success keeps what the work set", "getSystemInfo", 0, nullptr, {}, "0[]", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggedMessages logged;
    I18NMessage::ThreadLoggerOverride logHere(&logged);
    agentdata__Result result;
    const int returned = RunFramed(
        &service_, FrameOf(c.op), result,
        [&](ManagementAgent&) {
          result.status = c.statusBefore;
          if (c.failure) c.failure();
        },
        c.call);
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(Shape(result), c.expected);
    EXPECT_EQ(logged.texts.size(), c.pluginMessagesLogged);
    if (c.pluginMessagesLogged) {
      EXPECT_NE(logged.texts[0].find("plug"), std::string::npos);
    }
  }
}

TEST_F(HandlerFrame, RecordsFollowEachOperationsLevelKindAndForm) {
  agent_.CallLog().SetAllowedKinds(2);  // change_execute: kind 1 is not written
  agent_.CallLog().SetAllowedLevel(5);  // debug: level 4 only
  agentdata__Result result;
  RunFramed(&service_, FrameOf("ActivityEvents"), result, [](ManagementAgent&) {});
  EXPECT_EQ(LogLines().size(), 2u);  // level 4, kind 2

  agent_.CallLog().SetAllowedLevel(3);
  const size_t before = LogLines().size();
  // Entry kind 1 is filtered out, exit kind 4 passes.
  RunFramed(&service_, FrameOf("startJobsRestore"), result, [](ManagementAgent&) {});
  EXPECT_EQ(LogLines().size(), before + 1);

  agent_.CallLog().SetAllowedKinds(3);
  agent_.caller = CallerFields{"admin", "2026-12-15 04:30:00.00"};
  const size_t entryOnly = LogLines().size();
  RunFramed(&service_, FrameOf("MailServerTest"), result, [](ManagementAgent&) {});
  EXPECT_EQ(LogLines().size(), entryOnly + 1);

  agentdata__Result verify;
  RunFramed(&service_, FrameOf("MAPIVerify"), verify, [](ManagementAgent&) {});
  const auto lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "2026-12-15 04:30:00.00 admin pelmar_managementService::MAPIVerify: Start");
  EXPECT_EQ(lines.back(), "2026-12-15 04:30:00.00 admin pelmar_managementService::MAPIVerify: OK");
}

TEST_F(HandlerFrame, AServiceWithoutAnAgentAnswersTheCatchAllAndWritesNothing) {
  AttachAgent(&service_, nullptr);
  agentdata__Result result;
  bool ran = false;
  RunFramed(&service_, FrameOf("deleteJob"), result, [&](ManagementAgent&) { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(Shape(result), "-1[]");
  agentdata__Result junk;
  AnswerWithoutWork(&service_, FrameOf("Junk"), junk);
  EXPECT_EQ(Shape(junk), "-2[pelmar_managementService::Junk]");
  EXPECT_TRUE(LogLines().empty());
}

// The frames cover exactly the service's operations, in its dispatch order.
TEST(OperationFrames, CoverTheServiceOperationsInDispatchOrder) {
  const std::string wsdl = std::string(OSTRAVEL_SOAP_GENERATED_DIR) + "/pelmar_management.wsdl";
  const std::string names = testkit::ShellOutput(
      "xmllint --xpath \"//*[local-name()='portType']/*[local-name()='operation']/@name\" " + wsdl +
      " | sed 's/ *name=\"\\([^\"]*\\)\"/\\1\\n/g' | grep -v '^$'");
  std::vector<std::string> expected;
  std::istringstream in(names);
  for (std::string line; std::getline(in, line);) expected.push_back(line);
  std::vector<std::string> framed;
  for (int i = 0; i < OperationFrameCount(); ++i) framed.push_back(OperationFrames()[i].operation);
  EXPECT_EQ(framed.size(), 93u);
  EXPECT_EQ(framed, expected);
  EXPECT_THROW(FrameOf("noSuchOperation"), std::out_of_range);
}

}  // namespace
}  // namespace vorm
