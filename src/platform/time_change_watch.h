#pragma once

#include <memory>

namespace platform {

// Tells one waiting thread that the system's wall clock has been set (the
// stand-in for the time-change window message). Changes that arrive while
// nobody waits are kept and reported together, once.
class TimeChangeWatch {
 public:
  // Watches the kernel's clock-set notification. Throws std::system_error.
  static std::unique_ptr<TimeChangeWatch> Create();
  // Watches a descriptor that becomes readable for each change; takes
  // ownership of it (used to inject changes in tests).
  static std::unique_ptr<TimeChangeWatch> FromDescriptor(int changeFd);

  // Blocks until the clock was set or Stop was called; consumes every change
  // pending by then. Returns false once stopped. One waiter at a time.
  virtual bool WaitForChange() = 0;
  // Ends the current and every later WaitForChange. Thread-safe.
  virtual void Stop() = 0;

  virtual ~TimeChangeWatch() = default;
};

}  // namespace platform
