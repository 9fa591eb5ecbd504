#include <gtest/gtest.h>

#include "coordinator/core/composite_operation_builder.h"
#include "coordinator/core/failure_operation_builder.h"
#include "coordinator/core/operation_queue.h"
#include "coordinator/workers/host_information_service.h"
#include "coordinator/workers/hyperv_csv_backup_operation_generator.h"
#include "coordinator/workers/hyperv_local_backup_operation_generator.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "coordinator/workers/hyperv_vss_backup_operation.h"
#include "coordinator/workers/tests/hyperv_operation_test_support.h"
#include "coordinator/workers/tests/status_store_harness.h"
#include "coordinator/workers/tests/wbem_environments.h"
#include "coordinator/workers/tests/worker_test_support.h"
#include "hyperv/cluster_environment.h"
#include "hyperv/testing/hyperv_test_support.h"

namespace agent::coordinator {
namespace generators_test {

using hyperv_testing::EventLines;
using hyperv_testing::RemoteWorkers;

constexpr char kBlob[] = "generator-blob";
constexpr char kComputer[] = "COMP-1";

isotime At(int year, int month, int day) {
  isotime t{};
  t.year = static_cast<std::int16_t>(year);
  t.month = static_cast<std::uint8_t>(month);
  t.day = static_cast<std::uint8_t>(day);
  return t;
}

hyperv::VirtualMachineBackupInformation Machine(const std::string& id, const std::string& host,
                                                const std::string& taskName,
                                                isotime last = isotime{},
                                                JobState state = Completed) {
  hyperv::VirtualMachineBackupInformation m;
  m.id = id;
  m.name = "name-" + id;
  m.hostName = host;
  m.backupSettings.taskId = "task-" + id;
  m.backupSettings.taskName = taskName;
  m.backupSettings.lastBackupTime = last;
  m.backupSettings.state = state;
  return m;
}

// Passes every call on to the real builder and keeps it as a line, with
// operations named by their id up to the GUID.
class RecordingBuilder : public CompositeOperationBuilderInterface {
 public:
  void addOperation(const std::shared_ptr<OperationInterface>& o) override {
    lines.push_back("add " + Name(*o));
    real.addOperation(o);
  }
  void addObject(const std::shared_ptr<OperationInterface>& o, const std::string& object) override {
    lines.push_back("object " + Name(*o) + " " + object);
    real.addObject(o, object);
  }
  std::shared_ptr<OperationInterface> build() override { return real.build(); }
  void setDependency(const std::shared_ptr<OperationInterface>& dependant,
                     const std::shared_ptr<OperationInterface>& prerequisite, int kind) override {
    lines.push_back("depends " + Name(*dependant) + " on " + Name(*prerequisite) + " " +
                    std::to_string(kind));
    real.setDependency(dependant, prerequisite, kind);
  }
  void setId(const std::string& id) override { real.setId(id); }
  void setType(int type) override { real.setType(type); }

  // "BACKUP Assignment 1", "VSS BACKUP 2": numbered in order of appearance.
  std::string Name(OperationInterface& o) {
    const std::string& id = o.getId();
    if (id.find('-') == std::string::npos) return id;
    auto [at, added] = numbers.emplace(&o, numbers.size() + 1);
    return id.substr(0, id.rfind(' ')) + " " + std::to_string(at->second);
  }

  CompositeOperationBuilder real;
  std::vector<std::string> lines;
  std::map<OperationInterface*, std::size_t> numbers;
};

class GeneratorTest : public testing::WorkerServiceFixture {
 protected:
  void SetUp() override {
    WorkerServiceFixture::SetUp();
    Build();
    remoteWorkers_ = std::make_unique<RemoteWorkers>(remoteLog_, *service_);
    hostInformation_ = patterns::testing::MakeOwned<HostInformationService>([&](auto& lifetime) {
      return std::make_unique<HostInformationService>(*coordinator_, lifetime, trace_, 5);
    });
    queue_ = patterns::testing::MakeOwned<OperationQueue>(
        [&](auto& lifetime) { return std::make_unique<OperationQueue>(lifetime); });
    patterns::WriteString(task_, task_key::kBackupPlanId, "plan-1");
    patterns::WriteString(task_, task_key::kTaskComputerId, kComputer);
    patterns::WriteString(task_, task_key::kHostOrClusterAddress, "hvc");
    // Set by the task itself: still hidden from the backups.
    patterns::WriteBool(task_, task_key::kVssOnly, true);
  }

