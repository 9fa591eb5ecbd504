// Backup plans and their schedules as the console saves them, the rollback
// of a failed save, deleting plans, the scheduler's state and jobs started
// at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agent/config/pair_texts.h"
#include "agent/config/schedule_entries.h"
#include "coordinator/channels/tests/configuration_operations_harness.h"
#include "coordinator/channels/tests/plans_lock.h"
#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/protected_hosts.h"
#include "coordinator/core/schedule_inventory.h"
#include "coordinator/core/task_record.h"
#include "coordinator/core/vault_interface.h"
#include "formats/schedule_mask.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/process_enumerations.h"
#include "patterns/in_memory_property_set.h"
#include "soapH.h"

namespace schedule_operations_test {

using configuration_operations_harness::FilesBelow;
using configuration_operations_harness::Harness;

agentdata__ScheduleEntry Entry(const std::string& id) {
  agentdata__ScheduleEntry entry;
  entry.operation = "BACKUP";
  entry.operationCode = vorm::ScheduleOperation::from_str("BACKUP");
  entry.identifier = id;
  entry.enabled = true;
  entry.cycle.type = "WEEKLY";
  entry.cycle.typeCode = vorm::ScheduleCycleType::from_str("WEEKLY");
  entry.cycle.daysOfWeek = "0111110";
  entry.cycle.hour = 22;
  entry.cycle.minute = 30;
  return entry;
}

agentdata__JobConfig Plan(const std::vector<std::string>& scheduleIds,
                          const std::string& name = "Nightly") {
  agentdata__JobConfig plan;
  plan.name = name;
  plan.jobId = "PLAN-1";
  plan.typeCode = vorm::JobType::from_str("HYPERV");
  plan.vaultComputerId = "COMP-1";
  plan.encryption.methodCode = vorm::EncryptionMethod::from_str("AES256");
  plan.encryption.password = "plan-secret";
  plan.encryption.passwordChanged = true;
  agentdata__JobSource source;
  source.dataSourceCode = vorm::DataSourceType::from_str("HYPERV");
  agentdata__ObjectSelector include;
  include.startLocation = "vm-a";
  source.include.push_back(include);
  include.startLocation = "vm-b";
  source.include.push_back(include);
  plan.sources.push_back(source);
  for (const std::string& id : scheduleIds) plan.schedule.push_back(Entry(id));
  return plan;
}

std::int32_t SavePlan(Harness& harness, const agentdata__JobConfig& plan,
                      const std::string& environmentId = "HOST-1") {
  vorm__saveBackupPlanResponse response;
  harness.Channel().saveBackupPlan(environmentId, "", plan, response);
  return response.result.status;
}

std::list<std::string> PlanSchedules(Harness& harness) {
  std::list<std::string> ids;
  patterns::TryReadStringList(*harness.plainPlans_.get("PLAN-1"), "SCHEDULES", ids);
  return ids;
}

TEST(BackupPlanTest, SavedPlanWithItsSchedulesAndTheMachinesJobs) {
  Harness harness;
  agent::VirtualMachineStatus status;
  status.taskId = "task-a";
  harness.statuses_.Put("COMP-1", "VM-A", status);
  agentdata__JobConfig plan = Plan({"A", "B"});
  plan.schedule[1].options.quickFileScan = true;
  vorm__saveBackupPlanResponse response;
  harness.Channel().saveBackupPlan("", "", plan, response);
  ASSERT_EQ(response.result.status, 0);
  ASSERT_EQ(response.vaultIds.size(), 2u);
  EXPECT_EQ(response.vaultIds[0].field, "VM-A");
  EXPECT_EQ(response.vaultIds[0].value, "task-a");
  EXPECT_EQ(response.vaultIds[1].value, "");

  const patterns::PropertySetPtr stored = harness.plainPlans_.get("PLAN-1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(patterns::ReadString(*stored, "HyperV.BackupAssignments"), "VM-A,VM-B");
  EXPECT_EQ(patterns::ReadString(*stored, "BACKUP_PLATFORM"), "Hyper-V");
  EXPECT_EQ(patterns::ReadString(*stored, "Backup.Enc_Type"), "AES256");
  // No protected host: the address stays empty.
  EXPECT_EQ(patterns::ReadString(*stored, "HyperV.HostOrClusterAddress"), "");
  EXPECT_EQ(PlanSchedules(harness), (std::list<std::string>{"A", "B"}));
  const auto b = harness.schedules_.get("B");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->group, "PLAN-1");
  EXPECT_EQ(b->priority, 1);
  ASSERT_EQ(b->entries.size(), 1u);
  EXPECT_TRUE(b->entries[0].parsed);
  EXPECT_EQ(
      std::count_if(harness.trace_.lines.begin(), harness.trace_.lines.end(),
                    [](const auto& line) { return line.second.find("QFS") != std::string::npos; }),
      1);

  // Saved again without a new password, the stored one stays.
  plan.encryption.passwordChanged = false;
  plan.encryption.password.clear();
  EXPECT_EQ(SavePlan(harness, plan), 0);
  EXPECT_EQ(patterns::ReadString(*harness.plainPlans_.get("PLAN-1"), "HyperV.HostOrClusterAddress"),
            "HOST-1");
  const patterns::PropertySetPtr saved = harness.plainPlans_.get("PLAN-1");
  const patterns::PropertyValue* password = saved->Find("Enc_Password");
  ASSERT_NE(password, nullptr);
  patterns::SecureString text;
  ASSERT_TRUE(patterns::ConvertToSecureString("Enc_Password", text, *password));
  EXPECT_EQ(text.view(), "plan-secret");
}

TEST(BackupPlanTest, SchedulesNoLongerListedAreRemoved) {
  Harness harness;
  ASSERT_EQ(SavePlan(harness, Plan({"B", "C"})), 0);
  ASSERT_EQ(SavePlan(harness, Plan({"A", "B"})), 0);
  EXPECT_TRUE(harness.schedules_.get("A"));
  EXPECT_TRUE(harness.schedules_.get("B"));
  EXPECT_FALSE(harness.schedules_.get("C"));
  EXPECT_EQ(PlanSchedules(harness), (std::list<std::string>{"A", "B"}));

  // The same diff through the schedule operation itself.
  vorm__saveScheduleConfigurationResponse response;
  harness.Channel().saveScheduleConfiguration("PLAN-1", {Entry("D"), Entry("A")}, "", response);
  EXPECT_EQ(response.result.status, 0);
  EXPECT_TRUE(harness.schedules_.get("D"));
  EXPECT_FALSE(harness.schedules_.get("B"));
  EXPECT_EQ(PlanSchedules(harness), (std::list<std::string>{"D", "A"}));
}

TEST(BackupPlanTest, FailureAfterThePlanWriteRollsPlanAndSchedulesBack) {
  Harness harness;
  ASSERT_EQ(SavePlan(harness, Plan({"B", "C"}, "Before")), 0);
  harness.plans_.failAfterWrite = true;
  EXPECT_EQ(SavePlan(harness, Plan({"A", "B"}, "After")), -1);

  const patterns::PropertySetPtr plan = harness.plainPlans_.get("PLAN-1");
  ASSERT_TRUE(plan);
  EXPECT_EQ(patterns::ReadString(*plan, "BackupPlanName"), "Before");
  EXPECT_EQ(PlanSchedules(harness), (std::list<std::string>{"B", "C"}));
  EXPECT_FALSE(harness.schedules_.get("A"));
  ASSERT_TRUE(harness.schedules_.get("B"));
  EXPECT_EQ(harness.schedules_.get("B")->priority, 0);
  EXPECT_TRUE(harness.schedules_.get("C"));

  // A new plan that fails leaves no plan and no schedule behind.
  agentdata__JobConfig other = Plan({"X"});
  other.jobId = "PLAN-2";
  EXPECT_EQ(SavePlan(harness, other), -1);
  EXPECT_FALSE(harness.plainPlans_.get("PLAN-2"));
  EXPECT_FALSE(harness.schedules_.get("X"));
}

TEST(BackupPlanTest, RefusedPlansStoreNothing) {
  struct Case {
    const char* name;
    std::function<void(agentdata__JobConfig&)> spoil;
    std::int32_t status;
  };
  const std::vector<Case> cases = {
      {"no id", [](auto& p) { p.jobId.clear(); }, -6},
      {"cipher DES",
       [](auto& p) { p.encryption.methodCode = vorm::EncryptionMethod::from_str("DES"); }, -611},
      {"new encrypted plan without password", [](auto& p) { p.encryption.passwordChanged = false; },
       -252},
      {"job type", [](auto& p) { p.typeCode = vorm::JobType::from_str("LOCAL_FILE"); }, -6},
      {"no machine", [](auto& p) { p.sources[0].include.clear(); }, -6},
      {"schedule of another operation",
       [](auto& p) { p.schedule[1].operationCode = vorm::ScheduleOperation::from_str("CUSTOM"); },
       -751},
      {"schedule without id", [](auto& p) { p.schedule[1].identifier.clear(); }, -6},
      {"unusable cycle", [](auto& p) { p.schedule[1].cycle.typeCode = 4; }, -750},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness harness;
    agentdata__JobConfig plan = Plan({"A", "B"});
    c.spoil(plan);
    EXPECT_EQ(SavePlan(harness, plan), c.status);
    EXPECT_TRUE(FilesBelow(harness.planFolder_).empty());
    EXPECT_TRUE(FilesBelow(harness.scheduleFolder_).empty());
  }
}

// Every change the inventories are told of, as "saved <id>" and the like.
class Changes : public agent::ScheduleInventoryObserverInterface,
                public agent::coordinator::BackupPlanInventoryObserverInterface {
 public:
  void onScheduleSaving(agent::ScheduleInventoryInterface&, const std::string& id,
                        const agent::TaskSchedule&) override {
    seen.push_back("saving schedule " + id);
  }
  void onScheduleSaved(agent::ScheduleInventoryInterface&, const std::string& id,
                       const agent::TaskSchedule&) override {
    seen.push_back("saved schedule " + id);
  }
  void onScheduleRemoving(agent::ScheduleInventoryInterface&, const std::string& id) override {
    seen.push_back("removing schedule " + id);
  }
  void onScheduleRemoved(agent::ScheduleInventoryInterface&, const std::string& id) override {
    seen.push_back("removed schedule " + id);
  }
  void onPlanSaving(agent::coordinator::BackupPlanInventoryInterface&, const std::string& id,
                    const patterns::PropertyReaderInterface&) override {
    seen.push_back("saving plan " + id);
  }
  void onPlanSaved(agent::coordinator::BackupPlanInventoryInterface&, const std::string& id,
                   const patterns::PropertyReaderInterface&) override {
    seen.push_back("saved plan " + id);
  }
  void onPlanRemoving(agent::coordinator::BackupPlanInventoryInterface&,
                      const std::string& id) override {
    seen.push_back("removing plan " + id);
  }
  void onPlanRemoved(agent::coordinator::BackupPlanInventoryInterface&,
                     const std::string& id) override {
    seen.push_back("removed plan " + id);
  }
  std::vector<std::string> seen;
};

// A save its checks refuse writes nothing, not even the old bytes back: a
// rewrite re-plans the schedule and drops a run due in that second.
TEST(BackupPlanTest, ARefusedSaveWritesNothing) {
  struct Case {
    const char* name;
    std::function<void(agentdata__ScheduleEntry&)> spoil;
    std::int32_t status;
  };
  const std::vector<Case> cases = {
      {"hour 24", [](auto& e) { e.cycle.hour = 24; }, -750},
      {"unusable cycle", [](auto& e) { e.cycle.typeCode = 4; }, -750},
      {"another operation",
       [](auto& e) { e.operationCode = vorm::ScheduleOperation::from_str("CUSTOM"); }, -751},
      {"no id", [](auto& e) { e.identifier.clear(); }, -6},
  };
  for (const bool wholePlan : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (wholePlan ? ", saveBackupPlan" : ", schedules only"));
      Harness harness;
      ASSERT_EQ(SavePlan(harness, Plan({"A"})), 0);
      auto changes = std::make_shared<Changes>();
      harness.schedules_.attach(changes);
      harness.plainPlans_.attach(changes);
      // The refused entry comes after one that would be written first.
      agentdata__ScheduleEntry refused = Entry("B");
      c.spoil(refused);
      std::int32_t status = 0;
      if (wholePlan) {
        agentdata__JobConfig plan = Plan({"A"});
        plan.schedule.push_back(refused);
        status = SavePlan(harness, plan);
      } else {
        vorm__saveScheduleConfigurationResponse response;
        harness.Channel().saveScheduleConfiguration("PLAN-1", {Entry("A"), refused}, "", response);
        status = response.result.status;
      }
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(changes->seen, std::vector<std::string>());
    }
  }
}

