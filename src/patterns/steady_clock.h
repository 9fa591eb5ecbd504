#pragma once

#include <chrono>

namespace patterns {

// Monotonic time and plain (not interruptible) waits, injected where a wait
// must not cost a test real time. Thread-safe.
class SteadyClockInterface {
 public:
  virtual std::chrono::steady_clock::time_point Now() = 0;
  virtual void SleepFor(std::chrono::milliseconds duration) = 0;

 protected:
  ~SteadyClockInterface() = default;
};

// The process's steady clock and the system sleep.
class SteadyClock final : public SteadyClockInterface {
 public:
  static SteadyClock& Instance();
  std::chrono::steady_clock::time_point Now() override;
  void SleepFor(std::chrono::milliseconds duration) override;
};

}  // namespace patterns