  static std::string Scenario() {
    // Heartbeats often enough for the monitor's short intervals.
    return std::string(R"({"start": [{"kind": "auto"}], "heartbeat_ms": 50, )"
                       R"("accessibility": true, "vss": {"snapshot": ")") +
           kBlob + R"("}})";
  }

  // The VSS backups as the container makes them, each remembered as
  // "<host> [<eligible>]".
  std::shared_ptr<OperationInterface> MakeVss(const std::shared_ptr<OperationInterface>& snapshot,
                                              const std::string& host,
                                              const std::vector<std::string>& eligible,
                                              const patterns::PropertyReaderInterface& task) {
    std::string made = host + " [";
    for (const auto& e : eligible) made += (made.back() == '[' ? "" : " ") + e;
    vssMade_.push_back(
        made + "]" +
        (task.Find(task_key::kIsCsv) && patterns::ReadBool(task, task_key::kIsCsv) ? " csv" : "") +
        (task.Find(task_key::kVssOnly) ? " vss-only" : ""));
    return patterns::testing::MakeOwned<HyperVVSSBackupOperation>([&](auto& lifetime) {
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
          snapshot, host, eligible, task);
    });
  }

  static std::vector<std::string> Texts(patterns::testing::RecordingXLog& log) {
    std::vector<std::string> texts;
    for (const auto& m : log.Snapshot())
      if (!m.GetParameters().empty()) texts.push_back(m.GetParameters()[0].GetText());
    return texts;
  }

  std::unique_ptr<RemoteWorkers> remoteWorkers_;
  std::shared_ptr<HostInformationService> hostInformation_;
  std::shared_ptr<OperationQueue> queue_;
  workers_testing::StatusStoreHarness store_;
  patterns::testing::RecordingXLog jobLog_;
  patterns::testing::RecordingXLog remoteLog_;
  std::shared_ptr<patterns::testing::RecordingXLog> failureLog_ =
      std::make_shared<patterns::testing::RecordingXLog>();
  patterns::InMemoryPropertySet task_;
  std::vector<std::string> vssMade_;
};

