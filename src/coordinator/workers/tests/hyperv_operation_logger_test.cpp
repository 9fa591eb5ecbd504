#include "coordinator/workers/hyperv_operation_logger.h"

#include <gtest/gtest.h>

#include <map>

#include "coordinator/core/null_operation.h"
#include "coordinator/core/operation_manager_interface.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "coordinator/workers/tests/status_store_harness.h"
#include "coordinator/workers/tests/task_table.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"

namespace agent::coordinator {
namespace operation_logger_test {

// "<facility> <number> <severity> <parameters joined by |>"
std::string line(const I18NMessage::Message& m) {
  std::string text =
      m.GetFacility() + " " + std::to_string(m.GetNumber()) + " " + std::to_string(m.GetSeverity());
  for (std::size_t i = 0; i < m.GetParameters().size(); ++i)
    text += (i == 0 ? " " : "|") + m.GetParameters()[i].GetText();
  return text;
}

class OperationLoggerTest : public ::testing::Test, public workers_testing::StatusStoreHarness {
 protected:
  OperationLoggerTest() {
    operations_.anyId = std::make_shared<patterns::InMemoryPropertySet>();
    patterns::WriteString(*operations_.anyId, task_key::kBackupAssignments, "VM1,VM2,VM3");
    patterns::WriteString(*operations_.anyId, task_key::kTaskComputerId, "C1");
    store.SetNameAndWorker("C1", "VM1", "web01", "w1");
    store.SetNameAndWorker("C1", "VM2", "", "w1");
  }
  std::shared_ptr<HyperVOperationLogger> make(
      const std::shared_ptr<OperationInterface>& operation) {
    return patterns::testing::MakeOwned<HyperVOperationLogger>(
        [&](patterns::LifetimeManagerInterface& lifetime) {
          return std::make_unique<HyperVOperationLogger>(operation, operations_, store, lifetime,
                                                         log_);
        });
  }
  std::vector<std::string> written() {
    std::vector<std::string> lines;
    for (const I18NMessage::Message& m : log_->Snapshot()) lines.push_back(line(m));
    log_->messages.clear();
    return lines;
  }

