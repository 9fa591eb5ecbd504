#include "coordinator/channels/soap_ui_notification_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/testing/global_file.h"
#include "coordinator/channels/hyperv_soap_environment_notification.h"
#include "coordinator/channels/tests/console_doubles.h"
#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/legacy_agent_interface.h"
#include "coordinator/core/operation_manager_interface.h"
#include "coordinator/core/task_record.h"
#include "coordinator/core/testing/operation_test_support.h"
#include "csl/testing/scoped_hooks.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"
#include "management/enumerations/agent_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/property_set.h"
#include "patterns/synchronization_interface.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/testing/virtual_time_threadpool.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace agent::coordinator {
namespace {

using platform::testing::Put;
using platform::testing::TempFolder;
using std::chrono::milliseconds;

constexpr std::uint32_t kResendMs = 300000;
constexpr std::uint32_t kHeartbeatMs = 30000;
constexpr int kFail = -1;

// Answers job statuses from a script (accepted once it runs out) and keeps
// what it was sent: jobId, result text and date of each.
class StatusConsole : public testing::AcceptingConsole {
 public:
  ConsoleAnswer updateJobStatus(agentdata__JobStatus& status) override {
    EXPECT_TRUE(lock.held());
    calls.push_back(status.jobId + " " + vorm::JobResult::to_str(status.resultCode) + " " +
                    status.dateTime);
    if (answers.empty()) return {};
    const ConsoleAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }

  testing::HeldLock lock;
  std::deque<ConsoleAnswer> answers;
  std::vector<std::string> calls;
};

// Operations "op-<plan>" of kind backup, or restore for "restore-*", whose
// task names the plan and its start time.
class Operations : public NoOperationManager {
 public:
  std::shared_ptr<agent::OperationInterface> getOperation(const std::string& id) override {
    return std::make_shared<agent::testing::FakeOperation>(
        id, id.rfind("restore-", 0) == 0 ? agent::RESTORE : agent::BACKUP);
  }
  std::shared_ptr<patterns::PropertyReaderInterface> getTaskProperties(
      const std::string& id) override {
    auto task = std::make_shared<patterns::InMemoryPropertySet>();
    patterns::WriteString(*task, task_key::kBackupPlanId, id.substr(id.find('-') + 1));
    auto start = startTimes.find(id);
    if (start != startTimes.end())
      patterns::WriteString(*task, task_key::kBackupPlanStartTime, start->second);
    return task;
  }
  std::map<std::string, std::string> startTimes;
};

class NoPlans : public BackupPlanInventoryInterface {
 public:
  patterns::PropertySetPtr get(const std::string&) override { return nullptr; }
  patterns::EnumeratorPtr<patterns::PropertySetInterface> enumerate() override {
    return std::make_unique<
        patterns::Enumerator<patterns::PropertySetInterface>::EmptyEnumerator>();
  }
  void save(const std::string&, const patterns::PropertyReaderInterface&) override {}
  bool remove(const std::string&) override { return false; }
  void attach(const std::weak_ptr<BackupPlanInventoryObserverInterface>&) override {}
  void detach(const std::weak_ptr<BackupPlanInventoryObserverInterface>&) override {}
  std::optional<std::string> storedBytes(const std::string&) override { return std::nullopt; }
  void restoreBytes(const std::string&, const std::string&) override {}
};

// An older agent whose console connection can be marked up without any
// of its threads.
class MarkableAgent : public Agent {
 public:
  using Agent::Agent;
  void markConnected() {
    Lock();
    m_connected = true;
    Unlock();
  }
};

// An agent that gets connected only when the test says so; counts the
// requests to connect.
class CountingAgent : public LegacyAgentInterface {
 public:
  explicit CountingAgent(const std::string& folder) : agent_("", {{"", folder}}) {}
  void ConnectAgent() override { ++connects; }
  void StopAgent() override {}
  bool IsAnyAgentThreadAlive() override { return false; }
  void JoinConsoleConnections() override {}
  Agent& getAgent() override { return agent_; }
  const vorm::AgentInfo& getAgentInfo() override { return agent_.agentInfo(); }
  void markConnected() { agent_.markConnected(); }
  int connects = 0;

