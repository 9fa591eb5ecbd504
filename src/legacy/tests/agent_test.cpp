// The older agent object: its configuration file, its threads under the
// coordinator, and the console tunnel loop against the scripted proxy of
// tests/peers/zad_peer.py over real TLS and the real gSOAP runtime.
#include "legacy/agent.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "console/testing/zad_test_support.h"
#include "console/zad_client.h"
#include "console/zad_network_status.h"
#include "console/zad_registration_mode.h"
#include "coordinator/core/coordinator.h"
#include "coordinator/core/legacy_agent.h"
#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "legacy/testing/legacy_test_support.h"
#include "legacy/vorm_soap_object_wrapper.h"
#include "management/service/agent_log.h"
#include "patterns/component_interface.h"
#include "patterns/persistent_configuration.h"
#include "patterns/trace_writer_interface.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"
#include "vault/testing/scoped_hooks.h"

namespace agent_test {

using legacy_test::Eventually;
using legacy_test::TestNetwork;
using legacy_test::WatchingLogger;
using legacy_test::WritePelmarConfig;
using zad_test::PeerEvent;
using zad_test::stringsHex;
using zad_test::ZadPeer;

constexpr const char* kAgentId = "agent-1";
constexpr const char* kHandshake =
    R"({"greet": 2}, {"read_greeting": 4}, {"recv": 1}, {"okay": "x"})";
constexpr const char* kFlushCache =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/")"
    R"( xmlns:vorm="urn:pelmar-management"><SOAP-ENV:Body><vorm:flushCache/>)"
    R"(</SOAP-ENV:Body></SOAP-ENV:Envelope>)";

std::string request(const std::string& token) {
  return R"({"gzip": [3, ")" +
         stringsHex({token, "operator(2026-12-15 10:00:00)", "urn:pelmar-management/flushCache",
                     "text/xml; charset=utf-8", kFlushCache}) +
         R"("]}, {"recv": 1})";
}

// One listener whose connections run the scripts in turn.
std::string scenario(const std::vector<std::string>& connections) {
  std::string scripts = "[";
  for (std::size_t i = 0; i < connections.size(); ++i)
    scripts += (i == 0 ? "[" : ", [") + connections[i] + "]";
  return R"({"listeners": [)" + zad_test::listener(scripts + "]") + "]}";
}

std::vector<PeerEvent> framesIn(const std::vector<PeerEvent>& events, int type) {
  std::vector<PeerEvent> out;
  for (const PeerEvent& e : events)
    if (e.event == "frame" && e.dir == "in" && e.type == type) out.push_back(e);
  return out;
}

auto hasFrames(int type, std::size_t count) {
  return
      [=](const std::vector<PeerEvent>& events) { return framesIn(events, type).size() >= count; };
}

int countOf(const std::vector<PeerEvent>& events, const std::string& name) {
  return static_cast<int>(std::count_if(events.begin(), events.end(),
                                        [&](const PeerEvent& e) { return e.event == name; }));
}

// flushCache throws once when the agent says so: a handler that fails
// past its frame.
class ThrowingWrapper : public ZAD::VormSoapObjectWrapper {
 public:
  ThrowingWrapper(Agent* agent, ZAD::ConnectionType type, DirectConsoleMode::values mode,
                  std::atomic<bool>& throwNext)
      : VormSoapObjectWrapper(agent, type, mode), throwNext_(throwNext) {}
  int flushCache(vorm__flushCacheResponse& response) override {
    if (throwNext_.exchange(false)) throw std::runtime_error("handler failed");
    return VormSoapObjectWrapper::flushCache(response);
  }

 private:
  std::atomic<bool>& throwNext_;
};

