#include "coordinator/workers/operation_converter.h"

#include <gtest/gtest.h>

#include <set>

#include "coordinator/channels/map_operation_state.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "coordinator/workers/operation_wrappers.h"
#include "coordinator/workers/process_manager.h"
#include "coordinator/workers/tests/known_operations.h"
#include "coordinator/workers/tests/status_store_harness.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/testing/manual_threadpool.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/testing/virtual_time_threadpool.h"
#include "soapStub.h"

namespace agent::coordinator {
namespace operation_converter_test {

// A scripted operation whose worker cannot answer for some objects, and
// which counts the status requests it gets.
class PartlyUnreachableOperation : public agent::testing::ScriptedOperation {
 public:
  using ScriptedOperation::ScriptedOperation;
  agent::OperationStatus getStatus(const std::string& objectName) override {
    ++requests;
    if (unreachable.count(objectName) != 0) throw std::runtime_error("worker unreachable");
    return ScriptedOperation::getStatus(objectName);
  }
  std::set<std::string> unreachable;
  int requests = 0;
};

class OperationConverterTest : public ::testing::Test {
 protected:
  OperationConverterTest() {
    processes_ = patterns::testing::MakeOwned<ProcessManager>([&](auto& lifetime) {
      return std::make_unique<ProcessManager>(
          operations_,
          [](const std::shared_ptr<agent::OperationInterface>& parent, const std::string& name,
             const std::string& id) {
            return std::make_shared<SubProcessOperation>(parent, name, id);
          },
          lifetime, processPool_, 0);
    });
    converter_ = std::make_shared<OperationConverter>(operations_, *processes_, harness_.store,
                                                      pool_, harness_.clock, strategy_);
  }

  // A task over three machines of one host, each with a name, a vault task
  // and a backup attempt one hour after the previous one.
  std::shared_ptr<PartlyUnreachableOperation> AddThreeMachineTask(const std::string& id,
                                                                  agent::OperationType type) {
    auto task = std::make_shared<patterns::InMemoryPropertySet>();
    task->Set(task_key::kBackupPlanId, "plan-7");
    task->Set(task_key::kTaskComputerId, "host-a");
    task->Set(task_key::kBackupAssignments, "vm1,vm2,vm3");
    const char* names[] = {"Alpha", "Beta", "Gamma"};
    for (int i = 0; i < 3; ++i) {
      const std::string vm = "vm" + std::to_string(i + 1);
      harness_.clock.Set(patterns::testing::At(2026, 3, 14, 1 + (i == 1 ? 5 : i), 0, 0));
      harness_.store.SetNameAndWorker("host-a", vm, names[i], "worker-1");
      harness_.store.SetTask("host-a", vm, "task-" + vm, "Task " + vm);
      harness_.store.SetState("host-a", vm, agent::InProgress);
    }
    harness_.clock.Set(now_);
    auto operation = std::make_shared<PartlyUnreachableOperation>(id, type);
    operations_.AddOperation(operation, task);
    return operation;
  }

  static std::string DateOf(const agentdata__JobStatus& job) {
    return job.dateTimeValue ? job.dateTimeValue->ToIsoString() : "none";
  }

