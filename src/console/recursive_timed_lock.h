#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ZAD {

// A recursive lock whose acquisition can give up after a wait. Built on a
// plain mutex and a condition variable because std::recursive_timed_mutex
// waits through pthread_mutex_clocklock, which Debian 12's ThreadSanitizer
// does not intercept: it would be blind to everything this lock orders.
// Thread-safe; the usual lockable interface, so std::lock_guard and
// std::unique_lock work with it.
class RecursiveTimedLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    released_.wait(guard, [this] { return availableHere(); });
    take();
  }
  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!released_.wait_for(guard, wait, [this] { return availableHere(); })) return false;
    take();
    return true;
  }
  bool try_lock() { return try_lock_for(std::chrono::seconds(0)); }
  void unlock() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (--depth_ != 0) return;
    owner_ = std::thread::id();
    released_.notify_one();
  }

 private:
  bool availableHere() const { return depth_ == 0 || owner_ == std::this_thread::get_id(); }
  void take() {
    owner_ = std::this_thread::get_id();
    ++depth_;
  }

  std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_;
  unsigned depth_ = 0;
};

}  // namespace ZAD