class TestAgent : public Agent {
 public:
  TestAgent(const std::string& folder, AgentNetworkSettings network = TestNetwork())
      : Agent("VirorO-Radizuredez", {{"VirorO-Radizuredez", folder}}, std::move(network)) {}
  ~TestAgent() override { StopAndJoin(); }
  std::shared_ptr<ZAD::VormSoapObjectWrapper> CreateVormSoapObjectWrapper(
      ZAD::ConnectionType type, DirectConsoleMode::values mode) override {
    return std::make_shared<ThrowingWrapper>(this, type, mode, throwNext);
  }
  std::atomic<bool> throwNext{false};
};

class AgentTest : public ::testing::Test {
 protected:
  std::string ConfigFile() const { return folder_.path() + "/Data/Configuration/pelmar.cfg"; }
  // Waits until the thread's body ended.
  static bool Ends(Agent& agent, int thread) {
    return Eventually([&] { return !agent.IsThreadAlive(thread); });
  }

  platform::testing::TempFolder folder_;
  WatchingLogger logger_;
  csl::testing::ScopedGlobalLogger scopedLogger_{&logger_};
  ZAD::testing::ScopedRegistrationMode connecting_{false};
  // A coordinator's stop is a vault stop for the whole process, and it would
  // refuse every later tunnel socket: each test ends with it cleared.
  vault_test::ScopedVaultStop vaultStop_;
};

