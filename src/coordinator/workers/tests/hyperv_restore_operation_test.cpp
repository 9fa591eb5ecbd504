#include "coordinator/workers/hyperv_restore_operation.h"

#include <gtest/gtest.h>

#include "coordinator/core/hyperv_assignments.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "coordinator/workers/tests/hyperv_operation_test_support.h"
#include "coordinator/workers/tests/status_store_harness.h"
#include "coordinator/workers/tests/worker_test_support.h"
#include "hyperv/testing/hyperv_test_support.h"
#include "patterns/testing/manual_threadpool.h"
#include "platform/data_protection.h"

namespace agent::coordinator {
namespace restore_operation_test {

using hyperv_testing::EventLines;
using hyperv_testing::RemoteWorkers;
using hyperv_testing::ScriptedVault;

// Heartbeats often enough for the monitor's short intervals.
constexpr char kRestoreScenario[] = R"({"start": [{"kind": "auto"}], "heartbeat_ms": 50})";

RestoreAssignment Assignment(const std::string& id, const std::string& host,
                             const std::string& computer, std::int32_t createNewId = 1) {
  RestoreAssignment a;
  a.virtualMachineId = id;
  a.hostName = host;
  a.computerId = computer;
  a.jobName = "job-" + id;
  a.jobId = "job-id-" + id;
  a.virtualMachineName = "name-" + id;
  a.createNewId = createNewId;
  return a;
}

// The restore tasks the operation hands to the remote workers, kept before
// they are passed on.
struct SentRestore {
  std::string host;
  patterns::InMemoryPropertySet task;
  std::vector<RestoreAssignment> Assignments() const {
    std::vector<RestoreAssignment> list;
    for (auto e = patterns::ReadPropertySetList(task, task_key::kRestoreAssignments);
         e->MoveNext();)
      list.push_back(readRestoreAssignment(e->Current()));
    return list;
  }
};

class RestoreTest : public testing::WorkerServiceFixture {
 protected:
  void SetUp() override {
    WorkerServiceFixture::SetUp();
    Build();
    remoteWorkers_ = std::make_unique<RemoteWorkers>(remoteLog_, *service_);
  }

  patterns::InMemoryPropertySet Task(const std::vector<RestoreAssignment>& assignments) {
    patterns::InMemoryPropertySet task;
    patterns::WriteString(task, task_key::kHostOrClusterAddress, "hv1");
    std::vector<patterns::PropertySetPtr> sets;
    for (const auto& a : assignments) {
      auto set = std::make_shared<patterns::InMemoryPropertySet>();
      writeRestoreAssignment(a, *set);
      sets.push_back(set);
    }
    patterns::WritePropertySetList(task, task_key::kRestoreAssignments, sets.data(), sets.size());
    patterns::WriteString(task, task_key::kBackupAssignments, "not for the workers");
    return task;
  }

  std::shared_ptr<HyperVRestoreOperation> Make(const patterns::PropertyReaderInterface& task,
                                               patterns::ThreadpoolInterface& pool) {
    auto operation = patterns::testing::MakeOwned<HyperVRestoreOperation>([&](auto& lifetime) {
      return std::make_unique<HyperVRestoreOperation>(
          lifetime,
          HyperVRestoreOperation::Services{
              .jobStatusProvider = store_.store,
              .clientMonitor = *monitor_,
              .compositeBuilder = std::make_shared<CompositeOperationBuilder>(),
              .failureBuilder =
                  std::make_shared<FailureOperationBuilder>([this] { return failureLog_; }),
              .threadpool = pool,
              .log = jobLog_,
              .exceptionStrategy = strategy_,
              .environmentFactory =
                  [this](const std::string& address) {
                    addresses_.push_back(address);
                    return std::shared_ptr<hyperv::EnvironmentInterface>(std::shared_ptr<void>(),
                                                                         &hv1_.Env());
                  },
              .vaultFactory =
                  [this](const std::string& computer) {
                    vaultsOpened_.push_back(computer);
                    return vault_;
                  },
              .taskName = [](const std::string& id) { return "task-of-" + id; },
              .workerFactory =
                  [this](const std::string& host) {
                    return std::make_shared<CapturingWorker>(host, (*remoteWorkers_)(host), sent_);
                  }},
          task, "RESTORE {11111111-2222-4333-8444-555555555555}");
    });
    operation->addObserver(events_);
    return operation;
  }
  std::shared_ptr<HyperVRestoreOperation> Make(const patterns::PropertyReaderInterface& task) {
    return Make(task, broker_.pool);
  }

