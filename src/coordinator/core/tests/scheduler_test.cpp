#include "coordinator/core/scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>

#include "coordinator/core/schedule_inventory.h"
#include "coordinator/core/testing/operation_test_support.h"
#include "coordinator/core/testing/schedule_test_support.h"
#include "csl/testing/scoped_hooks.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/null_exception_strategy.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/win/file_storage.h"
#include "patterns/win/threadpool.h"
#include "platform/testing/temp_folder.h"

namespace agent {
namespace {

using patterns::testing::At;
using testing::Events;

// A clock that stands still and says who attaches and detaches.
class AttachRecordingClock : public patterns::testing::FakeClock {
 public:
  AttachRecordingClock(Events& events, const isotime& now) : FakeClock(now), events_(events) {}
  void Attach(std::shared_ptr<patterns::SystemClockObserverInterface> observer) override {
    attached_ = observer;
    events_.add("clock attach");
  }
  void Detach(std::shared_ptr<patterns::SystemClockObserverInterface> observer) override {
    const bool same = !attached_.owner_before(observer) && !observer.owner_before(attached_);
    events_.add(same ? "clock detach" : "clock detach of another");
  }

 private:
  Events& events_;
  std::weak_ptr<patterns::SystemClockObserverInterface> attached_;
};

class SchedulerTest : public ::testing::Test {
 protected:
  SchedulerTest()
      : xlog(events),
        strategy(events),
        serializer(events),
        storage(temp.path()),
        json(jsonStrategy, patterns::JSONPropertySetSerializer::kCompact),
        inventory(serializer, json, storage, xlog),
        pool(poolStrategy) {
    zone.emplace([] { return 0; });
    refreshLocalZoneOffset();
  }
  ~SchedulerTest() override {
    scheduler.reset();
    pool.Shutdown();
    zone.reset();
    refreshLocalZoneOffset();
  }

  void save(const std::string& id, std::vector<std::string> texts, const std::string& task,
            bool enabled = true, const std::string& group = "", std::int32_t priority = 0) {
    TaskSchedule schedule;
    schedule.enabled = enabled;
    for (const std::string& text : texts)
      schedule.entries.push_back(ScheduleSpecification::fromText(text));
    schedule.group = group;
    schedule.priority = priority;
    schedule.task = serializer.task(task);
    inventory.save(id, schedule);
  }

  void start() {
    scheduler = testing::makeOwnedWith<Scheduler>([&](testing::TestLifetime& lifetime) {
      return std::make_unique<Scheduler>(
          inventory, clock, pool, lifetime, strategy, xlog, [this] { return savedTime; },
          [this](const isotime& t) {
            events.add("saved " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
                       std::to_string(t.second));
          },
          [this](const std::function<void()>& action) {
            events.add("gate");
            std::lock_guard<std::mutex> hold(planChange);
            action();
          });
    });
    scheduler->Start();
  }

