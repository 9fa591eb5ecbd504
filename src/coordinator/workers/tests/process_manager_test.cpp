#include "coordinator/workers/process_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "coordinator/workers/hyperv_task_properties.h"
#include "coordinator/workers/operation_wrappers.h"
#include "coordinator/workers/tests/known_operations.h"
#include "csl/v_error.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/testing/virtual_time_threadpool.h"

namespace agent::coordinator {
namespace process_manager_test {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The first `count` process ids of a seed, from an independent Python
// rendering of the generator.
std::vector<std::int32_t> PythonProcessIds(int seed, int count) {
  const std::string command = "/usr/bin/python3 -c 's=" + std::to_string(seed) +
                              "\nfor _ in range(" + std::to_string(count) +
                              "):\n s=(s*39893+5417)%9973\n print(s+26)'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::vector<std::int32_t> ids;
  if (pipe == nullptr) return ids;
  for (int id = 0; std::fscanf(pipe, "%d", &id) == 1;) ids.push_back(id);
  ::pclose(pipe);
  return ids;
}

class ProcessManagerTest : public ::testing::Test {
 protected:
  void Build(std::int32_t seed = 0) {
    manager_ = patterns::testing::MakeOwned<ProcessManager>([&](auto& lifetime) {
      return std::make_unique<ProcessManager>(
          operations_,
          [](const std::shared_ptr<agent::OperationInterface>& parent, const std::string& name,
             const std::string& id) {
            return std::make_shared<SubProcessOperation>(parent, name, id);
          },
          lifetime, pool_, seed);
    });
  }

  agent::testing::KnownOperations operations_;
  patterns::testing::VirtualTimeThreadpool pool_;
  std::shared_ptr<ProcessManager> manager_;
};

TEST_F(ProcessManagerTest, IdsFollowTheSeededGenerator) {
  Build(0);
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 20; ++i) {
    operations_.Add("op" + std::to_string(i));
    ids.push_back(manager_->GetProcessId("op" + std::to_string(i), ""));
  }
  EXPECT_EQ(std::vector<std::int32_t>(ids.begin(), ids.begin() + 3),
            (std::vector<std::int32_t>{5443, 887, 6304}));
  EXPECT_EQ(ids, PythonProcessIds(0, 20));
}

TEST_F(ProcessManagerTest, AnOperationKeepsItsIdAndANonEmptyNameRenamesIt) {
  Build();
  operations_.Add("op1");
  const std::int32_t id = manager_->GetProcessId("op1", "first");
  EXPECT_EQ(manager_->GetProcessId("op1", ""), id);
  EXPECT_EQ(manager_->FindProcess("op1")->name, "first");
  EXPECT_EQ(manager_->GetProcessId("op1", "second"), id);
  EXPECT_EQ(manager_->FindProcess("op1")->name, "second");
  EXPECT_EQ(manager_->FindOperation(id), operations_.getOperation("op1"));
  EXPECT_EQ(manager_->FindOperation(id + 1), nullptr);

  try {
    manager_->GetProcessId("unknown", "x");
    FAIL() << "no error for an unknown operation";
  } catch (const VI18NError& e) {
    EXPECT_EQ(e.GetMessage()->GetParameters().at(0).GetText(),
              "Cannot find the operation: unknown");
  }
  EXPECT_EQ(manager_->FindProcess("unknown"), nullptr);
  EXPECT_THROW(manager_->CreateSubProcess("unknown", "vm1", ""), VI18NError);
  EXPECT_EQ(manager_->FindProcess("unknown/vm1"), nullptr);
}

TEST_F(ProcessManagerTest, StartedBackupsAreNamedByTheirPlan) {
  Build();
  auto task = std::make_shared<patterns::InMemoryPropertySet>();
  patterns::WriteString(*task, task_key::kBackupPlanId, "plan-7");
  auto backup = operations_.Add("BACKUP plan-7 {1}", agent::BACKUP, task);
  auto restore = operations_.Add("RESTORE {2}", agent::RESTORE, task);
  auto untasked = operations_.Add("BACKUP {3}", agent::BACKUP);
  for (auto& operation : {backup, restore, untasked}) manager_->started(*operation);
  EXPECT_EQ(manager_->FindProcess("BACKUP plan-7 {1}")->name, "plan-7");
  EXPECT_EQ(manager_->FindProcess("RESTORE {2}")->name, "");
  EXPECT_EQ(manager_->FindProcess("BACKUP {3}")->name, "");

  agent::testing::ScriptedOperation stranger("BACKUP {4}", agent::BACKUP);
  EXPECT_THROW(manager_->started(stranger), VI18NError);
}

TEST_F(ProcessManagerTest, SubProcessesAreFoundByTheirIdAndByTheirParent) {
  Build();
  auto parent = operations_.Add("op7", agent::RESTORE);
  parent->statuses["vm1"].objectProgress = 40;
  // The operation gets a process of its own first.
  const std::int32_t sub = manager_->CreateSubProcess("op7", "vm1", "Machine one");
  auto own = manager_->FindProcess("op7");
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own->processId, sub);

  auto byId = manager_->FindProcess("op7/vm1");
  auto byParent = manager_->FindSubProcess("op7", "vm1");
  ASSERT_NE(byId, nullptr);
  EXPECT_EQ(byId, byParent);
  EXPECT_EQ(byId->processId, sub);
  EXPECT_EQ(byId->name, "Machine one");
  EXPECT_EQ(byId->parent.lock(), own);
  EXPECT_EQ(byId->operation->getId(), "op7/vm1");
  // The sub-process shows the parent's object as an operation of its own.
  EXPECT_EQ(manager_->FindOperation(sub)->getStatus("").totalProgress, 40u);
  EXPECT_EQ(manager_->FindSubProcess("op7", "vm2"), nullptr);
  EXPECT_EQ(manager_->FindSubProcess("op8", "vm1"), nullptr);
}