// A vault whose job listing waits, as one that takes the connection and
// never speaks, until the test opens it.
class HeldVault : public agent::VaultInterface {
 public:
  std::vector<agent::VaultJob> listJobs(const std::string&) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++asked_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    return {};
  }
  std::string registerJob(const std::string&, const std::string& name) override {
    return "job-" + name;
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Upper bound only: the wait ends when the listing is asked.
  bool waitUntilAsked() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return asked_ > 0; });
  }
  std::vector<agent::AlternatrIvavu> getAlternatrIvavus() override { throw unused(); }
  std::string getVaultId() override { throw unused(); }
  std::vector<agent::ComputerRegistration> getComputers() override { throw unused(); }
  std::string registerComputer(const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<std::string>&) override {
    throw unused();
  }
  std::vector<VSynchEntry> getSafesets(const std::string&, const std::string&) override {
    throw unused();
  }
  bool validateJob(const std::string&, const std::string&) override { throw unused(); }

 private:
  static std::logic_error unused() { return std::logic_error("not asked of a plan save"); }
  std::mutex mutex_;
  std::condition_variable changed_;
  int asked_ = 0;
  bool open_ = false;
};

// A save waiting on its vault holds no other console's change of any plan:
// each answers as it would with no save waiting, and the save goes on once
// its vault answers.
TEST(BackupPlanTest, ASaveWaitingOnItsVaultHoldsNoOtherPlanChange) {
  Harness harness;
  auto silent = std::make_shared<HeldVault>();
  auto answering = std::make_shared<HeldVault>();
  answering->open();
  agent::coordinator::HyperVBackupPlanInventoryDecorator vaults(
      harness.plainPlans_, harness.statuses_,
      [&](const std::string& computer) -> std::shared_ptr<agent::VaultInterface> {
        if (computer == "COMP-2") return silent;
        return answering;
      },
      [](const std::string& vm) { return "HV_" + vm; });
  harness.plans_.vaults = &vaults;
  ASSERT_EQ(SavePlan(harness, Plan({"A"})), 0);

  agentdata__JobConfig waiting = Plan({"W"});
  waiting.jobId = "PLAN-2";
  waiting.vaultComputerId = "COMP-2";
  std::int32_t waitingStatus = 1;
  std::thread saving([&] {
    vorm__saveBackupPlanResponse response;
    dynamic_cast<agent::coordinator::SoapUIChannel&>(*harness.NewChannel())
        .saveBackupPlan("HOST-1", "", waiting, response);
    waitingStatus = response.result.status;
  });
  ASSERT_TRUE(silent->waitUntilAsked());

  struct Change {
    const char* name;
    std::function<std::int32_t(agent::coordinator::SoapUIChannel&)> run;
    std::int32_t status;
  };
  agentdata__JobConfig other = Plan({"C"});
  other.jobId = "PLAN-3";
  const std::vector<Change> changes = {
      {"delete of a plan that does not exist",
       [](auto& channel) {
         vorm__deleteJobResponse response;
         channel.deleteJob("PLAN-9", response);
         return response.result.status;
       },
       -602},
      {"another plan's schedules",
       [](auto& channel) {
         vorm__saveScheduleConfigurationResponse response;
         channel.saveScheduleConfiguration("PLAN-1", {Entry("A"), Entry("B")}, "", response);
         return response.result.status;
       },
       0},
      {"another plan saved",
       [&](auto& channel) {
         vorm__saveBackupPlanResponse response;
         channel.saveBackupPlan("HOST-1", "", other, response);
         return response.result.status;
       },
       0},
      {"a schedule removed",
       [](auto& channel) {
         vorm__removeScheduleEntriesResponse response;
         channel.removeScheduleEntries("B", response);
         return response.result.status;
       },
       0},
      {"another plan deleted",
       [](auto& channel) {
         vorm__deleteJobResponse response;
         channel.deleteJob("PLAN-3", response);
         return response.result.status;
       },
       0},
  };
  // Made by another console; a change held by the save would wait until the
  // vault is opened below, and fail the bound.
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::int32_t> statuses;
  std::thread console([&] {
    std::shared_ptr<ZAD::VormSoapObjectWrapper> made = harness.NewChannel();
    auto& channel = dynamic_cast<agent::coordinator::SoapUIChannel&>(*made);
    for (const Change& change : changes) {
      const std::int32_t status = change.run(channel);
      std::lock_guard<std::mutex> lock(mutex);
      statuses.push_back(status);
      done.notify_all();
    }
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(60),
                              [&] { return statuses.size() == changes.size(); }))
        << statuses.size() << " of " << changes.size() << " changes answered";
  }
  silent->open();
  console.join();
  saving.join();
  ASSERT_EQ(statuses.size(), changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i)
    EXPECT_EQ(statuses[i], changes[i].status) << changes[i].name;
  EXPECT_EQ(waitingStatus, 0);
  EXPECT_TRUE(harness.plainPlans_.get("PLAN-2"));
  EXPECT_TRUE(harness.schedules_.get("W"));
}

