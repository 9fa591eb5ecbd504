#include "platform/time_change_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <future>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(TimeChangeWatchTest, InjectedChangesQueuedTogetherAreReportedOnce) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto watch = TimeChangeWatch::FromDescriptor(fds[0]);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);  // three changes before anyone waits
  EXPECT_TRUE(watch->WaitForChange());
  auto next = std::async(std::launch::async, [&] { return watch->WaitForChange(); });
  EXPECT_EQ(next.wait_for(50ms), std::future_status::timeout);  // nothing left over
  ASSERT_EQ(write(fds[1], "d", 1), 1);
  ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(next.get());
  close(fds[1]);
}

TEST(TimeChangeWatchTest, StopEndsAWaitAndEveryLaterOne) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto watch = TimeChangeWatch::FromDescriptor(fds[0]);
  auto waiting = std::async(std::launch::async, [&] { return watch->WaitForChange(); });
  watch->Stop();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(watch->WaitForChange());
  close(fds[1]);
}

TEST(TimeChangeWatchTest, KernelReportsASetClock) {
  auto watch = TimeChangeWatch::Create();
  auto waiting = std::async(std::launch::async, [&] { return watch->WaitForChange(); });
  // Setting the clock to the time just read moves it by microseconds at most.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (clock_settime(CLOCK_REALTIME, &now) != 0) {
    watch->Stop();
    waiting.wait();
    GTEST_SKIP() << "no right to set the clock (errno " << errno << ")";
  }
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(waiting.get());
}

}  // namespace
}  // namespace platform
