#include "coordinator/workers/hyperv_backup_operation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "coordinator/core/composite_operation_builder.h"
#include "coordinator/core/coordinator_status_provider.h"
#include "coordinator/core/failure_operation_builder.h"
#include "coordinator/core/hyperv_job_name.h"
#include "coordinator/core/operation_queue.h"
#include "coordinator/core/vault_profile.h"
#include "coordinator/workers/host_information_service.h"
#include "coordinator/workers/hyperv_csv_backup_operation_generator.h"
#include "coordinator/workers/hyperv_local_backup_operation_generator.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "coordinator/workers/hyperv_vss_backup_operation.h"
#include "coordinator/workers/operation_wrappers.h"
#include "coordinator/workers/tests/hyperv_operation_test_support.h"
#include "coordinator/workers/tests/known_operations.h"
#include "coordinator/workers/tests/status_store_harness.h"
#include "coordinator/workers/tests/wbem_environments.h"
#include "coordinator/workers/tests/worker_test_support.h"
#include "coordinator/workers/virtual_machine_manager.h"
#include "csl/severity.h"
#include "hyperv/testing/hyperv_test_support.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/persistent_configuration.h"
#include "patterns/win/critical_section.h"
#include "patterns/win/file_storage.h"

namespace agent::coordinator {
namespace backup_attempt_test {

using hyperv::testing::kDb01;
using hyperv::testing::kDyn01;
using hyperv::testing::kWeb01;
using hyperv_testing::EventLines;

constexpr char kBlob[] = "attempt-blob";
constexpr char kComputer[] = "COMP-1";
// app01 of the cluster "hvc": configuration on node1's local disk, virtual
// hard disk on a cluster shared volume.
constexpr char kApp01[] = "11112222-3333-4444-8555-666677778888";
constexpr char kAbsent[] = "00000000-0000-4000-8000-000000000000";

class FixedCoordinatorStatus : public CoordinatorStatusProviderInterface {
 public:
  explicit FixedCoordinatorStatus(std::int32_t status) : status_(status) {}
  bool getCleanShutdown() override { return true; }
  void setCleanShutdown(bool) override {}
  std::int32_t getOperationStatus() override { return status_; }
  void setOperationStatus(std::int32_t) override {}
  isotime getScheduleTime() override { return {}; }
  void setScheduleTime(const isotime&) override {}

 private:
  const std::int32_t status_;
};

// The manager's claims, passed on and kept as "acquire <vm> <result>" and
// "release <vm>" lines of the attempt's calls.
class RecordingClaims : public VirtualMachineManagerInterface, public testing::RecordedLines {
 public:
  explicit RecordingClaims(VirtualMachineManagerInterface& inner) : inner_(inner) {}
  bool acquire(const std::string& operationId, const std::string& computerId,
               const std::string& virtualMachineId) override {
    const bool free = inner_.acquire(operationId, computerId, virtualMachineId);
    Add("acquire " + virtualMachineId + (free ? " free" : " taken"));
    return free;
  }
  void release(const std::string& operationId, const std::string& computerId,
               const std::string& virtualMachineId) override {
    inner_.release(operationId, computerId, virtualMachineId);
    Add("release " + virtualMachineId);
  }

 private:
  VirtualMachineManagerInterface& inner_;
};

class BackupAttemptTest : public testing::WorkerServiceFixture {
 protected:
  void SetUp() override {
    WorkerServiceFixture::SetUp();
    Build();
    remoteWorkers_ = std::make_unique<hyperv_testing::RemoteWorkers>(remoteLog_, *service_);
    hostInformation_ = patterns::testing::MakeOwned<HostInformationService>([&](auto& lifetime) {
      return std::make_unique<HostInformationService>(*coordinator_, lifetime, trace_, 5);
    });
    queue_ = patterns::testing::MakeOwned<OperationQueue>(
        [&](auto& lifetime) { return std::make_unique<OperationQueue>(lifetime); });
    configuration_ = std::make_shared<patterns::PersistentConfiguration>(
        configurationLifetime_, configurationStorage_, serializer_, configurationLock_,
        configurationStrategy_, "ProtectedSettings.cfg");
    configurationLifetime_.Own(configuration_);
    manager_ = std::make_shared<VirtualMachineManager>(store_.store, operations_, trace_, xlog_,
                                                       strategy_, task_key::kBackupAssignments);
    claims_ = std::make_unique<RecordingClaims>(*manager_);
  }