// A console's call reads a stored plan's file; another console deletes that
// plan at that very moment. The delete neither fails for that read nor
// waits for more than the call: the owner check of a save naming a new
// schedule (which reads every plan), a save's read of the stored password,
// and a schedules' save's read of its plan.
TEST(BackupPlanTest, ADeleteWhileAnotherConsoleReadsThePlanSucceeds) {
  struct Road {
    const char* name;
    std::function<std::int32_t(agent::coordinator::SoapUIChannel&)> read;
    // Its answer once the plan is gone, when the delete is made first.
    std::int32_t afterTheDelete;
  };
  const std::vector<Road> roads = {
      {"a save's owner check",
       [](auto& channel) {
         agentdata__JobConfig plan = Plan({"NEW-S"});
         plan.jobId = "NEW";
         vorm__saveBackupPlanResponse response;
         channel.saveBackupPlan("HOST-1", "", plan, response);
         return response.result.status;
       },
       0},
      {"a save's stored password",
       [](auto& channel) {
         agentdata__JobConfig plan = Plan({"S-STORED-1"});
         plan.jobId = "STORED-1";
         plan.encryption.password.clear();
         plan.encryption.passwordChanged = false;
         vorm__saveBackupPlanResponse response;
         channel.saveBackupPlan("HOST-1", "", plan, response);
         return response.result.status;
       },
       0},
      {"a schedules' save",
       [](auto& channel) {
         vorm__saveScheduleConfigurationResponse response;
         channel.saveScheduleConfiguration("STORED-1", {Entry("S-STORED-1")}, "", response);
         return response.result.status;
       },
       -760},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    Harness harness;
    for (const std::string id : {"STORED-1", "STORED-2"}) {
      agentdata__JobConfig plan = Plan({"S-" + id});
      plan.jobId = id;
      ASSERT_EQ(SavePlan(harness, plan), 0);
    }
    const std::thread::id reader = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable changed;
    bool deleted = false;
    std::int32_t deleteStatus = 1;
    std::thread deleter;
    harness.planStorage_.onOpen = [&](const std::string& name) {
      if (std::this_thread::get_id() != reader || name != "STORED-1.backup.cfg" ||
          deleter.joinable())
        return;
      deleter = std::thread([&] {
        std::shared_ptr<ZAD::VormSoapObjectWrapper> made = harness.NewChannel();
        vorm__deleteJobResponse response;
        dynamic_cast<agent::coordinator::SoapUIChannel&>(*made).deleteJob("STORED-1", response);
        std::lock_guard<std::mutex> lock(mutex);
        deleteStatus = response.result.status;
        deleted = true;
        changed.notify_all();
      });
      // Unless the read holds the plans' lock, nothing orders the delete
      // after it: it happens now, while the file is open.
      if (plans_lock::Held()) return;
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return deleted; });
    };
    const std::int32_t answer = road.read(harness.Channel());
    EXPECT_TRUE(answer == 0 || answer == road.afterTheDelete) << answer;
    ASSERT_TRUE(deleter.joinable());
    deleter.join();
    harness.planStorage_.onOpen = nullptr;
    EXPECT_EQ(deleteStatus, 0);
  }
}

// Two consoles at once over stored plans: one saves new plans, each naming
// a schedule no plan holds yet (whose owner check reads every plan), the
// other deletes a stored plan and saves it again. Neither fails for the
// other's reads, and no save's temporary file is read as a plan.
TEST(BackupPlanTest, SavesAndDeletesOfTwoConsolesAtOnceFailNeitherConsole) {
  Harness harness;
  constexpr int kStored = 30;
  constexpr int kRounds = 60;
  const auto stored = [](int i) {
    agentdata__JobConfig plan = Plan({"S" + std::to_string(i)});
    plan.jobId = "STORED-" + std::to_string(i);
    return plan;
  };
  for (int i = 0; i < kStored; ++i) ASSERT_EQ(SavePlan(harness, stored(i)), 0);

  std::atomic<bool> deleting{true};
  std::vector<std::string> failed;
  std::mutex mutex;
  const auto fail = [&](const std::string& what, std::int32_t status) {
    std::lock_guard<std::mutex> lock(mutex);
    failed.push_back(what + ": " + std::to_string(status));
  };
  int saved = 0;
  std::thread saver([&] {
    std::shared_ptr<ZAD::VormSoapObjectWrapper> made = harness.NewChannel();
    auto& channel = dynamic_cast<agent::coordinator::SoapUIChannel&>(*made);
    // Twenty plans saved again and again, each time with a new schedule.
    for (; deleting || saved < kRounds; ++saved) {
      agentdata__JobConfig plan = Plan({"N" + std::to_string(saved)});
      plan.jobId = "NEW-" + std::to_string(saved % 20);
      vorm__saveBackupPlanResponse response;
      channel.saveBackupPlan("HOST-1", "", plan, response);
      if (response.result.status != 0) fail("save " + plan.jobId, response.result.status);
    }
  });
  {
    std::shared_ptr<ZAD::VormSoapObjectWrapper> made = harness.NewChannel();
    auto& channel = dynamic_cast<agent::coordinator::SoapUIChannel&>(*made);
    for (int round = 0; round < kRounds; ++round) {
      const agentdata__JobConfig plan = stored(round % kStored);
      vorm__deleteJobResponse deleted;
      channel.deleteJob(plan.jobId, deleted);
      if (deleted.result.status != 0) fail("delete " + plan.jobId, deleted.result.status);
      vorm__saveBackupPlanResponse response;
      channel.saveBackupPlan("HOST-1", "", plan, response);
      if (response.result.status != 0) fail("save again " + plan.jobId, response.result.status);
    }
    deleting = false;
  }
  saver.join();
  EXPECT_EQ(failed, std::vector<std::string>{});
  for (const I18NMessage::Message& message : harness.log_.Snapshot())
    for (const I18NMessage::Parameter& parameter : message.GetParameters())
      EXPECT_EQ(parameter.GetText().find("cannot be read"), std::string::npos)
          << parameter.GetText();
  for (int i = 0; i < kStored; ++i) EXPECT_TRUE(harness.plainPlans_.get(stored(i).jobId));
}

