#include "coordinator/workers/delegating_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/hyperv_assignments.h"
#include "coordinator/core/log_repository.h"
#include "coordinator/core/null_operation.h"
#include "coordinator/core/observed_operation.h"
#include "coordinator/core/testing/operation_test_support.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "coordinator/workers/tests/known_operations.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/rolling_out_stream.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/testing/virtual_time_threadpool.h"
#include "patterns/win/file_storage.h"
#include "patterns/win/new_guid_string.h"
#include "patterns/xlog_writers.h"
#include "platform/testing/temp_folder.h"

namespace agent::coordinator {
namespace delegating_worker_test {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::minutes;

using agent::testing::EventList;
using agent::testing::ScriptedOperation;

// What the container builds for the repository: a stream writer over a
// rolling file.
struct JobLogFile : patterns::XLogWriterInterface {
  JobLogFile(std::shared_ptr<patterns::AdvancedStorageInterface> s,
             patterns::SystemClockInterface& clock, const std::string& name, std::uint64_t size,
             std::uint64_t count)
      : storage(std::move(s)),
        stream(*storage, clock, name, 0, 0, size, static_cast<std::int32_t>(count)),
        writer(stream, clock) {}
  void Write(const I18NMessage::Message& m) override { writer.Write(m); }
  std::shared_ptr<patterns::AdvancedStorageInterface> storage;
  patterns::RollingOutStream stream;
  patterns::StreamXLogWriter writer;
};

class DelegatingWorkerTest : public ::testing::Test {
 protected:
  DelegatingWorkerTest() { repositoryLifetime_.Own(repositoryOwner_); }

  std::shared_ptr<DelegatingWorker> make(std::int32_t lingerMinutes = 30) {
    auto factory = [this](OperationType type) {
      return [this, type](const std::string& id, const patterns::PropertyReaderInterface& task,
                          const std::shared_ptr<patterns::XLogWriterInterface>& log)
                 -> std::shared_ptr<OperationInterface> {
        seen_.push_back(patterns::ReadString(task, task_key::kOperationId));
        EXPECT_NE(log, nullptr);
        if (failFactory_)
          throw VI18NError(facility::kOstv, msg::kFreeText,
                           VI18NError::Parameter("no workers today"));
        auto operation = std::make_shared<ScriptedOperation>(id, type);
        made_.push_back(operation);
        return operation;
      };
    };
    return patterns::testing::MakeOwned<DelegatingWorker>(
        [&](patterns::LifetimeManagerInterface& lifetime) {
          return std::make_unique<DelegatingWorker>(plans_, logs_, lifetime, pool_, factory(BACKUP),
                                                    factory(RESTORE), patterns::win::NewGuidString,
                                                    lingerMinutes);
        });
  }

  void plan(const std::string& id, const std::string& machines) {
    patterns::InMemoryPropertySet p;
    patterns::WriteString(p, task_key::kBackupAssignments, machines);
    patterns::WriteString(p, task_key::kTaskComputerId, "C1");
    plans_.save(id, p);
  }
  static patterns::InMemoryPropertySet backupTask(const std::string& planId) {
    patterns::InMemoryPropertySet task;
    patterns::WriteString(task, task_key::kBackupPlanId, planId);
    return task;
  }
  static patterns::InMemoryPropertySet restoreTask(const std::vector<std::string>& machines) {
    std::vector<patterns::PropertySetPtr> elements;
    for (const std::string& machine : machines) {
      RestoreAssignment assignment;
      assignment.virtualMachineId = machine;
      assignment.computerId = "C1";
      elements.push_back(std::make_shared<patterns::InMemoryPropertySet>());
      writeRestoreAssignment(assignment, *elements.back());
    }
    patterns::InMemoryPropertySet task;
    patterns::WritePropertySetList(task, task_key::kRestoreAssignments, elements.data(),
                                   elements.size());
    return task;
  }
  std::set<std::string> listed(DelegatingWorker& worker, const std::string& planId) {
    std::set<std::string> ids;
    for (auto e = worker.enumerateOperations(planId); e->MoveNext();)
      ids.insert(e->Current()->getId());
    return ids;
  }
  std::string logFolder(const std::string& id) { return temp_.path() + "/Data/Logs/" + id; }