  std::vector<std::string> JobTexts() {
    std::vector<std::string> texts;
    for (const auto& m : jobLog_.Snapshot())
      if (m.GetNumber() == msg::kFreeText) texts.push_back(m.GetParameters().at(0).GetText());
    return texts;
  }
  bool Has(const std::string& line) {
    const auto lines = events_->Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Records each restore task and passes it on.
  class CapturingWorker : public OperationFactoryInterface {
   public:
    CapturingWorker(std::string host, std::shared_ptr<OperationFactoryInterface> inner,
                    std::vector<SentRestore>& sent)
        : host_(std::move(host)), inner_(std::move(inner)), sent_(sent) {}
    std::shared_ptr<OperationInterface> createBackupOperation(
        const patterns::PropertyReaderInterface&) override {
      throw std::logic_error("a restore makes no backups");
    }
    std::shared_ptr<OperationInterface> createRestoreOperation(
        const patterns::PropertyReaderInterface& p) override {
      sent_.emplace_back();
      sent_.back().host = host_;
      patterns::CopyProperties(p, sent_.back().task);
      return inner_->createRestoreOperation(p);
    }

   private:
    std::string host_;
    std::shared_ptr<OperationFactoryInterface> inner_;
    std::vector<SentRestore>& sent_;
  };

  hyperv::testing::Hv1Harness hv1_;
  std::unique_ptr<RemoteWorkers> remoteWorkers_;
  workers_testing::StatusStoreHarness store_;
  patterns::testing::RecordingXLog jobLog_;
  patterns::testing::RecordingXLog remoteLog_;
  std::shared_ptr<patterns::testing::RecordingXLog> failureLog_ =
      std::make_shared<patterns::testing::RecordingXLog>();
  patterns::testing::RecordingStrategy strategy_;
  std::shared_ptr<ScriptedVault> vault_ = std::make_shared<ScriptedVault>();
  std::vector<std::string> addresses_;
  std::vector<std::string> vaultsOpened_;
  std::vector<SentRestore> sent_;
  std::shared_ptr<EventLines> events_ = std::make_shared<EventLines>();
};

TEST_F(RestoreTest, AssignmentsAreRestoredOncePerHostAndComputer) {
  auto& hosta = Worker("hosta", kRestoreScenario);
  Worker("hv1", kRestoreScenario);
  ASSERT_TRUE(WaitOnline("hosta") && WaitOnline("hv1"));
  auto operation = Make(Task({Assignment("X1", "HostA", "C1"), Assignment("X2", "hosta", "C2"),
                              Assignment("X3", "hosta", "c1"), Assignment("X4", "HostA", "C1")}));
  operation->start();
  ASSERT_TRUE(events_->WaitFor("completed " + operation->getId() + " COMPLETE"));

  // One run per (host, computer), named by its first assignment's host.
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].host, "HostA");
  EXPECT_EQ(sent_[1].host, "hosta");
  std::vector<std::string> first;
  for (const auto& a : sent_[0].Assignments()) first.push_back(a.virtualMachineId);
  EXPECT_EQ(first, (std::vector<std::string>{"X1", "X3", "X4"}));
  EXPECT_EQ(patterns::ReadString(sent_[0].task, task_key::kTaskComputerId), "C1");
  EXPECT_EQ(sent_[1].Assignments().at(0).virtualMachineId, "X2");
  EXPECT_EQ(patterns::ReadString(sent_[1].task, task_key::kTaskComputerId), "C2");
  EXPECT_EQ(sent_[0].task.Find(task_key::kBackupAssignments), nullptr);
  // The worker's own record of a request may trail its answer.
  ASSERT_FALSE(hosta.WaitForNth({R"("kind": "RestoreRequest")"}, 2).empty());
  EXPECT_EQ(hyperv_testing::CountKind(hosta, "RestoreRequest"), 2u);
  for (const char* id : {"X1", "X2", "X3", "X4"})
    EXPECT_TRUE(Has("checkpoint " + operation->getId() + " " + id)) << id;
  EXPECT_EQ(addresses_, (std::vector<std::string>{"hv1"}));
}

TEST_F(RestoreTest, OpenAssignmentsAreCompletedOrSetAside) {
  Worker("hv1", kRestoreScenario);
  ASSERT_TRUE(WaitOnline("hv1"));
  const std::string web = hyperv::testing::kWeb01;
  const std::string db = hyperv::testing::kDb01;
  const std::string webName = hv1_.Env().findVirtualMachine(web);
  const std::string dbName = hv1_.Env().findVirtualMachine(db);
  ASSERT_FALSE(webName.empty());

  store_.store.SetTask("C1", "FROM-STATUS", "status-task-id", "status-task");
  store_.store.SetNameAndWorker("C1", "FROM-STATUS", "friendly", "hv1");
  vault_->jobs["C1"] = {{"TASK-OF-FROM-VAULT", "vault-task-id", "", ""}};

  RestoreAssignment fromStatus = Assignment("FROM-STATUS", "", "C1");
  fromStatus.jobId.clear();
  fromStatus.virtualMachineName.clear();
  RestoreAssignment fromVault = Assignment("FROM-VAULT", "hv1", "C1");
  fromVault.jobName.clear();
  RestoreAssignment vaultMiss = Assignment("VAULT-MISS", "hv1", "C1");
  vaultMiss.jobId.clear();
  const RestoreAssignment existing = Assignment(web, "hv1", "C1", RestoreAssignment::kNotGiven);
  const RestoreAssignment absent = Assignment("ABSENT", "hv1", "C1", RestoreAssignment::kNotGiven);
  const RestoreAssignment inUse = Assignment(db, "hv1", "C1", 0);

  auto operation = Make(Task({fromStatus, fromVault, vaultMiss, existing, absent, inUse}));
  operation->start();
  ASSERT_TRUE(events_->WaitFor("completed " + operation->getId()));

  ASSERT_EQ(sent_.size(), 1u);
  std::map<std::string, RestoreAssignment> sent;
  for (const auto& a : sent_[0].Assignments()) sent[a.virtualMachineId] = a;
  ASSERT_EQ(sent.size(), 4u);
  // Both job texts come from the status, also the one given.
  EXPECT_EQ(sent["FROM-STATUS"].jobName, "status-task");
  EXPECT_EQ(sent["FROM-STATUS"].jobId, "status-task-id");
  EXPECT_EQ(sent["FROM-STATUS"].hostName, "hv1");
  EXPECT_EQ(sent["FROM-STATUS"].virtualMachineName, "friendly");
  // No status: the task name is computed and its id found on the vault,
  // ignoring case; the vault's list is read once per computer.
  EXPECT_EQ(sent["FROM-VAULT"].jobName, "task-of-FROM-VAULT");
  EXPECT_EQ(sent["FROM-VAULT"].jobId, "vault-task-id");
  EXPECT_EQ(vaultsOpened_, (std::vector<std::string>{"C1"}));
  EXPECT_EQ(vault_->jobCalls, 1);
  EXPECT_EQ(sent[web].createNewId, 1);
  EXPECT_EQ(sent["ABSENT"].createNewId, 0);

  EXPECT_TRUE(Has("notify " + operation->getId() + " VAULT-MISS 9"));
  EXPECT_TRUE(Has("notify " + operation->getId() + " " + db + " 8"));
  std::vector<std::string> failures;
  for (const auto& m : failureLog_->Snapshot())
    failures.push_back(m.GetParameters().at(0).GetText());
  std::sort(failures.begin(), failures.end());
  EXPECT_EQ(failures, (std::vector<std::string>{
                          "Cannot restore virtual machine 'name-" + db +
                              "' because the requested identifier, " + db +
                              ", is in use by the existing virtual machine '" + dbName + "'.",
                          "Cannot restore virtual machine VAULT-MISS because the associated vault "
                          "task ID is unknown.",
                      }));
}

// A restore read back from a file another machine key wrote (a scheduled or
// recovered one) keeps a machine's encryption password as stored: that
// machine fails, naming itself, the key folder and what to do, and the
// others are restored with their own.
TEST_F(RestoreTest, AKeptEncryptionPasswordFailsItsMachineOnly) {
  Worker("hv1", kRestoreScenario);
  ASSERT_TRUE(WaitOnline("hv1"));
  RestoreAssignment plain = Assignment("PLAIN", "hv1", "C1");
  plain.encPassword = patterns::SecureString("plan-password");
  patterns::InMemoryPropertySet task = Task({plain});
  std::vector<patterns::PropertySetPtr> sets;
  for (const RestoreAssignment& a : {Assignment("KEPT", "hv1", "C1"), plain}) {
    sets.push_back(std::make_shared<patterns::InMemoryPropertySet>());
    writeRestoreAssignment(a, *sets.back());
  }
  sets.front()->Set("Enc_Password",
                    patterns::PropertyValue::KeptSecret({patterns::SecureString("stored-blob")}));
  patterns::WritePropertySetList(task, task_key::kRestoreAssignments, sets.data(), sets.size());

  auto operation = Make(task);
  operation->start();
  ASSERT_TRUE(events_->WaitFor("completed " + operation->getId()));
  ASSERT_EQ(sent_.size(), 1u);
  const std::vector<RestoreAssignment> sent = sent_[0].Assignments();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].virtualMachineId, "PLAIN");
  EXPECT_EQ(sent[0].encPassword.view(), "plan-password");
  EXPECT_TRUE(Has("notify " + operation->getId() + " KEPT 8"));
  const auto failures = failureLog_->Snapshot();
  ASSERT_EQ(failures.size(), 1u);
  const std::string text = failures[0].GetParameters().at(0).GetText();
  EXPECT_EQ(text.rfind("The password of the restore of the virtual machine 'KEPT' was stored "
                       "under another machine key and cannot be deciphered with the one in '" +
                           platform::DataProtection::Machine().KeyFolder() + "'",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("start the restore again with the backup plan's password"), std::string::npos)
      << text;
}