TEST(BackupPlanTest, DeleteJobRemovesThePlanAndItsSchedules) {
  Harness harness;
  ASSERT_EQ(SavePlan(harness, Plan({"A", "B"})), 0);
  struct Case {
    std::string id;
    std::int32_t status;
  };
  for (const Case& c :
       {Case{"", -603}, Case{"PLAN-9", -602}, Case{"PLAN-1", 0}, Case{"PLAN-1", -602}}) {
    SCOPED_TRACE(c.id);
    vorm__deleteJobResponse response;
    harness.Channel().deleteJob(c.id, response);
    EXPECT_EQ(response.result.status, c.status);
  }
  EXPECT_TRUE(FilesBelow(harness.planFolder_).empty());
  EXPECT_TRUE(FilesBelow(harness.scheduleFolder_).empty());

  vorm__removeScheduleEntriesResponse removed;
  harness.Channel().removeScheduleEntries("", removed);
  EXPECT_EQ(removed.result.status, -6);
  harness.Channel().removeScheduleEntries("gone", removed);
  EXPECT_EQ(removed.result.status, 0);
}

// A schedule stored by hand, as another save or an earlier version left it.
void PutSchedule(Harness& harness, const std::string& id, const std::string& group) {
  agent::TaskSchedule schedule;
  schedule.enabled = true;
  schedule.entries.push_back(agent::ScheduleSpecification::fromText("0/22/*/*/*"));
  schedule.group = group;
  auto task = harness.NewBackupTask();
  task->setBackupPlanId(group);
  schedule.task = task;
  harness.schedules_.save(id, schedule);
}

void ListSchedules(Harness& harness, const std::string& planId,
                   const std::vector<std::string>& ids) {
  patterns::PropertySetPtr plan = harness.plainPlans_.get(planId);
  ASSERT_TRUE(plan);
  plan->Set("SCHEDULES", patterns::PropertyValue(ids.data(), ids.size()));
  harness.plainPlans_.save(planId, *plan);
}

TEST(BackupPlanTest, AScheduleAnotherPlanHoldsIsNotTakenOver) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> store;  // leaves a schedule "S" behind
    std::string holder;                   // empty: S is PLAN-2's to take
  };
  const std::vector<Case> cases = {
      {"listed by the plan its group names",
       [](Harness& h) {
         ASSERT_EQ(SavePlan(h, Plan({"A", "S"})), 0);
       },
       "PLAN-1"},
      {"listed by a plan whose id differs only in case",
       [](Harness& h) {
         agentdata__JobConfig twin = Plan({"S"});
         twin.jobId = "plan-2";
         ASSERT_EQ(SavePlan(h, twin), 0);
       },
       "plan-2"},
      {"its group's plan no longer lists it", [](Harness& h) { PutSchedule(h, "S", "PLAN-1"); },
       ""},
      {"its group names no plan", [](Harness& h) { PutSchedule(h, "S", "PLAN-9"); }, ""},
      {"no group", [](Harness& h) { PutSchedule(h, "S", ""); }, ""},
      {"the saving plan's own", [](Harness& h) { PutSchedule(h, "S", "PLAN-2"); }, ""},
      {"unreadable",
       [](Harness& h) {
         std::ofstream(h.scheduleFolder_ + "/S.schedule.cfg") << "{ not a schedule";
       },
       ""},
      // A plan that lists a schedule holds it whatever is stored under its
      // id: taken over, it would be listed by two plans.
      {"gone, still listed by a plan",
       [](Harness& h) {
         ASSERT_EQ(SavePlan(h, Plan({"A", "S"})), 0);
         std::filesystem::remove(h.scheduleFolder_ + "/S.schedule.cfg");
       },
       "PLAN-1"},
      {"unreadable, listed by a plan",
       [](Harness& h) {
         ASSERT_EQ(SavePlan(h, Plan({"A", "S"})), 0);
         std::ofstream(h.scheduleFolder_ + "/S.schedule.cfg") << "{ not a schedule";
       },
       "PLAN-1"},
      {"its group names no plan, a plan lists it",
       [](Harness& h) {
         ListSchedules(h, "PLAN-1", {"A", "S"});
         PutSchedule(h, "S", "PLAN-9");
       },
       "PLAN-1"},
      // As a cut rollback can leave it: the group says the saving plan's,
      // yet another plan lists it.
      {"its group is the saving plan, another plan lists it",
       [](Harness& h) {
         ListSchedules(h, "PLAN-1", {"A", "S"});
         PutSchedule(h, "S", "PLAN-2");
       },
       "PLAN-1"},
  };
  for (const bool wholePlan : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (wholePlan ? ", saveBackupPlan" : ", schedules only"));
      Harness harness;
      ASSERT_EQ(SavePlan(harness, Plan({"A"})), 0);
      agentdata__JobConfig other = Plan({"D"});
      other.jobId = "PLAN-2";
      ASSERT_EQ(SavePlan(harness, other), 0);
      c.store(harness);
      const auto plansBefore = FilesBelow(harness.planFolder_);
      const auto schedulesBefore = FilesBelow(harness.scheduleFolder_);

      const auto save = [&] {
        if (wholePlan) {
          agentdata__JobConfig plan = Plan({"D", "S"});
          plan.jobId = "PLAN-2";
          vorm__saveBackupPlanResponse response;
          harness.Channel().saveBackupPlan("HOST-1", "", plan, response);
          return response.result;
        }
        vorm__saveScheduleConfigurationResponse response;
        harness.Channel().saveScheduleConfiguration("PLAN-2", {Entry("D"), Entry("S")}, "",
                                                    response);
        return response.result;
      };
      if (!c.holder.empty()) {
        const agentdata__Result result = save();
        EXPECT_EQ(result.status, -6);
        EXPECT_EQ(result.messageParams,
                  (std::vector<std::string>{
                      "identifier: the schedule S belongs to the backup plan " + c.holder}));
        EXPECT_EQ(FilesBelow(harness.planFolder_), plansBefore);
        EXPECT_EQ(FilesBelow(harness.scheduleFolder_), schedulesBefore);
        continue;
      }
      // A save that fails once it wrote puts S back as it was (the plan's
      // file, written back from what was read, gains its id).
      const auto listed = [&](const std::string& planId) {
        std::list<std::string> ids;
        patterns::TryReadStringList(*harness.plainPlans_.get(planId), "SCHEDULES", ids);
        return ids;
      };
      harness.plans_.failAfterWrite = true;
      EXPECT_EQ(save().status, -1);
      EXPECT_EQ(listed("PLAN-1"), (std::list<std::string>{"A"}));
      EXPECT_EQ(listed("PLAN-2"), (std::list<std::string>{"D"}));
      EXPECT_EQ(FilesBelow(harness.scheduleFolder_), schedulesBefore);

      harness.plans_.failAfterWrite = false;
      EXPECT_EQ(save().status, 0);
      const auto stored = harness.schedules_.get("S");
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->group, "PLAN-2");
    }
  }
}

TEST(BackupPlanTest, PlansRemoveOnlyTheSchedulesTheyHold) {
  // Files as an earlier save left them: PLAN-2 took over B, PLAN-1 still
  // lists it.
  Harness harness;
  ASSERT_EQ(SavePlan(harness, Plan({"A", "B", "C"})), 0);
  agentdata__JobConfig other = Plan({"D"});
  other.jobId = "PLAN-2";
  ASSERT_EQ(SavePlan(harness, other), 0);
  ListSchedules(harness, "PLAN-2", {"D", "B"});
  PutSchedule(harness, "B", "PLAN-2");

  struct Step {
    const char* name;
    std::function<std::int32_t()> run;
    std::vector<std::string> left;
  };
  const std::vector<Step> steps = {
      {"PLAN-1 no longer lists B or C",
       [&] {
         vorm__saveScheduleConfigurationResponse response;
         harness.Channel().saveScheduleConfiguration("PLAN-1", {Entry("A")}, "", response);
         return response.result.status;
       },
       {"A", "B", "D"}},
      {"PLAN-1 deleted",
       [&] {
         ListSchedules(harness, "PLAN-1", {"A", "B"});
         vorm__deleteJobResponse response;
         harness.Channel().deleteJob("PLAN-1", response);
         return response.result.status;
       },
       {"B", "D"}},
      {"PLAN-2 deleted",
       [&] {
         vorm__deleteJobResponse response;
         harness.Channel().deleteJob("PLAN-2", response);
         return response.result.status;
       },
       {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.run(), 0);
    std::vector<std::string> left;
    auto schedules = harness.schedules_.enumerate();
    while (schedules->MoveNext()) left.push_back(schedules->Current().first);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, step.left);
  }
}

