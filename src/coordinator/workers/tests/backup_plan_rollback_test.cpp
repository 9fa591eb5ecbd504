#include "coordinator/workers/backup_plan_rollback.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/schedule_inventory.h"
#include "coordinator/core/testing/schedule_test_support.h"
#include "csl/message_ids.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/testing/recorders.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"
#include "soapStub.h"

namespace agent::coordinator {
namespace {

// The real schedule inventory, with one id whose removal can be refused.
class RefusingScheduleInventory : public ScheduleInventoryInterface {
 public:
  explicit RefusingScheduleInventory(ScheduleInventoryInterface& inner) : inner_(inner) {}
  std::shared_ptr<TaskSchedule> get(const std::string& id) override { return inner_.get(id); }
  ScheduleEnumeratorPtr enumerate() override { return inner_.enumerate(); }
  void save(const std::string& id, const TaskSchedule& schedule) override {
    inner_.save(id, schedule);
  }
  bool remove(const std::string& id) override {
    if (id == refused) throw std::runtime_error("remove refused: " + id);
    return inner_.remove(id);
  }
  void attach(const std::weak_ptr<ScheduleInventoryObserverInterface>& o) override {
    inner_.attach(o);
  }
  void detach(const std::weak_ptr<ScheduleInventoryObserverInterface>& o) override {
    inner_.detach(o);
  }
  std::optional<std::string> storedBytes(const std::string& id) override {
    return inner_.storedBytes(id);
  }
  void restoreBytes(const std::string& id, const std::string& bytes) override {
    inner_.restoreBytes(id, bytes);
  }

  std::string refused;

 private:
  ScheduleInventoryInterface& inner_;
};

class RollbackTest : public ::testing::Test {
 protected:
  RollbackTest() : xlogEvents_(events_), taskSerializer_(events_) {}

  // Every file of both inventory folders with its bytes.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const char* sub : {"plans", "schedules"}) {
      const std::string dir = folder_ / sub;
      DIR* d = opendir(dir.c_str());
      if (d == nullptr) continue;
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        files[std::string(sub) + "/" + name] = platform::testing::Slurp(dir + "/" + name);
      }
      closedir(d);
    }
    return files;
  }

  void SavePlan(const std::string& id, const std::vector<std::string>& scheduleIds) {
    patterns::InMemoryPropertySet plan;
    patterns::WriteString(plan, "BACKUP_PLAN_ID", id);
    patterns::WriteString(plan, "BACKUP_PLATFORM", "Hyper-V");
    patterns::WriteString(plan, "NAME",
                          "plan " + id + " with " + std::to_string(scheduleIds.size()));
    if (!scheduleIds.empty())
      plan.Set("SCHEDULES", patterns::PropertyValue(scheduleIds.data(), scheduleIds.size()));
    plans_.save(id, plan);
  }
  void SaveSchedule(const std::string& id, const std::string& task, const std::string& when) {
    TaskSchedule s;
    s.enabled = true;
    s.entries.push_back(ScheduleSpecification::fromText(when));
    s.group = "g";
    s.task = taskSerializer_.task(task);
    scheduleStore_.save(id, s);
  }
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    for (const auto& m : xlog_.Snapshot()) {
      std::string line = std::to_string(m.GetNumber()) + " " + std::to_string(m.GetSeverity());
      for (const auto& p : m.GetParameters()) line += " " + std::string(p.GetText());
      lines.push_back(line);
    }
    return lines;
  }
  std::unique_ptr<BackupPlanRollbackProvider> Provider(const std::string& planId,
                                                       const std::vector<std::string>& newIds) {
    std::vector<agentdata__ScheduleEntry> entries(newIds.size());
    for (std::size_t i = 0; i < newIds.size(); ++i) entries[i].identifier = newIds[i];
    return std::make_unique<BackupPlanRollbackProvider>(plans_, schedules_, strategy_, xlog_,
                                                        planId, entries);
  }

  platform::testing::TempFolder folder_;
  testing::Events events_;
  testing::RecordingXLog xlogEvents_;
  testing::RecordingTaskSerializer taskSerializer_;
  patterns::NullPropertySetSerializationStrategy plain_;
  patterns::JSONPropertySetSerializer json_{plain_, patterns::JSONPropertySetSerializer::kIndented};
  patterns::win::FileStorage planStorage_{folder_ / "plans"};
  patterns::win::FileStorage scheduleStorage_{folder_ / "schedules"};
  BackupPlanInventory plans_{planStorage_, json_, xlogEvents_};
  ScheduleInventory scheduleStore_{taskSerializer_, json_, scheduleStorage_, xlogEvents_};
  RefusingScheduleInventory schedules_{scheduleStore_};
  patterns::testing::RecordingXLog xlog_;
  patterns::testing::RecordingStrategy strategy_;
};

