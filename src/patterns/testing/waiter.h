#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace patterns::testing {

// Waits for a condition another thread makes true.
class Waiter {
 public:
  template <class F>
  void Change(F&& change) {
    // Notify under the lock: the waiter may be destroyed as soon as it sees
    // the change.
    std::lock_guard<std::mutex> lock(mutex_);
    change();
    cv_.notify_all();
  }
  template <class P>
  bool WaitFor(P&& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, predicate);
  }
  std::mutex& Mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace patterns::testing