  platform::testing::TempFolder temp_;
  patterns::NullPropertySetSerializationStrategy plain_;
  patterns::JSONPropertySetSerializer json_{plain_, patterns::JSONPropertySetSerializer::kIndented};
  patterns::testing::FakeClock clock_{patterns::testing::At(2026, 12, 14, 16, 0, 0)};
  patterns::testing::RecordingXLog xlog_;
  patterns::win::FileStorage planStorage_{temp_.path() + "/Plans"};
  BackupPlanInventory plans_{planStorage_, json_, xlog_};
  std::shared_ptr<int> repositoryOwner_ = std::make_shared<int>(0);
  patterns::testing::TestLifetime repositoryLifetime_;
  LogRepository logs_{repositoryLifetime_,
                      std::make_shared<patterns::win::FileStorage>(temp_.path() + "/Data/Logs"),
                      json_,
                      [this](std::shared_ptr<patterns::AdvancedStorageInterface> s,
                             const std::string& name, std::uint64_t size, std::uint64_t count) {
                        return std::make_shared<JobLogFile>(std::move(s), clock_, name, size,
                                                            count);
                      },
                      temp_.path() + "/Data/Logs/",
                      1 << 20,
                      4,
                      1ull << 30};
  patterns::testing::VirtualTimeThreadpool pool_;
  bool failFactory_ = false;
  std::vector<std::string> seen_;
  std::vector<std::shared_ptr<ScriptedOperation>> made_;
};

TEST(OperationIdTest, PrefixPlanAndGuid) {
  EXPECT_EQ(DelegatingWorker::makeOperationId(BACKUP, "P1", "G"), "BACKUP P1 {G}");
  EXPECT_EQ(DelegatingWorker::makeOperationId(RESTORE, "", "G"), "RESTORE {G}");
  EXPECT_EQ(DelegatingWorker::makeOperationId(static_cast<OperationType>(7), "", "G"), "{G}");
}

TEST_F(DelegatingWorkerTest, NamesEachOperationAndAddsItsIdToALayerOfTheTask) {
  plan("P1", "AAA");
  auto worker = make();
  const patterns::InMemoryPropertySet task = backupTask("P1");
  const std::string backup = worker->createBackupOperation(task)->getId();
  const std::string restore = worker->createRestoreOperation(restoreTask({"aaa"}))->getId();
  EXPECT_TRUE(std::regex_match(backup, std::regex(R"(^BACKUP P1 \{[0-9A-F-]{36}\}$)"))) << backup;
  EXPECT_TRUE(std::regex_match(restore, std::regex(R"(^RESTORE \{[0-9A-F-]{36}\}$)"))) << restore;
  EXPECT_NE(worker->createBackupOperation(task)->getId(), backup);
  EXPECT_EQ(seen_[0], backup);
  EXPECT_EQ(seen_[1], restore);
  EXPECT_EQ(task.Find(task_key::kOperationId), nullptr);
  auto copy = worker->getTaskProperties(backup);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(patterns::ReadString(*copy, task_key::kOperationId), backup);
  EXPECT_EQ(worker->getTaskProperties("RESTORE {nothing}"), nullptr);
  EXPECT_EQ(worker->getOperation(restore), made_[1]);
}

// The observers read the task through its record, made when the task came
// in: a restore's record names the plans it was related to then.
TEST_F(DelegatingWorkerTest, KeepsEachTaskReadIntoItsRecord) {
  plan("P1", "AAA");
  plan("P2", "BBB");
  auto worker = make();
  patterns::InMemoryPropertySet task = backupTask("P1");
  patterns::WriteString(task, task_key::kBackupAssignments, "AAA,CCC");
  patterns::WriteString(task, task_key::kTaskComputerId, "C1");
  const std::string backup = worker->createBackupOperation(task)->getId();
  const std::string restore = worker->createRestoreOperation(restoreTask({"bbb", "AAA"}))->getId();
  plans_.remove("P2");

  struct Row {
    std::string id;
    std::set<std::string> planIds;  // in the inventory's order, which the folder decides
    std::string computerId;
    std::vector<std::string> machines;
  };
  for (const Row& row : {Row{backup, {"P1"}, "C1", {"AAA", "CCC"}},
                         Row{restore, {"P1", "P2"}, "", {"bbb", "AAA"}}}) {
    const std::shared_ptr<const TaskRecord> record = worker->getTaskRecord(row.id);
    ASSERT_NE(record, nullptr) << row.id;
    EXPECT_EQ(record, worker->getTaskRecord(row.id));
    EXPECT_EQ(std::set<std::string>(record->backupPlanIds.begin(), record->backupPlanIds.end()),
              row.planIds)
        << row.id;
    EXPECT_EQ(record->computerId, row.computerId) << row.id;
    std::vector<std::string> machines;
    for (const tasks::TaskAssignment& a : record->assignments) {
      machines.push_back(a.virtualMachineId);
      EXPECT_EQ(a.computerId, "C1");
    }
    EXPECT_EQ(machines, row.machines) << row.id;
  }
  EXPECT_EQ(worker->getTaskRecord("RESTORE {nothing}"), nullptr);
}

TEST_F(DelegatingWorkerTest, EachJobGetsItsTaggedSummaryLog) {
  plan("P1", "AAA");
  plan("P2", "BBB");
  auto worker = make();
  const std::string backup = worker->createBackupOperation(backupTask("P1"))->getId();
  const std::string restore = worker->createRestoreOperation(restoreTask({"AAA", "BBB"}))->getId();
  EXPECT_NE(platform::testing::Slurp(logFolder(backup) + "/Backup-Summary.XLOG").find("4384"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(logFolder(restore) + "/Restore-Summary.XLOG"));
  EXPECT_EQ(platform::testing::Slurp(logFolder(backup) + "/Backup-Summary.cfg").find("RESTORE"),
            std::string::npos);
  const std::string backupTags =
      platform::testing::Slurp(logFolder(backup) + "/Backup-Summary.cfg");
  const std::string restoreTags =
      platform::testing::Slurp(logFolder(restore) + "/Restore-Summary.cfg");
  for (const char* tag : {"\"SUMMARY\"", "\"BACKUP_PLAN:P1\"", "\"BACKUP\""})
    EXPECT_NE(backupTags.find(tag), std::string::npos) << tag;
  for (const char* tag : {"\"SUMMARY\"", "\"BACKUP_PLAN:P1\"", "\"BACKUP_PLAN:P2\"", "\"RESTORE\""})
    EXPECT_NE(restoreTags.find(tag), std::string::npos) << tag;
  EXPECT_EQ(worker->getJobLog(backup), worker->getJobLog(backup));
}

TEST_F(DelegatingWorkerTest, EnumeratesByPlanARestoreUnderEveryRelatedPlan) {
  plan("P1", "AAA");
  plan("P2", "BBB");
  plan("P3", "CCC");
  auto worker = make();
  const std::string backup = worker->createBackupOperation(backupTask("P1"))->getId();
  const std::string restore = worker->createRestoreOperation(restoreTask({"AAA", "BBB"}))->getId();
  EXPECT_EQ(listed(*worker, "P1"), (std::set<std::string>{backup, restore}));
  EXPECT_EQ(listed(*worker, "P2"), (std::set<std::string>{restore}));
  EXPECT_EQ(listed(*worker, "P3"), (std::set<std::string>{}));
  EXPECT_EQ(listed(*worker, "p1"), (std::set<std::string>{}));
  EXPECT_EQ(listed(*worker, ""), (std::set<std::string>{backup, restore}));
}

TEST_F(DelegatingWorkerTest, RelaysEveryEventToItsObservers) {
  auto worker = make();
  auto events = std::make_shared<EventList>();
  auto removed = std::make_shared<EventList>();
  worker->addObserver(events);
  worker->addObserver(removed);
  worker->removeObserver(removed);
  worker->createBackupOperation(backupTask("P1"));
  ScriptedOperation& operation = *made_.at(0);
  const std::string id = operation.getId();
  operation.start();
  operation.object("vm1", ObjectBusy);
  OperationStatus status;
  status.objectName = "vm2";
  operation.progress(status);
  operation.finish(COMPLETE);
  EXPECT_EQ(events->events, (std::vector<std::string>{"started " + id, "notify " + id + " vm1 4",
                                                      "checkpoint " + id + " vm2",
                                                      "completed " + id + " COMPLETE payload"}));
  EXPECT_TRUE(removed->events.empty());
}

TEST_F(DelegatingWorkerTest, FinishedOperationsLingerForTheConfiguredPeriod) {
  struct Row {
    std::int32_t configured;
    minutes linger;
  };
  for (const Row& row :
       {Row{30, minutes(30)}, Row{-1, minutes(30)}, Row{1, minutes(1)}, Row{0, minutes(0)}}) {
    auto worker = make(row.configured);
    const std::string id = worker->createBackupOperation(backupTask("P1"))->getId();
    pool_.Advance(minutes(90));
    EXPECT_NE(worker->getOperation(id), nullptr) << "an unfinished operation stays";
    made_.back()->finish(COMPLETE);
    if (row.linger > minutes(0)) {
      pool_.Advance(row.linger - milliseconds(1));
      EXPECT_NE(worker->getOperation(id), nullptr) << row.configured;
      EXPECT_EQ(listed(*worker, "").count(id), 1u);
    }
    pool_.Advance(milliseconds(1));
    EXPECT_EQ(worker->getOperation(id), nullptr) << row.configured;
    EXPECT_EQ(worker->getTaskProperties(id), nullptr);
  }
}

// Whoever keeps operations by id hears of each release once the worker no
// longer lists the operation, and only then.
TEST_F(DelegatingWorkerTest, ReleaseListenersHearOfEachOperationLetGo) {
  auto worker = make(1);
  std::vector<std::string> released;
  for (int listener = 0; listener < 2; ++listener) {
    worker->addReleaseListener([&, w = worker.get()](const std::string& id) {
      EXPECT_EQ(w->getOperation(id), nullptr) << "told before the worker let go";
      released.push_back(id);
    });
  }
  const std::string finished = worker->createBackupOperation(backupTask("P1"))->getId();
  auto finishedOperation = made_.back();
  const std::string running = worker->createBackupOperation(backupTask("P2"))->getId();
  finishedOperation->finish(COMPLETE);
  pool_.Advance(minutes(1) - milliseconds(1));
  EXPECT_EQ(released, std::vector<std::string>{});
  pool_.Advance(milliseconds(1));
  EXPECT_EQ(released, (std::vector<std::string>{finished, finished}));
  // A removal of an id the worker does not hold tells no one.
  worker->removeOperation(finished);
  worker->removeOperation("unknown");
  EXPECT_EQ(released.size(), 2u);
  EXPECT_NE(worker->getOperation(running), nullptr);
}

TEST_F(DelegatingWorkerTest, ARemovalDueAfterTheWorkerIsGoneDoesNothing) {
  auto worker = make();
  worker->createBackupOperation(backupTask("P1"));
  auto operation = made_.back();
  operation->finish(COMPLETE);
  worker.reset();
  EXPECT_EQ(pool_.Pending(), 1u);
  pool_.Advance(minutes(31));
  EXPECT_EQ(pool_.Pending(), 0u);
}

TEST_F(DelegatingWorkerTest, AFactoryFailureAfterTheIdExistsGivesAFailedOperation) {
  auto worker = make();
  auto events = std::make_shared<EventList>();
  worker->addObserver(events);
  failFactory_ = true;
  std::shared_ptr<OperationInterface> operation = worker->createBackupOperation(backupTask("P1"));
  ASSERT_NE(operation, nullptr);
  const std::string id = operation->getId();
  EXPECT_TRUE(std::regex_match(id, std::regex(R"(^BACKUP P1 \{[0-9A-F-]{36}\}$)"))) << id;
  EXPECT_EQ(worker->getOperation(id), operation);
  EXPECT_NE(
      platform::testing::Slurp(logFolder(id) + "/Backup-Summary.XLOG").find("no workers today"),
      std::string::npos);
  operation->start();
  EXPECT_EQ(events->events.back(), "completed " + id + " FAILED_GeneralFailure ");
}

TEST_F(DelegatingWorkerTest, AFailureBeforeTheIdExistsReachesTheCallerAndRegistersNothing) {
  auto worker = make();
  patterns::InMemoryPropertySet noPlan;
  EXPECT_THROW(worker->createBackupOperation(noPlan), VI18NError);
  patterns::InMemoryPropertySet badRestore;
  patterns::WriteString(badRestore, task_key::kRestoreAssignments, "not a list of sets");
  EXPECT_ANY_THROW(worker->createRestoreOperation(badRestore));
  EXPECT_TRUE(listed(*worker, "").empty());
  EXPECT_TRUE(seen_.empty());
  EXPECT_FALSE(fs::exists(temp_.path() + "/Data/Logs") &&
               !fs::is_empty(temp_.path() + "/Data/Logs"));
}

TEST_F(DelegatingWorkerTest, RegistersOperationsThatFailedBeforeTheyExisted) {
  auto worker = make();
  auto events = std::make_shared<EventList>();
  worker->addObserver(events);
  const patterns::InMemoryPropertySet task = backupTask("P1");
  for (const char* foreign : {"Backup P1 {X}", "BACKUP", "composite", ""})
    worker->registerFailedOperation(foreign, task);
  EXPECT_TRUE(events->events.empty());
  EXPECT_TRUE(listed(*worker, "").empty());
  EXPECT_EQ(pool_.Pending(), 0u);

  const std::string id = "BACKUP P1 {0A0B0C0D-0000-4000-8000-000000000001}";
  worker->registerFailedOperation(id, task);
  EXPECT_EQ(events->events,
            std::vector<std::string>{"completed " + id + " FAILED_GeneralFailure "});
  ASSERT_NE(worker->getOperation(id), nullptr);
  EXPECT_EQ(worker->getOperation(id)->getType(), BACKUP);
  EXPECT_EQ(listed(*worker, "P1"), std::set<std::string>{id});
  EXPECT_FALSE(fs::exists(logFolder(id)));
  std::shared_ptr<patterns::XLogWriterInterface> log = worker->getJobLog(id);
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(fs::exists(logFolder(id) + "/Backup-Summary.XLOG"));
  const std::string opened = platform::testing::Slurp(logFolder(id) + "/Backup-Summary.XLOG");
  EXPECT_EQ(worker->getJobLog(id), log);
  EXPECT_EQ(platform::testing::Slurp(logFolder(id) + "/Backup-Summary.XLOG"), opened)
      << "opened once";
  EXPECT_EQ(worker->getJobLog("BACKUP P1 {unknown}"), nullptr);

  pool_.Advance(minutes(30));
  EXPECT_EQ(worker->getOperation(id), nullptr);
}

// Registering tells the observers under the table lock; an observer that
// reads the table back on that thread, as the virtual machine manager does,
// must get its answer.
TEST_F(DelegatingWorkerTest, AnObserverOfAFailedRegistrationReadsTheTableBack) {
  auto worker = make();
  struct TableReader : EventList {
    void completed(OperationInterface& o, const OperationStatus&, const std::string&) override {
      std::shared_ptr<patterns::PropertyReaderInterface> task =
          worker->getTaskProperties(o.getId());
      events.push_back(task ? patterns::ReadString(*task, task_key::kBackupPlanId) : "none");
    }
    DelegatingWorker* worker = nullptr;
  };
  auto reader = std::make_shared<TableReader>();
  reader->worker = worker.get();
  worker->addObserver(reader);
  worker->registerFailedOperation("BACKUP P1 {0A0B0C0D-0000-4000-8000-000000000001}",
                                  backupTask("P1"));
  EXPECT_EQ(reader->events, std::vector<std::string>{"P1"});
}

TEST_F(DelegatingWorkerTest, ClearingEmptiesTheTable) {
  auto worker = make();
  worker->createBackupOperation(backupTask("P1"));
  worker->clear();
  EXPECT_TRUE(listed(*worker, "").empty());
}

}  // namespace delegating_worker_test
}  // namespace agent::coordinator