// Files as an earlier version's saves could leave them: PLAN-1 and PLAN-2
// both list S, whose group is PLAN-2. Whatever road drops S from PLAN-2,
// PLAN-1 keeps it rather than listing a schedule that is gone; PLAN-2,
// which lists it and whose group it is, may still save it.
TEST(BackupPlanTest, AScheduleAnotherPlanListsIsKeptWhateverItsGroup) {
  struct Road {
    const char* name;
    std::function<std::int32_t(Harness&)> run;
  };
  const std::vector<Road> roads = {
      {"PLAN-2 saved keeping it",
       [](Harness& h) {
         agentdata__JobConfig plan = Plan({"D", "S"});
         plan.jobId = "PLAN-2";
         return SavePlan(h, plan);
       }},
      {"PLAN-2 saved without it",
       [](Harness& h) {
         agentdata__JobConfig plan = Plan({"D"});
         plan.jobId = "PLAN-2";
         return SavePlan(h, plan);
       }},
      {"PLAN-2's schedules saved without it",
       [](Harness& h) {
         vorm__saveScheduleConfigurationResponse response;
         h.Channel().saveScheduleConfiguration("PLAN-2", {Entry("D")}, "", response);
         return response.result.status;
       }},
      {"PLAN-2 deleted",
       [](Harness& h) {
         vorm__deleteJobResponse response;
         h.Channel().deleteJob("PLAN-2", response);
         return response.result.status;
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    Harness harness;
    ASSERT_EQ(SavePlan(harness, Plan({"A"})), 0);
    agentdata__JobConfig other = Plan({"D"});
    other.jobId = "PLAN-2";
    ASSERT_EQ(SavePlan(harness, other), 0);
    ListSchedules(harness, "PLAN-1", {"A", "S"});
    ListSchedules(harness, "PLAN-2", {"D", "S"});
    PutSchedule(harness, "S", "PLAN-2");

    EXPECT_EQ(road.run(harness), 0);
    EXPECT_EQ(PlanSchedules(harness), (std::list<std::string>{"A", "S"}));
    EXPECT_TRUE(harness.schedules_.get("S"));
  }
}

TEST(BackupPlanTest, PlanIdsThatDifferOnlyInCaseAreTwoPlans) {
  // Files as an earlier save left them: "plan-1" took over S, which PLAN-1
  // still lists.
  Harness harness;
  ASSERT_EQ(SavePlan(harness, Plan({"A", "S"})), 0);
  agentdata__JobConfig twin = Plan({"D"});
  twin.jobId = "plan-1";
  ASSERT_EQ(SavePlan(harness, twin), 0);
  ListSchedules(harness, "plan-1", {"D", "S"});
  PutSchedule(harness, "S", "plan-1");

  const auto left = [&] {
    std::vector<std::string> ids;
    auto schedules = harness.schedules_.enumerate();
    while (schedules->MoveNext())
      ids.push_back(schedules->Current().first + " " + schedules->Current().second.group);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  vorm__deleteJobResponse response;
  harness.Channel().deleteJob("PLAN-1", response);
  EXPECT_EQ(response.result.status, 0);
  EXPECT_EQ(left(), (std::vector<std::string>{"D plan-1", "S plan-1"}));
  EXPECT_TRUE(harness.plainPlans_.get("plan-1"));

  harness.Channel().deleteJob("plan-1", response);
  EXPECT_EQ(response.result.status, 0);
  EXPECT_TRUE(left().empty());
  EXPECT_TRUE(FilesBelow(harness.planFolder_).empty());
}

// An hour a time block cannot hold is refused as a minute above 59 is, on
// both roads, and stores nothing: hour 24 would be stored as a schedule
// that never runs, 77 and 99 as midnight.
TEST(BackupPlanTest, CycleHoursAndMinutesOutOfRangeAreRefused) {
  struct Case {
    int hour;
    int minute;
    std::int32_t status;
  };
  const Case cases[] = {{24, 30, -750}, {77, 30, -750}, {99, 30, -750}, {-1, 30, -750},
                        {22, 60, -750}, {0, 0, 0},      {23, 59, 0}};
  for (const bool wholePlan : {true, false}) {
    for (const bool monthly : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute) +
                     (monthly ? " monthly" : " weekly") +
                     (wholePlan ? ", saveBackupPlan" : ", schedules only"));
        Harness harness;
        ASSERT_EQ(SavePlan(harness, Plan({"A"})), 0);
        const auto plansBefore = FilesBelow(harness.planFolder_);
        const auto schedulesBefore = FilesBelow(harness.scheduleFolder_);
        agentdata__ScheduleEntry entry = Entry("B");
        if (monthly) {
          entry.cycle.typeCode = vorm::ScheduleCycleType::from_str("MONTHLY");
          entry.cycle.daysOfMonth = "1000000000000001000000000000000";
        }
        entry.cycle.hour = c.hour;
        entry.cycle.minute = c.minute;
        std::int32_t status = 0;
        if (wholePlan) {
          agentdata__JobConfig plan = Plan({"A"});
          plan.schedule.push_back(entry);
          status = SavePlan(harness, plan);
        } else {
          vorm__saveScheduleConfigurationResponse response;
          harness.Channel().saveScheduleConfiguration("PLAN-1", {Entry("A"), entry}, "", response);
          status = response.result.status;
        }
        EXPECT_EQ(status, c.status);
        if (c.status != 0) {
          EXPECT_EQ(FilesBelow(harness.planFolder_), plansBefore);
          EXPECT_EQ(FilesBelow(harness.scheduleFolder_), schedulesBefore);
          continue;
        }
        const auto stored = harness.schedules_.get("B");
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->entries.size(), 1u);
        EXPECT_TRUE(stored->entries[0].parsed);
        EXPECT_EQ(stored->entries[0].mask.hours, 1u << c.hour);
      }
    }
  }
}

// Saves the plan "PLAN-1" with the entries, through the whole plan or
// through its schedules alone; the status answered, and its message
// parameters into params when given.
std::int32_t SaveEntries(Harness& harness, const std::vector<agentdata__ScheduleEntry>& entries,
                         bool wholePlan, std::vector<std::string>* params = nullptr) {
  if (wholePlan) {
    agentdata__JobConfig plan = Plan({});
    plan.schedule = entries;
    vorm__saveBackupPlanResponse response;
    harness.Channel().saveBackupPlan("HOST-1", "", plan, response);
    if (params != nullptr) *params = response.result.messageParams;
    return response.result.status;
  }
  vorm__saveScheduleConfigurationResponse response;
  harness.Channel().saveScheduleConfiguration("PLAN-1", entries, "", response);
  if (params != nullptr) *params = response.result.messageParams;
  return response.result.status;
}

// Saves the plan "PLAN-1" with schedule "A" and the entry.
std::int32_t SaveWithEntry(Harness& harness, const agentdata__ScheduleEntry& entry,
                           bool wholePlan) {
  return SaveEntries(harness, {Entry("A"), entry}, wholePlan);
}

// The fields of a cycle its type uses, as one line.
std::string CycleFields(const agentdata__ScheduleCycle& cycle) {
  const std::string time = std::to_string(cycle.hour) + ":" + std::to_string(cycle.minute);
  switch (cycle.typeCode) {
    case 0:
      return "weekly " + time + " " + cycle.daysOfWeek;
    case 1:
      return "monthly " + time + " " + cycle.daysOfMonth + (cycle.lastDayOfMonth ? " last" : "");
    case 2:
      return "custom " + cycle.custom;
    default:
      return "type " + std::to_string(cycle.typeCode);
  }
}

