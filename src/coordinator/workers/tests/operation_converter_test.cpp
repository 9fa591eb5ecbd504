#include "coordinator/workers/operation_converter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "coordinator/channels/map_operation_state.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "coordinator/workers/operation_wrappers.h"
#include "coordinator/workers/process_manager.h"
#include "coordinator/workers/tests/known_operations.h"
#include "coordinator/workers/tests/status_store_harness.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "management/schema/management_service.h"
#include "management/schema/testkit/soap_streams.h"
#include "management/schema/testkit/xml_compare.h"
#include "patterns/testing/manual_threadpool.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/testing/virtual_time_threadpool.h"
#include "patterns/testing/waiter.h"
#include "soapStub.h"

namespace agent::coordinator {
namespace operation_converter_test {

// A scripted operation whose worker cannot answer for some objects, and
// which counts the status requests it gets. onGetStatus, when set, runs
// first in every request (set it before requests come from other threads).
class PartlyUnreachableOperation : public agent::testing::ScriptedOperation {
 public:
  using ScriptedOperation::ScriptedOperation;
  agent::OperationStatus getStatus(const std::string& objectName) override {
    ++requests;
    if (onGetStatus) onGetStatus(objectName);
    if (unreachable.count(objectName) != 0) throw std::runtime_error("worker unreachable");
    return ScriptedOperation::getStatus(objectName);
  }
  std::set<std::string> unreachable;
  std::atomic<int> requests{0};
  std::function<void(const std::string&)> onGetStatus;
};

// The manual pool behind a mutex, for converters called on several threads.
class LockedPool : public patterns::ThreadpoolInterface {
 public:
  void Schedule(std::shared_ptr<patterns::AsyncCallbackInterface> callback) override {
    std::lock_guard<std::mutex> lock(mutex);
    pool.Schedule(std::move(callback));
  }
  std::shared_ptr<patterns::AsyncWaitInterface> ScheduleAfter(
      std::shared_ptr<patterns::AsyncCallbackInterface> callback, std::uint32_t delay) override {
    std::lock_guard<std::mutex> lock(mutex);
    return pool.ScheduleAfter(std::move(callback), delay);
  }
  std::mutex mutex;
  patterns::testing::ManualThreadpool pool;
};

// A composite process as the management service writes it.
std::string WrittenXml(const agentdata__CompositeProcess& process) {
  struct soap context;
  soap_init(&context);
  vorm::SetupManagementContext(&context);
  process.soap_serialize(&context);
  const auto out = vorm::testkit::WriteToString(
      &context, [&](struct soap* s) { return process.soap_put(s, nullptr, ""); });
  EXPECT_EQ(out.error, 0);
  soap_destroy(&context);
  soap_end(&context);
  soap_done(&context);
  return out.text;
}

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