TEST_F(RestoreTest, RestoreOptionsAreWrittenOnTheFirstAttemptOnly) {
  Worker("hv1", kRestoreScenario);
  ASSERT_TRUE(WaitOnline("hv1"));
  RestoreAssignment full = Assignment("FULL", "hv1", "C1", RestoreAssignment::kNotGiven);
  full.safesetNumber = 42;
  full.folderForConfig = "D:/config";
  full.folderForSnapshots = "D:/snapshots";
  full.folderForPaging = "D:/paging";
  full.folderForDisks = "D:/disks";
  full.startVM = true;
  RestoreAssignment bare = Assignment("BARE", "", "", 0);
  bare.jobName.clear();
  bare.jobId.clear();
  bare.virtualMachineName.clear();
  bare.connectVirtualNIC = false;

  struct Row {
    const char* retry;  // FAILSAFE_RETRY_COUNT, none when null
    std::vector<std::string> options;
  };
  const std::vector<std::string> written = {
      "Restore Options:",
      "Virtual Machine: FULL",
      "-- Safeset: 42",
      "-- Target Host: hv1",
      "-- Configuration Folder: D:/config",
      "-- Snapshot Folder: D:/snapshots",
      "-- Paging Folder: D:/paging",
      "-- Disks Folder: D:/disks",
      "-- Start VM: true",
      "-- Connect VM to Network: true",
      "-- Create New VM ID: Only if Virtual Machine ID already exists",
      "-- Virtual Machine Name: name-FULL",
      "-- Original Job Name: job-FULL",
      "-- Original Job ID: job-id-FULL",
      "-- Vault Computer ID: C1",
      "Virtual Machine: BARE",
      "-- Safeset: 1",
      "-- Start VM: false",
      "-- Connect VM to Network: false",
      "-- Create New VM ID: false",
  };
  const std::vector<Row> rows = {{nullptr, written}, {"0", written}, {"1", {}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.retry ? row.retry : "none");
    jobLog_.waiter.Change([&] { jobLog_.messages.clear(); });
    events_->waiter.Change([&] { events_->lines.clear(); });
    patterns::InMemoryPropertySet task = Task({full, bare});
    if (row.retry)
      patterns::WriteInteger(task, task_key::kFailsafeRetryCount, std::atoi(row.retry));
    auto operation = Make(task);
    operation->start();
    ASSERT_TRUE(events_->WaitFor("completed " + operation->getId()));
    std::vector<std::string> options;
    for (const std::string& text : JobTexts()) {
      if (text == "Restore Options:" || !options.empty()) options.push_back(text);
      if (options.size() == written.size()) break;
    }
    EXPECT_EQ(options, row.options);
  }
}