const std::string kStarting =
    std::to_string(msg::kFreeText) +
    " 2 Error saving backup plan. Rolling back backup plan and scheduler changes";
const std::string kComplete =
    std::to_string(msg::kFreeText) + " 2 Rollback of backup plan and schedule changes complete.";
const std::string kFailed = std::to_string(msg::kFreeText) +
                            " 3 Rollback of backup plan and schedule changes failed with error:";

TEST_F(RollbackTest, FirstSaveOfANewPlanIsUndoneCompletely) {
  SaveSchedule("other", "T0", "0/1/*/*/*");  // another plan's schedule stays
  const auto before = Files();
  auto provider = Provider("P1", {"S1", "S2"});

  SaveSchedule("S1", "T1", "0/2/*/*/*");
  SaveSchedule("S2", "T1", "0/3/*/*/*");
  SavePlan("P1", {"S1", "S2"});
  ASSERT_NE(Files(), before);

  provider->rollback();
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(Log(), (std::vector<std::string>{kStarting, kComplete}));
  EXPECT_EQ(strategy_.Count(), 0u);
}

TEST_F(RollbackTest, AChangedPlanAndItsSchedulesComeBackAsTheyWere) {
  // S9 is listed but never existed: it is not brought back.
  SaveSchedule("S1", "T1", "0/2/*/*/*");
  SaveSchedule("S2", "T1", "0/3/*/*/*");
  SavePlan("P1", {"S1", "S2", "S9"});
  const auto before = Files();
  auto provider = Provider("P1", {"S1", "S3", "S9"});

  // The failed save rewrote S1, added S3 and S9, dropped S2 and changed the plan.
  SaveSchedule("S1", "T1", "5/6/*/*/*");
  SaveSchedule("S3", "T1", "0/4/*/*/*");
  SaveSchedule("S9", "T1", "0/5/*/*/*");
  ASSERT_TRUE(scheduleStore_.remove("S2"));
  SavePlan("P1", {"S1", "S3", "S9"});

  provider->rollback();
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(scheduleStore_.get("S9"), nullptr);

  // The snapshot is kept: a second rollback after another change restores it again.
  SaveSchedule("S1", "T1", "7/8/*/*/*");
  provider->rollback();
  EXPECT_EQ(Files(), before);
}

TEST_F(RollbackTest, ARefusedDeleteStopsTheRollbackWhichCanRunAgain) {
  SaveSchedule("S1", "T1", "0/2/*/*/*");
  SavePlan("P1", {"S1"});
  const auto before = Files();
  auto provider = Provider("P1", {"S1", "S3"});
  SaveSchedule("S1", "T1", "5/6/*/*/*");
  SaveSchedule("S3", "T1", "0/4/*/*/*");
  SavePlan("P1", {"S1", "S3"});
  const auto changed = Files();

  schedules_.refused = "S3";
  EXPECT_NO_THROW(provider->rollback());
  EXPECT_EQ(Log(), (std::vector<std::string>{kStarting, kFailed}));
  ASSERT_EQ(strategy_.Count(), 1u);
  EXPECT_EQ(strategy_.texts[0], "remove refused: S3");
  // Stopped at the refused delete, which comes last: S1 and the plan are
  // back, S3 (new, no plan lists it any more) is left.
  auto partial = before;
  partial["schedules/S3.schedule.cfg"] = changed.at("schedules/S3.schedule.cfg");
  EXPECT_EQ(Files(), partial);

  schedules_.refused.clear();
  provider->rollback();
  EXPECT_EQ(Files(), before);
}

// The plan comes back as the bytes it was stored with, not as what reading
// and writing it again would make of them (an added id, a new layout).
TEST_F(RollbackTest, ThePlanComesBackByteForByte) {
  const std::string stored = "{\"NAME\": \"by hand\", \"SCHEDULES\": [\"S1\"]}";
  std::filesystem::create_directories(folder_ / "plans");
  platform::testing::Put(folder_ / "plans/P1.backup.cfg", stored);
  SaveSchedule("S1", "T1", "0/2/*/*/*");
  const auto before = Files();
  auto provider = Provider("P1", {"S1"});
  SaveSchedule("S1", "T1", "5/6/*/*/*");
  SavePlan("P1", {"S1"});

  provider->rollback();
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(platform::testing::Slurp(folder_ / "plans/P1.backup.cfg"), stored);
}

}  // namespace
}  // namespace agent::coordinator
