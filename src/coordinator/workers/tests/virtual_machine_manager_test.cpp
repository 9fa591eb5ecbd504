#include "coordinator/workers/virtual_machine_manager.h"

#include <gtest/gtest.h>

#include <map>

#include "coordinator/core/null_operation.h"
#include "coordinator/core/operation_manager_interface.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "coordinator/workers/tests/status_store_harness.h"
#include "coordinator/workers/tests/task_table.h"
#include "csl/message_ids.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/testing/recorders.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"

namespace agent::coordinator {
namespace vm_manager_test {

class VirtualMachineManagerTest : public ::testing::Test,
                                  public workers_testing::StatusStoreHarness {
 protected:
  std::unique_ptr<VirtualMachineManager> make() {
    return std::make_unique<VirtualMachineManager>(store, operations_, trace_, storeLog, strategy,
                                                   task_key::kBackupAssignments);
  }
  // A backup operation of the machines on computer C1.
  std::shared_ptr<NullOperation> backup(const std::string& id, const std::string& machines,
                                        const std::string& computer = "C1") {
    auto task = std::make_shared<patterns::InMemoryPropertySet>();
    patterns::WriteString(*task, task_key::kBackupAssignments, machines);
    if (!computer.empty()) patterns::WriteString(*task, task_key::kTaskComputerId, computer);
    operations_.tasks[id] = task;
    return std::make_shared<NullOperation>(id, BACKUP, COMPLETE);
  }
  JobState state(const std::string& machine) { return store.GetStatus("C1", machine).state; }
  static OperationStatus finalStatus(OperationState state) {
    OperationStatus status;
    status.operationState = state;
    return status;
  }

  patterns::testing::RecordingTrace trace_;
  workers_testing::TaskTable operations_;
};

TEST_F(VirtualMachineManagerTest, OneOperationAtATimeClaimsAMachine) {
  auto manager = make();
  EXPECT_TRUE(manager->acquire("op1", "C1", "VM1"));
  EXPECT_EQ(state("VM1"), InProgress);
  EXPECT_TRUE(trace_.Has("- op1:VM1 started"));
  store.SetState("C1", "VM1", Deferred);
  EXPECT_FALSE(manager->acquire("op2", "C1", "VM1"));
  EXPECT_FALSE(manager->acquire("op1", "C1", "VM1"));
  EXPECT_EQ(state("VM1"), Deferred) << "a refused claim changes nothing";

  manager->release("op2", "C1", "VM1");
  EXPECT_FALSE(manager->acquire("op3", "C1", "VM1")) << "released by an operation not holding it";
  manager->release("op1", "C9", "VM1");
  EXPECT_TRUE(manager->acquire("op3", "C1", "VM1"));
}

TEST_F(VirtualMachineManagerTest, NotificationsSetTheMachinesStateAndEndItsClaim) {
  struct Row {
    OperationError error;
    JobState state;
    const char* word;
  };
  const std::vector<Row> rows = {{ObjectDeferred, Deferred, "deferred"},
                                 {ObjectCancelled, Cancelled, "cancelled"},
                                 {ObjectNotFound, Failed, "failed"},
                                 {GeneralFailure, Failed, "failed"},
                                 {static_cast<OperationError>(77), Failed, "failed"}};
  auto manager = make();
  for (const Row& row : rows) {
    auto operation = backup("op", "VM1");
    ASSERT_TRUE(manager->acquire("op", "C1", "VM1"));
    manager->notify(*operation, "VM1", row.error);
    EXPECT_EQ(state("VM1"), row.state) << row.word;
    EXPECT_TRUE(trace_.Has("- op:VM1 " + std::string(row.word)));
  }
  // Without the claim a notification changes nothing.
  auto other = backup("other", "VM1");
  manager->notify(*other, "VM1", ObjectCancelled);
  EXPECT_EQ(state("VM1"), Failed);
}

TEST_F(VirtualMachineManagerTest, AMachineDeferredEarlierIsLeftAloneWhenItsOperationCompletes) {
  auto manager = make();
  auto operation = backup("op1", "VM1,VM2,VM3");
  for (const char* machine : {"VM1", "VM2", "VM3"})
    ASSERT_TRUE(manager->acquire("op1", "C1", machine));
  manager->notify(*operation, "VM1", ObjectDeferred);
  OperationStatus done;
  done.objectName = "VM2";
  done.objectState = RUNNING;
  manager->checkpoint(*operation, done);
  EXPECT_EQ(state("VM2"), InProgress) << "a running machine's checkpoint changes nothing";
  done.objectState = COMPLETE;
  done.objectSize = 123456789012;
  manager->checkpoint(*operation, done);
  EXPECT_EQ(state("VM2"), Completed);
  EXPECT_EQ(store.GetStatus("C1", "VM2").size, 123456789012);

  store.SetState("C1", "VM2", Cancelled);
  manager->completed(*operation, finalStatus(makeFailureState(NetworkFailure)), "");
  EXPECT_EQ(state("VM1"), Deferred);
  EXPECT_EQ(state("VM2"), Cancelled) << "its claim ended with the checkpoint";
  EXPECT_EQ(state("VM3"), Failed);
  EXPECT_TRUE(manager->acquire("op2", "C1", "VM3"));
}

TEST_F(VirtualMachineManagerTest, TheFinalStateOfTheOperationBecomesTheClaimedMachinesState) {
  struct Row {
    OperationState final;
    JobState state;
  };
  const std::vector<Row> rows = {{COMPLETE, Completed},
                                 {CANCELLED, Cancelled},
                                 {DEFERRED, Deferred},
                                 {FAILED_GeneralFailure, Failed},
                                 {RUNNING, Failed}};
  auto manager = make();
  for (const Row& row : rows) {
    auto operation = backup("op", "VM1,,VM2");
    ASSERT_TRUE(manager->acquire("op", "C1", "VM1"));
    manager->completed(*operation, finalStatus(row.final), "");
    EXPECT_EQ(state("VM1"), row.state) << operationStateToString(row.final);
    EXPECT_EQ(state("VM2"), NotRun) << "never claimed";
  }
}

TEST_F(VirtualMachineManagerTest, ACompletionWithoutComputerOrTaskStillDropsEveryClaim) {
  auto manager = make();
  auto noComputer = backup("op1", "VM1,VM2", "");
  ASSERT_TRUE(manager->acquire("op1", "C1", "VM1"));
  ASSERT_TRUE(manager->acquire("op1", "C1", "VM2"));
  manager->completed(*noComputer, finalStatus(COMPLETE), "");
  EXPECT_EQ(state("VM1"), InProgress);
  EXPECT_TRUE(manager->acquire("op2", "C1", "VM1"));
  EXPECT_TRUE(manager->acquire("op2", "C1", "VM2"));

  operations_.tasks.erase("op2");
  NullOperation untracked("op2", BACKUP, COMPLETE);
  manager->completed(untracked, finalStatus(COMPLETE), "");
  EXPECT_EQ(storeLog.Snapshot().back().GetNumber(), msg::kOperationTaskPropertiesMissing);
  EXPECT_EQ(storeLog.Snapshot().back().GetParameters()[0].GetText(), "op2");
  EXPECT_TRUE(manager->acquire("op3", "C1", "VM1"));
}

TEST_F(VirtualMachineManagerTest, RestoreEventsChangeNothing) {
  auto manager = make();
  ASSERT_TRUE(manager->acquire("op1", "C1", "VM1"));
  backup("op1", "VM1");
  NullOperation restore("op1", RESTORE, COMPLETE);
  manager->notify(restore, "VM1", ObjectDeferred);
  OperationStatus done;
  done.objectName = "VM1";
  done.objectState = COMPLETE;
  manager->checkpoint(restore, done);
  manager->completed(restore, finalStatus(COMPLETE), "");
  EXPECT_EQ(state("VM1"), InProgress);
  EXPECT_FALSE(manager->acquire("op2", "C1", "VM1"));
}

TEST_F(VirtualMachineManagerTest, StartingUpTurnsInterruptedBackupsIntoFailures) {
  store.SetState("C1", "VM1", InProgress);
  store.SetState("C1", "VM2", Completed);
  store.SetState("C2", "VM3", InProgress);
  store.SetState("C2", "VM4", Deferred);
  const isotime attempt = store.GetStatus("C1", "VM1").lastBackupAttempt;
  auto manager = make();
  EXPECT_EQ(state("VM1"), Failed);
  EXPECT_EQ(state("VM2"), Completed);
  EXPECT_EQ(store.GetStatus("C2", "VM3").state, Failed);
  EXPECT_EQ(store.GetStatus("C2", "VM4").state, Deferred);
  const isotime repairedAttempt = store.GetStatus("C1", "VM1").lastBackupAttempt;
  EXPECT_EQ(VDateTime::Compare(&repairedAttempt, &attempt), 0);

  // An unreadable status ends the repair with a log entry, not an error.
  platform::testing::Put(temp.path() + "/Data/Hyper-V/C3.VM5.status.cfg", R"({"Size": "many"})");
  auto repaired = make();
  EXPECT_EQ(storeLog.Snapshot().back().GetParameters()[0].GetText(),
            "Failed to reset virtual machine states");
  EXPECT_TRUE(repaired->acquire("op", "C1", "VM1"));
}

}  // namespace vm_manager_test
}  // namespace agent::coordinator
