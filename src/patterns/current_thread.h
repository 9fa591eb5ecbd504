#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "patterns/current_thread_interface.h"

namespace patterns {

// Interruptible sleeps: Shutdown wakes every sleeper, which then throws
// WaitAbortedException. Thread-safe; one object serves all threads.
class CurrentThread : public CurrentThreadInterface {
 public:
  CurrentThread() = default;
  CurrentThread(const CurrentThread&) = delete;
  CurrentThread& operator=(const CurrentThread&) = delete;

  void Sleep(std::int32_t seconds) override;
  std::thread::id GetId() override { return std::this_thread::get_id(); }

  // Aborts every current and later Sleep. Meant for the container's finalizer.
  void Shutdown();

  virtual ~CurrentThread() = default;

 private:
  bool shuttingDown_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
};

}  // namespace patterns