 private:
  MarkableAgent agent_;
};

// Adds a fixed environment name, or refuses.
class FixedEnvironment : public SoapEnvironmentNotificationInterface {
 public:
  void fillSystemInfo(agentdata__SystemInfo& info) override {
    if (fails) throw std::runtime_error("no host answers");
    info.systemName = "hyperv-host-1";
  }
  bool fails = false;
};

// Keeps the text of each error it is handed: an error message's first
// parameter, or what() of any other exception.
class TextStrategy : public patterns::ExceptionStrategyInterface {
 public:
  void HandleException(std::exception_ptr error, std::int32_t) override {
    try {
      std::rethrow_exception(error);
    } catch (const VI18NError& e) {
      texts.push_back(e.GetMessage() && !e.GetMessage()->GetParameters().empty()
                          ? e.GetMessage()->GetParameters()[0].GetText()
                          : "VI18NError");
    } catch (const std::exception& e) {
      texts.push_back(e.what());
    }
  }
  std::vector<std::string> texts;
};

// Records every console call of the start-up conversation in order.
class ConversationConsole : public testing::AcceptingConsole {
 public:
  ConsoleAnswer setOnlineStatus(bool online) override {
    return record(std::string("SetOnlineStatus ") + (online ? "ONLINE" : "OFFLINE"));
  }
  ConsoleAnswer resolveAPIVersion(const std::string& api, unsigned int requested,
                                  unsigned int& supported) override {
    supported = supportedVersion;
    return record("ResolveAPIVersion " + api + " " + std::to_string(requested));
  }
  ConsoleAnswer uploadSystemInfo(agentdata__SystemInfo& info) override {
    return record("UploadSystemInfo " + info.systemName + " pid " + std::to_string(info.pid));
  }
  ConsoleAnswer uploadFeatureOptions(agentdata__NamedListArray& features) override {
    std::string text = "UploadFeatureOptions";
    for (const agentdata__NamedList& entry : features.entries) text += " " + entry.field;
    return record(text);
  }
  ConsoleAnswer record(const std::string& call) {
    EXPECT_TRUE(lock.held()) << call;
    calls.push_back(call);
    auto refusal = refusals.find(call.substr(0, call.find(' ')));
    return refusal == refusals.end() ? ConsoleAnswer{} : refusal->second;
  }

  testing::HeldLock lock;
  unsigned int supportedVersion = 6;
  std::map<std::string, ConsoleAnswer> refusals;
  std::vector<std::string> calls;
};

class SoapUINotificationChannelTest : public ::testing::Test {
 protected:
  SoapUINotificationChannelTest() : storage_(folder_.path()), agent_(agentFolder_.path() + "/") {}

  void build(ConsoleCallsInterface& console, patterns::SynchronizationInterface& lock,
             patterns::ExceptionStrategyInterface& strategy) {
    channel_ = patterns::testing::MakeOwned<SoapUINotificationChannel>(
        [&](patterns::LifetimeManagerInterface& lifetime) {
          return std::make_unique<SoapUINotificationChannel>(
              pool_, lifetime, static_cast<patterns::AdvancedStorageInterface&>(storage_), strategy,
              log_, agent_, plans_, operations_, console, lock, environment_, kHeartbeatMs,
              SoapUINotificationChannel::Periods{kResendMs, 3000});
        });
  }

  void build() { build(console_, console_.lock, strategy_); }

  void status(const std::string& operation, agent::OperationState state, int errors = 0) {
    if (!operations_.startTimes.count(operation))
      operations_.startTimes[operation] = "14-MAR-2026 10:00:00.00 +0000";
    agent::OperationStatus s;
    s.operationState = state;
    s.numberOfErrors = static_cast<std::uint32_t>(errors);
    channel_->updateJobStatus(operation, s);
    pool_.Advance(milliseconds(0));
  }

  std::vector<std::string> queued() { return testing::FolderNames(folder_.path()); }

  bool logged(const std::string& text) {
    for (const auto& m : log_.Snapshot())
      if (!m.GetParameters().empty() && m.GetParameters()[0].GetText() == text) return true;
    return false;
  }