agentdata__ScheduleCycle Cycle(int type, int hour, int minute, const std::string& days,
                               bool lastDay = false, const std::string& custom = "") {
  agentdata__ScheduleCycle cycle;
  cycle.typeCode = type;
  cycle.type = vorm::ScheduleCycleType::to_str(type);
  cycle.hour = hour;
  cycle.minute = minute;
  (type == 0 ? cycle.daysOfWeek : cycle.daysOfMonth) = days;
  cycle.lastDayOfMonth = lastDay;
  cycle.custom = custom;
  return cycle;
}

agentdata__ScheduleCycle Custom(const std::string& block) {
  return Cycle(2, 0, 0, "", false, block);
}

// A cycle the scheduler's start would leave out (9575), or one that selects
// no day (its block would name Sunday or the last day of the month), is
// refused at both roads and stores nothing. Every accepted cycle is stored
// as a block that loads back as the cycle sent and, saved again as loaded,
// stores the same block.
TEST(BackupPlanTest, CyclesThatCanNeverRunOrSelectNoDayAreRefused) {
  const std::string days1And15 = "1" + std::string(13, '0') + "1" + std::string(16, '0');
  const std::string day31 = std::string(30, '0') + "1";
  const std::string noDay(31, '0');
  std::string everyOtherMinute = "0", everyOtherHour = "0";
  for (int m = 2; m < 60; m += 2) everyOtherMinute += "," + std::to_string(m);
  for (int h = 2; h < 24; h += 2) everyOtherHour += "," + std::to_string(h);
  std::string oddHours = "1";
  for (int h = 3; h < 24; h += 2) oddHours += "," + std::to_string(h);
  // 124 characters, stored as 127.
  const std::string longest = everyOtherMinute + "/" + everyOtherHour + "/L/1-12/5";
  const std::string longestStored = everyOtherMinute + "/" + everyOtherHour + "/LAST/1-12/5";
  const agentdata__ScheduleCycle refused[] = {
      Custom("0/25/*/*/*"),
      Custom("61/0/*/*/*"),
      Custom("0/0/1/13/*"),
      Custom("0/0/*/*/9"),
      Custom("0/0/30/2/*"),
      Custom("75/3/*/*/*"),
      Custom("0/0/32/*/*"),
      Custom("0/0/31/2,4,6,9,11/*"),
      Custom("0/0/30-31/2/*"),
      Cycle(0, 22, 30, "0000000"),
      Cycle(0, 22, 30, ""),
      Cycle(1, 22, 30, noDay),
      // Valid items beside ones out of range: the rest alone would run.
      Custom("0,61/0/*/*/*"),
      Custom("0/0,25/*/*/*"),
      Custom("0/0/*/*/1,7"),
      Custom("0/0/*/0,5/*"),
      Custom("0/0/*/5,13/*"),
      Custom("0/0/1,32/*/*"),
      Custom("50-70/0/*/*/*"),
      Custom("0,-5/0/*/*/*"),
      // Within the 127 characters a block may have, but stored longer ("L"
      // is stored as "LAST"), where a reader would stop short.
      Custom(everyOtherMinute + "/" + everyOtherHour + ",23/L/1-12/5"),
      Custom(everyOtherMinute + "/" + everyOtherHour + "/L/*/1,3,5"),
      // Longer than the 127 characters a reader takes: it would lose its end.
      Custom(everyOtherMinute + "/" + oddHours + "/*/*/1,2,3,4,5"),
      Custom(everyOtherMinute + "/" + oddHours + "/*/*/0,1,2,3,4,5"),
      Custom(longestStored + ","),
      // Items the parser reads as other times.
      Custom("0/0/*/*/1,x"),
      Custom("0,x/0/*/*/*"),
      Custom("0/0,x/*/*/*"),
      Custom("0,5-3/0/*/*/*"),
      Custom("0/0/1,20-10/*/*"),
      Custom("*,59/0/*/*/*"),
      Custom("0/0/L-5/*/*"),
      Custom("0/0/1,,2/*/*"),
      Custom("0/0/*/*/1-2-3"),
  };
  struct Accepted {
    agentdata__ScheduleCycle cycle;
    std::string block;
    std::string loaded;  // when it loads back otherwise, selecting the same times
  };
  const Accepted accepted[] = {
      {Cycle(0, 22, 30, "0111110"), "30/22/*/*/1-5", ""},
      {Cycle(0, 0, 0, "1111111"), "0/0/*/*/*", ""},
      {Cycle(0, 23, 59, "1000000"), "59/23/*/*/0", ""},
      {Cycle(1, 2, 0, days1And15), "0/2/1,15/*/*", ""},
      {Cycle(1, 3, 15, noDay, true), "15/3/LAST/*/*", ""},
      {Cycle(1, 1, 0, day31), "0/1/31/*/*", ""},
      {Cycle(1, 1, 0, day31, true), "0/1/31,LAST/*/*", ""},
      {Custom("0/0/29/2/*"), "0/0/29/2/*", ""},
      {Custom("0/0/31/1-12/*"), "0/0/31/1-12/*", ""},
      {Custom("0,30/2/*/*/*"), "0,30/2/*/*/*", ""},
      {Custom("0/0/LAST/2/*"), "0/0/LAST/2/*", ""},
      {Custom("30/19/*/*/1-6"), "30/19/*/*/1-6", "weekly 19:30 0111111"},
      {Custom("0/0/L/*/5"), "0/0/LAST/*/5", "custom 0/0/LAST/*/5"},
      {Custom(longest), longestStored, "custom " + longestStored},
      {Custom(longestStored), longestStored, "custom " + longestStored},
      {Custom("0/0/5-L/*/*"), "0/0/5-LAST/*/*",
       "monthly 0:0 " + std::string(4, '0') + std::string(27, '1') + " last"},
      {Custom("0.30/2/*/*/*"), "0,30/2/*/*/*", "custom 0,30/2/*/*/*"},
      {Custom("3-3/2/*/*/*"), "3/2/*/*/*", "weekly 2:3 1111111"},
      {Custom("0/0/0/*/*"), "0/0/LAST/*/*", "monthly 0:0 " + noDay + " last"},
  };
  for (const bool wholePlan : {true, false}) {
    const char* road = wholePlan ? "saveBackupPlan" : "saveScheduleConfiguration";
    for (const agentdata__ScheduleCycle& cycle : refused) {
      SCOPED_TRACE(CycleFields(cycle) + ", " + road);
      Harness harness;
      ASSERT_EQ(SavePlan(harness, Plan({"A"})), 0);
      const auto plansBefore = FilesBelow(harness.planFolder_);
      const auto schedulesBefore = FilesBelow(harness.scheduleFolder_);
      agentdata__ScheduleEntry entry = Entry("B");
      entry.cycle = cycle;
      EXPECT_EQ(SaveWithEntry(harness, entry, wholePlan), -750);
      EXPECT_EQ(FilesBelow(harness.planFolder_), plansBefore);
      EXPECT_EQ(FilesBelow(harness.scheduleFolder_), schedulesBefore);
    }
    for (const Accepted& c : accepted) {
      SCOPED_TRACE(CycleFields(c.cycle) + ", " + road);
      Harness harness;
      ASSERT_EQ(SavePlan(harness, Plan({"A"})), 0);
      agentdata__ScheduleEntry entry = Entry("B");
      entry.cycle = c.cycle;
      ASSERT_EQ(SaveWithEntry(harness, entry, wholePlan), 0);
      const auto stored = harness.schedules_.get("B");
      ASSERT_TRUE(stored);
      ASSERT_EQ(stored->entries.size(), 1u);
      const std::string block = stored->entries[0].text();
      EXPECT_EQ(block, c.block);
      // Read again as every reader reads it: the times of the cycle sent.
      const ScheduleMask sent = vorm::cycleMask(c.cycle);
      const ScheduleMask read = agent::ScheduleSpecification::fromText(block).mask;
      EXPECT_EQ(std::vector<std::uint32_t>({read.minutesLow, read.minutesHigh, read.hours,
                                            read.days, read.months, read.weekdays}),
                std::vector<std::uint32_t>({sent.minutesLow, sent.minutesHigh, sent.hours,
                                            sent.days, sent.months, sent.weekdays}));
      agentdata__ScheduleCycle loaded;
      loaded.fromCronText(block);
      EXPECT_EQ(CycleFields(loaded), c.loaded.empty() ? CycleFields(c.cycle) : c.loaded);
      entry.cycle = loaded;
      ASSERT_EQ(SaveWithEntry(harness, entry, wholePlan), 0);
      EXPECT_EQ(harness.schedules_.get("B")->entries[0].text(), block);
    }
  }
}

