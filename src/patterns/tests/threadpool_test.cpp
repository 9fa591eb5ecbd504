#include "patterns/win/threadpool.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "patterns/make_async.h"
#include "patterns/testing/recorders.h"
#include "patterns/tests/test_callbacks.h"
#include "platform/processor_count.h"

namespace patterns {
namespace {

using namespace std::chrono_literals;

using test::Call;

using testing::RecordingStrategy;

// Counts down and lets a test wait for zero.
class Countdown {
 public:
  explicit Countdown(int count) : count_(count) {}
  void Arrive() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) zero_.notify_all();
  }
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return zero_.wait_for(lock, limit, [this] { return count_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  int count_;
};

TEST(ThreadpoolTest, WorkAndTimerRunAndHandlesMayBeDroppedAtOnce) {
  RecordingStrategy strategy;
  win::Threadpool pool(strategy);
  Countdown done(2);
  pool.Schedule(Call([&] { done.Arrive(); }));
  pool.ScheduleAfter(Call([&] { done.Arrive(); }), 1);  // handle dropped here
  EXPECT_TRUE(done.WaitFor(5s));
}

TEST(ThreadpoolTest, TimerFiresAfterItsDelayOnTheMonotonicClock) {
  RecordingStrategy strategy;
  win::Threadpool pool(strategy);
  std::promise<std::chrono::steady_clock::time_point> fired;
  const auto start = std::chrono::steady_clock::now();
  pool.ScheduleAfter(Call([&] { fired.set_value(std::chrono::steady_clock::now()); }), 50);
  auto future = fired.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_GE(future.get() - start, 50ms);
}

TEST(ThreadpoolTest, ThrowingCallbackReachesStrategyWithOverrideZeroAndLaterCallbacksRun) {
  RecordingStrategy strategy;
  win::Threadpool pool(strategy);
  pool.ScheduleAfter(Call([] { throw std::runtime_error("boom"); }), 0)->Wait(false);
  pool.ScheduleAfter(Call([] { throw 42; }), 1);
  Countdown later(1);
  pool.Schedule(Call([&] { later.Arrive(); }));
  EXPECT_TRUE(later.WaitFor(5s));
  ASSERT_TRUE(strategy.WaitForCount(2));
  std::lock_guard lock(strategy.waiter.Mutex());
  EXPECT_EQ(strategy.overrides, (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(strategy.texts[0], "boom");
  EXPECT_EQ(strategy.texts[1], "unknown");
}

TEST(ThreadpoolTest, GrowsUntilEveryBlockingCallbackHasStarted) {
  constexpr int kCount = 256;
  // Declared before the pool: its shutdown waits for the callbacks, which
  // use these, also when the test gives up on them.
  RecordingStrategy strategy;
  std::mutex mutex;
  std::condition_variable allStarted;
  int started = 0;
  bool givenUp = false;
  Countdown finished(kCount);
  win::Threadpool::Options options;
  options.minThreads = 4;
  win::Threadpool pool(strategy, options);
  for (int i = 0; i < kCount; ++i) {
    pool.Schedule(Call([&] {
      std::unique_lock lock(mutex);
      if (++started == kCount) allStarted.notify_all();
      // Each blocks until every other one has started; a pool that does not
      // grow never gets there.
      allStarted.wait(lock, [&] { return started == kCount || givenUp; });
      lock.unlock();
      finished.Arrive();
    }));
  }
  // Starting 256 threads takes long under ThreadSanitizer on a busy machine.
  const bool allFinished = finished.WaitFor(60s);
  std::lock_guard lock(mutex);
  EXPECT_EQ(started, kCount);
  EXPECT_TRUE(allFinished);
  // Releases what still waits, so that the pool's shutdown can join it.
  givenUp = true;
  allStarted.notify_all();
}

TEST(ThreadpoolTest, SurplusThreadsEndAfterIdlingAndTheRestStillServe) {
  RecordingStrategy strategy;
  win::Threadpool::Options options;
  options.minThreads = 2;
  options.idleTimeout = 50ms;
  win::Threadpool pool(strategy, options);
  constexpr int kCount = 16;
  std::promise<void> release;
  auto released = release.get_future().share();
  Countdown started(kCount);
  Countdown finished(kCount);
  for (int i = 0; i < kCount; ++i) {
    pool.Schedule(Call([&] {
      started.Arrive();
      released.wait();
      finished.Arrive();
    }));
  }
  ASSERT_TRUE(started.WaitFor(10s));
  EXPECT_GE(pool.ThreadCount(), static_cast<std::size_t>(kCount));
  // It grew only while every thread was blocked, by no more than was queued.
  EXPECT_EQ(pool.PeakThreadCount(), static_cast<std::size_t>(kCount));
  release.set_value();
  ASSERT_TRUE(finished.WaitFor(10s));
  // Threads end on their own idle timers.
  EXPECT_TRUE(pool.WaitForThreadCount(options.minThreads, 10s));
  EXPECT_EQ(pool.ThreadCount(), options.minThreads);
  Countdown later(1);
  pool.Schedule(Call([&] { later.Arrive(); }));
  EXPECT_TRUE(later.WaitFor(5s));
}

// A queue that is long but moves is no reason to grow: with its threads idle,
// a burst that takes several starvation delays to drain starts no thread.
TEST(ThreadpoolTest, ABurstOfShortItemsOnIdleThreadsStartsNoThread) {
  RecordingStrategy strategy;
  win::Threadpool::Options options;
  options.minThreads = 4;
  // Long enough that a loaded machine descheduling every worker at once
  // does not pass for a queue that stands still.
  options.starvationDelay = 200ms;
  win::Threadpool pool(strategy, options);
  {
    // Warm up: each waits for the others, so all four threads exist.
    Countdown started(4);
    Countdown finished(4);
    for (int i = 0; i < 4; ++i) {
      pool.Schedule(Call([&] {
        started.Arrive();
        started.WaitFor(10s);
        finished.Arrive();
      }));
    }
    ASSERT_TRUE(finished.WaitFor(10s));
  }
  ASSERT_EQ(pool.ThreadCount(), 4u);

  constexpr int kCount = 60000;
  Countdown done(kCount);
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < kCount; ++i) {
    pool.Schedule(Call([&] {
      // A short piece of work: about 50 us of computing, no waiting.
      const auto until = std::chrono::steady_clock::now() + 50us;
      while (std::chrono::steady_clock::now() < until) {
      }
      done.Arrive();
    }));
  }
  ASSERT_TRUE(done.WaitFor(60s));
  // The head of the queue waited far longer than the delay, yet the queue
  // never stood still.
  EXPECT_GT(std::chrono::steady_clock::now() - begin, 2 * options.starvationDelay);
  EXPECT_EQ(pool.PeakThreadCount(), 4u);
  EXPECT_EQ(pool.ThreadCount(), 4u);
}

// Idle threads are woken one at a time, each passing on the work it finds:
// callbacks that each wait for all the others still all run at once, with
// no help from the supervisor (whose delay outlasts the test).
TEST(ThreadpoolTest, ABurstOfBlockingItemsReachesEveryIdleThreadAtOnce) {
  RecordingStrategy strategy;
  win::Threadpool::Options options;
  options.minThreads = 8;
  options.starvationDelay = 1h;
  win::Threadpool pool(strategy, options);
  for (int round = 0; round < 2; ++round) {
    // The first round starts the threads; the second finds them all idle.
    Countdown started(8);
    Countdown finished(8);
    for (int i = 0; i < 8; ++i) {
      pool.Schedule(Call([&] {
        started.Arrive();
        started.WaitFor(10s);
        finished.Arrive();
      }));
    }
    ASSERT_TRUE(started.WaitFor(10s)) << "round " << round;
    ASSERT_TRUE(finished.WaitFor(10s)) << "round " << round;
  }
  EXPECT_EQ(pool.PeakThreadCount(), 8u);
}

// A process pinned to a few processors (taskset, a container) gets a base
// sized from its mask, not from the machine. The mask here is the calling
// thread's, which is where the pool reads it.
TEST(ThreadpoolTest, ABasePoolIsSizedFromTheAffinityMask) {
  cpu_set_t original;
  ASSERT_EQ(::sched_getaffinity(0, sizeof(original), &original), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &original)) allowed.push_back(cpu);
  for (std::size_t pinned : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    if (pinned > allowed.size()) break;
    SCOPED_TRACE(pinned);
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (std::size_t i = 0; i < pinned; ++i) CPU_SET(allowed[i], &mask);
    ASSERT_EQ(::sched_setaffinity(0, sizeof(mask), &mask), 0);
    const std::size_t usable = platform::UsableProcessorCount();
    const std::size_t base = win::Threadpool::DefaultMinThreads();
    RecordingStrategy strategy;
    win::Threadpool::Options options;
    options.starvationDelay = 1h;  // only the base starts threads
    win::Threadpool pool(strategy, options);
    ASSERT_EQ(::sched_setaffinity(0, sizeof(original), &original), 0);
    EXPECT_LE(usable, pinned);  // a CPU quota may lower it further
    EXPECT_EQ(base, std::max<std::size_t>(4, 2 * usable));
    // More blocking items than the base: exactly the base starts at once.
    Countdown release(1);
    Countdown started(static_cast<int>(base));
    const std::size_t items = base + 4;
    Countdown finished(static_cast<int>(items));
    for (std::size_t i = 0; i < items; ++i) {
      pool.Schedule(Call([&] {
        started.Arrive();
        release.WaitFor(10s);
        finished.Arrive();
      }));
    }
    ASSERT_TRUE(started.WaitFor(10s));
    EXPECT_EQ(pool.ThreadCount(), base);
    release.Arrive();
    ASSERT_TRUE(finished.WaitFor(10s));
    EXPECT_EQ(pool.PeakThreadCount(), base);
  }
}

// Callbacks that wait for work queued behind them hold every thread: the
// pool grows until it reaches the release, by no more than it needs.
TEST(ThreadpoolTest, CallbacksWaitingForLaterWorkMakeThePoolGrowUntilReleased) {
  RecordingStrategy strategy;
  win::Threadpool::Options options;
  options.minThreads = 4;
  options.idleTimeout = 50ms;
  win::Threadpool pool(strategy, options);
  constexpr int kBlocked = 8;
  std::promise<void> release;
  auto released = release.get_future().share();
  Countdown finished(kBlocked);
  for (int i = 0; i < kBlocked; ++i) {
    pool.Schedule(Call([&] {
      released.wait();
      finished.Arrive();
    }));
  }
  constexpr int kShort = 1000;
  Countdown shortDone(kShort);
  for (int i = 0; i < kShort; ++i) pool.Schedule(Call([&] { shortDone.Arrive(); }));
  pool.Schedule(Call([&] { release.set_value(); }));
  ASSERT_TRUE(finished.WaitFor(10s));
  ASSERT_TRUE(shortDone.WaitFor(10s));
  // 4, then 8 once all four blocked, then 16 to reach the short items.
  EXPECT_GT(pool.PeakThreadCount(), static_cast<std::size_t>(kBlocked));
  EXPECT_LE(pool.PeakThreadCount(), static_cast<std::size_t>(2 * kBlocked));
  EXPECT_TRUE(pool.WaitForThreadCount(options.minThreads, 10s));
}

TEST(ThreadpoolTest, TenThousandMixedWorkItemsAndTimersEachRunExactlyOnce) {
  RecordingStrategy strategy;
  win::Threadpool pool(strategy);
  constexpr int kCount = 10000;
  std::vector<std::atomic<int>> runs(kCount);
  Countdown done(kCount);
  std::mt19937 random(7);
  for (int i = 0; i < kCount; ++i) {
    const std::uint32_t delay = random() % 3 == 0 ? random() % 20 : 0;
    pool.ScheduleAfter(Call([&, i] {
                         runs[i].fetch_add(1);
                         done.Arrive();
                       }),
                       delay);
  }
  ASSERT_TRUE(done.WaitFor(20s));
  pool.Shutdown();
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
}

TEST(ThreadpoolTest, ShutdownDropsPendingTimersReleasesThemAndIsIdempotent) {
  RecordingStrategy strategy;
  win::Threadpool pool(strategy);
  std::atomic<int> ran{0};
  std::atomic<int> released{0};
  std::vector<std::shared_ptr<AsyncWaitInterface>> handles;
  for (int i = 0; i < 20; ++i) {
    handles.push_back(pool.ScheduleAfter(Call([&] { ++ran; }, [&] { ++released; }), 3600 * 1000));
  }
  pool.Shutdown();
  EXPECT_EQ(released.load(), 20);  // released although the handles are still held
  pool.Shutdown();
  for (auto& handle : handles) handle->Wait(true);
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(pool.ThreadCount(), 0u);
}

TEST(ThreadpoolTest, AfterShutdownSchedulingIsDroppedAndWaitReturnsAtOnce) {
  RecordingStrategy strategy;
  win::Threadpool pool(strategy);
  pool.Shutdown();
  bool ran = false;
  bool released = false;
  auto handle = pool.ScheduleAfter(Call([&] { ran = true; }, [&] { released = true; }), 0);
  EXPECT_TRUE(released);
  handle->Wait(false);
  EXPECT_FALSE(ran);
}

TEST(ThreadpoolTest, ShutdownWaitsForRunningCallbacks) {
  RecordingStrategy strategy;
  auto pool = std::make_unique<win::Threadpool>(strategy);
  std::promise<void> started;
  std::atomic<bool> finished{false};
  pool->Schedule(Call([&] {
    started.set_value();
    std::this_thread::sleep_for(50ms);
    finished = true;
  }));
  started.get_future().wait();
  pool.reset();
  EXPECT_TRUE(finished.load());
}

TEST(ThreadpoolTest, WaitBlocksUntilTheCallbackHasRun) {
  RecordingStrategy strategy;
  win::Threadpool pool(strategy);
  std::atomic<bool> finished{false};
  auto handle = pool.ScheduleAfter(Call([&] {
                                     std::this_thread::sleep_for(20ms);
                                     finished = true;
                                   }),
                                   0);
  handle->Wait(false);
  EXPECT_TRUE(finished.load());
}

// An armed timer is not pending work: waiting with cancelPending neither blocks
// nor cancels it. The delay is far beyond the test, so the timer is still armed
// however slowly the test runs.
TEST(ThreadpoolTest, WaitOnAnArmedTimerReturnsAtOnceAndLeavesTheTimerArmed) {
  RecordingStrategy strategy;
  win::Threadpool pool(strategy);
  std::atomic<bool> ran{false};
  std::atomic<bool> released{false};
  auto handle = pool.ScheduleAfter(Call([&] { ran = true; }, [&] { released = true; }), 3'600'000);
  EXPECT_TRUE(test::ReturnsWithin(
      [&] {
        handle->Wait(true);
        return true;
      },
      10s));
  EXPECT_FALSE(released.load());  // the armed timer still holds its callback
  pool.Shutdown();
  EXPECT_TRUE(released.load());
  EXPECT_FALSE(ran.load());
}

TEST(ThreadpoolTest, WaitWithCancelPendingCancelsAQueuedCallbackAndReleasesIt) {
  RecordingStrategy strategy;
  win::Threadpool::Options options;
  options.minThreads = 1;
  options.maxThreads = 1;  // the blocker keeps the only thread busy
  win::Threadpool pool(strategy, options);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> started;
  pool.Schedule(Call([&] {
    started.set_value();
    released.wait();
  }));
  started.get_future().wait();
  bool ran = false;
  std::weak_ptr<AsyncCallbackInterface> watched;
  std::shared_ptr<AsyncWaitInterface> handle;
  {
    auto callback = Call([&] { ran = true; });
    watched = callback;
    handle = pool.ScheduleAfter(callback, 0);
  }
  handle->Wait(true);
  EXPECT_TRUE(watched.expired());
  release.set_value();
  pool.Shutdown();
  EXPECT_FALSE(ran);
}

TEST(ThreadpoolTest, WaitFromInsideItsOwnCallbackDoesNotHang) {
  RecordingStrategy strategy;
  win::Threadpool pool(strategy);
  std::promise<std::shared_ptr<AsyncWaitInterface>> handleOf;
  auto handleFuture = handleOf.get_future().share();
  Countdown done(1);
  handleOf.set_value(pool.ScheduleAfter(Call([&] {
                                          handleFuture.get()->Wait(false);
                                          done.Arrive();
                                        }),
                                        1));
  EXPECT_TRUE(done.WaitFor(5s));
}

struct Target {
  void Add(int value) { total += value; }
  std::atomic<int> total{0};
};

TEST(ThreadpoolTest, MakeAsyncCallsThroughSharedAndLiveWeakPointersOnly) {
  RecordingStrategy strategy;
  win::Threadpool pool(strategy);
  auto target = std::make_shared<Target>();
  pool.ScheduleAfter(MakeAsync(target, &Target::Add, 2), 0)->Wait(false);
  pool.ScheduleAfter(MakeAsync(std::weak_ptr<Target>(target), &Target::Add, 3), 0)->Wait(false);
  EXPECT_EQ(target->total.load(), 5);

  std::weak_ptr<Target> gone;
  { gone = std::make_shared<Target>(); }
  pool.ScheduleAfter(MakeAsync(gone, &Target::Add, 1), 0)->Wait(false);  // skipped, no crash

  std::weak_ptr<Target> kept;
  std::shared_ptr<AsyncCallbackInterface> holder;
  {
    auto owned = std::make_shared<Target>();
    kept = owned;
    holder = MakeAsync(owned, &Target::Add, 1);
  }
  EXPECT_FALSE(kept.expired());  // the shared form keeps its object alive
  holder.reset();
  EXPECT_TRUE(kept.expired());
}

TEST(ThreadpoolTest, ShutdownFromItsOwnCallbackDoesNotDeadlock) {
  RecordingStrategy strategy;
  auto pool = std::make_shared<win::Threadpool>(strategy);
  std::promise<void> done;
  pool->Schedule(Call([&] {
    pool->Shutdown();
    done.set_value();
  }));
  EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  pool.reset();
}

}  // namespace
}  // namespace patterns
