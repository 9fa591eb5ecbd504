#include "patterns/async_latch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "patterns/null_exception_strategy.h"
#include "patterns/tests/test_callbacks.h"
#include "patterns/win/threadpool.h"

namespace patterns {
namespace {

using namespace std::chrono_literals;

using test::Call;
using test::Lambda;
using test::ManualScheduler;

using test::WaitsWithin;

TEST(AsyncLatchTest, EmptyLatchWaitsNotAndSchedulesNoCompletion) {
  ManualScheduler inner;
  int completions = 0;
  AsyncLatch latch(inner, Call([&] { ++completions; }));
  EXPECT_TRUE(latch.Wait());
  EXPECT_TRUE(inner.queued.empty());
}

TEST(AsyncLatchTest, WaitEndsWhenTheBatchHasRunAndCompletionIsScheduledEachTime) {
  NullExceptionStrategy strategy;
  win::Threadpool pool(strategy);
  std::atomic<int> ran{0};
  std::promise<void> completed;
  AsyncLatch latch(pool, Call([&] { completed.set_value(); }));
  for (int i = 0; i < 50; ++i) {
    latch.Schedule(Call([&] {
      std::this_thread::sleep_for(1ms);
      ++ran;
    }));
  }
  EXPECT_TRUE(WaitsWithin(latch, 5s));
  EXPECT_EQ(ran.load(), 50);
  EXPECT_EQ(completed.get_future().wait_for(5s), std::future_status::ready);

  // Reused for a second batch, including a throwing callback.
  ManualScheduler manual;
  int completions = 0;
  AsyncLatch reused(manual, Call([&] { ++completions; }));
  for (int batch = 0; batch < 2; ++batch) {
    reused.Schedule(Call([] { throw std::runtime_error("x"); }));
    reused.Schedule(Call([] {}));
    manual.RunAll();  // the two callbacks
    EXPECT_TRUE(reused.Wait());
    manual.RunAll();  // the completion
  }
  EXPECT_EQ(completions, 2);
}

TEST(AsyncLatchTest, InnerSchedulerFailureRestoresTheCountAndPropagates) {
  ManualScheduler inner;
  AsyncLatch latch(inner);
  inner.fail = true;
  EXPECT_THROW(latch.Schedule(Call([] {})), std::runtime_error);
  EXPECT_TRUE(latch.Wait());
}

TEST(AsyncLatchTest, DestroyedLatchStillRunsPendingCallbacksWithoutCompletion) {
  ManualScheduler inner;
  int ran = 0;
  int completions = 0;
  {
    AsyncLatch latch(inner, Call([&] { ++completions; }));
    latch.Schedule(Call([&] { ++ran; }));
  }
  inner.RunAll();
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(inner.queued.empty());
  EXPECT_EQ(completions, 0);
}

TEST(AsyncLatchTest, DroppedCallbacksCountAsFinished) {
  ManualScheduler inner;
  AsyncLatch latch(inner);
  latch.Schedule(Call([] {}));
  latch.Schedule(Call([] {}));
  inner.queued.clear();  // a scheduler that cancels them
  EXPECT_TRUE(WaitsWithin(latch, 5s));
}

TEST(AsyncLatchTest, WaiterOnAPoolThreadIsReleasedByShutdown) {
  NullExceptionStrategy strategy;
  win::Threadpool pool(strategy);
  // Runs the latch's callbacks an hour from now: only cancellation ends them.
  struct Delayed : AsyncSchedulerInterface {
    explicit Delayed(win::Threadpool& p) : pool(p) {}
    void Schedule(std::shared_ptr<AsyncCallbackInterface> callback) override {
      pool.ScheduleAfter(std::move(callback), 3600 * 1000);
    }
    win::Threadpool& pool;
  } delayed(pool);
  AsyncLatch latch(delayed);
  latch.Schedule(Call([] {}));
  std::promise<void> waiting;
  std::promise<void> released;
  pool.Schedule(Call([&] {
    waiting.set_value();
    latch.Wait();
    released.set_value();
  }));
  waiting.get_future().wait();
  const auto start = std::chrono::steady_clock::now();
  pool.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(released.get_future().wait_for(0s), std::future_status::ready);
}

}  // namespace
}  // namespace patterns
