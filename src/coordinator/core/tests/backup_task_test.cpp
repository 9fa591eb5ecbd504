#include "coordinator/core/backup_task.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/bandwidth_throttling.h"
#include "coordinator/core/hyperv_job_name.h"
#include "coordinator/core/job_status_provider_interface.h"
#include "coordinator/core/null_operation.h"
#include "coordinator/core/testing/record_test_support.h"
#include "coordinator/core/testing/schedule_test_support.h"
#include "coordinator/core/vault_interface.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "messaging/job_events_interface.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/secure_property_set_serialization_strategy.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/win/file_storage.h"
#include "patterns/win/protected_out_stream.h"
#include "platform/data_protection.h"
#include "platform/testing/temp_folder.h"

namespace agent::coordinator {
namespace {

using agent::testing::Events;
using patterns::testing::At;
using platform::testing::Put;

constexpr const char* kVm1 = "11111111-2222-3333-4444-555555555555";
constexpr const char* kVm2 = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";

class RecordingFactory : public OperationFactoryInterface {
 public:
  std::shared_ptr<OperationInterface> createBackupOperation(
      const patterns::PropertyReaderInterface& p) override {
    seen = std::make_shared<patterns::InMemoryPropertySet>(p);
    return std::make_shared<NullOperation>("BACKUP 1", BACKUP, COMPLETE);
  }
  std::shared_ptr<OperationInterface> createRestoreOperation(
      const patterns::PropertyReaderInterface& p) override {
    seen = std::make_shared<patterns::InMemoryPropertySet>(p);
    return std::make_shared<NullOperation>("RESTORE 1", RESTORE, COMPLETE);
  }
  std::shared_ptr<patterns::InMemoryPropertySet> seen;
};

class RecordingJobEvents : public JobEventsInterface {
 public:
  void RaiseStartEvent(const std::string&, const std::string&, BackupPlatform, OperationType,
                       const isotime&, const std::string&, const std::string&, int, bool, bool,
                       const std::string&, CompressionLevel) override {}
  void RaiseFinishEvent(const std::string&, const std::string&, BackupPlatform, OperationType,
                        const isotime&, const std::string&, OperationState, std::uint32_t,
                        std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint32_t,
                        std::uint32_t) override {}
  void RaiseMissedEvent(const std::string& planId, const std::string& jobName, BackupPlatform,
                        OperationType, const isotime&, const isotime& scheduled) override {
    missed.push_back(planId + " " + jobName + " " + std::to_string(scheduled.hour));
  }
  std::vector<std::string> missed;
};

class TaskTest : public ::testing::Test {
 protected:
  TaskTest()
      : xlog(events),
        storage(temp.path()),
        json(plain, patterns::JSONPropertySetSerializer::kIndented),
        plans(storage, json, xlog) {}

  std::shared_ptr<BackupTask> backup(const std::string& planId) {
    auto task = std::make_shared<BackupTask>(
        plans, factory, jobEvents, clock, defaults,
        [](const std::string& id) { return id == "GOLD" ? "Gold" : ""; });
    if (!planId.empty()) task->setBackupPlanId(planId);
    return task;
  }

