#include "coordinator/workers/hyperv_vss_backup_operation.h"

#include <gtest/gtest.h>

#include "coordinator/core/composite_operation_builder.h"
#include "coordinator/core/hyperv_assignments.h"
#include "coordinator/workers/host_information_service.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "coordinator/workers/tests/hyperv_operation_test_support.h"
#include "coordinator/workers/tests/status_store_harness.h"
#include "coordinator/workers/tests/worker_test_support.h"
#include "patterns/derived_property_set.h"

namespace agent::coordinator {
namespace vss_backup_test {

using hyperv_testing::EventLines;
using hyperv_testing::RemoteWorkers;

constexpr char kBlob[] = "snapshot-blob-1";
// base64 of kBlob, as the worker must receive it.
constexpr char kBlobBase64[] = "c25hcHNob3QtYmxvYi0x";
constexpr char kComputer[] = "COMP-1";

// A snapshot operation the test drives.
class ScriptedSnapshot : public ObservedOperation {
 public:
  ScriptedSnapshot() : ObservedOperation(nullptr) {}
  void start() override { notifyStarted(); }
  void cancel(const std::string&, bool) override {}
  OperationStatus getStatus(const std::string&) override { return {}; }
  const std::string& getId() override { return id_; }
  OperationType getType() override { return BACKUP; }
  void LeaveOut(const std::string& machine) { notifyObject(machine, GeneralFailure); }
  void Finish(OperationState state, const std::string& payload) {
    OperationStatus status;
    status.operationState = state;
    notifyCompleted(status, payload);
  }

 private:
  const std::string id_ = "SNAPSHOT";
};

std::string MachineId(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "VM-%04d", n);
  return text;
}

class VssBackupTest : public testing::WorkerServiceFixture {
 protected:
  void SetUp() override {
    WorkerServiceFixture::SetUp();
    Build();
    remoteWorkers_ = std::make_unique<RemoteWorkers>(remoteLog_, *service_);
    hostInformation_ = patterns::testing::MakeOwned<HostInformationService>([&](auto& lifetime) {
      return std::make_unique<HostInformationService>(*coordinator_, lifetime, trace_, 5);
    });
  }
  static std::string Scenario(const char* accessibility,
                              const std::string& start = R"([{"kind": "auto"}])") {
    // Heartbeats often enough for the monitor's short intervals.
    return std::string(R"({"start": )") + start + R"(, "heartbeat_ms": 50, "accessibility": )" +
           accessibility + R"(, "vss": {"snapshot": ")" + kBlob + R"("}})";
  }

  // Machines VM-0001.. whose last statuses order them by number.
  patterns::InMemoryPropertySet Task(int machines) {
    std::vector<BackupAssignment> assignments;
    for (int n = machines; n >= 1; --n) {
      BackupAssignment a;
      a.virtualMachineId = MachineId(n);
      a.taskId = "task-" + std::to_string(n);
      a.taskName = "T" + std::to_string(n);
      assignments.push_back(a);
      store_.store.SetTask(kComputer, a.virtualMachineId, a.taskId, a.taskName);
      store_.store.SetNameAndWorker(kComputer, a.virtualMachineId, "F" + std::to_string(n), "");
    }
    patterns::InMemoryPropertySet task;
    patterns::WriteString(task, task_key::kBackupPlanId, "plan-1");
    patterns::WriteString(task, task_key::kTaskComputerId, kComputer);
    writeBackupAssignments(assignments, task);
    return task;
  }

  std::shared_ptr<HyperVVSSBackupOperation> Vss(std::shared_ptr<OperationInterface> snapshot,
                                                const std::string& host,
                                                std::vector<std::string> eligible,
                                                const patterns::PropertyReaderInterface& task) {
    auto vss = patterns::testing::MakeOwned<HyperVVSSBackupOperation>([&](auto& lifetime) {
      return std::make_unique<HyperVVSSBackupOperation>(
          lifetime,
          HyperVVSSBackupOperation::Services{
              .log = jobLog_,
              .hostInformation = *hostInformation_,
              .clientMonitor = *monitor_,
              .workerService = *service_,
              .jobStatusProvider = store_.store,
              .compositeBuilder = std::make_shared<CompositeOperationBuilder>(),
              .workerFactory =
                  [this](const std::string& worker) { return (*remoteWorkers_)(worker); },
              .idGenerator = &patterns::win::NewGuidString},
          snapshot, host, std::move(eligible), task);
    });
    vss->addObserver(events_);
    return vss;
  }