  Events events;
  testing::RecordingXLog xlog;
  testing::CountingExceptionStrategy strategy;
  testing::RecordingTaskSerializer serializer;
  AttachRecordingClock clock{events, At(2024, 5, 1, 10, 0, 0)};
  isotime savedTime{};
  platform::testing::TempFolder temp;
  patterns::win::FileStorage storage;
  patterns::NullPropertySetSerializationStrategy jsonStrategy;
  patterns::JSONPropertySetSerializer json;
  coordinator::ScheduleInventory inventory;
  patterns::NullExceptionStrategy poolStrategy;
  patterns::win::Threadpool pool;
  std::shared_ptr<Scheduler> scheduler;
  std::optional<csl::testing::ScopedZoneOffsetProvider> zone;
  // Held by a test as a plan change in progress holds the plans lock.
  std::mutex planChange;
};

TEST_F(SchedulerTest, DueRunStartsItsTaskAndSavesTheScheduleTime) {
  save("s1", {"0/10/*/*/*"}, "A");
  start();
  ASSERT_TRUE(events.waitFor("run A s1"));
  EXPECT_TRUE(events.waitFor("saved 10:0:0"));
  EXPECT_EQ(events.count("xlog 9576"), 1u);
  EXPECT_GE(events.count("xlog 9573"), 1u);
  EXPECT_EQ(events.count("xlog 9965"), 1u);
  // Next due tomorrow at 10:00: armed for a day.
  EXPECT_TRUE(events.waitFor("armed 86400"));
  EXPECT_EQ(events.count("run A s1"), 1u);
}

TEST_F(SchedulerTest, LateRunsAreStartedUpTo4500SecondsAndReportedAsMissedBeyond) {
  struct Case {
    isotime now;
    const char* task;
    const char* expected;
  };
  const Case cases[] = {{At(2024, 5, 1, 10, 15, 0), "A", "run A s1"},
                        {At(2024, 5, 1, 10, 15, 1), "B", "missed B 9:0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    save("s1", {"0/9/*/*/*"}, c.task);
    savedTime = At(2024, 5, 1, 8, 0, 0);
    clock.Set(c.now);
    start();
    ASSERT_TRUE(events.waitFor(c.expected));
    if (std::string(c.expected).starts_with("missed")) {
      EXPECT_TRUE(events.waitFor("xlog 9967"));
      EXPECT_EQ(events.count("run B s1"), 0u);
    }
    scheduler->Stop();
    scheduler.reset();
  }
}

TEST_F(SchedulerTest, RestartRunsEveryOccurrenceSinceTheSavedTime) {
  save("s1", {"0,5,10,15,20,25,30,35,40,45,50,55/*/*/*/*"}, "A");
  savedTime = At(2024, 5, 1, 14, 40, 0);
  clock.Set(At(2024, 5, 1, 15, 0, 0));
  start();
  ASSERT_TRUE(events.waitFor("run A s1", 4));
  EXPECT_TRUE(events.waitFor("saved 15:0:0"));
}

TEST_F(SchedulerTest, OneTaskPerNonEmptyGroup) {
  save("s1", {"0/10/*/*/*"}, "First", true, "g", 1);
  save("s2", {"0/10/*/*/*"}, "Second", true, "g", 2);
  save("s3", {"0/10/*/*/*"}, "Loner", true, "", 9);
  save("s4", {"0/10/*/*/*"}, "Other", true, "", 3);
  start();
  ASSERT_TRUE(events.waitFor("run First s1"));
  ASSERT_TRUE(events.waitFor("run Loner s3"));
  ASSERT_TRUE(events.waitFor("run Other s4"));
  EXPECT_TRUE(events.waitFor("xlog 9966"));
  EXPECT_EQ(events.count("run Second s2"), 0u);
}

TEST_F(SchedulerTest, ClockSetForwardAndBackReplansTheDelay) {
  save("s1", {"5/10/*/*/*"}, "A");
  start();
  ASSERT_TRUE(events.waitFor("armed 300"));
  clock.Set(At(2024, 5, 1, 9, 0, 0));
  scheduler->timeChanged();
  EXPECT_TRUE(events.waitFor("xlog 9964"));
  EXPECT_TRUE(events.waitFor("armed 3900"));
  EXPECT_EQ(events.count("run A s1"), 0u);
  clock.Set(At(2024, 5, 1, 10, 5, 0));
  scheduler->timeChanged();
  EXPECT_TRUE(events.waitFor("run A s1"));
}

// No time change reaches a stopped scheduler: the service releases it after
// its stop, and the clock's monitor must not be calling it then.
TEST_F(SchedulerTest, StopDetachesFromTheClockAndAStartAttachesAgain) {
  start();
  EXPECT_EQ(events.count("clock attach"), 1u);
  scheduler->Stop();
  EXPECT_EQ(events.count("clock detach"), 1u);
  scheduler->Start();
  EXPECT_EQ(events.count("clock attach"), 2u);
  scheduler->Stop();
  EXPECT_EQ(events.count("clock detach"), 2u);
  EXPECT_EQ(events.count("clock detach of another"), 0u);
}

TEST_F(SchedulerTest, SchedulesThatCanNeverRunAreLeftOut) {
  save("never", {"0/0/31/2/*"}, "A");
  save("empty", {}, "B");
  save("off", {"0/10/*/*/*"}, "C", false);
  start();
  EXPECT_EQ(events.count("xlog 9575"), 2u);
  EXPECT_EQ(events.count("xlog 9668"), 1u);
  EXPECT_EQ(scheduler->runListSize(), 0u);
  EXPECT_EQ(events.count("xlog 9574"), 0u);
}

// A schedule of a group that its plan does not list, as a plan save or
// delete ended half-way leaves it, is logged and never runs, neither at the
// start nor when written later; it takes no turn from its group's listed
// one. A schedule without a group runs whatever its task says.
TEST_F(SchedulerTest, SchedulesTheirPlanDoesNotListNeverRun) {
  save("orphan", {"0/10/*/*/*"}, "A", true, "plan-1", 1);
  save("listed", {"0/10/*/*/*"}, "A", true, "plan-1", 2);
  save("loose", {"0/10/*/*/*"}, "B", true, "", 0);
  serializer.task("A")->unlisted = {"orphan", "late"};
  serializer.task("B")->unlisted = {"loose"};
  start();
  ASSERT_TRUE(events.waitFor("run A listed"));
  ASSERT_TRUE(events.waitFor("run B loose"));
  EXPECT_EQ(events.count("xlog 9578"), 1u);
  EXPECT_EQ(scheduler->runListSize(), 2u);

  save("late", {"0/10/*/*/*"}, "A", true, "plan-1", 0);
  ASSERT_TRUE(events.waitFor("xlog 9578", 2));
  EXPECT_EQ(events.count("run A orphan"), 0u);
  EXPECT_EQ(events.count("run A late"), 0u);
  EXPECT_EQ(events.count("xlog 9966"), 0u);
}

// The timer fires up to a second late; a save of the schedule in between
// keeps the run that fell due before it. Under a changed cycle the run is
// made or reported missed all the same, and the next one follows the new
// cycle.
TEST_F(SchedulerTest, ARunDueBeforeASaveOfItsScheduleIsKept) {
  struct Case {
    const char* task;
    isotime savedAt;
    const char* cycle;
    std::string expected;
    std::string armed;
  };
  const Case cases[] = {
      {"A", At(2024, 5, 1, 10, 0, 0), "0/10/*/*/*", "run A s1", "armed 86400"},
      {"B", At(2024, 5, 1, 10, 0, 0), "0/12/*/*/*", "run B s1", "armed 7200"},
      {"C", At(2024, 5, 1, 11, 20, 0), "0/12/*/*/*", "missed C 10:0", "armed 2400"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    clock.Set(At(2024, 5, 1, 9, 59, 50));
    save("s1", {"0/10/*/*/*"}, c.task);
    start();
    clock.Set(c.savedAt);
    save("s1", {c.cycle}, c.task);
    ASSERT_TRUE(events.waitFor(c.expected));
    EXPECT_TRUE(events.waitFor(c.armed));
    EXPECT_EQ(events.count(c.expected), 1u);
    scheduler->Stop();
    scheduler.reset();
  }
}

// A pass that finds a run due while its plan's change is being written
// judges the schedule by the plan that change stores, for a missed run as
// for a run.
TEST_F(SchedulerTest, ARunDueDuringAPlanChangeIsJudgedByThePlanItStores) {
  struct Case {
    const char* task;
    isotime firedAt;
    bool listedOnceWritten;
    std::string expected;
    std::string never;
  };
  const Case cases[] = {{"A", At(2024, 5, 1, 10, 0, 0), true, "run A s1", "xlog 9578"},
                        {"B", At(2024, 5, 1, 11, 20, 0), true, "missed B 10:0", "xlog 9578"},
                        {"C", At(2024, 5, 1, 11, 20, 0), false, "xlog 9578", "missed C 10:0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::size_t expectedBefore = events.count(c.expected);
    const std::size_t neverBefore = events.count(c.never);
    clock.Set(At(2024, 5, 1, 9, 59, 50));
    save("s1", {"0/10/*/*/*"}, c.task, true, "plan-1");
    start();
    {
      // The save has written the schedule; the plan listing it is not yet.
      std::unique_lock<std::mutex> change(planChange);
      serializer.task(c.task)->unlisted = {"s1"};
      const std::size_t gates = events.count("gate");
      clock.Set(c.firedAt);
      scheduler->timeChanged();
      ASSERT_TRUE(events.waitFor("gate", gates + 1));
      if (c.listedOnceWritten) serializer.task(c.task)->unlisted.clear();
    }
    ASSERT_TRUE(events.waitFor(c.expected, expectedBefore + 1));
    EXPECT_EQ(events.count(c.never), neverBefore);
    scheduler->Stop();
    scheduler.reset();
  }
}

TEST_F(SchedulerTest, RunListEmptiedAndRefilled) {
  save("s1", {"0/11/*/*/*"}, "A");
  start();
  ASSERT_EQ(scheduler->runListSize(), 1u);
  ASSERT_TRUE(inventory.remove("s1"));
  EXPECT_EQ(scheduler->runListSize(), 0u);
  EXPECT_EQ(events.count("xlog 9668"), 1u);
  save("s2", {"0/10/*/*/*"}, "B");
  EXPECT_TRUE(events.waitFor("run B s2"));
  save("s2", {"0/10/*/*/*"}, "B", false);
  EXPECT_EQ(scheduler->runListSize(), 0u);
  scheduler->Stop();
  save("s3", {"0/10/*/*/*"}, "C");
  EXPECT_EQ(scheduler->runListSize(), 0u);
  EXPECT_TRUE(events.waitFor("xlog 9577"));
}

TEST_F(SchedulerTest, LongDelaysAreClampedAndRecheckedWithoutRunning) {
  save("s1", {"0/9/*/*/*"}, "A");
  scheduler = nullptr;
  start();
  scheduler->setLongestDelayMs(20);
  scheduler->timeChanged();
  // Each early pass finds nothing due and arms again.
  EXPECT_TRUE(events.waitFor("armed 82800", 4));
  EXPECT_EQ(events.count("run A s1"), 0u);
}

TEST_F(SchedulerTest, TaskFailuresGoToTheExceptionStrategyAndThePassGoesOn) {
  save("s1", {"0/8/*/*/*"}, "A");
  save("s2", {"0/10/*/*/*"}, "B");
  serializer.task("A")->throwOnMissed = true;
  serializer.task("B")->onRun = [] { throw std::runtime_error("boom"); };
  savedTime = At(2024, 5, 1, 7, 0, 0);
  start();
  EXPECT_TRUE(events.waitFor("exception Not implemented"));
  EXPECT_TRUE(events.waitFor("xlog 9967"));
  EXPECT_TRUE(events.waitFor("exception boom"));
  EXPECT_TRUE(events.waitFor("saved 10:0:0"));
}

TEST_F(SchedulerTest, ATaskMaySaveSchedulesWhileItRuns) {
  save("s1", {"0/10/*/*/*"}, "A");
  serializer.task("A")->onRun = [this] { save("s2", {"0/10/*/*/*"}, "B"); };
  start();
  EXPECT_TRUE(events.waitFor("run B s2"));
}

TEST_F(SchedulerTest, AMissedRunsReportMaySaveSchedules) {
  save("s1", {"0/9/*/*/*"}, "B");
  serializer.task("B")->onMissed = [this] { save("s2", {"0/11/*/*/*"}, "C"); };
  savedTime = At(2024, 5, 1, 8, 0, 0);
  clock.Set(At(2024, 5, 1, 10, 15, 1));
  start();
  ASSERT_TRUE(events.waitFor("missed B 9:0"));
  ASSERT_TRUE(events.waitFor("xlog 9967"));
  EXPECT_EQ(scheduler->runListSize(), 2u);
}

TEST_F(SchedulerTest, ZoneChangeKeepsLocalWallClockTime) {
  save("s1", {"0/2/*/*/*"}, "A");
  clock.Set(At(2024, 5, 1, 1, 0, 0));
  start();
  ASSERT_TRUE(events.waitFor("armed 3600"));
  setLocalZoneOffsetProvider([] { return 60; });
  clock.Set(At(2024, 5, 1, 1, 0, 0, 60));
  scheduler->timeChanged();
  // 02:00 at +01:00 is still an hour away on the new local clock.
  EXPECT_TRUE(events.waitFor("armed 3600", 2));
}

}  // namespace
}  // namespace agent