  Events events;
  agent::testing::RecordingXLog xlog;
  platform::testing::TempFolder temp;
  patterns::win::FileStorage storage;
  patterns::NullPropertySetSerializationStrategy plain;
  patterns::JSONPropertySetSerializer json;
  BackupPlanInventory plans;
  RecordingFactory factory;
  RecordingJobEvents jobEvents;
  patterns::testing::FakeClock clock{At(2024, 5, 1, 10, 0, 0)};
  patterns::InMemoryPropertySet defaults;
};

TEST_F(TaskTest, PlanInventoryGetSetsIdAndPlatformAndSkipsCorruptFiles) {
  Put(temp / "p1.backup.cfg", R"({"BACKUP_PLAN_ID": "other", "BackupPlanName": "One"})");
  Put(temp / "P2.BACKUP.CFG", R"({"BACKUP_PLATFORM": "VMware"})");
  Put(temp / "bad.backup.cfg", "{ broken");
  Put(temp / "x.txt", "{}");
  const auto p1 = plans.get("p1");
  EXPECT_EQ(patterns::ReadString(*p1, "BACKUP_PLAN_ID"), "p1");
  EXPECT_EQ(patterns::ReadString(*p1, "BACKUP_PLATFORM"), "Hyper-V");
  EXPECT_EQ(plans.get("missing"), nullptr);
  std::vector<std::string> ids;
  auto all = plans.enumerate();
  while (all->MoveNext()) ids.push_back(patterns::ReadString(all->Current(), "BACKUP_PLAN_ID"));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"P2", "p1"}));
  EXPECT_GE(events.count("xlog 8383"), 1u);
  EXPECT_THROW(plans.get("../p1"), VI18NError);
}

// A serializer that fails half-way.
class FailingSerializer : public patterns::PropertySetSerializerInterface {
 public:
  void Serialize(const patterns::PropertyReaderInterface&,
                 patterns::OutStreamInterface& out) override {
    out.Write("{ half", 6);
    throw std::runtime_error("disk full");
  }
  void Deserialize(patterns::InStreamInterface&, patterns::PropertySetInterface&) override {}
};

TEST_F(TaskTest, FailedPlanSaveLeavesTheOldFile) {
  patterns::InMemoryPropertySet plan;
  patterns::WriteString(plan, "BackupPlanName", "Old");
  plans.save("p1", plan);
  const std::string before = platform::testing::Slurp(temp / "p1.backup.cfg");
  FailingSerializer failing;
  BackupPlanInventory broken(storage, failing, xlog);
  EXPECT_THROW(broken.save("p1", plan), std::runtime_error);
  EXPECT_EQ(platform::testing::Slurp(temp / "p1.backup.cfg"), before);
}

TEST_F(TaskTest, BackupRunLayersDefaultsPlanAndOwnProperties) {
  Put(temp / "p1.backup.cfg",
      R"({"Backup.Retention": "PLAN", "Enc_Password$": "x", "Layer": "plan"})");
  patterns::WriteString(defaults, "Backup.Retention", "DEFAULT");
  patterns::WriteString(defaults, "Layer", "defaults");
  patterns::WriteString(defaults, "Only", "defaults");
  auto task = backup("p1");
  EXPECT_EQ(task->run(""), "BACKUP 1");
  EXPECT_EQ(patterns::ReadString(*factory.seen, "Backup.Retention"), "PLAN");
  EXPECT_EQ(patterns::ReadString(*factory.seen, "Layer"), "plan");
  EXPECT_EQ(patterns::ReadString(*factory.seen, "Only"), "defaults");
  EXPECT_EQ(task->properties().Find("SCHEDULE_ID"), nullptr);
  EXPECT_FALSE(patterns::ReadBool(task->properties(), "Backup.Skip_Unchanged"));
  EXPECT_NE(task->properties().Find("BACKUP_PLAN_START_TIME"), nullptr);
  task->setRetention("OWN");
  task->run("s9");
  EXPECT_EQ(patterns::ReadString(*factory.seen, "Backup.Retention"), "OWN");
  EXPECT_EQ(patterns::ReadString(task->properties(), "SCHEDULE_ID"), "s9");
}

