#include "patterns/win/system_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "csl/testing/scoped_hooks.h"
#include "csl/v_date_time.h"
#include "patterns/null_exception_strategy.h"
#include "patterns/testing/recorders.h"
#include "platform/time_change_watch.h"

namespace patterns {
namespace {

using namespace std::chrono_literals;

using ClockCountingStrategy = testing::RecordingStrategy;

// Counts notifications; the first one can be held until released, so a
// burst of changes can be queued while the monitor is busy.
class ClockObserver : public SystemClockObserverInterface {
 public:
  void SystemTimeChanged() override {
    std::unique_lock lock(mutex_);
    ++calls_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !hold_; });
    if (throws_) throw std::runtime_error("observer failed");
  }
  bool WaitForCalls(int calls) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return calls_ >= calls; });
  }
  int Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void Hold(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
    changed_.notify_all();
  }
  bool throws_ = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
  bool hold_ = false;
};

// A clock whose time changes come from a pipe the test writes to.
struct InjectedClock {
  InjectedClock() {
    if (pipe(fds) != 0) throw std::system_error(errno, std::system_category(), "pipe");
    clock = std::make_unique<win::SystemClock>(strategy, [this] {
      ++watchesMade;
      return platform::TimeChangeWatch::FromDescriptor(fds[0]);
    });
  }
  ~InjectedClock() {
    clock.reset();
    close(fds[1]);
    if (watchesMade == 0) close(fds[0]);
  }
  void Change(int times = 1) {
    const std::string bytes(times, 'x');
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int fds[2];
  std::atomic<int> watchesMade{0};
  ClockCountingStrategy strategy;
  std::unique_ptr<win::SystemClock> clock;
};

std::int64_t EpochSeconds(const isotime& t) {
  std::tm fields{};
  fields.tm_year = t.year - 1900;
  fields.tm_mon = t.month - 1;
  fields.tm_mday = t.day;
  fields.tm_hour = t.hour;
  fields.tm_min = t.minute;
  fields.tm_sec = t.second;
  return timegm(&fields) - zoneOffsetOf(t) * 60;
}

// The offset `date +%:z` prints, in minutes.
int DateOffsetMinutes() {
  char text[16] = {};
  FILE* pipe = popen("date +%:z", "r");
  if (pipe == nullptr || fgets(text, sizeof text, pipe) == nullptr) ADD_FAILURE() << "date failed";
  if (pipe != nullptr) pclose(pipe);
  const int minutes = std::atoi(text + 1) * 60 + std::atoi(text + 4);
  return text[0] == '-' ? -minutes : minutes;
}

// Sets the shared time skew for one test and puts it back.
class SkewScope {
 public:
  explicit SkewScope(std::int32_t seconds) : saved_(*openTimeSkewMemory()) {
    *openTimeSkewMemory() = seconds;
  }
  ~SkewScope() { *openTimeSkewMemory() = saved_; }