TEST_F(AgentTest, FirstStartMakesAnOwnerOnlyConfigurationAndRunsWithoutAConsole) {
  {
    TestAgent agent(folder_.path());
    EXPECT_TRUE(agent.createAgentConfig());
    EXPECT_TRUE(agent.createAgentConfig());
    // One warning, however often the configuration is made.
    EXPECT_EQ(logger_.Count(msg::kConsoleNotConfigured), 1);
    struct stat status {};
    ASSERT_EQ(::stat(ConfigFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Neither tunnel nor listener has anything to do.
    agent.connect();
    EXPECT_TRUE(Ends(agent, AgentOs::kZadThread));
    EXPECT_TRUE(Ends(agent, AgentOs::kHttpThread));
    EXPECT_TRUE(agent.ListeningPorts().empty());
  }
  // A second start reads it and leaves it as it is.
  const std::string first = platform::testing::Slurp(ConfigFile());
  TestAgent again(folder_.path());
  EXPECT_TRUE(again.createAgentConfig());
  EXPECT_EQ(platform::testing::Slurp(ConfigFile()), first);
}

TEST_F(AgentTest, MalformedConfigurationFailsAndStaysAsItWas) {
  std::filesystem::create_directories(folder_.path() + "/Data/Configuration");
  platform::testing::Put(ConfigFile(), "<PelmarConfiguration><agentId>x");
  TestAgent agent(folder_.path());
  // The host stops on it as on any settings file it cannot use.
  try {
    agent.createAgentConfig();
    ADD_FAILURE() << "the malformed file was used";
  } catch (const patterns::ConfigurationFileError& error) {
    EXPECT_EQ(error.Text(), "The settings file '" + ConfigFile() +
                                "' is not valid: it is not a well-formed XML connection document.");
  }
  EXPECT_EQ(logger_.Count(msg::kAgentConfigurationUnreadable), 1);
  EXPECT_EQ(platform::testing::Slurp(ConfigFile()), "<PelmarConfiguration><agentId>x");
}

TEST_F(AgentTest, NoUpgradeOnThisSystem) {
  TestAgent agent(folder_.path());
  EXPECT_FALSE(agent.AdhocUpgradeRequestNotification());
  EXPECT_EQ(logger_.Count(msg::kAutoUpgradeNotSupported), 1);
  EXPECT_FALSE(agent.checkForUpdate());
}

TEST_F(AgentTest, ResolvesTheFirstServerWithTheCommandLineOverrides) {
  ZadPeer unused(scenario({kHandshake}));
  WritePelmarConfig(folder_.path(), "console.example", -1, kAgentId);
  TestAgent agent(folder_.path());
  ASSERT_TRUE(agent.createAgentConfig());
  ZAD::ZADConfiguration configuration;
  EXPECT_TRUE(agent.resolveZADConfiguration(configuration));
  EXPECT_EQ(configuration.address, "console.example");
  EXPECT_EQ(configuration.port, 8087);
  EXPECT_EQ(configuration.agentid, kAgentId);
  AgentRegistrationRequest request;
  request.server = "other.example";
  request.port = 9443;
  request.serverSet = request.portSet = true;
  agent.setRegistrationRequest(request);
  EXPECT_TRUE(agent.resolveZADConfiguration(configuration));
  EXPECT_EQ(configuration.address, "other.example");
  EXPECT_EQ(configuration.port, 9443);
}

// The coordinator's run connects the agent, which starts its threads; its
// stop sees every one of them end.
TEST_F(AgentTest, CoordinatorRunStartsTheThreadsAndItsStopEndsThemAll) {
  ZadPeer peer(scenario({std::string(kHandshake) + R"(, {"hold": 1})"}));
  WritePelmarConfig(folder_.path(), "127.0.0.1", peer.port(), kAgentId);
  agent::coordinator::LegacyAgent legacy(folder_.path(), MakeVormSoapObjectWrapper, TestNetwork());
  legacy.getAgent().configuration().directConsoles.front().port = 0;
  patterns::NullComponent scheduler, recovery;
  patterns::NullTraceWriter trace;
  agent::coordinator::Coordinator coordinator(legacy, scheduler, recovery, trace,
                                              std::chrono::milliseconds(1));
  auto run = std::async(std::launch::async, [&] { coordinator.Start(); });
  peer.waitFor(hasFrames(ZAD::CONNECT, 1));
  legacy_test::WaitForListeners(legacy.getAgent());
  Agent& agent = legacy.getAgent();
  EXPECT_TRUE(agent.connected());
  EXPECT_TRUE(agent.IsThreadAlive(AgentOs::kZadThread));
  EXPECT_TRUE(agent.IsThreadAlive(AgentOs::kHttpThread));
  EXPECT_FALSE(agent.IsThreadAlive(AgentOs::kUpgradeThread));
  EXPECT_TRUE(logger_.WaitFor(msg::kZadClientStarting));
  EXPECT_TRUE(logger_.WaitFor(msg::kZadThreadRunning));
  coordinator.Stop();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  run.get();
  EXPECT_FALSE(legacy.IsAnyAgentThreadAlive());
  EXPECT_FALSE(agent.connected());
}

TEST_F(AgentTest, TunnelServesRequestsAndAThrowingHandlerDoesNotEndIt) {
  ZadPeer peer(scenario({std::string(kHandshake) + ", " + request("token-1") + ", " +
                         request("token-2") + R"(, {"hold": 1})"}));
  WritePelmarConfig(folder_.path(), "127.0.0.1", peer.port(), kAgentId);
  TestAgent agent(folder_.path());
  agent.throwNext = true;
  ASSERT_TRUE(agent.createAgentConfig());
  agent.configuration().useDirectConsole = false;
  agent.callLog().SetAllowedKinds(3);
  agent.callLog().SetAllowedLevel(3);
  agent.connect();
  const auto answers = framesIn(peer.waitFor(hasFrames(ZAD::GZIP_MESSAGE, 2)), ZAD::GZIP_MESSAGE);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].text("token"), "token-1");
  EXPECT_EQ(answers[0].field("op"), "Fault");
  EXPECT_EQ(answers[1].text("token"), "token-2");
  EXPECT_EQ(answers[1].field("op"), "flushCacheResponse");
  // Served through the handler frame: its call log names the caller.
  const std::string callLog =
      platform::testing::Slurp(agent.configurationFolder() + "Pelmar-VirorO-Radizuredez.XLOG");
  EXPECT_NE(callLog.find("operator"), std::string::npos) << callLog;
  EXPECT_TRUE(agent.IsThreadAlive(AgentOs::kZadThread));
}