TEST_F(GeneratorTest, LocalMachinesGetOneSnapshotAndBackupPerHostAndOfflineHostsFail) {
  auto& hv1 = Worker("hv1", Scenario(), true);
  auto& hv2 = Worker("hv2", Scenario(), true);
  ASSERT_TRUE(WaitOnline("hv1") && WaitOnline("hv2"));

  // On hv1 (in two spellings): deferred first, then never backed up, then
  // the oldest backup.
  std::vector<hyperv::VirtualMachineBackupInformation> machines = {
      Machine("A-OLD", "HV1", "t1", At(2026, 1, 5)),
      Machine("B-ONE", "hv2", "t1"),
      Machine("A-NEVER", "hv1", "t9"),
      Machine("C-ONE", "hv3", "t1"),
      Machine("A-DEFERRED", "hv1", "t5", At(2026, 2, 1), Deferred),
      Machine("C-TWO", "hv3", "t2", At(2025, 1, 1)),
  };
  auto failures = std::make_shared<FailureOperationBuilder>([this] { return failureLog_; });
  HyperVLocalBackupOperationGenerator generator(
      *queue_, store_.store, *monitor_, failures, jobLog_, task_, machines,
      [this](const std::string& host) { return (*remoteWorkers_)(host); },
      [this](const auto& snapshot, const auto& host, const auto& eligible, const auto& task) {
        return MakeVss(snapshot, host, eligible, task);
      });
  RecordingBuilder builder;
  generator.generate(builder);

  EXPECT_EQ(builder.lines, (std::vector<std::string>{
                               "add BACKUP Assignment 1",
                               "add VSS BACKUP 2",
                               "depends VSS BACKUP 2 on BACKUP Assignment 1 1",
                               "object VSS BACKUP 2 A-DEFERRED",
                               "object VSS BACKUP 2 A-NEVER",
                               "object VSS BACKUP 2 A-OLD",
                               "add BACKUP Assignment 3",
                               "add VSS BACKUP 4",
                               "depends VSS BACKUP 4 on BACKUP Assignment 3 1",
                               "object VSS BACKUP 4 B-ONE",
                               "add FAILURES",
                           }));
  EXPECT_EQ(vssMade_, (std::vector<std::string>{"hv1 [hv1]", "hv2 [hv2]"}));
  EXPECT_EQ(remoteWorkers_->Asked(), (std::vector<std::string>{"hv1", "hv2"}));
  EXPECT_EQ(store_.store.GetStatus(kComputer, "C-TWO").lastWorker, "hv3");
  EXPECT_EQ(store_.store.GetStatus(kComputer, "A-OLD").friendlyName, "name-A-OLD");

  // The composite runs for real: snapshots, backups, failures.
  auto composite = builder.build();
  auto events = std::make_shared<EventLines>();
  composite->addObserver(events);
  composite->start();
  ASSERT_TRUE(events->WaitFor("completed "));
  const std::vector<std::string> lines = events->Lines();
  for (const char* failed : {"C-ONE", "C-TWO"})
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "notify " + composite->getId() + " " + failed + " 0"),
        lines.end())
        << failed;
  std::vector<std::string> failureTexts = Texts(*failureLog_);
  std::sort(failureTexts.begin(), failureTexts.end());
  EXPECT_EQ(failureTexts, (std::vector<std::string>{
                              "Unable to back up local storage virtual machine 'name-C-ONE' "
                              "[C-ONE]' because its host machine "
                              "'hv3' is offline.",
                              "Unable to back up local storage virtual machine 'name-C-TWO' "
                              "[C-TWO]' because its host machine "
                              "'hv3' is offline.",
                          }));

  // hv1: the snapshot, then one backup of its three machines, then one
  // release; the backup's task has no "Backup.VSSOnly".
  ASSERT_TRUE(hv1.WaitFor({"ReleaseSnapshotRequest"}));
  ASSERT_TRUE(hv2.WaitFor({"ReleaseSnapshotRequest"}));
  EXPECT_EQ(hyperv_testing::CountKind(hv1, "BackupRequest"), 2u);
  EXPECT_NE(hyperv_testing::CapturedRequest(hv1, 1).find("Backup.VSSOnly"), std::string::npos);
  const std::string backup = hyperv_testing::CapturedRequest(hv1, 2);
  EXPECT_EQ(backup.find("Backup.VSSOnly"), std::string::npos);
  for (const char* id : {"A-DEFERRED", "A-NEVER", "A-OLD"})
    EXPECT_NE(backup.find(id), std::string::npos) << id;
  EXPECT_EQ(backup.find("B-ONE"), std::string::npos);
  EXPECT_EQ(hyperv_testing::CountKind(hv1, "ReleaseSnapshotRequest"), 1u);
}

hyperv::VirtualMachineBackupInformation OnVolumes(const std::string& id,
                                                  std::set<std::string> volumes,
                                                  const std::string& taskName) {
  hyperv::VirtualMachineBackupInformation m = Machine(id, "", taskName);
  for (const std::string& v : volumes)
    m.paths.insert("c:\\clusterstorage\\" + v + "\\" + id + "\\disk.vhdx");
  return m;
}