 private:
  std::int32_t saved_;
};

TEST(SystemClockTest, UniversalNowIsTheSystemUtcTimeMovedByTheSkew) {
  NullExceptionStrategy strategy;
  win::SystemClock clock(strategy);
  for (const std::int32_t skew : {0, -30, 45}) {
    SkewScope scope(skew);
    // The clock's own source: time() may read a coarser clock that lags it.
    const auto realtime = [] {
      timespec ts{};
      clock_gettime(CLOCK_REALTIME, &ts);
      return ts.tv_sec;
    };
    const auto before = realtime();
    const auto now = clock.UniversalNow();
    const auto after = realtime();
    EXPECT_EQ(now.zone, 0);
    EXPECT_GE(EpochSeconds(now), before + skew) << skew;
    EXPECT_LE(EpochSeconds(now), after + skew) << skew;
    EXPECT_LE(now.hundredths, 99);
    EXPECT_EQ(now.tenThousandths % 10, 0);
  }
}

TEST(SystemClockTest, LocalNowCarriesTheZonesOffsetAsDateReportsIt) {
  const char* saved = std::getenv("TZ");
  const std::string savedZone = saved != nullptr ? saved : "";
  NullExceptionStrategy strategy;
  win::SystemClock clock(strategy);
  for (const char* zone : {"Asia/Kolkata", "America/St_Johns", "UTC"}) {
    setenv("TZ", zone, 1);
    tzset();
    const int expected = DateOffsetMinutes();
    const auto local = clock.LocalNow();
    const auto utc = clock.UniversalNow();
    EXPECT_EQ(zoneOffsetOf(local), expected) << zone;
    EXPECT_EQ(local.zone, expected == 0 ? 0 : zoneWordFor(expected)) << zone;
    EXPECT_EQ(storedLocalZoneOffset(), expected) << zone;
    EXPECT_LE(std::abs(EpochSeconds(local) - EpochSeconds(utc)), 1) << zone;  // the same moment
  }
  if (saved != nullptr) {
    setenv("TZ", savedZone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(SystemClockTest, LocalNowWithAnUnknownZoneIsUtcAndRecordsOffsetZero) {
  NullExceptionStrategy strategy;
  win::SystemClock clock(strategy);
  isotime local{};
  isotime utc{};
  {
    csl::testing::ScopedZoneOffsetProvider unknownZone([] { return kUnknownZoneOffset; });
    local = clock.LocalNow();
    utc = clock.UniversalNow();
  }
  EXPECT_EQ(local.zone, 0);
  EXPECT_EQ(storedLocalZoneOffset(), 0);
  EXPECT_LE(std::abs(EpochSeconds(local) - EpochSeconds(utc)), 1);
}

TEST(SystemClockTest, PerformanceTicksAdvance) {
  NullExceptionStrategy strategy;
  win::SystemClock clock(strategy);
  const auto first = clock.PerformanceTicks();
  std::this_thread::sleep_for(2ms);
  EXPECT_GT(clock.PerformanceTicks(), first);
}

TEST(SystemClockTest, BurstQueuedWhileNotifyingGivesOneMoreNotificationPerObserver) {
  InjectedClock injected;
  auto first = std::make_shared<ClockObserver>();
  auto second = std::make_shared<ClockObserver>();
  injected.clock->Attach(first);
  injected.clock->Attach(second);
  EXPECT_EQ(injected.watchesMade.load(), 1);  // one monitor for both

  first->Hold(true);
  injected.Change();
  ASSERT_TRUE(first->WaitForCalls(1));
  injected.Change(3);  // three quick changes while the monitor is busy
  first->Hold(false);
  ASSERT_TRUE(second->WaitForCalls(2));
  EXPECT_EQ(first->Calls(), 2);

  injected.Change();  // a later change is notified again
  ASSERT_TRUE(second->WaitForCalls(3));
  EXPECT_EQ(first->Calls(), 3);
}

TEST(SystemClockTest, DetachedAndDestroyedObserversAreNotCalled) {
  InjectedClock injected;
  auto detached = std::make_shared<ClockObserver>();
  auto destroyed = std::make_shared<ClockObserver>();
  auto kept = std::make_shared<ClockObserver>();
  injected.clock->Attach(detached);
  injected.clock->Attach(destroyed);
  injected.clock->Attach(kept);
  injected.clock->Detach(detached);
  destroyed.reset();
  injected.Change();
  ASSERT_TRUE(kept->WaitForCalls(1));
  EXPECT_EQ(detached->Calls(), 0);
}

TEST(SystemClockTest, ThrowingObserverGoesToTheStrategyAndLaterChangesAreStillNotified) {
  InjectedClock injected;
  auto thrower = std::make_shared<ClockObserver>();
  thrower->throws_ = true;
  injected.clock->Attach(thrower);
  injected.Change();
  ASSERT_TRUE(injected.strategy.WaitForCount(1));
  injected.Change();
  ASSERT_TRUE(thrower->WaitForCalls(2));
  EXPECT_TRUE(injected.strategy.WaitForCount(2));
}

// An observer that holds the clock, as the scheduler does through what it
// was built from: while the monitor tells it of a change, the monitor holds
// a share of it, and so of the clock.
class ClockHoldingObserver : public ClockObserver {
 public:
  explicit ClockHoldingObserver(std::shared_ptr<win::SystemClock> clock)
      : clock_(std::move(clock)) {}

 private:
  std::shared_ptr<win::SystemClock> clock_;
};

// What the owner of a clock has done so far.
class OwnerMarks {
 public:
  void WatchStopped() { Mark(watchStopped_); }
  void OwnerDone() { Mark(ownerDone_); }
  void WaitForEither() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return watchStopped_ || ownerDone_; });
  }

 private:
  void Mark(bool& mark) {
    std::lock_guard lock(mutex_);
    mark = true;
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool watchStopped_ = false;
  bool ownerDone_ = false;
};

// The pipe's watch, marking when it is told to stop.
class MarkingWatch : public platform::TimeChangeWatch {
 public:
  MarkingWatch(int fd, OwnerMarks& marks)
      : inner_(platform::TimeChangeWatch::FromDescriptor(fd)), marks_(marks) {}
  bool WaitForChange() override { return inner_->WaitForChange(); }
  void Stop() override {
    marks_.WatchStopped();
    inner_->Stop();
  }

 private:
  std::unique_ptr<platform::TimeChangeWatch> inner_;
  OwnerMarks& marks_;
};

// The clock's owner stops it before letting go (as the service's container
// does), so the monitor never ends up with the clock's last reference and
// never joins itself, even when every other owner let go while it was still
// telling an observer of a change.
TEST(SystemClockTest, StopWaitsForTheMonitorsCallAndTheClockIsReleasedByItsOwner) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  OwnerMarks marks;
  ClockCountingStrategy strategy;
  auto clock = std::make_shared<win::SystemClock>(
      strategy, [&] { return std::make_unique<MarkingWatch>(fds[0], marks); });
  auto observer = std::make_shared<ClockHoldingObserver>(clock);
  clock->Attach(observer);
  observer->Hold(true);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ASSERT_TRUE(observer->WaitForCalls(1));
  // Only the monitor holds the observer now.
  ClockHoldingObserver& held = *observer;
  observer.reset();

  std::atomic<bool> callEnded{false};
  std::atomic<bool> stoppedAfterTheCall{false};
  std::thread owner([&, clock = std::move(clock)]() mutable {
    clock->Stop();
    stoppedAfterTheCall = callEnded.load();
    clock.reset();  // the last reference: the clock goes on this thread
    marks.OwnerDone();
  });
  // The call ends once the owner is stopping the monitor (or, were the
  // stop to wait for nothing, once the owner has let go).
  marks.WaitForEither();
  callEnded = true;
  held.Hold(false);
  owner.join();
  EXPECT_TRUE(stoppedAfterTheCall) << "the stop returned while the monitor was still in its call";
  EXPECT_EQ(strategy.Count(), 0u);
  close(fds[1]);
}

TEST(SystemClockTest, ClockWithoutObserversStartsNoMonitor) {
  InjectedClock injected;
  injected.clock.reset();
  EXPECT_EQ(injected.watchesMade.load(), 0);
}

TEST(SystemClockTest, FailedMonitorStartIsReportedOnceAndAttachStillReturns) {
  ClockCountingStrategy strategy;
  int attempts = 0;
  win::SystemClock clock(strategy, [&]() -> std::unique_ptr<platform::TimeChangeWatch> {
    ++attempts;
    throw std::system_error(EMFILE, std::system_category(), "timerfd_create");
  });
  auto observer = std::make_shared<ClockObserver>();
  clock.Attach(observer);
  clock.Attach(observer);
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(strategy.Count(), 1u);
}

TEST(SystemClockTest, RealClockMonitorSeesASetClock) {
  ClockCountingStrategy strategy;
  win::SystemClock clock(strategy);
  auto observer = std::make_shared<ClockObserver>();
  clock.Attach(observer);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (clock_settime(CLOCK_REALTIME, &now) != 0) GTEST_SKIP() << "no right to set the clock";
  EXPECT_TRUE(observer->WaitForCalls(1));
}

}  // namespace
}  // namespace patterns