TEST_F(RestoreTest, CancelsBeforeAndDuringThePreparation) {
  Worker("hv1", kRestoreScenario);
  ASSERT_TRUE(WaitOnline("hv1"));
  patterns::testing::ManualThreadpool pool;

  // The whole operation before start: started, then CANCELLED at once; a
  // later start does nothing.
  {
    auto operation = Make(Task({Assignment("X1", "hv1", "C1")}), pool);
    operation->cancel("", false);
    EXPECT_EQ(events_->Lines(),
              (std::vector<std::string>{"started " + operation->getId(),
                                        "completed " + operation->getId() + " CANCELLED "}));
    operation->start();
    EXPECT_TRUE(pool.pending.empty());
    EXPECT_TRUE(sent_.empty());
  }

  // One object while the restore is prepared: left out and reported with
  // message 5510, wherever it stands in the list.
  events_->waiter.Change([&] { events_->lines.clear(); });
  auto operation = Make(Task({Assignment("X1", "hv1", "C1"), Assignment("X2", "hv1", "C1"),
                              Assignment("X3", "hv1", "C1")}),
                        pool);
  operation->start();
  operation->cancel("X2", false);
  pool.RunNext();
  ASSERT_TRUE(events_->WaitFor("completed " + operation->getId()));
  ASSERT_EQ(sent_.size(), 1u);
  std::vector<std::string> restored;
  for (const auto& a : sent_[0].Assignments()) restored.push_back(a.virtualMachineId);
  EXPECT_EQ(restored, (std::vector<std::string>{"X1", "X3"}));
  EXPECT_TRUE(Has("notify " + operation->getId() + " X2 2"));
  const auto failures = failureLog_->Snapshot();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].GetNumber(), msg::kRestoreCancelled);
  EXPECT_EQ(failures[0].GetSeverity(), 2);
}