  workers_testing::TaskTable operations_;
  std::shared_ptr<patterns::testing::RecordingXLog> log_ =
      std::make_shared<patterns::testing::RecordingXLog>();
  std::shared_ptr<NullOperation> backup_ =
      std::make_shared<NullOperation>("BACKUP P1 {G}", BACKUP, COMPLETE);
  std::shared_ptr<NullOperation> restore_ =
      std::make_shared<NullOperation>("RESTORE {G}", RESTORE, COMPLETE);
};

TEST_F(OperationLoggerTest, ObservesItsOperationOnceBuiltAndLogsStartAndEnd) {
  auto logger = make(backup_);
  backup_->start();
  EXPECT_EQ(written(), (std::vector<std::string>{"OSTV 10351 1 BACKUP P1 {G}",
                                                 "OSTV 10159 1 COMPLETE|BACKUP P1 {G}"}));
  auto restoreLogger = make(restore_);
  restore_->start();
  EXPECT_EQ(written(), (std::vector<std::string>{"OSTV 10352 1 RESTORE {G}",
                                                 "OSTV 10160 1 COMPLETE|RESTORE {G}"}));
}

TEST_F(OperationLoggerTest, TheEndIsLoggedWithTheSeverityOfTheFinalState) {
  struct Row {
    std::int32_t state;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {DEFERRED, "OSTV 10159 2 DEFERRED|BACKUP P1 {G}"},
      {makeFailureState(NetworkFailure), "OSTV 10159 3 FAILED_NetworkFailure|BACKUP P1 {G}"},
      {USER_REQUEST, "OSTV 10159 2 USER_REQUEST|BACKUP P1 {G}"},
      {CANCELLED, "OSTV 10159 1 CANCELLED|BACKUP P1 {G}"},
      {makeFailureState(4000), "OSTV 10159 3 FAILED_4000|BACKUP P1 {G}"},
  };
  auto logger = make(backup_);
  for (const Row& row : rows) {
    OperationStatus status;
    status.operationState = static_cast<OperationState>(row.state);
    logger->completed(*backup_, status, "");
    EXPECT_EQ(written(), std::vector<std::string>{row.expected});
  }
}

TEST_F(OperationLoggerTest, EachFailedMachineIsLoggedByErrorAndOperationType) {
  struct Row {
    std::uint16_t error;
    std::string backup;
    std::string restore;
  };
  const std::vector<Row> rows = {
      {ObjectDeferred, "10342 2 web01|VM1", "10342 2 web01|VM1"},
      {ObjectCancelled, "10343 1 web01|VM1", "10343 1 web01|VM1"},
      {ObjectNotFound, "10344 3 web01|VM1", "10350 3 web01|VM1|ObjectNotFound"},
      {ObjectBusy, "10345 3 web01|VM1", "10350 3 web01|VM1|ObjectBusy"},
      {NetworkFailure, "10346 3 web01|VM1", "10347 3 web01|VM1"},
      {ObjectInProgress, "10348 3 web01|VM1", "10350 3 web01|VM1|ObjectInProgress"},
      {GeneralFailure, "10349 3 web01|VM1|GeneralFailure", "10350 3 web01|VM1|GeneralFailure"},
      {WorkerTimeoutFailure, "10349 3 web01|VM1|WorkerTimeoutFailure",
       "10350 3 web01|VM1|WorkerTimeoutFailure"},
      {4242, "10349 3 web01|VM1|4242", "10350 3 web01|VM1|4242"},
  };
  auto backupLogger = make(backup_);
  auto restoreLogger = make(restore_);
  for (const Row& row : rows) {
    backupLogger->notify(*backup_, "VM1", static_cast<OperationError>(row.error));
    EXPECT_EQ(written(), std::vector<std::string>{"OSTV " + row.backup});
    restoreLogger->notify(*restore_, "VM1", static_cast<OperationError>(row.error));
    EXPECT_EQ(written(), std::vector<std::string>{"OSTV " + row.restore});
  }
  backupLogger->notify(*backup_, "", ObjectNotFound);
  EXPECT_TRUE(written().empty());
}

TEST_F(OperationLoggerTest, CompletedMachinesAreLoggedByTheirCounts) {
  struct Row {
    OperationState objectState;
    std::uint32_t errors;
    std::uint32_t warnings;
    std::string backup;
    std::string restore;
  };
  const std::vector<Row> rows = {
      {RUNNING, 0, 2, "", ""},
      {COMPLETE, 0, 2, "10338 2", "10340 2"},
      {COMPLETE, 1, 2, "10353 3", "10354 3"},
      {COMPLETE, 0, 0, "10339 1", "10341 1"},
  };
  auto backupLogger = make(backup_);
  auto restoreLogger = make(restore_);
  for (const Row& row : rows) {
    OperationStatus status;
    status.objectName = "VM1";
    status.objectState = row.objectState;
    status.numberOfErrors = row.errors;
    status.numberOfWarnings = row.warnings;
    backupLogger->checkpoint(*backup_, status);
    restoreLogger->checkpoint(*restore_, status);
    const std::vector<std::string> lines = written();
    if (row.backup.empty()) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"OSTV " + row.backup + " web01|VM1",
                                               "OSTV " + row.restore + " web01|VM1"}));
  }
}

TEST_F(OperationLoggerTest, NamesComeFromTheStatusStoreOnceAndMayBeEmpty) {
  auto logger = make(backup_);
  store.SetNameAndWorker("C1", "VM3", "late", "w1");
  EXPECT_EQ(logger->GetVirtualMachineName("BACKUP P1 {G}", "VM1"), "web01");
  EXPECT_EQ(logger->GetVirtualMachineName("BACKUP P1 {G}", "VM2"), "") << "an empty friendly name";
  store.SetNameAndWorker("C1", "VM1", "renamed", "w1");
  logger->notify(*backup_, "VM1", ObjectBusy);
  logger->notify(*backup_, "VM9", ObjectBusy);
  EXPECT_EQ(written(), (std::vector<std::string>{"OSTV 10345 3 web01|VM1", "OSTV 10345 3 |VM9"}));
  EXPECT_EQ(operations_.reads, 1);

  // A status that cannot be read costs only that machine its name.
  platform::testing::Put(temp.path() + "/Data/Hyper-V/C1.VM1.status.cfg", R"({"Size": "huge"})");
  auto second = make(backup_);
  EXPECT_EQ(second->GetVirtualMachineName("BACKUP P1 {G}", "VM1"), "");
  EXPECT_EQ(second->GetVirtualMachineName("BACKUP P1 {G}", "VM3"), "late");

  operations_.anyId.reset();
  auto noTask = make(backup_);
  EXPECT_EQ(noTask->GetVirtualMachineName("BACKUP P1 {G}", "VM3"), "");
}

}  // namespace operation_logger_test
}  // namespace agent::coordinator
