#pragma once

#include <cstdint>
#include <memory>

#include "patterns/async_scheduler_interface.h"
#include "patterns/async_wait_interface.h"

namespace patterns {

// Scheduler with one-shot delayed callbacks. Thread-safe.
class ThreadpoolInterface : public AsyncSchedulerInterface {
 public:
  // Runs the callback once after delayMs milliseconds (0: as soon as a thread
  // is free). The caller may drop the returned handle at once.
  virtual std::shared_ptr<AsyncWaitInterface> ScheduleAfter(
      std::shared_ptr<AsyncCallbackInterface> callback, std::uint32_t delayMs) = 0;

 protected:
  ~ThreadpoolInterface() = default;
};

}  // namespace patterns