TEST_F(RestoreTest, NothingToRestoreCompletesAndAFailedPreparationFailsEveryMachine) {
  Worker("hv1", kRestoreScenario);
  ASSERT_TRUE(WaitOnline("hv1"));
  // Without the address of the host or cluster the preparation fails.
  {
    patterns::InMemoryPropertySet task =
        Task({Assignment("X1", "hv1", "C1"), Assignment("X2", "hv1", "C1")});
    task.Remove(task_key::kHostOrClusterAddress);
    auto operation = Make(task);
    operation->start();
    ASSERT_TRUE(events_->WaitFor("completed " + operation->getId()));
    EXPECT_EQ(events_->Lines(), (std::vector<std::string>{
                                    "started " + operation->getId(),
                                    "notify " + operation->getId() + " X1 0",
                                    "notify " + operation->getId() + " X2 0",
                                    "completed " + operation->getId() + " FAILED_GeneralFailure ",
                                }));
    ASSERT_EQ(strategy_.Count(), 1u);
  }
  events_->waiter.Change([&] { events_->lines.clear(); });
  auto operation = Make(Task({}));
  operation->start();
  ASSERT_TRUE(events_->WaitFor("completed " + operation->getId()));
  EXPECT_EQ(events_->Lines().back(), "completed " + operation->getId() + " COMPLETE ");
  const auto texts = JobTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "There are no restore assignments specified"),
            texts.end());
  EXPECT_TRUE(sent_.empty());
}

// A restore that ends before it has a composite keeps its final state for
// later status reads, also when a cancel comes after the end.
TEST_F(RestoreTest, ARestoreEndedWithoutACompositeReportsItsFinalState) {
  Worker("hv1", kRestoreScenario);
  ASSERT_TRUE(WaitOnline("hv1"));
  struct Row {
    const char* what;
    patterns::InMemoryPropertySet task;
    OperationState state;
  };
  std::vector<Row> rows;
  rows.push_back({"no assignments", Task({}), COMPLETE});
  rows.push_back({"no address", Task({Assignment("X1", "hv1", "C1")}), FAILED_GeneralFailure});
  rows.back().task.Remove(task_key::kHostOrClusterAddress);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto operation = Make(row.task);
    operation->start();
    ASSERT_TRUE(events_->WaitFor("completed " + operation->getId()));
    EXPECT_EQ(operation->getStatus("").operationState, row.state);
    operation->cancel("", false);
    EXPECT_EQ(operation->getStatus("").operationState, row.state);
    events_->waiter.Change([&] { events_->lines.clear(); });
  }
}

}  // namespace restore_operation_test
}  // namespace agent::coordinator
