// The frame every coordinator override shares: the call log, the scope
// trace and the mapping of a failure into the response's result.

#include "coordinator/channels/soap_ui_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "coordinator/core/legacy_agent_interface.h"
#include "csl/message_ids.h"
#include "patterns/testing/recorders.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace {

using agent::coordinator::SoapUIChannel;

class SoapUIChannelTest : public ::testing::Test {
 protected:
  std::shared_ptr<ZAD::VormSoapObjectWrapper> Make() {
    return agent::coordinator::MakeSoapUIChannel(holder_.getAgent(), ZAD::ZadConnection,
                                                 DirectConsoleMode::SSL_LOCAL, log_, trace_);
  }

  platform::testing::TempFolder folder_;
  agent::coordinator::NullLegacyAgent holder_{folder_.path()};
  patterns::testing::RecordingXLog log_;
  patterns::testing::RecordingTrace trace_;
};

TEST_F(SoapUIChannelTest, CallLogNamesTheOperationUserStatusAndMatchingParameters) {
  auto made = Make();
  auto& channel = dynamic_cast<SoapUIChannel&>(*made);
  auto entry = channel.makeCallLogMessage("deleteJob", nullptr);
  EXPECT_EQ(entry->GetNumber(), msg::kManagementCallStarted);
  EXPECT_EQ(entry->GetFacility(), "VADI");
  EXPECT_EQ(entry->GetFunction(), "agent::coordinator::SoapUIChannel::deleteJob");
  EXPECT_EQ(entry->GetUser(), "");

  const std::int32_t oneArgument = -6;
  ASSERT_EQ(vorm::Status::argument_count(oneArgument), 1);
  struct Case {
    std::int32_t status;
    std::vector<std::string> params;
    int message;
    std::size_t parameters;
  };
  const std::vector<Case> cases = {
      {-800, {}, msg::kVaultConnectFailed, 0},
      {804, {}, msg::kVaultLoginFailed, 0},
      {oneArgument, {"job-1"}, vorm::statusCodeMessageId(oneArgument), 1},
      {oneArgument, {"job-1", "extra"}, vorm::statusCodeMessageId(oneArgument), 0},
      {0, {"ignored"}, vorm::statusCodeMessageId(0), 0},
  };
  channel.consoleUser = "operator";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    agentdata__Result result;
    result.status = c.status;
    result.messageParams = c.params;
    auto exit = channel.makeCallLogMessage("loadVaults", &result);
    EXPECT_EQ(exit->GetNumber(), c.message);
    EXPECT_EQ(exit->GetParameters().size(), c.parameters);
    EXPECT_EQ(exit->GetUser(), "operator");
  }
}

TEST_F(SoapUIChannelTest, FrameMapsAFailureLogsBothEndsAndAnswersOk) {
  auto made = Make();
  auto& channel = dynamic_cast<SoapUIChannel&>(*made);
  agentdata__Result result;
  const int answer = channel.runOverride("loadVaults", result, SoapUIChannel::Logging::CallLog, [] {
    throw vorm::PelmarException(-800, "vault.example");
  });
  EXPECT_EQ(answer, SOAP_OK);
  EXPECT_EQ(result.status, -800);
  EXPECT_TRUE(result.messageParams.empty());
  std::vector<int> numbers;
  for (const auto& m : log_.messages) numbers.push_back(m.GetNumber());
  EXPECT_EQ(numbers, (std::vector<int>{msg::kManagementCallStarted, msg::kVaultConnectFailed,
                                       msg::kVaultConnectFailed}));

  agentdata__Result traced;
  channel.runOverride("loadProgress", traced, SoapUIChannel::Logging::ScopeTrace,
                      [] { throw std::runtime_error("lost"); });
  EXPECT_EQ(traced.status, -1);
  ASSERT_EQ(trace_.lines.size(), 2u);
  EXPECT_EQ(trace_.lines[0].first, 3);
  EXPECT_EQ(trace_.lines[0].second,
            "[VORM] agent::coordinator::SoapUIChannel::loadProgress: Start");
  EXPECT_EQ(trace_.lines[1].second,
            "[VORM] agent::coordinator::SoapUIChannel::loadProgress: UNKNOWN_ERROR");
}

}  // namespace