TEST_F(AgentTest, DroppedProxyGivesANewConnection) {
  ZadPeer peer(
      scenario({std::string(kHandshake) + R"(, {"abort": 1})",
                std::string(kHandshake) + ", " + request("token-3") + R"(, {"hold": 1})"}));
  WritePelmarConfig(folder_.path(), "127.0.0.1", peer.port(), kAgentId);
  TestAgent agent(folder_.path());
  ASSERT_TRUE(agent.createAgentConfig());
  agent.configuration().useDirectConsole = false;
  agent.connect();
  const auto events = peer.waitFor(hasFrames(ZAD::GZIP_MESSAGE, 1));
  EXPECT_EQ(framesIn(events, ZAD::CONNECT).size(), 2u);
  ASSERT_EQ(framesIn(events, ZAD::GZIP_MESSAGE).size(), 1u);
  EXPECT_EQ(framesIn(events, ZAD::GZIP_MESSAGE)[0].field("op"), "flushCacheResponse");
}

TEST_F(AgentTest, RefusalByTheProxyEndsTheTunnelForGood) {
  ZadPeer peer(scenario({R"({"greet": 2}, {"read_greeting": 4}, {"recv": 1}, )"
                         R"({"amperror": [1, "not on the list"]})"}));
  WritePelmarConfig(folder_.path(), "127.0.0.1", peer.port(), kAgentId);
  TestAgent agent(folder_.path());
  ASSERT_TRUE(agent.createAgentConfig());
  agent.configuration().useDirectConsole = false;
  agent.connect();
  EXPECT_TRUE(logger_.WaitFor(msg::kZadNotAuthorized));
  EXPECT_TRUE(Ends(agent, AgentOs::kZadThread));
  EXPECT_EQ(countOf(peer.events(), "accept"), 1);
}

// The service's stop reaches the vault sockets, the tunnel's among them,
// before the agent's own stop: the tunnel loop ends there instead of
// retrying without a pause.
TEST_F(AgentTest, AVaultStopEndsTheTunnelLoop) {
  for (const bool connectedFirst : {false, true}) {
    SCOPED_TRACE(connectedFirst ? "while connected" : "before the first connection");
    ZadPeer peer(scenario({std::string(kHandshake) + R"(, {"hold": 1})"}));
    WritePelmarConfig(folder_.path(), "127.0.0.1", peer.port(), kAgentId);
    TestAgent agent(folder_.path());
    ASSERT_TRUE(agent.createAgentConfig());
    agent.configuration().useDirectConsole = false;
    if (!connectedFirst) vaultStop_.request();
    agent.connect();
    if (connectedFirst) {
      peer.waitFor(hasFrames(ZAD::CONNECT, 1));
      vaultStop_.request();
    }
    EXPECT_TRUE(Ends(agent, AgentOs::kZadThread));
    EXPECT_FALSE(agent.stopped());
    EXPECT_EQ(countOf(peer.events(), "accept"), connectedFirst ? 1 : 0);
    clearVaultStop();
  }
}

TEST_F(AgentTest, WithoutAnAgentIdTheProxySeesNoConnection) {
  ZadPeer peer(scenario({kHandshake}));
  WritePelmarConfig(folder_.path(), "127.0.0.1", peer.port(), "");
  TestAgent agent(folder_.path());
  ASSERT_TRUE(agent.createAgentConfig());
  EXPECT_EQ(logger_.Count(msg::kConsoleNotConfigured), 1);
  agent.configuration().useDirectConsole = false;
  agent.connect();
  EXPECT_TRUE(Ends(agent, AgentOs::kZadThread));
  EXPECT_EQ(countOf(peer.events(), "accept"), 0);
  EXPECT_EQ(logger_.Count(msg::kConsoleNotConfigured), 1);
  EXPECT_EQ(logger_.Count(msg::kZadClientStarting), 0);
}

}  // namespace agent_test
