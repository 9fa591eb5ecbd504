#include "console/recursive_timed_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool tryFromAnotherThread(ZAD::RecursiveTimedLock& lock) {
  bool taken = false;
  std::thread other([&] {
    taken = lock.try_lock_for(20ms);
    if (taken) lock.unlock();
  });
  other.join();
  return taken;
}

TEST(RecursiveTimedLock, ItsOwnerReentersOthersWaitUntilTheLastRelease) {
  ZAD::RecursiveTimedLock lock;
  lock.lock();
  ASSERT_TRUE(lock.try_lock_for(0ms));
  ASSERT_TRUE(lock.try_lock());
  EXPECT_FALSE(tryFromAnotherThread(lock));
  lock.unlock();
  lock.unlock();
  EXPECT_FALSE(tryFromAnotherThread(lock));

  // A thread blocked in lock() gets it at the owner's last release.
  bool ran = false;
  std::thread waiter([&] {
    std::lock_guard<ZAD::RecursiveTimedLock> guard(lock);
    ran = true;
  });
  lock.unlock();
  waiter.join();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(tryFromAnotherThread(lock));
}

}  // namespace