TEST_F(GeneratorTest, ClusterMachinesAreGroupedByVolumeAndSharedMachinesWaitForBothVolumes) {
  auto& node1 = Worker("node1", Scenario(), true);
  auto& node2 = Worker("node2", Scenario(), true);
  ASSERT_TRUE(WaitOnline("node1") && WaitOnline("node2"));
  hyperv_testing::WbemEnvironments cluster(broker_.pool);

  const std::vector<hyperv::VirtualMachineBackupInformation> machines = {
      OnVolumes("M3", {"volume1", "volume2"}, "t3"), OnVolumes("M2", {"volume2"}, "t2"),
      OnVolumes("M1", {"volume1"}, "t1"), OnVolumes("M4", {"volume1"}, "t4"),
      Machine("ELSEWHERE", "", "t0")};
  HyperVCSVBackupOperationGenerator generator(
      *queue_, store_.store, *service_, jobLog_, task_,
      {"C:\\ClusterStorage\\Volume2", "C:\\ClusterStorage\\Volume1"}, machines,
      [&](const std::string& address) { return cluster.Get(address); },
      [this](const std::string& host) { return (*remoteWorkers_)(host); },
      [this](const auto& snapshot, const auto& worker, const auto& eligible, const auto& task) {
        return MakeVss(snapshot, worker, eligible, task);
      });
  RecordingBuilder builder;
  generator.generate(builder);

  EXPECT_EQ(builder.lines, (std::vector<std::string>{
                               "add BACKUP Assignment 1",
                               "add VSS BACKUP 2",
                               "object VSS BACKUP 2 M1",
                               "object VSS BACKUP 2 M4",
                               "depends VSS BACKUP 2 on BACKUP Assignment 1 1",
                               "add BACKUP Assignment 3",
                               "add VSS BACKUP 4",
                               "object VSS BACKUP 4 M2",
                               "depends VSS BACKUP 4 on BACKUP Assignment 3 1",
                               "add BACKUP Assignment 5",
                               "add VSS BACKUP 6",
                               "object VSS BACKUP 6 M3",
                               "depends VSS BACKUP 6 on BACKUP Assignment 5 1",
                               "depends BACKUP Assignment 5 on VSS BACKUP 2 0",
                               "depends BACKUP Assignment 5 on VSS BACKUP 4 0",
                           }));
  // Every VSS backup may use both nodes, is told the task is on shared
  // volumes, and no longer sees "Backup.VSSOnly".
  ASSERT_EQ(vssMade_.size(), 3u);
  std::vector<std::string> chosen;
  for (const std::string& made : vssMade_) {
    chosen.push_back(made.substr(0, made.find(' ')));
    EXPECT_EQ(made.substr(made.find(' ')), " [node1 node2] csv") << made;
  }
  EXPECT_EQ(remoteWorkers_->Asked(), chosen);
  EXPECT_EQ(store_.store.GetStatus(kComputer, "M3").lastWorker, chosen[2]);

  const std::string prefix =
      "' will back up the following virtual machine(s) on cluster shared volume(s) ";
  EXPECT_EQ(Texts(jobLog_),
            (std::vector<std::string>{
                "Worker '" + chosen[0] + prefix + "C:\\ClusterStorage\\Volume1",
                " - name-M1 [M1]",
                " - name-M4 [M4]",
                "Worker '" + chosen[1] + prefix + "C:\\ClusterStorage\\Volume2",
                " - name-M2 [M2]",
                "Worker '" + chosen[2] + prefix +
                    "C:\\ClusterStorage\\Volume1, C:\\ClusterStorage\\Volume2",
                " - name-M3 [M3]",
                "About to begin backup of Hyper-V cluster environment; created 3 assignment(s).",
                "Assignment #1 for cluster shared volumes: C:\\ClusterStorage\\Volume1; 2 virtual "
                "machine(s)",
                "Assignment #2 for cluster shared volumes: C:\\ClusterStorage\\Volume2; 1 virtual "
                "machine(s)",
                "Assignment #3 for cluster shared volumes: C:\\ClusterStorage\\Volume1, "
                "C:\\ClusterStorage\\Volume2; 1 virtual machine(s)",
            }));

  // Run for real: each snapshot on its chosen node; the two machines of the
  // first volume are split over both nodes once the other node was asked
  // whether it reaches the snapshot.
  jobLog_.waiter.Change([&] { jobLog_.messages.clear(); });
  auto composite = builder.build();
  auto events = std::make_shared<EventLines>();
  composite->addObserver(events);
  composite->start();
  ASSERT_TRUE(events->WaitFor("completed " + composite->getId() + " COMPLETE"));
  for (const char* id : {"M1", "M2", "M3", "M4"})
    EXPECT_TRUE(events->WaitFor("checkpoint " + composite->getId() + " " + id)) << id;
  std::vector<std::string> split;
  for (const auto& m : jobLog_.Snapshot())
    if (m.GetNumber() == msg::kVirtualMachineAssignedToWorker)
      split.push_back(m.GetParameters().at(1).GetText() + "@" + m.GetParameters().at(2).GetText());
  ASSERT_EQ(split.size(), 4u);
  EXPECT_NE(split[0].substr(split[0].find('@')), split[1].substr(split[1].find('@')));
  const std::size_t asked = hyperv_testing::CountKind(node1, "HostInformationRequestMessage") +
                            hyperv_testing::CountKind(node2, "HostInformationRequestMessage");
  EXPECT_EQ(asked, 1u);
  ASSERT_TRUE(node1.WaitFor({"ReleaseSnapshotRequest"}) ||
              node2.WaitFor({"ReleaseSnapshotRequest"}));
  const std::string firstSnapshot =
      hyperv_testing::CapturedRequest(chosen[0] == "node1" ? node1 : node2, 1);
  EXPECT_NE(firstSnapshot.find("HyperV.IsCSV"), std::string::npos);
  EXPECT_NE(firstSnapshot.find("Backup.VSSOnly"), std::string::npos);
}

}  // namespace generators_test
}  // namespace agent::coordinator