  const isotime now_ = patterns::testing::At(2026, 3, 14, 9, 26, 53);
  agent::testing::KnownOperations operations_;
  patterns::testing::VirtualTimeThreadpool processPool_;
  patterns::testing::ManualThreadpool pool_;
  patterns::testing::RecordingStrategy strategy_;
  workers_testing::StatusStoreHarness harness_;
  std::shared_ptr<ProcessManager> processes_;
  std::shared_ptr<OperationConverter> converter_;
};

struct StateCase {
  std::int32_t state;
  const char* processStatus;
  const char* objectStatus;
  std::int32_t result;  // with no errors and no warnings
};

TEST_F(OperationConverterTest, EveryStateMapsToItsProcessStatusObjectStatusAndResult) {
  const StateCase cases[] = {
      {agent::STARTING, "LAUNCH", "NORMAL", kJobResultUnknown},
      {agent::USER_REQUEST, "OPERATOR_REQUEST", "UNKNOWN", kJobResultUnknown},
      {agent::RUNNING, "ACTIVE", "NORMAL", kJobResultInProgress},
      {agent::COMPLETE, "FINISHED", "UNKNOWN", kJobResultCompleted},
      {agent::CANCELLED, "FINISHED", "SKIPPED", kJobResultCancelled},
      {agent::DEFERRED, "FINISHED", "DEFERRED", kJobResultDeferred},
      {6, "UNKNOWN", "UNKNOWN", kJobResultUnknown},
      {agent::UNKNOWN_STATE, "UNKNOWN", "UNKNOWN", kJobResultUnknown},
      {agent::makeFailureState(agent::NetworkFailure), "FINISHED", "SKIPPED", kJobResultFailed},
      {agent::FAILED_GeneralFailure, "FINISHED", "SKIPPED", kJobResultFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    agent::OperationStatus status;
    status.operationState = static_cast<agent::OperationState>(c.state);
    status.objectState = static_cast<agent::OperationState>(c.state);
    agentdata__Progress progress = converter_->ToProgress(status);
    progress.set(nullptr);
    EXPECT_EQ(progress.status, c.processStatus);
    EXPECT_EQ(progress.objectStatus, c.objectStatus);
    EXPECT_FALSE(progress.alive);
    EXPECT_EQ(mapOperationState(c.state, 0, 0), c.result);
  }

  struct Counts {
    std::int32_t state, errors, warnings, result;
  };
  const Counts counted[] = {
      {agent::COMPLETE, 1, 0, kJobResultCompletedWithErrors},
      {agent::COMPLETE, 1, 5, kJobResultCompletedWithErrors},
      {agent::COMPLETE, 0, 1, kJobResultCompletedWithWarnings},
      {agent::RUNNING, 3, 3, kJobResultInProgress},
      {agent::makeFailureState(agent::BadParameters), 0, 0, kJobResultFailed},
      {agent::CANCELLED, 2, 2, kJobResultCancelled},
  };
  for (const auto& c : counted)
    EXPECT_EQ(mapOperationState(c.state, c.errors, c.warnings), c.result) << c.state;
}

TEST_F(OperationConverterTest, ProgressCopiesTheStatusFigures) {
  agent::OperationStatus status;
  status.objectName = "vm9";
  status.statusMessage = "copying";
  status.objectSize = 5'000'000'000ULL;
  status.objectProgress = 4'000'000'000ULL;
  status.totalObjects = 7;
  status.totalProgress = 9'000'000'000ULL;
  status.safesetSize = 123;
  status.objectSafesetSize = 77;
  const agentdata__Progress progress = converter_->ToProgress(status);
  EXPECT_EQ(progress.objectName, "vm9");
  EXPECT_EQ(progress.statusMessage, "copying");
  EXPECT_EQ(progress.objectSize, 5'000'000'000LL);
  EXPECT_EQ(progress.objectProgress, 4'000'000'000LL);
  EXPECT_EQ(progress.totalObjects, 7);
  EXPECT_EQ(progress.totalBytes, 9'000'000'000LL);
  EXPECT_EQ(progress.safesetBytes, 123);
}

TEST_F(OperationConverterTest, ThreeMachineBackupGivesOneChildPerMachineInOrder) {
  auto operation = AddThreeMachineTask("BACKUP 1", agent::BACKUP);
  const std::int32_t processId = processes_->GetProcessId("BACKUP 1", "Nightly");
  const std::int32_t vm1Id = processes_->CreateSubProcess("BACKUP 1", "vm1", "vm1");
  const std::int32_t vm3Id = processes_->CreateSubProcess("BACKUP 1", "vm3", "vm3");

  agent::OperationStatus overall;
  overall.objectName = "vm2";
  overall.operationState = agent::RUNNING;
  overall.totalObjects = 3;
  overall.numberOfErrors = 1;
  overall.numberOfWarnings = 2;
  operation->statuses[""] = overall;
  operation->statuses["vm1"].objectState = agent::COMPLETE;
  operation->statuses["vm1"].objectSafesetSize = 11;
  operation->statuses["vm2"].objectState = agent::COMPLETE;
  operation->statuses["vm2"].numberOfErrors = 1;
  operation->statuses["vm2"].numberOfWarnings = 4;
  operation->statuses["vm3"].objectState = agent::makeFailureState(agent::NetworkFailure);

  agentdata__CompositeProcess process = converter_->ToCompositeProcess("BACKUP 1");
  process.set(nullptr);
  EXPECT_EQ(process.processId, processId);
  EXPECT_EQ(process.jobId, "plan-7");
  EXPECT_EQ(process.command, "BACKUP");
  EXPECT_EQ(process.progress.objectName, "Beta");
  EXPECT_EQ(process.progress.statusCode, 2);
  EXPECT_EQ(process.jobStatus.jobId, "plan-7");
  EXPECT_EQ(process.jobStatus.typeCode, 0);
  EXPECT_EQ(process.jobStatus.resultCode, kJobResultInProgress);
  EXPECT_EQ(process.jobStatus.errors, 1);
  EXPECT_EQ(process.jobStatus.warnings, 2);
  EXPECT_EQ(process.jobStatus.originalSize, 3);
  EXPECT_FALSE(process.registered);
  // The latest attempt of the three (vm2's, at 06:00).
  EXPECT_EQ(DateOf(process.jobStatus), DateOf(process.childItems.at(1).jobStatus));

  struct ChildCase {
    std::int32_t processId;
    const char* name;
    std::int32_t result, errors, warnings, status;
    int hour;
  };
  const ChildCase expected[] = {
      {vm1Id, "Alpha", kJobResultCompleted, 0, 0, 3, 1},
      {processId, "Beta", kJobResultCompletedWithErrors, 0, 4, 3, 6},
      {vm3Id, "Gamma", kJobResultFailed, 1, 0, 3, 3},
  };
  ASSERT_EQ(process.childItems.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& child = process.childItems[i];
    const std::string vm = "vm" + std::to_string(i + 1);
    EXPECT_EQ(child.processId, expected[i].processId);
    EXPECT_EQ(child.commandCode, 0);
    EXPECT_EQ(child.jobName, "Task " + vm);
    EXPECT_EQ(child.jobId, "task-" + vm);
    EXPECT_EQ(child.progress.objectName, expected[i].name);
    EXPECT_EQ(child.progress.statusCode, expected[i].status);
    EXPECT_EQ(child.jobStatus.jobId, "task-" + vm);
    EXPECT_EQ(child.jobStatus.resultCode, expected[i].result);
    EXPECT_EQ(child.jobStatus.errors, expected[i].errors);
    EXPECT_EQ(child.jobStatus.warnings, expected[i].warnings);
    EXPECT_EQ(child.jobStatus.originalSize, 3);
    EXPECT_EQ(DateOf(child.jobStatus),
              VDateTime(patterns::testing::At(2026, 3, 14, expected[i].hour, 0, 0)).ToIsoString());
  }
  EXPECT_EQ(process.childItems[0].progress.safesetBytes, 11);
  EXPECT_EQ(strategy_.Count(), 0u);
}

TEST_F(OperationConverterTest, UnreadableStatusesAndUnknownProcessesStillConvert) {
  auto operation = AddThreeMachineTask("RESTORE 1", agent::RESTORE);
  operation->unreachable = {"", "vm1", "vm2", "vm3"};

  agentdata__CompositeProcess process = converter_->ToCompositeProcess("RESTORE 1");
  EXPECT_EQ(strategy_.Count(), 4u);
  EXPECT_EQ(process.processId, -1);
  EXPECT_EQ(process.commandCode, 1);
  EXPECT_EQ(process.jobStatus.typeCode, 1);
  const std::string unable = "Unable to retrieve status...";
  ASSERT_EQ(process.childItems.size(), 3u);
  for (auto* item :
       {&process, &process.childItems[0], &process.childItems[1], &process.childItems[2]}) {
    item->progress.set(nullptr);
    EXPECT_EQ(item->progress.status, "UNKNOWN");
    EXPECT_EQ(item->progress.objectStatus, "UNKNOWN");
    EXPECT_NE(item->progress.statusMessage.find(unable), std::string::npos)
        << item->progress.statusMessage;
    EXPECT_EQ(item->jobStatus.resultCode, kJobResultUnknown);
  }
  for (const auto& child : process.childItems) {
    EXPECT_EQ(child.processId, -1);
    // A restore's children are dated by the clock.
    EXPECT_EQ(DateOf(child.jobStatus), VDateTime(now_).ToIsoString());
  }

  try {
    converter_->ToCompositeProcess("BACKUP unknown");
    FAIL() << "an unknown operation converted";
  } catch (const VI18NError& error) {
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kProcessInformationUnavailable);
  }
}

TEST_F(OperationConverterTest, CacheServesRequestsAndDropsAnEntryUnrequestedForAMinute) {
  auto operation = AddThreeMachineTask("BACKUP 2", agent::BACKUP);
  operation->statuses[""].totalObjects = 3;

  EXPECT_EQ(converter_->GetCompositeProcess("BACKUP 2").jobStatus.originalSize, 3);
  const int oneConversion = operation->requests;
  EXPECT_EQ(oneConversion, 4);
  operation->statuses[""].totalObjects = 5;
  EXPECT_EQ(converter_->GetCompositeProcess("BACKUP 2").jobStatus.originalSize, 3);
  EXPECT_EQ(operation->requests, oneConversion);
  ASSERT_EQ(pool_.pending.size(), 1u);
  EXPECT_EQ(pool_.pending[0].second, OperationConverter::kRefreshPeriodMs);

  // A refresh within the minute rebuilds the entry and comes again.
  harness_.clock.Set(patterns::testing::At(2026, 3, 14, 9, 27, 52));
  pool_.RunNext();
  EXPECT_EQ(converter_->GetCompositeProcess("BACKUP 2").jobStatus.originalSize, 5);
  ASSERT_EQ(pool_.pending.size(), 1u);

  // Sixty seconds after the last request the refresh drops the entry.
  harness_.clock.Set(patterns::testing::At(2026, 3, 14, 9, 28, 52));
  pool_.RunNext();
  EXPECT_TRUE(pool_.pending.empty());
  operation->statuses[""].totalObjects = 8;
  const int before = operation->requests;
  EXPECT_EQ(converter_->GetCompositeProcess("BACKUP 2").jobStatus.originalSize, 8);
  EXPECT_EQ(operation->requests, before + 4);

  // A refresh that finds the converter gone does nothing.
  ASSERT_EQ(pool_.pending.size(), 1u);
  converter_.reset();
  const int afterReset = operation->requests;
  pool_.RunNext();
  EXPECT_EQ(operation->requests, afterReset);
}

}  // namespace operation_converter_test
}  // namespace agent::coordinator
