#pragma once
// A thread pool whose clock moves only when the test moves it: delayed
// callbacks run, on the test's thread, once virtual time has reached them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "patterns/async_callback_interface.h"
#include "patterns/threadpool_interface.h"

namespace patterns::testing {

// Thread-safe. Callbacks run outside the lock, so they may schedule more.
class VirtualTimeThreadpool : public ThreadpoolInterface {
 public:
  // Runs at the current virtual time, at the next Advance (0 included).
  void Schedule(std::shared_ptr<AsyncCallbackInterface> callback) override;
  // Handles are not kept: nothing waits on virtual time.
  std::shared_ptr<AsyncWaitInterface> ScheduleAfter(
      std::shared_ptr<AsyncCallbackInterface> callback, std::uint32_t delayMs) override;

  // Moves time on, running every callback that falls due by then, earliest
  // first (equal times in the order they were scheduled); callbacks these
  // schedule run too when they fall in the interval.
  void Advance(std::chrono::milliseconds duration);
  std::chrono::milliseconds Now();
  std::size_t Pending();

 private:
  std::mutex mutex_;
  std::chrono::milliseconds now_{0};
  std::uint64_t sequence_ = 0;
  std::map<std::pair<std::chrono::milliseconds, std::uint64_t>,
           std::shared_ptr<AsyncCallbackInterface>>
      due_;
};

}  // namespace patterns::testing
