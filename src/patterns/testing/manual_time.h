#pragma once
// Time that passes only when the code under test waits: every sleep moves
// the clock on at once, and a test can act at a chosen moment.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "patterns/current_thread_interface.h"
#include "patterns/steady_clock.h"

namespace patterns::testing {

class ManualTime : public SteadyClockInterface, public CurrentThreadInterface {
 public:
  std::chrono::steady_clock::time_point Now() override;
  void SleepFor(std::chrono::milliseconds duration) override;
  // Interruptible sleeps pass the same way; shutdown is not simulated.
  void Sleep(std::int32_t seconds) override;
  std::thread::id GetId() override { return std::this_thread::get_id(); }

  // Time passed since construction.
  std::chrono::milliseconds Elapsed();
  // Runs action (on the sleeping thread, without the clock's lock) the first
  // time the elapsed time reaches at.
  void At(std::chrono::milliseconds at, std::function<void()> action);

 private:
  void Advance(std::chrono::milliseconds duration);

  std::mutex mutex_;
  std::chrono::milliseconds elapsed_{0};
  std::chrono::milliseconds actionAt_{0};
  std::function<void()> action_;
};

}  // namespace patterns::testing