  static std::string Scenario() {
    return std::string(R"({"start": [{"kind": "auto"}], "heartbeat_ms": 50, )"
                       R"("accessibility": true, "vss": {"snapshot": ")") +
           kBlob + R"("}})";
  }

  // A task of the machines on the host or cluster.
  static patterns::InMemoryPropertySet Task(const std::string& machines,
                                            const std::string& address = "hv1") {
    patterns::InMemoryPropertySet task;
    patterns::WriteString(task, task_key::kBackupPlanId, "plan-1");
    patterns::WriteString(task, task_key::kTaskComputerId, kComputer);
    patterns::WriteString(task, task_key::kHostOrClusterAddress, address);
    patterns::WriteString(task, task_key::kBackupAssignments, machines);
    return task;
  }

  // The vault lists a task for each machine, its name in lower case.
  void VaultTasks(const std::vector<std::string>& machines) {
    for (const std::string& machine : machines) {
      std::string name = hyperVJobName(machine);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      vault_->jobs[kComputer].push_back({name, "task-" + machine, "", ""});
    }
  }

  std::shared_ptr<OperationInterface> MakeVss(const std::shared_ptr<OperationInterface>& snapshot,
                                              const std::string& host,
                                              const std::vector<std::string>& eligible,
                                              const patterns::PropertyReaderInterface& task) {
    return patterns::testing::MakeOwned<HyperVVSSBackupOperation>([&](auto& lifetime) {
      return std::make_unique<HyperVVSSBackupOperation>(
          lifetime,
          HyperVVSSBackupOperation::Services{
              .log = *jobLog_,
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

  // The attempt as the container composes it, with the manager and the
  // recorder as its observers; `onEnvironment` runs when the attempt asks
  // for its environment.
  std::shared_ptr<HyperVBackupOperation> Attempt(const patterns::InMemoryPropertySet& task,
                                                 std::function<void()> onEnvironment = {}) {
    const std::string id = "BACKUP plan-1 {" + patterns::win::NewGuidString() + "}";
    auto copy = std::make_shared<patterns::InMemoryPropertySet>();
    patterns::CopyProperties(task, *copy);
    operations_.Add(id, BACKUP, copy);
    auto remote = [this](const std::string& host) { return (*remoteWorkers_)(host); };
    auto vss = [this](const auto& snapshot, const auto& host, const auto& eligible,
                      const auto& properties) {
      return MakeVss(snapshot, host, eligible, properties);
    };
    auto attempt = patterns::testing::MakeOwned<HyperVBackupOperation>([&](auto& lifetime) {
      return std::make_unique<HyperVBackupOperation>(
          lifetime,
          HyperVBackupOperation::Services{
              .virtualMachineManager = *claims_,
              .jobStatusProvider = store_.store,
              .clientMonitor = *monitor_,
              .compositeBuilder = std::make_shared<CompositeOperationBuilder>(),
              .failureBuilder =
                  std::make_shared<FailureOperationBuilder>([this] { return jobLog_; }),
              .threadpool = broker_.pool,
              .configuration = *configuration_,
              .log = *jobLog_,
              .exceptionStrategy = strategy_,
              .environmentFactory =
                  [this, onEnvironment](const std::string& address) {
                    if (onEnvironment) onEnvironment();
                    return environments_.Get(address);
                  },
              .vaultFactory =
                  [this](const std::string& computer) -> std::shared_ptr<VaultInterface> {
                vaultsAskedFor_.push_back(computer);
                return vault_;
              },
              .normaliseIdentifier = &hyperVJobName,
              .localGeneratorFactory =
                  [=, this](const patterns::PropertyReaderInterface& properties,
                            const HyperVBackupOperation::MachineList& machines) {
                    return std::make_shared<HyperVLocalBackupOperationGenerator>(
                        *queue_, store_.store, *monitor_,
                        std::make_shared<FailureOperationBuilder>([this] { return jobLog_; }),
                        *jobLog_, properties, machines, remote, vss);
                  },
              .csvGeneratorFactory =
                  [=, this](const patterns::PropertyReaderInterface& properties,
                            const HyperVBackupOperation::VolumeSet& volumes,
                            const HyperVBackupOperation::MachineList& machines) {
                    return std::make_shared<HyperVCSVBackupOperationGenerator>(
                        *queue_, store_.store, *service_, *jobLog_, properties, volumes, machines,
                        [this](const std::string& address) { return environments_.Get(address); },
                        remote, vss);
                  }},
          task, id);
    });
    attempt->addObserver(manager_);
    attempt->addObserver(events_);
    return attempt;
  }

  // The job log as "<number> <parameters...>", of the numbers given (all
  // when none).
  std::vector<std::string> JobLog(std::set<int> numbers = {}) {
    std::vector<std::string> lines;
    for (const auto& m : jobLog_->Snapshot()) {
      if (!numbers.empty() && numbers.count(m.GetNumber()) == 0) continue;
      std::string line = std::to_string(m.GetNumber());
      for (const auto& p : m.GetParameters()) line += " " + p.GetText();
      lines.push_back(line);
    }
    return lines;
  }
  std::vector<std::string> EventsOf(const std::string& kind) {
    std::vector<std::string> picked;
    for (const std::string& line : events_->Lines())
      if (line.rfind(kind + " ", 0) == 0) picked.push_back(line);
    return picked;
  }

  workers_testing::StatusStoreHarness store_;
  testing::KnownOperations operations_;
  std::shared_ptr<VirtualMachineManager> manager_;
  std::unique_ptr<RecordingClaims> claims_;
  std::shared_ptr<patterns::testing::RecordingXLog> jobLog_ =
      std::make_shared<patterns::testing::RecordingXLog>();
  patterns::testing::RecordingXLog remoteLog_;
  patterns::testing::RecordingStrategy strategy_;
  std::unique_ptr<hyperv_testing::RemoteWorkers> remoteWorkers_;
  std::shared_ptr<HostInformationService> hostInformation_;
  std::shared_ptr<OperationQueue> queue_;
  std::shared_ptr<hyperv_testing::ScriptedVault> vault_ =
      std::make_shared<hyperv_testing::ScriptedVault>();
  std::vector<std::string> vaultsAskedFor_;
  hyperv_testing::WbemEnvironments environments_{broker_.pool};
  std::shared_ptr<EventLines> events_ = std::make_shared<EventLines>();

  platform::testing::TempFolder configurationFolder_;
  patterns::testing::RecordingStrategy configurationStrategy_;
  patterns::NullPropertySetSerializationStrategy plain_;
  patterns::JSONPropertySetSerializer serializer_{plain_,
                                                  patterns::JSONPropertySetSerializer::kIndented};
  patterns::win::CriticalSection configurationLock_;
  patterns::testing::TestLifetime configurationLifetime_;
  patterns::win::FileStorage configurationStorage_{configurationFolder_.path()};
  std::shared_ptr<patterns::PersistentConfiguration> configuration_;
};

TEST_F(BackupAttemptTest, ThreeLocalMachinesAreSnapshotThenBackedUpTogether) {
  auto& hv1 = Worker("hv1", Scenario(), true);
  ASSERT_TRUE(WaitOnline("hv1"));
  VaultTasks({kWeb01, kDb01, kDyn01});
  RetentionPolicyList policies;
  policies.policies.push_back({"p-1", 0, "Gold", 1, 2, 3});
  patterns::InMemoryPropertySet section;
  writeRetentionPolicies(policies, section);
  configuration_->WriteSection("RetentionPolicies", section);

  patterns::InMemoryPropertySet task = Task(std::string(kWeb01) + "," + kDb01 + "," + kDyn01);
  patterns::WriteString(task, task_key::kVaultAddress, "vault.example");
  patterns::WriteString(task, task_key::kRetention, "P-1");
  patterns::WriteInteger(task, task_key::kDeferAfter, 90);
  patterns::WriteBool(task, task_key::kSkipUnchanged, true);
  auto attempt = Attempt(task);
  attempt->start();
  ASSERT_TRUE(events_->WaitFor("completed " + attempt->getId() + " COMPLETE"));

  // The attempt's own lines end with its summary; the VSS backup's follow.
  std::vector<std::string> preparation =
      JobLog({msg::kFreeText, msg::kPreparingVirtualMachine, msg::kVirtualDiskToBackUp,
              msg::kBackupAttemptSummary});
  preparation.resize(std::find(preparation.begin(), preparation.end(), "9948 3 0") -
                     preparation.begin() + 1);
  // A disk without a logical id (db01's first) is neither mapped nor named.
  EXPECT_EQ(preparation, (std::vector<std::string>{
                             "8383 Backup Options:",
                             "8383 Vault Address: vault.example",
                             "8383 Retention: Gold",
                             "8383 Defer After (mins): 90",
                             "8383 Quick File Scan Enabled: true",
                             "9903 web01 " + std::string(kWeb01),
                             "9901 Dynamic D:\\VMs\\web01\\disk0.vhdx",
                             "9903 db01 " + std::string(kDb01),
                             "9901 Fixed D:\\VMs\\db01\\data.vhdx",
                             "9901 Dynamic E:\\Logs\\db01\\logs.vhdx",
                             "9901 Dynamic E:\\Logs\\db01\\logs2.vhdx",
                             "9903 dyn01 " + std::string(kDyn01),
                             "9901 Fixed D:\\VMs\\dyn01\\os.vhdx",
                             "9948 3 0",
                         }));
  // The disk lines carry the workers' facility.
  for (const auto& m : jobLog_->Snapshot()) {
    if (m.GetNumber() == msg::kVirtualDiskToBackUp) {
      EXPECT_EQ(std::string(m.GetFacility()), "AGWK");
    }
  }
  // One listing of the vault for the three machines.
  EXPECT_EQ(vaultsAskedFor_, std::vector<std::string>{kComputer});
  EXPECT_EQ(vault_->jobCalls, 1);

  // The snapshot request carries the storage map; the backup request the
  // three machines and no "Backup.VSSOnly".
  ASSERT_TRUE(hv1.WaitFor({"ReleaseSnapshotRequest"}));
  EXPECT_EQ(hyperv_testing::CountKind(hv1, "BackupRequest"), 2u);
  const std::string snapshot = hyperv_testing::CapturedRequest(hv1, 1);
  EXPECT_NE(snapshot.find("Backup.VSSOnly"), std::string::npos);
  EXPECT_NE(snapshot.find("VirtualMachineStorageMap"), std::string::npos);
  const std::string backup = hyperv_testing::CapturedRequest(hv1, 2);
  EXPECT_EQ(backup.find("Backup.VSSOnly"), std::string::npos);
  for (const char* id : {kWeb01, kDb01, kDyn01}) {
    SCOPED_TRACE(id);
    EXPECT_NE(backup.find(id), std::string::npos);
    const VirtualMachineStatus status = store_.store.GetStatus(kComputer, id);
    EXPECT_EQ(status.state, Completed);
    EXPECT_EQ(status.size, 1024);
    EXPECT_EQ(status.taskId, std::string("task-") + id);
    EXPECT_EQ(status.taskName, hyperVJobName(id));
    EXPECT_TRUE(
        std::filesystem::exists(store_.folder + "/" + kComputer + "." + id + ".status.cfg"));
  }
  EXPECT_EQ(hyperv_testing::CountKind(hv1, "ReleaseSnapshotRequest"), 1u);
  EXPECT_TRUE(EventsOf("notify").empty());
}

TEST_F(BackupAttemptTest, EachMachineThatCannotBeBackedUpBecomesOneFailure) {
  // dyn01's disk becomes a shared (persistent-reservation) disk.
  environments_.Edit(
      std::string(hyperv::testing::kVirtualizationFolder) + "Msvm_StorageAllocationSettingData.xml",
      R"(<PROPERTY NAME="IOPSReservation" TYPE="uint64"></PROPERTY><PROPERTY NAME="PersistentReservationsSupported" TYPE="boolean"><VALUE>false)",
      R"(<PROPERTY NAME="IOPSReservation" TYPE="uint64"></PROPERTY><PROPERTY NAME="PersistentReservationsSupported" TYPE="boolean"><VALUE>true)");
  VaultTasks({kDb01, kDyn01});
  ASSERT_TRUE(manager_->acquire("ANOTHER", kComputer, kDb01));
  // The hosts' agents are online: the attempt does not wait for them.
  for (const char* host : {"hv1", "node1", "node2"}) Worker(host, Scenario());
  for (const char* host : {"hv1", "node1", "node2"}) ASSERT_TRUE(WaitOnline(host)) << host;

  const std::set<int> numbers = {msg::kVirtualMachineInUse,
                                 msg::kVirtualMachineNotInEnvironment,
                                 msg::kVirtualMachineStorageMixed,
                                 msg::kVirtualMachineTaskUnresolved,
                                 msg::kPreparingVirtualMachine,
                                 msg::kVirtualDiskToBackUp,
                                 msg::kVirtualMachineDisksUnsupported,
                                 msg::kSharedDiskUnsupported,
                                 msg::kVirtualMachinePreparationFailed,
                                 msg::kBackupAttemptSummary,
                                 msg::kVaultTaskNotFound,
                                 msg::kVaultTaskLookupFailed};
  struct Row {
    const char* what;
    std::string machine;
    const char* address;
    std::vector<std::string> log;
    int error;
  };
  const std::vector<Row> rows = {
      {"claimed by another operation", kDb01, "hv1", {"9942 " + std::string(kDb01)}, 6},
      {"absent from the environment", kAbsent, "hv1", {"9943 " + std::string(kAbsent)}, 0},
      {"partly on a cluster shared volume",
       kApp01,
       "hvc",
       {"9944 app01 " + std::string(kApp01)},
       7},
      {"with a shared disk",
       kDyn01,
       "hv1",
       // The disk is named at once; the machine's failure when the failures
       // are reported.
       {"9903 dyn01 " + std::string(kDyn01), "9946 D:\\VMs\\dyn01\\os.vhdx",
        "9945 dyn01 " + std::string(kDyn01)},
       7},
      {"without a vault task",
       kWeb01,
       "hv1",
       {"9939 web01 " + std::string(kWeb01), "9950 web01 " + std::string(kWeb01)},
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    jobLog_->waiter.Change([&] { jobLog_->messages.clear(); });
    auto attempt = Attempt(Task(row.machine, row.address));
    attempt->start();
    if (!events_->WaitFor("completed " + attempt->getId())) {
      for (auto& l : JobLog()) fprintf(stderr, "LOG %s\n", l.c_str());
      for (auto& l : strategy_.texts) fprintf(stderr, "STRAT %s\n", l.c_str());
      for (auto& l : events_->Lines()) fprintf(stderr, "EV %s\n", l.c_str());
      FAIL();
    }
    EXPECT_EQ(JobLog(numbers), row.log);
    const std::vector<std::string> notified = EventsOf("notify");
    EXPECT_NE(std::find(notified.begin(), notified.end(),
                        "notify " + attempt->getId() + " " + row.machine + " " +
                            std::to_string(row.error)),
              notified.end());
  }
  // Nothing reached a worker, and the other operation still holds db01.
  EXPECT_EQ(remoteWorkers_->Asked(), std::vector<std::string>());
  for (auto& worker : workers_) EXPECT_EQ(hyperv_testing::CountKind(*worker, "BackupRequest"), 0u);
  EXPECT_FALSE(manager_->acquire("THIRD", kComputer, kDb01));
}

TEST_F(BackupAttemptTest, NoMachinesCompletesAtOnceAndOnlyTheFirstAttemptWritesItsOptions) {
  struct Row {
    const char* retry;  // FAILSAFE_RETRY_COUNT; null: absent
    bool options;
  };
  for (const Row& row : std::vector<Row>{{nullptr, true}, {"0", true}, {"1", false}}) {
    SCOPED_TRACE(row.retry ? row.retry : "absent");
    jobLog_->waiter.Change([&] { jobLog_->messages.clear(); });
    patterns::InMemoryPropertySet task = Task("");
    patterns::WriteBool(task, task_key::kSkipUnchanged, false);
    if (row.retry)
      patterns::WriteInteger(task, task_key::kFailsafeRetryCount, std::atoi(row.retry));
    auto attempt = Attempt(task);
    attempt->start();
    ASSERT_TRUE(events_->WaitFor("completed " + attempt->getId() + " COMPLETE"));
    std::vector<std::string> expected;
    if (row.options) expected = {"8383 Backup Options:", "8383 Quick File Scan Enabled: false"};
    expected.push_back("9941");
    EXPECT_EQ(JobLog(), expected);
  }
  EXPECT_EQ(environments_.created.load(), 0);
}

TEST_F(BackupAttemptTest, ACancelDuringPreparationBuildsNothingAndFreesTheMachines) {
  auto& hv1 = Worker("hv1", Scenario(), true);
  ASSERT_TRUE(WaitOnline("hv1"));
  VaultTasks({kWeb01, kDb01, kDyn01});
  std::shared_ptr<HyperVBackupOperation> attempt;
  attempt = Attempt(Task(std::string(kWeb01) + "," + kDb01 + "," + kDyn01),
                    [&] { attempt->cancel("", false); });
  attempt->start();
  ASSERT_TRUE(events_->WaitFor("completed " + attempt->getId() + " CANCELLED"));
  // The body claims the first machine, sees the cancel, gives it back and
  // stops.
  ASSERT_TRUE(claims_->WaitFor("release "));
  EXPECT_EQ(claims_->Lines(), (std::vector<std::string>{"acquire " + std::string(kWeb01) + " free",
                                                        "release " + std::string(kWeb01)}));
  EXPECT_EQ(events_->Lines(),
            (std::vector<std::string>{"started " + attempt->getId(),
                                      "completed " + attempt->getId() + " CANCELLED "}));
  EXPECT_EQ(attempt->getStatus("").operationState, CANCELLED);
  for (const char* id : {kWeb01, kDb01, kDyn01})
    EXPECT_TRUE(manager_->acquire("ANOTHER", kComputer, id)) << id;
  EXPECT_EQ(JobLog({msg::kPreparingVirtualMachine, msg::kBackupAttemptSummary}),
            std::vector<std::string>());
  EXPECT_EQ(hyperv_testing::CountKind(hv1, "BackupRequest"), 0u);
}

TEST_F(BackupAttemptTest, FailuresOfTheWholeAttemptFailEveryMachine) {
  struct Row {
    const char* what;
    patterns::InMemoryPropertySet task;
  };
  std::vector<Row> rows;
  rows.push_back({"unknown host", Task(std::string(kWeb01) + "," + kAbsent, "nowhere")});
  rows.push_back({"no computer id", Task(std::string(kWeb01) + "," + kAbsent)});
  rows.back().task.Remove(task_key::kTaskComputerId);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto attempt = Attempt(row.task);
    attempt->start();
    ASSERT_TRUE(events_->WaitFor("completed " + attempt->getId()));
    const std::string id = attempt->getId();
    std::vector<std::string> mine;
    for (const std::string& line : events_->Lines())
      if (line.find(id) != std::string::npos) mine.push_back(line);
    EXPECT_EQ(mine, (std::vector<std::string>{"started " + id, "notify " + id + " " + kWeb01 + " 0",
                                              "notify " + id + " " + kAbsent + " 0",
                                              "completed " + id + " FAILED_GeneralFailure "}));
  }
  EXPECT_EQ(strategy_.Count(), 2u);
}

// An attempt that ends before it has a composite keeps its final state for
// later status reads, also when a cancel comes after the end.
TEST_F(BackupAttemptTest, AnAttemptEndedWithoutACompositeReportsItsFinalState) {
  struct Row {
    const char* what;
    patterns::InMemoryPropertySet task;
    OperationState state;
  };
  std::vector<Row> rows;
  rows.push_back({"no machines", Task(""), COMPLETE});
  rows.push_back({"unknown host", Task(kWeb01, "nowhere"), FAILED_GeneralFailure});
  rows.push_back({"no computer id", Task(kWeb01), FAILED_GeneralFailure});
  rows.back().task.Remove(task_key::kTaskComputerId);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto attempt = Attempt(row.task);
    attempt->start();
    ASSERT_TRUE(events_->WaitFor("completed " + attempt->getId()));
    EXPECT_EQ(attempt->getStatus("").operationState, row.state);
    attempt->cancel("", false);
    EXPECT_EQ(attempt->getStatus("").operationState, row.state);
  }
}

TEST_F(BackupAttemptTest, ACoordinatorInWarningFailsACompleteAttempt) {
  auto& hv1 = Worker("hv1", Scenario(), true);
  ASSERT_TRUE(WaitOnline("hv1"));
  VaultTasks({kWeb01});
  FixedCoordinatorStatus warning(1);
  auto attempt = Attempt(Task(kWeb01));
  auto outer = patterns::testing::MakeOwned<AutoFailOperation>([&](auto& lifetime) {
    return std::make_unique<AutoFailOperation>(lifetime, warning, *attempt, "OUTER");
  });
  auto outerEvents = std::make_shared<EventLines>();
  outer->addObserver(outerEvents);
  outer->start();
  ASSERT_TRUE(outerEvents->WaitFor("completed OUTER "));
  EXPECT_TRUE(events_->WaitFor("completed " + attempt->getId() + " COMPLETE"));
  EXPECT_EQ(outerEvents->Lines().back(), "completed OUTER FAILED_GeneralFailure ");
  ASSERT_TRUE(hv1.WaitFor({"ReleaseSnapshotRequest"}));
  EXPECT_EQ(store_.store.GetStatus(kComputer, kWeb01).state, Completed);
}

}  // namespace backup_attempt_test
}  // namespace agent::coordinator