// Whether a scheduled backup's plan lists the schedule: a plan that cannot
// be read says yes, so that the run reports it.
TEST_F(TaskTest, BackupTaskTellsWhetherItsPlanListsTheSchedule) {
  struct Case {
    const char* name;
    const char* planFile;  // nullptr: no plan file
    bool listed;
  };
  const Case cases[] = {
      {"listed among others", R"({"SCHEDULES": ["s1", "s2"]})", true},
      {"listed alone", R"({"SCHEDULES": "s2"})", true},
      {"not listed", R"({"SCHEDULES": ["s1"]})", false},
      {"no list", R"({"BackupPlanName": "One"})", false},
      {"no plan", nullptr, false},
      {"unreadable plan", "{ not a plan", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(temp / "p1.backup.cfg");
    if (c.planFile != nullptr) Put(temp / "p1.backup.cfg", c.planFile);
    EXPECT_EQ(backup("p1")->ownerLists("s2"), c.listed);
  }
  RestoreTask restore(plans, defaults, factory);
  EXPECT_TRUE(restore.ownerLists("s2"));
}

TEST_F(TaskTest, BackupRunFailures) {
  auto expectError = [](BackupTask& task, int number) {
    try {
      task.run("");
      ADD_FAILURE() << number;
    } catch (const VI18NError& e) {
      EXPECT_EQ(e.GetMessage()->GetNumber(), number);
    }
  };
  expectError(*backup("gone"), msg::kBackupPlanMissing);
  Put(temp / "p1.backup.cfg", R"({"Enc_Password$": "x"})");
  expectError(*backup("p1"), msg::kBackupPlanNoRetention);
  patterns::WriteString(defaults, "Backup.Retention", "DEFAULT");
  Put(temp / "p1.backup.cfg", R"({"Enc_Password$": ""})");
  expectError(*backup("p1"), msg::kBackupPlanNoPassword);
  Put(temp / "p1.backup.cfg", R"({"Enc_Password$": "x"})");
  EXPECT_EQ(backup("p1")->run(""), "BACKUP 1");
}

// A plan whose encryption password another machine key stored (the key
// folder lost or moved) does not start: the failure names the plan, the key
// folder and what to do.
TEST_F(TaskTest, BackupOfAPlanWithAKeptPasswordSaysWhatToDo) {
  platform::DataProtection keys(temp / "keys");
  patterns::SecurePropertySetSerializationStrategy secure(
      [&](patterns::OutStreamInterface& target) {
        return std::make_shared<patterns::win::ProtectedOutStream>(target, keys);
      },
      [&](patterns::OutStreamInterface& target) {
        return std::make_shared<patterns::win::UnprotectedOutStream>(target, keys);
      },
      xlog);
  patterns::JSONPropertySetSerializer secureJson(secure,
                                                 patterns::JSONPropertySetSerializer::kIndented);
  BackupPlanInventory securePlans(storage, secureJson, xlog);
  patterns::WriteString(defaults, "Backup.Retention", "DEFAULT");
  const struct {
    const char* file;
    const char* whose;
  } cases[] = {
      {R"({"BackupPlanName": "Nightly", "Enc_Password$": "c3RvcmVkIGVsc2V3aGVyZQ=="})",
       "the backup plan 'Nightly' (p1)"},
      {R"({"Enc_Password$": "c3RvcmVkIGVsc2V3aGVyZQ=="})", "the backup plan 'p1' (p1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.whose);
    Put(temp / "p1.backup.cfg", c.file);
    BackupTask task(securePlans, factory, jobEvents, clock, defaults,
                    [](const std::string&) { return ""; });
    task.setBackupPlanId("p1");
    factory.seen.reset();
    try {
      task.run("");
      ADD_FAILURE() << "ran";
    } catch (const VI18NError& e) {
      const std::string text = e.GetMessage()->GetParameters().at(0).GetText();
      EXPECT_EQ(text.rfind(std::string("The password of ") + c.whose +
                               " was stored under another machine key and cannot be deciphered "
                               "with the one in '" +
                               platform::DataProtection::Machine().KeyFolder() + "'",
                           0),
                0u)
          << text;
      EXPECT_NE(text.find("save the plan again with its password"), std::string::npos) << text;
    }
    EXPECT_EQ(factory.seen, nullptr);
  }
}

TEST_F(TaskTest, DescribeAndMissedEvents) {
  EXPECT_EQ(backup("")->describe().GetNumber(), msg::kBackupTitle);
  auto gone = backup("gone");
  const auto byId = gone->describe();
  EXPECT_EQ(byId.GetNumber(), msg::kBackupOfPlan);
  EXPECT_EQ(byId.GetParameters().at(0).GetText(), "gone");
  gone->raiseMissed("s", At(2024, 5, 1, 9, 0, 0));
  EXPECT_TRUE(jobEvents.missed.empty());

  Put(temp / "p1.backup.cfg",
      std::string(R"({"BackupPlanName": "Nightly", "TASK_COMPUTER_ID": "C1", )") +
          R"("HyperV.BackupAssignments": ")" + kVm1 + "," + kVm2 + "\"}");
  auto task = backup("p1");
  task->setRetention("GOLD");
  const auto described = task->describe();
  EXPECT_EQ(described.GetNumber(), msg::kBackupOfPlanWithPolicy);
  EXPECT_EQ(described.GetParameters().at(1).GetText(), "Gold");
  task->raiseMissed("s", At(2024, 5, 1, 9, 0, 0));
  EXPECT_EQ(jobEvents.missed,
            (std::vector<std::string>{std::string("p1 ") + hyperVJobName(kVm1) + " 9",
                                      std::string("p1 ") + hyperVJobName(kVm2) + " 9"}));
}

// A missed run is reported for the plan's machines as every other reader of
// the plan lists them: each piece of the list counts (an empty one is no
// machine id and fails the job name) and the computer id is required.
TEST_F(TaskTest, MissedEventsListThePlansMachinesByTheOneRule) {
  struct Row {
    std::string plan;
    std::size_t events;
    bool throws;
  };
  const std::string vm1 = kVm1;
  const Row rows[] = {
      {R"({"TASK_COMPUTER_ID": "C1"})", 0, false},
      {R"({"TASK_COMPUTER_ID": "C1", "HyperV.BackupAssignments": ")" + vm1 + R"("})", 1, false},
      {R"({"TASK_COMPUTER_ID": "C1", "HyperV.BackupAssignments": ")" + vm1 + R"(,"})", 1, true},
      {R"({"TASK_COMPUTER_ID": "C1", "HyperV.BackupAssignments": ""})", 0, true},
      {R"({"HyperV.BackupAssignments": ")" + vm1 + R"("})", 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.plan);
    Put(temp / "p1.backup.cfg", row.plan);
    jobEvents.missed.clear();
    bool threw = false;
    try {
      backup("p1")->raiseMissed("s", At(2024, 5, 1, 9, 0, 0));
    } catch (const VI18NError&) {
      threw = true;
    }
    EXPECT_EQ(threw, row.throws);
    EXPECT_EQ(jobEvents.missed.size(), row.events);
  }
}

TEST_F(TaskTest, RestoreTask) {
  patterns::WriteString(defaults, "Layer", "defaults");
  RestoreTask restore(plans, defaults, factory);
  EXPECT_EQ(restore.run(""), "RESTORE 1");
  EXPECT_EQ(patterns::ReadString(*factory.seen, "Layer"), "defaults");
  patterns::WriteString(restore.properties(), "BACKUP_PLAN_ID", "gone");
  EXPECT_THROW(restore.run(""), VI18NError);
  EXPECT_EQ(restore.describe().GetNumber(), msg::kRestoreTitle);
  EXPECT_THROW(restore.raiseMissed("", isotime{}), std::exception);
}

TEST(BandwidthThrottlingTest, PropertiesFromSettings) {
  // No day selected never reaches an engine as day 0 (Sunday): it is no
  // throttling on any day, whether or not throttling is on.
  struct Case {
    const char* days;
    bool enabled;
    const char* dow;
    bool unlimited;
  };
  const Case cases[] = {
      {"1000001", true, "0,6", false}, {"1000000", true, "0", false},
      {"0000001", true, "6", false},   {"1100000", false, "0-1", true},
      {"0000000", true, "", true},     {"", true, "", true},
      {"0000000", false, "", true},    {"", false, "", true},
      {"00000001", true, "", true},  // only the first seven count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.days) + (c.enabled ? " on" : " off"));
    BandwidthThrottlingSettings s;
    s.daysOfWeek = c.days;
    s.enabled = c.enabled;
    s.maxBandwidthInKilobitsPerSecond = 640;
    patterns::InMemoryPropertySet out;
    addBandwidthProperties(s, out);
    EXPECT_EQ(patterns::ReadString(out, "BandwidthThrottling.DOW"), c.dow);
    EXPECT_EQ(patterns::ReadBool(out, "BandwidthThrottling.Unlimited"), c.unlimited);
    EXPECT_EQ(patterns::ReadInteger(out, "BandwidthThrottling.Usage"), 640);
  }
  // A stored day text a start cannot read is no day, said once per text.
  std::vector<std::string> warnings;
  const auto warn = [&](const std::string& text) { warnings.push_back(text); };
  for (const char* days : {"10x0000", "10x0000", "1 00000", "1-5"}) {
    SCOPED_TRACE(days);
    BandwidthThrottlingSettings bad;
    bad.daysOfWeek = days;
    bad.enabled = true;
    patterns::InMemoryPropertySet out;
    addBandwidthProperties(bad, out, warn);
    EXPECT_EQ(patterns::ReadString(out, "BandwidthThrottling.DOW"), "");
    EXPECT_TRUE(patterns::ReadBool(out, "BandwidthThrottling.Unlimited"));
  }
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_NE(warnings[0].find("\"DaysOfWeek\" '10x0000'"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("read as no day"), std::string::npos) << warnings[0];
  // What a save may store: no day or seven days.
  for (const auto& [days, storable] : std::vector<std::pair<const char*, bool>>{{"", true},
                                                                                {"0101010", true},
                                                                                {"01x0000", false},
                                                                                {"010101", false},
                                                                                {"00000001", false},
                                                                                {"1111111", true}})
    EXPECT_EQ(isStorableDaysOfWeek(days), storable) << days;
  EXPECT_EQ(readBandwidthThrottlingSettings(nullptr).daysOfWeek, "0000000");
  patterns::InMemoryPropertySet empty;
  EXPECT_EQ(readBandwidthThrottlingSettings(&empty).daysOfWeek, "");
}

// A start, a load and a save read a stored day set by one rule: the load
// answers the days a start uses, and a save of that answer is accepted.
TEST(BandwidthThrottlingTest, AStoredDaySetIsLoadedAsAStartUsesIt) {
  struct Case {
    const char* stored;
    const char* used;
    bool readable;
  };
  const Case cases[] = {
      {"0111", "0000111", true},     {"1", "0000001", true},
      {"1000001", "1000001", true},  {"", "", true},
      {"00000001", "0000000", true}, {"0111110x", "0111110", true},
      {"01x0000", "0000000", false}, {"1-5", "0000000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    bool readable = !c.readable;
    EXPECT_EQ(usedDaysOfWeek(c.stored, &readable), c.used);
    EXPECT_EQ(readable, c.readable);
    EXPECT_TRUE(isStorableDaysOfWeek(c.used));
    EXPECT_EQ(isStorableDaysOfWeek(c.stored), std::string(c.stored) == c.used);
    const auto dow = [](const std::string& days) {
      BandwidthThrottlingSettings s;
      s.enabled = true;
      s.daysOfWeek = days;
      patterns::InMemoryPropertySet out;
      addBandwidthProperties(s, out);
      return patterns::ReadString(out, "BandwidthThrottling.DOW");
    };
    EXPECT_EQ(dow(c.stored), dow(c.used));
  }
}

class FakeVault : public VaultInterface {
 public:
  std::vector<AlternatrIvavu> getAlternatrIvavus() override { return {}; }
  std::string getVaultId() override { return {}; }
  std::vector<VaultJob> listJobs(const std::string&) override { return jobs; }
  std::string registerJob(const std::string&, const std::string& name) override {
    jobs.push_back({name, "id-" + name, "", ""});
    registered.push_back(name);
    return "id-" + name;
  }
  std::vector<ComputerRegistration> getComputers() override {
    throw std::logic_error("not scripted");
  }
  std::string registerComputer(const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<std::string>&) override {
    throw std::logic_error("not scripted");
  }
  std::vector<VSynchEntry> getSafesets(const std::string&, const std::string&) override {
    throw std::logic_error("not scripted");
  }
  bool validateJob(const std::string&, const std::string&) override {
    throw std::logic_error("not scripted");
  }
  std::vector<VaultJob> jobs;
  std::vector<std::string> registered;
};

class MemoryStatusProvider : public JobStatusProviderInterface {
 public:
  patterns::EnumeratorPtr<const JobLocator> EnumerateJobs() override {
    return std::make_unique<patterns::Enumerator<const JobLocator>::EmptyEnumerator>();
  }
  VirtualMachineStatus GetStatus(const std::string& job, const std::string& vm) override {
    auto it = records.find(job + "/" + vm);
    return it == records.end() ? VirtualMachineStatus(vm) : it->second;
  }
  void SetState(const std::string&, const std::string&, JobState) override {}
  void SetStateAndSize(const std::string&, const std::string&, JobState, std::int64_t) override {}
  void SetNameAndWorker(const std::string&, const std::string&, const std::string&,
                        const std::string&) override {}
  void SetTask(const std::string& job, const std::string& vm, const std::string& id,
               const std::string& name) override {
    auto& r = records[job + "/" + vm];
    r.taskId = id;
    r.taskName = name;
    ++setTaskCalls;
  }
  std::map<std::string, VirtualMachineStatus> records;
  int setTaskCalls = 0;
};

TEST_F(TaskTest, HyperVDecoratorRegistersOneJobPerMachineOnce) {
  auto vault = std::make_shared<FakeVault>();
  MemoryStatusProvider status;
  HyperVBackupPlanInventoryDecorator decorator(
      plans, status, [&](const std::string&) { return vault; },
      [](const std::string& vm) { return hyperVJobName(vm); });
  // What a plan change does: the vault asked first, then the plan written.
  const auto save = [&](HyperVBackupPlanInventoryDecorator& inventory, const std::string& id,
                        const patterns::PropertyReaderInterface& plan) {
    inventory.prepareSave(id, plan);
    inventory.save(id, plan);
  };
  patterns::InMemoryPropertySet plan;
  patterns::WriteString(plan, "TASK_COMPUTER_ID", "C1");
  patterns::WriteString(plan, "HyperV.BackupAssignments", std::string(kVm1) + "," + kVm2);
  save(decorator, "p1", plan);
  EXPECT_EQ(vault->registered.size(), 2u);
  EXPECT_EQ(status.setTaskCalls, 2);
  EXPECT_NE(plans.get("p1"), nullptr);
  save(decorator, "p1", plan);
  EXPECT_EQ(vault->registered.size(), 2u);
  EXPECT_EQ(status.setTaskCalls, 2);

  // A job under another letter case is the machine's job: nothing new is
  // registered, the derived name is recorded.
  for (auto& job : vault->jobs)
    for (char& c : job.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  MemoryStatusProvider fresh;
  HyperVBackupPlanInventoryDecorator again(
      plans, fresh, [&](const std::string&) { return vault; },
      [](const std::string& vm) { return hyperVJobName(vm); });
  save(again, "p1", plan);
  EXPECT_EQ(vault->registered.size(), 2u);
  EXPECT_EQ(fresh.setTaskCalls, 2);
  patterns::InMemoryPropertySet noComputer;
  EXPECT_THROW(save(decorator, "p2", noComputer), VI18NError);
  patterns::InMemoryPropertySet noMachines;
  patterns::WriteString(noMachines, "TASK_COMPUTER_ID", "C1");
  EXPECT_THROW(save(decorator, "p3", noMachines), VI18NError);
  EXPECT_EQ(plans.get("p3"), nullptr);
}

// A serializer over a real plan inventory in a temporary folder.
class TaskSerializerTest : public ::testing::Test {
 protected:
  Events events;
  agent::testing::RecordingXLog xlog{events};
  platform::testing::TempFolder temp;
  patterns::win::FileStorage storage{temp.path()};
  patterns::NullPropertySetSerializationStrategy plain;
  patterns::JSONPropertySetSerializer json{plain, patterns::JSONPropertySetSerializer::kIndented};
  BackupPlanInventory plans{storage, json, xlog};
  RecordingFactory factory;
  RecordingJobEvents jobEvents;
  patterns::testing::FakeClock clock{At(2024, 5, 1, 10, 0, 0)};
  patterns::InMemoryPropertySet defaults;
  TaskSerializer serializer{
      [this] {
        return std::make_shared<BackupTask>(plans, factory, jobEvents, clock, defaults, nullptr);
      },
      [this] { return std::make_shared<RestoreTask>(plans, defaults, factory); }};
};

TEST_F(TaskSerializerTest, RoundTripAndUnknownType) {
  BackupTask task(plans, factory, jobEvents, clock, defaults, nullptr);
  task.setBackupPlanId("p1");
  task.setDeferAfter(30);
  task.setDeltaProcessing(true);
  patterns::InMemoryPropertySet stored;
  serializer.serialize(task, stored);
  EXPECT_EQ(patterns::ReadString(stored, "__type"), "BackupTask");
  auto back = std::dynamic_pointer_cast<BackupTask>(serializer.deserialize(stored));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(patterns::ReadInteger(back->properties(), "Backup.Defer_After"), 30);
  patterns::WriteString(stored, "__type", "Other");
  try {
    serializer.deserialize(stored);
    ADD_FAILURE();
  } catch (const VI18NError& e) {
    EXPECT_EQ(e.GetMessage()->GetNumber(), msg::kTaskTypeUnknown);
  }
}

// Schedules keep their tasks in JSON files: a task must come back from one
// as it went in, and only the two exact type names are accepted.
TEST_F(TaskSerializerTest, ThroughAJsonFileAndRefusingOtherTypes) {
  RestoreTask task(plans, defaults, factory);
  patterns::WriteString(task.properties(), "HyperV.RestoreTarget", "host1");
  patterns::InMemoryPropertySet written;
  serializer.serialize(task, written);
  {
    auto out = storage.CreateTransactedResource("task.cfg");
    json.Serialize(written, *out);
    out->Commit();
  }
  patterns::InMemoryPropertySet read;
  json.Deserialize(*storage.OpenResource("task.cfg"), read);
  auto back = std::dynamic_pointer_cast<RestoreTask>(serializer.deserialize(read));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(patterns::PropertySetsEqual(back->properties(), written));
  patterns::InMemoryPropertySet again;
  serializer.serialize(*back, again);
  EXPECT_TRUE(patterns::PropertySetsEqual(again, written));

  struct Row {
    const char* type;  // nullptr: no "__type"
    int number;
  };
  for (const Row row :
       {Row{"backuptask", msg::kTaskTypeUnknown}, Row{"RESTORETASK", msg::kTaskTypeUnknown},
        Row{"", msg::kTaskTypeUnknown}, Row{nullptr, msg::kFreeText}}) {
    patterns::InMemoryPropertySet stored;
    if (row.type != nullptr) patterns::WriteString(stored, "__type", row.type);
    try {
      serializer.deserialize(stored);
      ADD_FAILURE() << (row.type ? row.type : "no type");
    } catch (const VI18NError& e) {
      EXPECT_EQ(e.GetMessage()->GetNumber(), row.number);
      if (row.type != nullptr) {
        EXPECT_EQ(e.GetMessage()->GetParameters().at(0).GetText(), row.type);
      }
    }
  }
}

}  // namespace
}  // namespace agent::coordinator