// The files of both inventories by their names below the harness's folder.
std::map<std::string, std::string> StoredFiles(Harness& harness) {
  std::map<std::string, std::string> files;
  const std::string root = harness.temp_.path() + "/";
  for (const std::string& folder : {harness.planFolder_, harness.scheduleFolder_})
    for (auto& [path, bytes] : FilesBelow(folder)) files[path.substr(root.size())] = bytes;
  return files;
}

// One save naming a schedule id twice would store only the last entry's
// cycle under a plan listing the id twice: both roads refuse it and store
// nothing. Ids are file names, so ids that differ in case are two schedules.
TEST(BackupPlanTest, AScheduleIdNamedTwiceIsRefused) {
  agentdata__ScheduleEntry weekly = Entry("dup-s");
  agentdata__ScheduleEntry monthly = Entry("dup-s");
  monthly.cycle = Cycle(1, 2, 0, "1" + std::string(30, '0'));
  for (const bool wholePlan : {true, false}) {
    SCOPED_TRACE(wholePlan ? "saveBackupPlan" : "saveScheduleConfiguration");
    Harness harness;
    ASSERT_EQ(SavePlan(harness, Plan({"A"})), 0);
    const auto before = StoredFiles(harness);
    auto changes = std::make_shared<Changes>();
    harness.schedules_.attach(changes);
    harness.plainPlans_.attach(changes);
    std::vector<std::string> params;
    EXPECT_EQ(SaveEntries(harness, {Entry("A"), weekly, monthly}, wholePlan, &params), -6);
    EXPECT_EQ(params, std::vector<std::string>{"identifier: the schedule dup-s is named twice"});
    EXPECT_EQ(changes->seen, std::vector<std::string>());
    EXPECT_EQ(StoredFiles(harness), before);

    agentdata__ScheduleEntry upper = monthly;
    upper.identifier = "DUP-S";
    ASSERT_EQ(SaveEntries(harness, {Entry("A"), weekly, upper}, wholePlan), 0);
    EXPECT_EQ(PlanSchedules(harness), (std::list<std::string>{"A", "dup-s", "DUP-S"}));
    for (const auto& [id, block] :
         {std::pair<std::string, std::string>{"dup-s", "30/22/*/*/1-5"}, {"DUP-S", "0/2/1/*/*"}}) {
      const std::shared_ptr<agent::TaskSchedule> stored = harness.schedules_.get(id);
      ASSERT_TRUE(stored) << id;
      ASSERT_EQ(stored->entries.size(), 1u);
      EXPECT_EQ(stored->entries[0].text(), block);
    }
  }
}

// A schedule as stored, whether a save stored it (every form it writes:
// "*", ranges, lists, "LAST") or the end-to-end tests' fixtures did, loads
// back as a cycle whose save answers 0 and stores the very block; saving
// what was loaded again changes no byte of any file.
TEST(BackupPlanTest, AStoredScheduleLoadedAndSavedBackKeepsEveryByte) {
  std::string everyOtherMinute = "0", everyOtherHour = "0";
  for (int m = 2; m < 60; m += 2) everyOtherMinute += "," + std::to_string(m);
  for (int h = 2; h < 24; h += 2) everyOtherHour += "," + std::to_string(h);
  const std::string blocks[] = {
      // The end-to-end tests' stored schedules.
      "*/*/*/*/*",
      "0/2/*/*/*",
      "5/14/*/*/*",
      "0/22/*/*/*",
      // What saves store.
      "30/22/*/*/1-5",
      "59/23/*/*/0",
      "0/2/1,15/*/*",
      "15/3/LAST/*/*",
      "0/1/31,LAST/*/*",
      "0/0/5-LAST/*/*",
      "0,30/2/*/*/*",
      "0/0/29/2/*",
      "0/0/LAST/*/5",
      "0-29,45/1-5,23/1-15,LAST/2-4,12/0,6",
      "0/0-23/1-31/1-12/0-6",
      everyOtherMinute + "/" + everyOtherHour + "/LAST/1-12/5",
  };
  for (const std::string& block : blocks) {
    for (const bool wholePlan : {true, false}) {
      SCOPED_TRACE(block + (wholePlan ? ", saveBackupPlan" : ", saveScheduleConfiguration"));
      Harness harness;
      ASSERT_EQ(SavePlan(harness, Plan({"A"})), 0);
      std::ofstream(harness.scheduleFolder_ + "/S.schedule.cfg")
          << "{\"Enabled\": true, \"Entries\": [{\"ScheduleEntry\": \"" << block
          << "\"}], \"Group\": \"PLAN-1\", \"Priority\": 1, \"Task\": {\"__type\": "
             "\"BackupTask\", \"BACKUP_PLAN_ID\": \"PLAN-1\"}}";
      ListSchedules(harness, "PLAN-1", {"A", "S"});
      const auto loadAndSave = [&] {
        const std::shared_ptr<agent::TaskSchedule> stored = harness.schedules_.get("S");
        if (!stored || stored->entries.size() != 1) return -99;
        agentdata__ScheduleEntry entry = Entry("S");
        entry.cycle.fromCronText(stored->entries[0].text());
        return SaveWithEntry(harness, entry, wholePlan);
      };
      ASSERT_EQ(loadAndSave(), 0);
      const auto saved = StoredFiles(harness);
      EXPECT_NE(saved.at("schedules/S.schedule.cfg").find("\"" + block + "\""), std::string::npos)
          << saved.at("schedules/S.schedule.cfg");
      ASSERT_EQ(loadAndSave(), 0);
      EXPECT_EQ(StoredFiles(harness), saved);
    }
  }
}

