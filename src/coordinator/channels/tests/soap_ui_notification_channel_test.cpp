#include "coordinator/channels/soap_ui_notification_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "coordinator/channels/tests/console_doubles.h"
#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/legacy_agent_interface.h"
#include "coordinator/core/operation_manager_interface.h"
#include "coordinator/core/task_record.h"
#include "coordinator/core/testing/operation_test_support.h"
#include "management/enumerations/job_enumerations.h"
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
};

// An agent that never gets connected; counts the requests to connect.
class CountingAgent : public NullLegacyAgent {
 public:
  using NullLegacyAgent::NullLegacyAgent;
  void ConnectAgent() override { ++connects; }
  int connects = 0;
};

class SoapUINotificationChannelTest : public ::testing::Test {
 protected:
  SoapUINotificationChannelTest() : storage_(folder_.path()), agent_(agentFolder_.path() + "/") {}

  void build() {
    channel_ = patterns::testing::MakeOwned<SoapUINotificationChannel>(
        [&](patterns::LifetimeManagerInterface& lifetime) {
          return std::make_unique<SoapUINotificationChannel>(
              pool_, lifetime, static_cast<patterns::AdvancedStorageInterface&>(storage_),
              strategy_, log_, agent_, plans_, operations_, console_, console_.lock, kHeartbeatMs,
              std::map<std::string, unsigned int>{{"VORM", 5}, {"VORN", 3}},
              SoapUINotificationChannel::Periods{kResendMs, 3000});
        });
  }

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

}  // namespace
}  // namespace agent::coordinator