  // The host's snapshot operation, as the generators make it.
  std::shared_ptr<OperationInterface> RemoteSnapshot(
      const std::string& host, const patterns::PropertyReaderInterface& task) {
    patterns::DerivedPropertySet layer(task);
    patterns::WriteBool(layer, task_key::kVssOnly, true);
    return (*remoteWorkers_)(host)->createBackupOperation(layer);
  }

  // The job log as "<number> <parameters...>".
  std::vector<std::string> JobLog() {
    std::vector<std::string> lines;
    for (const auto& m : jobLog_.Snapshot()) {
      std::string line = std::to_string(m.GetNumber());
      for (const auto& p : m.GetParameters()) line += " " + p.GetText();
      lines.push_back(line);
    }
    return lines;
  }
  // The lines of the worker choice and the distribution.
  std::vector<std::string> Distribution() {
    std::vector<std::string> picked;
    for (const std::string& line : JobLog()) {
      if (line.rfind("9875 ", 0) == 0 || line == "8383 " ||
          line.find("accessib") != std::string::npos)
        picked.push_back(line.substr(0, line.find(" [VSS BACKUP")));
    }
    return picked;
  }

  std::shared_ptr<HostInformationService> hostInformation_;
  workers_testing::StatusStoreHarness store_;
  patterns::testing::RecordingXLog jobLog_;
  patterns::testing::RecordingXLog remoteLog_;
  std::unique_ptr<RemoteWorkers> remoteWorkers_;
  std::shared_ptr<EventLines> events_ = std::make_shared<EventLines>();
};

TEST_F(VssBackupTest, FiveMachinesGoRoundRobinToTwoWorkersFromTheHostsSnapshot) {
  auto& hv1 = Worker("hv1", Scenario("null"), true);
  auto& hv2 = Worker("hv2", Scenario("true"), true);
  ASSERT_TRUE(WaitOnline("hv1") && WaitOnline("hv2"));
  const patterns::InMemoryPropertySet task = Task(5);
  auto snapshot = RemoteSnapshot("hv1", task);
  auto vss = Vss(snapshot, "hv1", {"hv2", "hv1"}, task);

  snapshot->start();
  // Runs under the log's own lock: reads the messages directly.
  ASSERT_TRUE(jobLog_.waiter.WaitFor([&] {
    for (const auto& m : jobLog_.messages)
      if (!m.GetParameters().empty() &&
          m.GetParameters()[0].GetText().find(
              "VSS snapshot operation completed with result 'COMPLETE'") == 0)
        return true;
    return false;
  }));
  // A good snapshot is kept until the backups end.
  EXPECT_EQ(hyperv_testing::CountKind(hv1, "ReleaseSnapshotRequest"), 0u);

  vss->start();
  ASSERT_TRUE(events_->WaitFor("completed " + vss->getId() + " COMPLETE"));
  EXPECT_EQ(Distribution(), (std::vector<std::string>{
                                "8383 Testing VSS snapshot accessibility on worker 'hv2'",
                                "8383 VSS snapshot is accessible on other nodes",
                                "9875 F1 VM-0001 hv1",
                                "9875 F3 VM-0003 hv1",
                                "9875 F5 VM-0005 hv1",
                                "8383 ",
                                "9875 F2 VM-0002 hv2",
                                "9875 F4 VM-0004 hv2",
                                "8383 ",
                            }));
  // The host's second request is its share of the backups, hv2's first.
  const std::string toHost = hyperv_testing::CapturedRequest(hv1, 2);
  const std::string toOther = hyperv_testing::CapturedRequest(hv2, 1);
  for (int n : {1, 3, 5}) {
    EXPECT_NE(toHost.find(MachineId(n)), std::string::npos) << n;
    EXPECT_EQ(toOther.find(MachineId(n)), std::string::npos) << n;
  }
  for (int n : {2, 4}) {
    EXPECT_NE(toOther.find(MachineId(n)), std::string::npos) << n;
    EXPECT_EQ(toHost.find(MachineId(n)), std::string::npos) << n;
  }
  EXPECT_NE(toHost.find(kBlobBase64), std::string::npos);
  EXPECT_NE(toOther.find(kBlobBase64), std::string::npos);
  EXPECT_EQ(toHost.find("Backup.VSSOnly"), std::string::npos);

  // The backups ended: one release, on the host, of the blob.
  ASSERT_TRUE(
      hv1.WaitFor({"ReleaseSnapshotRequest", std::string("\"snapshot\": \"") + kBlob + "\""}));
  EXPECT_EQ(hyperv_testing::CountKind(hv1, "ReleaseSnapshotRequest"), 1u);
  EXPECT_EQ(hyperv_testing::CountKind(hv2, "ReleaseSnapshotRequest"), 0u);
  std::size_t checkpoints = 0;
  for (const auto& line : events_->Lines()) checkpoints += line.rfind("checkpoint ", 0) == 0;
  EXPECT_EQ(checkpoints, 5u);
  EXPECT_EQ(vss->phase(), HyperVVSSBackupOperation::DONE);
}

TEST_F(VssBackupTest, TheWorkersChosenDependOnReachAndOnWhoIsOnline) {
  auto& hv1 = Worker("hv1", Scenario("null"));
  auto& hv2 = Worker("hv2", Scenario("true"));
  auto& hv3 = Worker("hv3", Scenario("false"));
  auto& hv4 = Worker("hv4", Scenario("true"));
  for (const char* name : {"hv1", "hv2", "hv3", "hv4"}) ASSERT_TRUE(WaitOnline(name));
  std::map<std::string, testing::FakeWorkerProcess*> byName = {
      {"hv1", &hv1}, {"hv2", &hv2}, {"hv3", &hv3}, {"hv4", &hv4}};

  struct Row {
    const char* what;
    int machines;
    std::vector<std::string> eligible;
    std::vector<std::string> distribution;
    std::map<std::string, std::size_t> backups;  // requests per worker
  };
  const std::vector<Row> rows = {
      {"three workers for two machines",
       2,
       {"hv1", "hv2", "hv4"},
       {"8383 Testing VSS snapshot accessibility on worker 'hv2'",
        "8383 VSS snapshot is accessible on other nodes", "9875 F1 VM-0001 hv1", "8383 ",
        "9875 F2 VM-0002 hv2", "8383 ", "8383 "},
       {{"hv1", 1}, {"hv2", 1}, {"hv4", 0}}},
      {"one machine needs no test",
       1,
       {"hv1", "hv2"},
       {"8383 VSS snapshot accessibility test is not required", "9875 F1 VM-0001 hv1", "8383 "},
       {{"hv1", 1}, {"hv2", 0}}},
      {"an unreachable snapshot leaves everything to the host",
       3,
       {"hv1", "hv3"},
       {"8383 Testing VSS snapshot accessibility on worker 'hv3'",
        "8383 VSS snapshot is not accessible on other nodes", "9875 F1 VM-0001 hv1",
        "9875 F2 VM-0002 hv1", "9875 F3 VM-0003 hv1", "8383 "},
       {{"hv1", 1}, {"hv3", 0}}},
      {"a single chosen worker other than the host is not tested",
       2,
       {"hv4", "offline"},
       {"9875 F1 VM-0001 hv4", "9875 F2 VM-0002 hv4", "8383 "},
       {{"hv1", 0}, {"hv4", 1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    jobLog_.waiter.Change([&] { jobLog_.messages.clear(); });
    std::map<std::string, std::size_t> before;
    for (auto& [name, worker] : byName)
      before[name] = hyperv_testing::CountKind(*worker, "BackupRequest");
    std::size_t accessibilityBefore =
        hyperv_testing::CountKind(hv2, "HostInformationRequestMessage");

    const patterns::InMemoryPropertySet task = Task(row.machines);
    auto snapshot = std::make_shared<ScriptedSnapshot>();
    auto vss = Vss(snapshot, "hv1", row.eligible, task);
    snapshot->Finish(COMPLETE, kBlob);
    vss->start();
    ASSERT_TRUE(events_->WaitFor("completed " + vss->getId() + " COMPLETE"));
    EXPECT_EQ(Distribution(), row.distribution);
    for (const auto& [name, count] : row.backups) {
      // The worker's own record of a request may trail its answer.
      if (count > 0) {
        ASSERT_FALSE(
            byName[name]->WaitForNth({R"("kind": "BackupRequest")"}, before[name] + count).empty())
            << name;
      }
      EXPECT_EQ(hyperv_testing::CountKind(*byName[name], "BackupRequest") - before[name], count)
          << name;
    }
    if (row.machines == 1) {
      EXPECT_EQ(hyperv_testing::CountKind(hv2, "HostInformationRequestMessage"),
                accessibilityBefore);
    }
  }
}

TEST_F(VssBackupTest, MachinesTheSnapshotLeftOutAreDroppedByExactId) {
  auto& hv1 = Worker("hv1", Scenario("null"), true);
  ASSERT_TRUE(WaitOnline("hv1"));
  const patterns::InMemoryPropertySet task = Task(3);
  auto snapshot = std::make_shared<ScriptedSnapshot>();
  auto vss = Vss(snapshot, "hv1", {"hv1"}, task);
  snapshot->start();
  for (const std::string& name :
       {MachineId(2), std::string("vm-0003"), std::string("VM-9999"), std::string()})
    snapshot->LeaveOut(name);
  snapshot->Finish(COMPLETE, kBlob);
  // Left out of the snapshot: not passed on.
  EXPECT_TRUE(events_->Lines().empty());

  vss->start();
  ASSERT_TRUE(events_->WaitFor("completed " + vss->getId() + " COMPLETE"));
  EXPECT_EQ(Distribution(),
            (std::vector<std::string>{"9875 F1 VM-0001 hv1", "9875 F3 VM-0003 hv1", "8383 "}));
  const std::string request = hyperv_testing::CapturedRequest(hv1, 1);
  EXPECT_EQ(request.find(MachineId(2)), std::string::npos);
  EXPECT_NE(request.find(MachineId(3)), std::string::npos);
}

TEST_F(VssBackupTest, TheSnapshotIsReleasedOnceWhenNoBackupWillUseIt) {
  struct Row {
    const char* host;
    std::string steps;
    const char* snapshotResult;
    std::vector<std::string> eligible;
    // The error start ends with (before and after the id); none: not started,
    // as the composite starts no dependant of a failed snapshot.
    std::string startError;
    const char* errorEnd;
    std::size_t releases;
  };
  const std::string failedWithPayload =
      std::string(
          R"([{"kind": "Started"}, {"kind": "Complete", "state": "FAILED_GeneralFailure", "payload": ")") +
      kBlob + R"("}])";
  const std::vector<Row> rows = {
      {"snap1", failedWithPayload, "FAILED_GeneralFailure", {"snap1"}, "", "", 1},
      {"snap2",
       R"([{"kind": "Started"}, {"kind": "Complete", "state": "FAILED_NetworkFailure"}])",
       "FAILED_NetworkFailure",
       {"snap2"},
       "VSS snapshot information is not available.  The backup cannot continue.",
       "]",
       0},
      {"snap3",
       R"([{"kind": "auto"}])",
       "COMPLETE",
       {"gone"},
       "The VSS snapshot completed but all eligible workers are offline; the backup cannot "
       "continue",
       "].",
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    jobLog_.waiter.Change([&] { jobLog_.messages.clear(); });
    auto& worker = Worker(row.host, Scenario("null", row.steps));
    ASSERT_TRUE(WaitOnline(row.host));
    const patterns::InMemoryPropertySet task = Task(2);
    auto snapshot = RemoteSnapshot(row.host, task);
    auto vss = Vss(snapshot, row.host, row.eligible, task);
    // Registered after the operation: it hears the completion once the
    // operation has handled it.
    auto snapshotEvents = std::make_shared<EventLines>();
    snapshot->addObserver(snapshotEvents);
    snapshot->start();
    ASSERT_TRUE(
        snapshotEvents->WaitFor("completed " + snapshot->getId() + " " + row.snapshotResult));

    if (!row.startError.empty()) {
      vss->start();
      ASSERT_TRUE(events_->WaitFor("completed " + vss->getId() + " FAILED_GeneralFailure"));
      EXPECT_EQ(vss->phase(), HyperVVSSBackupOperation::DONE);
      const std::vector<std::string> log = JobLog();
      // The error is written as it is.
      EXPECT_NE(std::find(log.begin(), log.end(),
                          "8383 " + row.startError + " [" + vss->getId() + row.errorEnd),
                log.end());
    }
    std::size_t releasedLines = 0;
    for (const std::string& line : JobLog())
      releasedLines += line == "8383 Released VSS snapshot [" + vss->getId() + "].";
    EXPECT_EQ(releasedLines, row.releases);
    if (row.releases != 0) {
      ASSERT_TRUE(worker.WaitFor({"ReleaseSnapshotRequest"}));
    }
    EXPECT_EQ(hyperv_testing::CountKind(worker, "ReleaseSnapshotRequest"), row.releases);
    if (!row.startError.empty()) {
      // A second start changes nothing.
      vss->start();
      EXPECT_EQ(hyperv_testing::CountKind(worker, "ReleaseSnapshotRequest"), row.releases);
    }
    // The worker's own record of the request may trail its answer.
    ASSERT_TRUE(worker.WaitFor({R"("kind": "BackupRequest")"}));
    EXPECT_EQ(hyperv_testing::CountKind(worker, "BackupRequest"), 1u);
  }
}

}  // namespace vss_backup_test
}  // namespace agent::coordinator