  struct ThreeMachineBackup {
    std::shared_ptr<PartlyUnreachableOperation> operation;
    std::int32_t processId, vm1Id, vm3Id;
  };
  // "BACKUP 1" runs as process "Nightly" with sub-processes for vm1 and vm3
  // (vm2 has none). The worker is at vm2; it reports vm1 complete, vm2
  // complete with 1 error and 4 warnings, vm3 failed.
  ThreeMachineBackup ScriptThreeMachineBackup() {
    ThreeMachineBackup backup;
    backup.operation = AddThreeMachineTask("BACKUP 1", agent::BACKUP);
    backup.processId = processes_->GetProcessId("BACKUP 1", "Nightly");
    backup.vm1Id = processes_->CreateSubProcess("BACKUP 1", "vm1", "vm1");
    backup.vm3Id = processes_->CreateSubProcess("BACKUP 1", "vm3", "vm3");

    agent::OperationStatus overall;
    overall.objectName = "vm2";
    overall.statusMessage = "Backing up Beta";
    overall.operationState = agent::RUNNING;
    overall.objectSize = 5'000'000'000ULL;
    overall.objectProgress = 1'250'000'000ULL;
    overall.objectSafesetSize = 9;
    overall.totalObjects = 3;
    overall.totalProgress = 7'000'000'000ULL;
    overall.safesetSize = 640;
    overall.numberOfErrors = 1;
    overall.numberOfWarnings = 2;
    auto& statuses = backup.operation->statuses;
    statuses[""] = overall;
    statuses["vm1"].objectState = agent::COMPLETE;
    statuses["vm1"].statusMessage = "Done";
    statuses["vm1"].objectSize = 2000;
    statuses["vm1"].objectProgress = 1999;
    statuses["vm1"].objectSafesetSize = 11;
    statuses["vm1"].totalObjects = 1;
    statuses["vm1"].totalProgress = 2001;
    statuses["vm1"].safesetSize = 12;
    statuses["vm2"].objectState = agent::COMPLETE;
    statuses["vm2"].numberOfErrors = 1;
    statuses["vm2"].numberOfWarnings = 4;
    statuses["vm3"].objectState = agent::makeFailureState(agent::NetworkFailure);
    return backup;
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
  const ThreeMachineBackup backup = ScriptThreeMachineBackup();
  const std::int32_t processId = backup.processId;
  const std::int32_t vm1Id = backup.vm1Id;
  const std::int32_t vm3Id = backup.vm3Id;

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

// The three-machine backup as the console receives it, written by hand: the
// process ids are the first three of the process manager's seed 0 (5443 for
// "Nightly", 887 for vm1, 6304 for vm3); vm2, without a sub-process, has the
// parent's id.
constexpr char kThreeMachineBackupXml[] = R"(
<agentdata:CompositeProcess xmlns:agentdata="urn:agent-management-data-structures">
  <agentdata:processId>5443</agentdata:processId>
  <agentdata:jobName/>
  <agentdata:jobId>plan-7</agentdata:jobId>
  <agentdata:command>BACKUP</agentdata:command>
  <agentdata:registered>false</agentdata:registered>
  <agentdata:progress>
    <agentdata:objectName>Beta</agentdata:objectName>
    <agentdata:statusMessage>Backing up Beta</agentdata:statusMessage>
    <agentdata:objectStatus>NORMAL</agentdata:objectStatus>
    <agentdata:totalObjects>3</agentdata:totalObjects>
    <agentdata:objectSize>5000000000</agentdata:objectSize>
    <agentdata:objectProgress>1250000000</agentdata:objectProgress>
    <agentdata:totalBytes>7000000000</agentdata:totalBytes>
    <agentdata:safesetBytes>640</agentdata:safesetBytes>
    <agentdata:alive>false</agentdata:alive>
    <agentdata:status>ACTIVE</agentdata:status>
  </agentdata:progress>
  <agentdata:jobStatus>
    <agentdata:jobId>plan-7</agentdata:jobId>
    <agentdata:type>BACKUP</agentdata:type>
    <agentdata:result>IN_PROGRESS</agentdata:result>
    <agentdata:dateTime>2026-03-14T06:00:00.00+00:00</agentdata:dateTime>
    <agentdata:originalSize>3</agentdata:originalSize>
    <agentdata:errors>1</agentdata:errors>
    <agentdata:warnings>2</agentdata:warnings>
    <agentdata:logFile/>
  </agentdata:jobStatus>
  <agentdata:childItems>
    <agentdata:processId>887</agentdata:processId>
    <agentdata:jobName>Task vm1</agentdata:jobName>
    <agentdata:jobId>task-vm1</agentdata:jobId>
    <agentdata:command>BACKUP</agentdata:command>
    <agentdata:registered>false</agentdata:registered>
    <agentdata:progress>
      <agentdata:objectName>Alpha</agentdata:objectName>
      <agentdata:statusMessage>Done</agentdata:statusMessage>
      <agentdata:objectStatus>UNKNOWN</agentdata:objectStatus>
      <agentdata:totalObjects>1</agentdata:totalObjects>
      <agentdata:objectSize>2000</agentdata:objectSize>
      <agentdata:objectProgress>1999</agentdata:objectProgress>
      <agentdata:totalBytes>2001</agentdata:totalBytes>
      <agentdata:safesetBytes>11</agentdata:safesetBytes>
      <agentdata:alive>false</agentdata:alive>
      <agentdata:status>FINISHED</agentdata:status>
    </agentdata:progress>
    <agentdata:jobStatus>
      <agentdata:jobId>task-vm1</agentdata:jobId>
      <agentdata:type>BACKUP</agentdata:type>
      <agentdata:result>COMPLETED</agentdata:result>
      <agentdata:dateTime>2026-03-14T01:00:00.00+00:00</agentdata:dateTime>
      <agentdata:originalSize>3</agentdata:originalSize>
      <agentdata:errors>0</agentdata:errors>
      <agentdata:warnings>0</agentdata:warnings>
      <agentdata:logFile/>
    </agentdata:jobStatus>
  </agentdata:childItems>
  <agentdata:childItems>
    <agentdata:processId>5443</agentdata:processId>
    <agentdata:jobName>Task vm2</agentdata:jobName>
    <agentdata:jobId>task-vm2</agentdata:jobId>
    <agentdata:command>BACKUP</agentdata:command>
    <agentdata:registered>false</agentdata:registered>
    <agentdata:progress>
      <agentdata:objectName>Beta</agentdata:objectName>
      <agentdata:statusMessage/>
      <agentdata:objectStatus>UNKNOWN</agentdata:objectStatus>
      <agentdata:totalObjects>0</agentdata:totalObjects>
      <agentdata:objectSize>0</agentdata:objectSize>
      <agentdata:objectProgress>0</agentdata:objectProgress>
      <agentdata:totalBytes>0</agentdata:totalBytes>
      <agentdata:safesetBytes>0</agentdata:safesetBytes>
      <agentdata:alive>false</agentdata:alive>
      <agentdata:status>FINISHED</agentdata:status>
    </agentdata:progress>
    <agentdata:jobStatus>
      <agentdata:jobId>task-vm2</agentdata:jobId>
      <agentdata:type>BACKUP</agentdata:type>
      <agentdata:result>COMPLETED_WITH_ERRORS</agentdata:result>
      <agentdata:dateTime>2026-03-14T06:00:00.00+00:00</agentdata:dateTime>
      <agentdata:originalSize>3</agentdata:originalSize>
      <agentdata:errors>0</agentdata:errors>
      <agentdata:warnings>4</agentdata:warnings>
      <agentdata:logFile/>
    </agentdata:jobStatus>
  </agentdata:childItems>
  <agentdata:childItems>
    <agentdata:processId>6304</agentdata:processId>
    <agentdata:jobName>Task vm3</agentdata:jobName>
    <agentdata:jobId>task-vm3</agentdata:jobId>
    <agentdata:command>BACKUP</agentdata:command>
    <agentdata:registered>false</agentdata:registered>
    <agentdata:progress>
      <agentdata:objectName>Gamma</agentdata:objectName>
      <agentdata:statusMessage/>
      <agentdata:objectStatus>SKIPPED</agentdata:objectStatus>
      <agentdata:totalObjects>0</agentdata:totalObjects>
      <agentdata:objectSize>0</agentdata:objectSize>
      <agentdata:objectProgress>0</agentdata:objectProgress>
      <agentdata:totalBytes>0</agentdata:totalBytes>
      <agentdata:safesetBytes>0</agentdata:safesetBytes>
      <agentdata:alive>false</agentdata:alive>
      <agentdata:status>FINISHED</agentdata:status>
    </agentdata:progress>
    <agentdata:jobStatus>
      <agentdata:jobId>task-vm3</agentdata:jobId>
      <agentdata:type>BACKUP</agentdata:type>
      <agentdata:result>FAILED</agentdata:result>
      <agentdata:dateTime>2026-03-14T03:00:00.00+00:00</agentdata:dateTime>
      <agentdata:originalSize>3</agentdata:originalSize>
      <agentdata:errors>1</agentdata:errors>
      <agentdata:warnings>0</agentdata:warnings>
      <agentdata:logFile/>
    </agentdata:jobStatus>
  </agentdata:childItems>
</agentdata:CompositeProcess>
)";

TEST_F(OperationConverterTest, ThreeMachineBackupIsWrittenAsTheConsoleExpects) {
  ScriptThreeMachineBackup();
  const std::string xml = WrittenXml(converter_->ToCompositeProcess("BACKUP 1"));
  EXPECT_EQ(vorm::testkit::XmlDifference(kThreeMachineBackupXml, xml), "") << xml;
}

TEST_F(OperationConverterTest, TwoFirstRequestsAtOnceBothConvertAndOneRefreshFollows) {
  const ThreeMachineBackup backup = ScriptThreeMachineBackup();
  LockedPool pool;
  auto converter = std::make_shared<OperationConverter>(operations_, *processes_, harness_.store,
                                                        pool, harness_.clock, strategy_);

  // Both requests wait for each other inside their conversion, after both
  // found the cache empty and before either could fill it.
  patterns::testing::Waiter gate;
  int arrived = 0;
  std::atomic<int> overlapped{0};
  std::atomic<int> overallReads{0};
  backup.operation->onGetStatus = [&](const std::string& objectName) {
    if (!objectName.empty() || overallReads.fetch_add(1) >= 2) return;
    gate.Change([&] { ++arrived; });
    if (gate.WaitFor([&] { return arrived >= 2; }, std::chrono::seconds(30))) ++overlapped;
  };

  std::string written[2];
  std::thread requests[2];
  for (int i = 0; i < 2; ++i)
    requests[i] = std::thread([&, i] {
      try {
        written[i] = WrittenXml(converter->GetCompositeProcess("BACKUP 1"));
      } catch (...) {
        written[i] = "the request failed";
      }
    });
  for (auto& request : requests) request.join();

  ASSERT_EQ(overlapped.load(), 2) << "the two requests did not overlap";
  for (const auto& xml : written)
    EXPECT_EQ(vorm::testkit::XmlDifference(kThreeMachineBackupXml, xml), "") << xml;
  EXPECT_EQ(backup.operation->requests.load(), 8);
  ASSERT_EQ(pool.pool.pending.size(), 1u);
  EXPECT_EQ(pool.pool.pending[0].second, OperationConverter::kRefreshPeriodMs);

  // One entry: the next request is served from it.
  EXPECT_EQ(vorm::testkit::XmlDifference(kThreeMachineBackupXml,
                                         WrittenXml(converter->GetCompositeProcess("BACKUP 1"))),
            "");
  EXPECT_EQ(backup.operation->requests.load(), 8);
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

TEST_F(OperationConverterTest, AnEntryThatCannotBeRebuiltKeepsItsContentUntilUnrequested) {
  auto operation = AddThreeMachineTask("BACKUP 3", agent::BACKUP);
  operation->statuses[""].totalObjects = 3;
  EXPECT_EQ(converter_->GetCompositeProcess("BACKUP 3").jobStatus.originalSize, 3);
  const int oneConversion = operation->requests;

  // The operation ends and is forgotten: the refresh cannot convert it.
  operations_.Forget("BACKUP 3");
  pool_.RunNext();
  ASSERT_EQ(strategy_.Count(), 1u);
  EXPECT_EQ(operation->requests, oneConversion);

  // Requests within the minute still get the last content, and the entry
  // is not converted again.
  harness_.clock.Set(patterns::testing::At(2026, 3, 14, 9, 27, 30));
  EXPECT_EQ(converter_->GetCompositeProcess("BACKUP 3").jobStatus.originalSize, 3);
  ASSERT_EQ(pool_.pending.size(), 1u);
  harness_.clock.Set(patterns::testing::At(2026, 3, 14, 9, 28, 29));
  pool_.RunNext();
  EXPECT_EQ(strategy_.Count(), 1u);
  ASSERT_EQ(pool_.pending.size(), 1u);

  // Sixty seconds after the last request the entry goes; the next request
  // converts afresh and meets the unknown operation.
  harness_.clock.Set(patterns::testing::At(2026, 3, 14, 9, 28, 30));
  pool_.RunNext();
  EXPECT_TRUE(pool_.pending.empty());
  try {
    converter_->GetCompositeProcess("BACKUP 3");
    FAIL() << "served from a dropped entry";
  } catch (const VI18NError& error) {
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kProcessInformationUnavailable);
  }
  EXPECT_TRUE(pool_.pending.empty());
}

}  // namespace operation_converter_test
}  // namespace agent::coordinator
