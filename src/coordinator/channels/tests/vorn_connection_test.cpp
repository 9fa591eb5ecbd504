// The coordinator's notification connection: how it starts with no console,
// a malformed console entry and the scripted console proxy of
// tests/peers/zad_peer.py (real TLS, real gSOAP runtime), and what
// ConnectToServer logs when the tunnel cannot be had.

#include "coordinator/channels/vorn_connection.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "console/testing/zad_test_support.h"
#include "console/zad_client.h"
#include "console/zad_network_status.h"
#include "coordinator/channels/vorn_soap_object_wrapper.h"
#include "coordinator/core/legacy_agent.h"
#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "csl/v_error.h"
#include "legacy/testing/legacy_test_support.h"
#include "legacy/vorm_soap_object_wrapper.h"
#include "patterns/testing/manual_threadpool.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace {

using legacy_test::WatchingLogger;
using legacy_test::WritePelmarConfig;
using patterns::testing::ManualThreadpool;
using patterns::testing::RecordingXLog;
using zad_test::PeerEvent;
using zad_test::ZadPeer;

constexpr const char* kAgentId = "agent-1";
constexpr const char* kHandshake =
    R"({"greet": 2}, {"read_greeting": 4}, {"recv": 1}, {"okay": "x"})";
constexpr const char* kIncorrect =
    "Unable to start VORN notifications because the VORM configuration is incorrect.";

std::string Scenario(const std::string& script) {
  return R"({"listeners": [)" + zad_test::listener("[[" + script + "]]") + "]}";
}

class VornConnectionTest : public ::testing::Test {
 protected:
  // The older agent over the test folder's "pelmar.cfg", edited in memory
  // by `edit` before the connection is built.
  std::shared_ptr<agent::coordinator::VornConnection> Build(
      const std::string& address, int port, const std::string& agentId,
      const std::function<void(agentdata__PelmarConfiguration&)>& edit = {}) {
    WritePelmarConfig(folder_.path(), address, port, agentId);
    holder_ = std::make_unique<agent::coordinator::LegacyAgent>(
        folder_.path(), MakeVormSoapObjectWrapper, legacy_test::TestNetwork());
    if (edit) edit(holder_->getAgent().configuration());
    return patterns::testing::MakeOwned<agent::coordinator::VornConnection>(
        [&](patterns::LifetimeManagerInterface& lifetime) {
          return std::make_unique<agent::coordinator::VornConnection>(*holder_, lifetime, pool_,
                                                                      log_);
        });
  }

  platform::testing::TempFolder folder_;
  WatchingLogger logger_;
  csl::testing::ScopedGlobalLogger scopedLogger_{&logger_};
  ManualThreadpool pool_;
  RecordingXLog log_;
  std::unique_ptr<agent::coordinator::LegacyAgent> holder_;
};

TEST_F(VornConnectionTest, StartsIdleWithoutAConsoleAndFailsOnAMalformedEntry) {
  struct Case {
    const char* name;
    std::string address;
    int port;
    std::string agentId;
    std::function<void(agentdata__PelmarConfiguration&)> edit;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"no console server", "", 0, kAgentId, {}, false},
      {"no agent id", "127.0.0.1", 9, "", {}, false},
      {"server without an address", "127.0.0.1", 9, kAgentId,
       [](agentdata__PelmarConfiguration& c) { c.servers.front().address = " "; }, true},
      {"port out of range", "127.0.0.1", 70000, kAgentId, {}, true},
  };
  int warnings = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pool_.pending.clear();
    if (c.fails) {
      try {
        Build(c.address, c.port, c.agentId, c.edit);
        ADD_FAILURE() << "built";
      } catch (VI18NError& error) {
        ASSERT_NE(error.GetMessage(), nullptr);
        EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kFreeText);
        EXPECT_EQ(error.GetMessage()->GetFacility(), "OSTV");
        ASSERT_EQ(error.GetMessage()->GetParameters().size(), 1u);
        EXPECT_EQ(error.GetMessage()->GetParameters()[0].GetText(), kIncorrect);
      }
      continue;
    }
    auto connection = Build(c.address, c.port, c.agentId, c.edit);
    EXPECT_FALSE(connection->consoleConfigured());
    EXPECT_FALSE(connection->connected());
    // Nothing bound, nothing tried: no connection task was scheduled.
    EXPECT_TRUE(pool_.pending.empty());
    EXPECT_EQ(connection->wrapper().zadClient, nullptr);
    EXPECT_EQ(logger_.Count(msg::kConsoleNotConfigured), ++warnings);
    holder_.reset();
  }
}

TEST_F(VornConnectionTest, ConnectsOnceThroughTheStartUpTask) {
  ZadPeer peer(Scenario(std::string(kHandshake) + R"(, {"hold": 1})"));
  auto connection = Build("127.0.0.1", peer.port(), kAgentId);
  EXPECT_TRUE(connection->consoleConfigured());
  EXPECT_EQ(connection->wrapper().zadClient, &connection->client());
  ASSERT_EQ(pool_.pending.size(), 1u);
  EXPECT_FALSE(connection->connected());
  pool_.RunNext();
  EXPECT_TRUE(connection->connected());
  peer.waitFor([](const std::vector<PeerEvent>& events) {
    for (const PeerEvent& e : events)
      if (e.event == "frame" && e.dir == "in" && e.type == ZAD::CONNECT) return true;
    return false;
  });
  EXPECT_TRUE(log_.messages.empty());
  // Redirection stays off in the coordinator's own connection.
  EXPECT_FALSE(connection->wrapper().redirectionConfiguration().enabled);
}

TEST_F(VornConnectionTest, StartUpTaskOfAConnectionThatIsGoneDoesNothing) {
  {
    auto connection = Build("127.0.0.1", 9, kAgentId);
    ASSERT_EQ(pool_.pending.size(), 1u);
  }
  pool_.RunNext();
  EXPECT_TRUE(log_.messages.empty());
}

TEST_F(VornConnectionTest, ConnectToServerLogsWhatTheTunnelAnswered) {
  struct Case {
    const char* name;
    std::string script;
    int message;
    std::string parameter;
  };
  const std::vector<Case> cases = {
      {"refused agent", R"({"greet": 2}, {"read_greeting": 4}, {"recv": 1}, {"amperror": [1, ""]})",
       msg::kFreeText, "Failed to connect to ZAD server [Not Authorized]."},
      {"peer closes", R"({"abort": 1})", msg::kAgentCallFailed,
       "agent::coordinator::VornConnection::ConnectToServer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.messages.clear();
    pool_.pending.clear();
    ZadPeer peer(Scenario(c.script));
    auto connection =
        Build("127.0.0.1", peer.port(), kAgentId, [](agentdata__PelmarConfiguration& cfg) {
          // One attempt: the test does not wait for the retry schedule.
          cfg.reconnectProfile.resize(1);
          cfg.reconnectProfile.front().retryAttempts = 1;
          cfg.reconnectProfile.front().retryWait = 0;
        });
    connection->ConnectToServer();
    ASSERT_EQ(log_.messages.size(), 1u);
    EXPECT_EQ(log_.messages[0].GetNumber(), c.message);
    EXPECT_EQ(log_.messages[0].GetSeverity(), 3);
    ASSERT_FALSE(log_.messages[0].GetParameters().empty());
    EXPECT_EQ(log_.messages[0].GetParameters()[0].GetText(), c.parameter);
    connection.reset();
    holder_.reset();
  }
}

}  // namespace