TEST_F(ProcessManagerTest, ProcessesGoAtTheFirstCleanUpAfterTheOperationIsForgotten) {
  Build();
  operations_.Add("op7");
  operations_.Add("op8");
  const std::int32_t id = manager_->GetProcessId("op7", "");
  const std::int32_t sub = manager_->CreateSubProcess("op7", "vm1", "");
  manager_->GetProcessId("op8", "");

  pool_.Advance(seconds(300));
  operations_.Forget("op7");
  pool_.Advance(seconds(299));
  EXPECT_NE(manager_->FindProcess("op7"), nullptr);
  EXPECT_NE(manager_->FindOperation(sub), nullptr);

  pool_.Advance(seconds(1));
  EXPECT_EQ(manager_->FindProcess("op7"), nullptr);
  EXPECT_EQ(manager_->FindProcess("op7/vm1"), nullptr);
  EXPECT_EQ(manager_->FindSubProcess("op7", "vm1"), nullptr);
  EXPECT_EQ(manager_->FindOperation(id), nullptr);
  EXPECT_EQ(manager_->FindOperation(sub), nullptr);
  EXPECT_NE(manager_->FindProcess("op8"), nullptr);
  // The clean-up keeps running.
  EXPECT_EQ(pool_.Pending(), 1u);
}

// A released operation goes at once, with its sub-processes, so that no
// record keeps it (and its job's summary log) until the clean-up; the
// processes of other operations stay, and the ids it held are free again.
TEST_F(ProcessManagerTest, AReleasedOperationAndItsSubProcessesGoAtOnce) {
  Build(0);
  std::weak_ptr<agent::OperationInterface> released = operations_.Add("op7", agent::RESTORE);
  operations_.Add("op8");
  const std::int32_t id = manager_->GetProcessId("op7", "");
  const std::int32_t sub = manager_->CreateSubProcess("op7", "vm1", "");
  const std::int32_t other = manager_->GetProcessId("op8", "");
  const std::int32_t otherSub = manager_->CreateSubProcess("op8", "vm1", "");

  operations_.Forget("op7");
  manager_->ReleaseOperation("op7");
  EXPECT_TRUE(released.expired()) << "a record still holds the released operation";
  EXPECT_EQ(manager_->FindProcess("op7"), nullptr);
  EXPECT_EQ(manager_->FindProcess("op7/vm1"), nullptr);
  EXPECT_EQ(manager_->FindSubProcess("op7", "vm1"), nullptr);
  EXPECT_EQ(manager_->FindOperation(id), nullptr);
  EXPECT_EQ(manager_->FindOperation(sub), nullptr);
  EXPECT_EQ(manager_->FindProcess("op8")->processId, other);
  EXPECT_EQ(manager_->FindSubProcess("op8", "vm1")->processId, otherSub);

  // Released twice, or never registered: nothing changes.
  manager_->ReleaseOperation("op7");
  manager_->ReleaseOperation("unknown");
  EXPECT_EQ(manager_->FindOperation(otherSub)->getId(), "op8/vm1");

  // The generator comes round to the released ids again: a full round
  // hands out every id not in use, theirs among them.
  std::set<std::int32_t> handedOut;
  for (int i = 0; i < ProcessManager::kSeedModulus - 2; ++i) {
    operations_.Add("more" + std::to_string(i));
    handedOut.insert(manager_->GetProcessId("more" + std::to_string(i), ""));
  }
  EXPECT_EQ(handedOut.count(id), 1u);
  EXPECT_EQ(handedOut.count(sub), 1u);
}

// The operation manager calls its observers, the process manager among
// them, while it holds its own lock; the process manager must not wait for
// that lock while holding its own.
TEST_F(ProcessManagerTest, TheOperationManagerIsNeverAskedUnderTheLock) {
  Build();
  operations_.Add("op7");
  operations_.Add("op8");
  manager_->GetProcessId("op7", "");
  std::int32_t fromObserver = 0;
  operations_.onGetOperation = [&](const std::string& id) {
    if (id != "op7" || fromObserver != 0) return;
    std::thread other([&] { fromObserver = manager_->GetProcessId("op8", ""); });
    other.join();
  };
  pool_.Advance(milliseconds(ProcessManager::kCleanupPeriodMs));
  EXPECT_NE(fromObserver, 0);
  EXPECT_EQ(manager_->FindProcess("op8")->processId, fromObserver);
}

TEST_F(ProcessManagerTest, IdsInUseAreSkipped) {
  Build(0);
  // The generator visits each of its 9973 values once per round: a full
  // round puts every id in use.
  for (int i = 0; i < ProcessManager::kSeedModulus; ++i) {
    operations_.Add("op" + std::to_string(i));
    manager_->GetProcessId("op" + std::to_string(i), "");
  }
  operations_.Add("extra");
  EXPECT_THROW(manager_->GetProcessId("extra", ""), VI18NError);

  // op1 held 887, the second value of the round; the next round starts
  // again at 5443, which op0 still holds.
  operations_.Forget("op1");
  pool_.Advance(milliseconds(ProcessManager::kCleanupPeriodMs));
  EXPECT_EQ(manager_->GetProcessId("extra", ""), 887);
  EXPECT_EQ(manager_->FindProcess("op0")->processId, 5443);
}

}  // namespace process_manager_test
}  // namespace agent::coordinator