// Each change of plans and schedules, ended after each of its writes and
// removes (a kill, a power cut): what the next start finds is the state
// before or after the change, but for schedules no plan lists, which the
// start leaves out. Never a plan that lists a schedule that is gone or
// another plan's, nor a schedule two plans list, nor a file of neither
// state.
TEST(BackupPlanTest, AChangeEndedAtAnyStepLeavesNoPlanListingAMissingSchedule) {
  struct Change {
    const char* name;
    std::function<void(Harness&)> run;
    // The change as it succeeds; none for the change itself.
    std::function<void(Harness&)> written;
    // What an earlier cut left beside the common start; none for nothing.
    std::function<void(Harness&)> left = nullptr;
  };
  const auto save = [](const std::string& id, const std::vector<std::string>& schedules,
                       bool refused) {
    return [=](Harness& h) {
      agentdata__JobConfig plan = Plan(schedules, "After");
      plan.jobId = id;
      h.plans_.failAfterWrite = refused;
      SavePlan(h, plan);
    };
  };
  const std::vector<Change> changes = {
      {"a plan saved with other schedules", save("PLAN-1", {"A", "B"}, false), nullptr},
      {"a plan save refused once written", save("PLAN-1", {"A", "B"}, true),
       save("PLAN-1", {"A", "B"}, false)},
      {"a new plan saved", save("PLAN-3", {"X"}, false), nullptr},
      {"a new plan refused once written", save("PLAN-3", {"X"}, true),
       save("PLAN-3", {"X"}, false)},
      {"schedules saved",
       [](Harness& h) {
         vorm__saveScheduleConfigurationResponse response;
         h.Channel().saveScheduleConfiguration("PLAN-1", {Entry("E"), Entry("B")}, "", response);
       },
       nullptr},
      {"a plan deleted",
       [](Harness& h) {
         vorm__deleteJobResponse response;
         h.Channel().deleteJob("PLAN-1", response);
       },
       nullptr},
      // X was written by a save of PLAN-2 that ended before its plan: no
      // plan lists it, so PLAN-1 may take it.
      {"a plan save naming another group's orphan refused once written",
       save("PLAN-1", {"A", "X"}, true), save("PLAN-1", {"A", "X"}, false),
       [](Harness& h) { PutSchedule(h, "X", "PLAN-2"); }},
  };
  const auto before = [](Harness& h) {
    ASSERT_EQ(SavePlan(h, Plan({"B", "C"}, "Before")), 0);
    agentdata__JobConfig other = Plan({"D"});
    other.jobId = "PLAN-2";
    ASSERT_EQ(SavePlan(h, other), 0);
  };
  const auto start = [&](Harness& h, const Change& change) {
    before(h);
    if (change.left) change.left(h);
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const bool refused = static_cast<bool>(change.written);
    std::map<std::string, std::string> after;
    {
      Harness done;
      start(done, change);
      (refused ? change.written : change.run)(done);
      after = StoredFiles(done);
    }
    int steps = 0;
    for (bool ended = true; ended; ++steps) {
      SCOPED_TRACE("ended after " + std::to_string(steps) + " steps");
      Harness harness;
      start(harness, change);
      const auto started = StoredFiles(harness);
      harness.end_.after = steps;
      change.run(harness);
      ended = harness.end_.ended;
      harness.end_ = {};
      harness.plans_.failAfterWrite = false;

      // The next start's view.
      const auto files = StoredFiles(harness);
      if (!ended) {
        EXPECT_EQ(files, refused ? started : after);
      }
      // A file of the state before or after.
      const auto known = [&](const std::string& name) {
        const auto is = [&](const std::map<std::string, std::string>& state) {
          return state.count(name) != 0 && files.count(name) != 0 &&
                 state.at(name) == files.at(name);
        };
        return is(started) || is(after);
      };
      for (const auto& [name, bytes] : files) {
        if (name.starts_with("plans/")) {
          EXPECT_TRUE(known(name)) << name;
        }
      }
      std::map<std::string, std::string> listedBy;
      auto plans = harness.plainPlans_.enumerate();
      while (plans->MoveNext()) {
        const std::string planId = patterns::ReadString(plans->Current(), "BACKUP_PLAN_ID");
        std::list<std::string> ids;
        patterns::TryReadStringList(plans->Current(), "SCHEDULES", ids);
        for (const std::string& id : ids) {
          const auto schedule = harness.schedules_.get(id);
          EXPECT_TRUE(schedule) << planId << " lists the missing " << id;
          // The scheduler runs a listed schedule only for the plan its
          // group names.
          if (schedule) {
            EXPECT_TRUE(schedule->group == planId && schedule->task->ownerLists(id))
                << planId << " lists " << id << " of " << schedule->group << ", which never runs";
          }
          EXPECT_TRUE(listedBy.emplace(id, planId).second)
              << id << " listed by " << listedBy[id] << " and " << planId;
          EXPECT_TRUE(known("schedules/" + id + ".schedule.cfg")) << id;
        }
      }
      auto schedules = harness.schedules_.enumerate();
      while (schedules->MoveNext()) {
        const auto& [id, schedule] = schedules->Current();
        if (listedBy.count(id) == 0) {
          EXPECT_FALSE(schedule.task->ownerLists(id)) << id << " would run unlisted";
        }
      }
    }
    EXPECT_GT(steps, 2);
  }
}

TEST(SchedulerStateTest, OnlyActiveAndPausedChangeTheScheduler) {
  Harness harness;
  const auto query = [&] {
    vorm__QuerySchedulerStateResponse response;
    harness.Channel().QuerySchedulerState(response);
    EXPECT_EQ(response.result.status, 0);
    return response.state;
  };
  EXPECT_EQ(query(), "ACTIVE");

  struct Step {
    std::string state;
    std::int32_t status;
    std::string after;
    std::vector<std::string> calls;
  };
  const std::vector<Step> steps = {
      {"Paused", 0, "PAUSED", {"Stop"}},          {"", -6, "PAUSED", {"Stop"}},
      {"pause", -6, "PAUSED", {"Stop"}},          {"resume", -6, "PAUSED", {"Stop"}},
      {"ACTIVE", 0, "ACTIVE", {"Stop", "Start"}}, {"active ", -6, "ACTIVE", {"Stop", "Start"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("'" + step.state + "'");
    vorm__SetSchedulerStateResponse response;
    harness.Channel().SetSchedulerState(step.state, response);
    EXPECT_EQ(response.result.status, step.status);
    EXPECT_EQ(query(), step.after);
    EXPECT_EQ(harness.scheduler_.calls, step.calls);
  }
}

agentdata__RestoreOptions Restore(const vorm::PairTexts& pairs) {
  agentdata__RestoreOptions option;
  option.safesetId = 4;
  option.source = "COMP-1";
  option.destination = "hv1.lab.test";
  option.customInfo.emplace_back(vorm::CustomObjectId::from_str("PairList"),
                                 vorm::PairListXmlText(pairs));
  return option;
}

TEST(StartJobTest, RestorePairsAndUnknownOperations) {
  const vorm::PairTexts volumes = {{"virtualmachine", "vm-a"},
                                   {"ConfigurationVolume", "C:"},
                                   {"snapshotvolume", "C:"},
                                   {"pagingvolume", "C:"},
                                   {"diskvolume", "D:"}};
  struct Case {
    const char* name;
    std::string operation;
    vorm::PairTexts extra;
    bool dropDiskVolume;
    std::int32_t status;
  };
  const std::vector<Case> cases = {
      {"startvm 1", "restore", {{"startvm", "1"}}, false, 0},
      {"newvmid +0", "RESTORE", {{"newvmid", "+0"}}, false, 0},
      {"startvm true", "restore", {{"startvm", "true"}}, false, -1},
      {"connectvirtualnic yes", "restore", {{"connectvirtualnic", "yes"}}, false, -1},
      {"no disk volume", "restore", {}, true, -510},
      {"synch", "synch", {}, false, -502},
      {"empty operation", "", {}, false, -502},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness harness;
    agent::coordinator::ProtectedHosts hosts;
    hosts.host("HOST-1").address = "hv1.lab.test";
    agent::coordinator::writeProtectedHostsSection(*harness.configuration_, hosts);
    agent::VirtualMachineStatus status;
    status.taskId = "task-7";
    harness.statuses_.Put("COMP-1", "VM-A", status);

    vorm::PairTexts pairs = volumes;
    if (c.dropDiskVolume) pairs.pop_back();
    pairs.insert(pairs.end(), c.extra.begin(), c.extra.end());
    vorm__JobStartParameters parameters;
    parameters.restore.push_back(Restore(pairs));
    vorm__startJobResponse response;
    harness.Channel().startJob("", c.operation, parameters, response);
    EXPECT_EQ(response.result.status, c.status);
    if (c.status != 0) {
      EXPECT_TRUE(harness.processes_.registered.empty());
      continue;
    }
    EXPECT_EQ(response.processId, 41);
    EXPECT_EQ(harness.processes_.machines, (std::vector<std::string>{"restore-op VM-A task-7"}));
    ASSERT_TRUE(harness.operations_.seen);
    EXPECT_EQ(patterns::ReadString(*harness.operations_.seen, "HyperV.HostOrClusterAddress"),
              "HOST-1");
  }
}

TEST(StartJobTest, UnsuitableParametersAndNoHost) {
  Harness harness;
  vorm__JobStartParameters two;
  two.backup.resize(2);
  vorm__startJobResponse backup;
  harness.Channel().startJob("PLAN-1", "backup", two, backup);
  EXPECT_EQ(backup.result.status, -510);

  // A restore while no host is registered: the coordinator error.
  vorm__JobStartParameters parameters;
  parameters.restore.push_back(Restore({{"virtualmachine", "vm-a"},
                                        {"configurationvolume", "C:"},
                                        {"snapshotvolume", "C:"},
                                        {"pagingvolume", "C:"},
                                        {"diskvolume", "D:"}}));
  vorm__startJobResponse restore;
  harness.Channel().startJob("", "restore", parameters, restore);
  EXPECT_EQ(restore.result.status, -1);
  EXPECT_TRUE(harness.processes_.registered.empty());
}

}  // namespace schedule_operations_test
