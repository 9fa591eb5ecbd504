#include "patterns/async_semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "patterns/async_latch.h"
#include "patterns/null_exception_strategy.h"
#include "patterns/tests/test_callbacks.h"
#include "patterns/win/threadpool.h"

namespace patterns {
namespace {

using namespace std::chrono_literals;
using test::Call;
using test::ManualScheduler;

using test::WaitsWithin;

TEST(AsyncSemaphoreTest, LimitOneRunsCallbacksOneAtATimeInOrder) {
  NullExceptionStrategy strategy;
  win::Threadpool pool(strategy);
  AsyncLatch latch(pool);
  AsyncSemaphore semaphore(latch, 1);
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> maxRunning{0};
  for (int i = 0; i < 200; ++i) {
    semaphore.Schedule(Call([&, i] {
      const int now = ++running;
      int seen = maxRunning.load();
      while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
      }
      order.push_back(i);  // safe only if the semaphore serialises
      --running;
    }));
  }
  EXPECT_TRUE(WaitsWithin(latch, 10s));
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(maxRunning.load(), 1);
}

TEST(AsyncSemaphoreTest, LimitBoundsConcurrencyAndSlotsComeBack) {
  ManualScheduler inner;
  AsyncSemaphore semaphore(inner, 2);
  int ran = 0;
  for (int i = 0; i < 5; ++i) semaphore.Schedule(Call([&] { ++ran; }));
  EXPECT_EQ(inner.queued.size(), 2u);
  inner.RunAll();  // each finishing callback hands its slot to the next
  EXPECT_EQ(inner.queued.size(), 2u);
  inner.RunAll();
  EXPECT_EQ(inner.queued.size(), 1u);
  inner.RunAll();
  EXPECT_EQ(ran, 5);
  semaphore.Schedule(Call([&] { ++ran; }));
  semaphore.Schedule(Call([&] { ++ran; }));
  EXPECT_EQ(inner.queued.size(), 2u);  // both slots free again
}

TEST(AsyncSemaphoreTest, ThrowingCallbackStillFreesItsSlot) {
  ManualScheduler inner;
  AsyncSemaphore semaphore(inner, 1);
  int ran = 0;
  semaphore.Schedule(Call([] { throw std::runtime_error("x"); }));
  semaphore.Schedule(Call([&] { ++ran; }));
  inner.RunAll();
  inner.RunAll();
  EXPECT_EQ(ran, 1);
}

TEST(AsyncSemaphoreTest, DestroyingDropsQueuedCallbacksButRunningOnesComplete) {
  ManualScheduler inner;
  int ran = 0;
  {
    AsyncSemaphore semaphore(inner, 1);
    semaphore.Schedule(Call([&] { ++ran; }));
    semaphore.Schedule(Call([&] { ++ran; }));
    semaphore.Schedule(Call([&] { ++ran; }));
  }
  inner.RunAll();
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(inner.queued.empty());
}

TEST(AsyncSemaphoreTest, CallbacksDroppedByAShutDownPoolPassTheirSlotsOn) {
  NullExceptionStrategy strategy;
  win::Threadpool pool(strategy);
  AsyncLatch latch(pool);
  AsyncSemaphore semaphore(latch, 1);
  std::promise<void> started;
  std::promise<void> release;
  auto releaseFuture = release.get_future().share();
  semaphore.Schedule(Call([&] {
    started.set_value();
    releaseFuture.wait();
  }));
  for (int i = 0; i < 10000; ++i) semaphore.Schedule(Call([] {}));  // queued behind it
  started.get_future().wait();
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    release.set_value();
  });
  pool.Shutdown();  // waits for the running one; the queue drains unrun
  releaser.join();
  EXPECT_TRUE(WaitsWithin(latch, 5s));
}

}  // namespace
}  // namespace patterns