  TempFolder folder_;
  TempFolder agentFolder_;
  patterns::win::FileStorage storage_;
  CountingAgent agent_;
  NoPlans plans_;
  Operations operations_;
  FixedEnvironment environment_;
  StatusConsole console_;
  patterns::testing::VirtualTimeThreadpool pool_;
  patterns::testing::RecordingXLog log_;
  patterns::testing::RecordingStrategy strategy_;
  std::shared_ptr<SoapUINotificationChannel> channel_;
};

// A stale IN_PROGRESS must never overwrite COMPLETED: once a status waits
// in the queue, later ones join it and the resend keeps their order.
TEST_F(SoapUINotificationChannelTest, StatusesKeepTheirOrderAcrossATransportFailure) {
  build();
  console_.answers = {{kFail, 0}};
  status("op-plan-1", agent::RUNNING);
  EXPECT_EQ(queued(), std::vector<std::string>{"1.pqs.bin"});
  EXPECT_TRUE(
      logged("Failed to send job status to management layer for job: plan-1 (BACKUP). "
             "Retrying."));
  status("op-plan-1", agent::COMPLETE);
  EXPECT_EQ(queued(), (std::vector<std::string>{"1.pqs.bin", "2.pqs.bin"}));
  EXPECT_EQ(console_.calls.size(), 1u) << "the newer status does not overtake";
  pool_.Advance(milliseconds(kResendMs - 1));
  EXPECT_EQ(console_.calls.size(), 1u);
  pool_.Advance(milliseconds(1));
  ASSERT_EQ(console_.calls.size(), 3u);
  EXPECT_EQ(console_.calls[1].substr(0, 19), "plan-1 IN_PROGRESS ");
  EXPECT_EQ(console_.calls[2].substr(0, 17), "plan-1 COMPLETED ");
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(logged("Sent new status to management layer for job: plan-1 (BACKUP)"));
  status("op-plan-1", agent::COMPLETE);
  EXPECT_EQ(console_.calls.size(), 4u) << "an empty queue means a direct send again";
  EXPECT_TRUE(queued().empty());
}

TEST_F(SoapUINotificationChannelTest, AResendPassDropsARefusedItemAndStopsAtATransportFailure) {
  build();
  console_.answers = {{kFail, 0}};
  status("op-a", agent::COMPLETE);
  status("op-b", agent::COMPLETE, 2);
  status("op-c", agent::COMPLETE);
  // a: refused and dropped, b: sent, c: the console is gone again.
  console_.answers = {{0, -602}, {0, 0}, {kFail, 0}};
  pool_.Advance(milliseconds(kResendMs));
  EXPECT_TRUE(
      logged("Error received from management layer when sending new status for job a "
             "(BACKUP): JOB_DOES_NOT_EXIST(There will be no further attempts to send "
             "this update.)"));
  EXPECT_EQ(queued(), std::vector<std::string>{"3.pqs.bin"});
  pool_.Advance(milliseconds(kResendMs));
  EXPECT_TRUE(queued().empty());
  ASSERT_EQ(console_.calls.size(), 5u);
  EXPECT_EQ(console_.calls[2].substr(0, 24), "b COMPLETED_WITH_ERRORS ");
  EXPECT_EQ(console_.calls[3], console_.calls[4]) << "c again, from the same item";
  EXPECT_FALSE(console_.lock.held());
}

// Queued from an earlier run with the zero date: resent as written, not
// dropped by a check meant for the console's own input.
TEST_F(SoapUINotificationChannelTest, AZeroDateStatusIsResentAsWritten) {
  operations_.startTimes["op-z"] = "00-000-0000 00:00:00 +0000";
  build();
  console_.answers = {{kFail, 0}};
  status("op-z", agent::COMPLETE);
  ASSERT_EQ(queued(), std::vector<std::string>{"1.pqs.bin"});
  pool_.Advance(milliseconds(kResendMs));
  ASSERT_EQ(console_.calls.size(), 2u);
  EXPECT_EQ(console_.calls[1], console_.calls[0]);
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(strategy_.Count(), 0u);
}

TEST_F(SoapUINotificationChannelTest, RestoresSendNothingAndAMissingStartTimeIsLoggedOnly) {
  build();
  status("restore-1", agent::COMPLETE);
  EXPECT_TRUE(console_.calls.empty());
  agent::OperationStatus s;
  s.operationState = agent::RUNNING;
  operations_.startTimes.erase("op-nodate");
  channel_->updateJobStatus("op-nodate", s);
  pool_.Advance(milliseconds(0));
  ASSERT_EQ(console_.calls.size(), 1u);
  EXPECT_EQ(console_.calls[0].substr(0, 19), "nodate IN_PROGRESS ");
  EXPECT_TRUE(logged("The task of operation op-nodate has no plan start time."));
}

// Without a console connection every heartbeat asks the agent to connect
// and calls nothing; once the agent stops, the heartbeat ends.
TEST_F(SoapUINotificationChannelTest, TheHeartbeatAsksToConnectUntilTheAgentStops) {
  build();
  EXPECT_TRUE(logged("Management layer heartbeat interval: 30000 ms"));
  pool_.Advance(milliseconds(0));
  EXPECT_EQ(agent_.connects, 1);
  pool_.Advance(milliseconds(kHeartbeatMs));
  EXPECT_EQ(agent_.connects, 2);
  EXPECT_FALSE(channel_->connected());
  agent_.getAgent().stop();
  pool_.Advance(milliseconds(kHeartbeatMs * 10));
  EXPECT_EQ(agent_.connects, 2);
  EXPECT_EQ(pool_.Pending(), 0u);
  EXPECT_TRUE(console_.calls.empty());
}

// No console configured: no heartbeat, no request to connect, while a
// status still waits in the queue for one.
TEST_F(SoapUINotificationChannelTest, WithoutAConsoleNoHeartbeatRunsAndStatusesQueue) {
  console_.isConfigured = false;
  console_.answers = {{kFail, 0}};
  build();
  status("op-plan-1", agent::COMPLETE);
  pool_.Advance(milliseconds(kHeartbeatMs * 3));
  EXPECT_EQ(agent_.connects, 0);
  EXPECT_EQ(queued(), std::vector<std::string>{"1.pqs.bin"});
  EXPECT_FALSE(logged("Connected to management layer"));
  EXPECT_FALSE(logged("Management layer heartbeat interval: 30000 ms"));
}

// The first successful heartbeat runs the start-up conversation in its
// order; the console's API versions become the agent's, and a refused step
// does not stop the ones after it.
TEST_F(SoapUINotificationChannelTest, TheStartUpConversationRunsInOrderOnceConnected) {
  vorm::config_testing::WriteGlobalFile(agent_.getAgent().agentInfo().getGlobalConfigPath(), "");
  const std::string pid = std::to_string(::getpid());
  const std::string features =
      "UploadFeatureOptions ENCRYPTION SCHEDULE_COMMANDS SCHEDULE_CYCLE VAULT_BACKUP_TYPE "
      "AGENT_TIME_ZONE FULL_UNICODE_SUPPORT CAN_FILTER_LOGS CAN_DISABLE_BANDWIDTH_THROTTLING "
      "AGENT_MODE";
  struct Case {
    const char* name;
    std::map<std::string, ConsoleAnswer> refusals;
    bool environmentFails;
    std::vector<std::string> calls;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"all accepted",
       {},
       false,
       {"SetOnlineStatus ONLINE", "ResolveAPIVersion VORM 8", "ResolveAPIVersion VORN 8",
        "SetOnlineStatus OFFLINE", "UploadSystemInfo hyperv-host-1 pid " + pid, features,
        "SetOnlineStatus ONLINE"},
       ""},
      {"system information refused",
       {{"UploadSystemInfo", {0, -1}}},
       false,
       {"SetOnlineStatus ONLINE", "ResolveAPIVersion VORM 8", "ResolveAPIVersion VORN 8",
        "SetOnlineStatus OFFLINE", "UploadSystemInfo hyperv-host-1 pid " + pid, features,
        "SetOnlineStatus ONLINE"},
       "Failed to upload system info (result 0; status "},
      {"feature list lost",
       {{"UploadFeatureOptions", {kFail, 0}}},
       false,
       {"SetOnlineStatus ONLINE", "ResolveAPIVersion VORM 8", "ResolveAPIVersion VORN 8",
        "SetOnlineStatus OFFLINE", "UploadSystemInfo hyperv-host-1 pid " + pid, features,
        "SetOnlineStatus ONLINE"},
       "Failed to upload feature list (result -1; status "},
      {"environment unreadable",
       {},
       true,
       {"SetOnlineStatus ONLINE", "ResolveAPIVersion VORM 8", "ResolveAPIVersion VORN 8",
        "SetOnlineStatus OFFLINE", features, "SetOnlineStatus ONLINE"},
       "no host answers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConversationConsole console;
    console.refusals = c.refusals;
    environment_.fails = c.environmentFails;
    TextStrategy strategy;
    agent_.markConnected();
    build(console, console.lock, strategy);
    pool_.Advance(milliseconds(0));
    EXPECT_TRUE(logged("Connected to management layer"));
    EXPECT_EQ(console.calls, c.calls);
    if (c.failure.empty()) {
      EXPECT_TRUE(strategy.texts.empty());
    } else {
      ASSERT_EQ(strategy.texts.size(), 1u);
      EXPECT_EQ(strategy.texts[0].rfind(c.failure, 0), 0u) << strategy.texts[0];
    }
    EXPECT_EQ(agent_.getAgent().agentInfo().getCurrentLimits(),
              (std::map<int, std::uint32_t>{{0, 6}, {1, 6}}));
    // Later heartbeats only say the agent is online.
    console.calls.clear();
    pool_.Advance(milliseconds(kHeartbeatMs));
    EXPECT_EQ(console.calls, std::vector<std::string>{"SetOnlineStatus ONLINE"});
    channel_.reset();
    agent_.getAgent().agentInfo().setLimit(0, 8, nullptr);
    agent_.getAgent().agentInfo().setLimit(1, 8, nullptr);
  }
}

// What the console accepts for the management API decides the console API
// flag: the feature options, the data sources and the job list read it.
TEST_F(SoapUINotificationChannelTest, TheConsolesManagementVersionSetsTheConsoleApiFlag) {
  vorm::config_testing::WriteGlobalFile(agent_.getAgent().agentInfo().getGlobalConfigPath(), "");
  struct Case {
    unsigned int supported;
    std::map<std::string, ConsoleAnswer> refusals;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {5, {}, false},
      {6, {}, true},
      {8, {}, true},
      {8, {{"ResolveAPIVersion", {0, -1}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.supported);
    vorm::ScopedConsoleApiVersion6 flag(false);
    ConversationConsole console;
    console.supportedVersion = c.supported;
    console.refusals = c.refusals;
    TextStrategy strategy;
    agent_.markConnected();
    build(console, console.lock, strategy);
    pool_.Advance(milliseconds(0));
    EXPECT_EQ(vorm::consoleApiVersion6Accepted(), c.accepted);
    channel_.reset();
    agent_.getAgent().agentInfo().setLimit(0, 8, nullptr);
    agent_.getAgent().agentInfo().setLimit(1, 8, nullptr);
  }
}

// A worker connecting asks for the system information again: sent on the
// channel's thread while connected, never while the console is unreachable.
TEST_F(SoapUINotificationChannelTest, WorkerConnectionsUploadTheSystemInformationWhileConnected) {
  vorm::config_testing::WriteGlobalFile(agent_.getAgent().agentInfo().getGlobalConfigPath(), "");
  ConversationConsole console;
  TextStrategy strategy;
  build(console, console.lock, strategy);
  static_cast<SystemInfoUploadInterface&>(*channel_).uploadSystemInfo();
  pool_.Advance(milliseconds(0));
  EXPECT_TRUE(console.calls.empty()) << "not connected yet";

  agent_.markConnected();
  pool_.Advance(milliseconds(kHeartbeatMs));
  ASSERT_TRUE(channel_->connected());
  console.calls.clear();
  static_cast<SystemInfoUploadInterface&>(*channel_).uploadSystemInfo();
  pool_.Advance(milliseconds(0));
  ASSERT_EQ(console.calls.size(), 1u);
  EXPECT_EQ(console.calls[0].rfind("UploadSystemInfo hyperv-host-1", 0), 0u) << console.calls[0];
  EXPECT_TRUE(strategy.texts.empty());
}

// The feature table's time zone is the local offset of the moment, with
// its sign, hours and minutes.
TEST(FeatureOptionsTable, StatesTheLocalZoneOffset) {
  const std::vector<std::pair<int, std::string>> cases = {{0, "+00:00"},
                                                          {60, "+01:00"},
                                                          {-330, "-05:30"},
                                                          {765, "+12:45"},
                                                          {kUnknownZoneOffset, "+00:00"}};
  for (const auto& [minutes, text] : cases) {
    SCOPED_TRACE(text);
    static int offset;
    offset = minutes;
    csl::testing::ScopedZoneOffsetProvider provider([] { return offset; });
    const auto table = featureOptionsTable();
    const auto zone = table.find(vorm::AgentFeature::from_str("AGENT_TIME_ZONE"));
    ASSERT_NE(zone, table.end());
    EXPECT_EQ(zone->second, std::vector<std::string>{text});
    EXPECT_EQ(table.at(vorm::AgentFeature::from_str("VAULT_BACKUP_TYPE")),
              (std::vector<std::string>{"FULL", "INCREMENTAL", "DIFFERENTIAL"}));
  }
  refreshLocalZoneOffset();
}

}  // namespace
}  // namespace agent::coordinator
