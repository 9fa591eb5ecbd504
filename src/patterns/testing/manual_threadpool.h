#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "patterns/async_callback_interface.h"
#include "patterns/threadpool_interface.h"

namespace patterns::testing {

// Keeps scheduled callbacks with their delays; the test runs them when it
// chooses, so no test waits for a real interval. Not thread-safe.
class ManualThreadpool : public ThreadpoolInterface {
 public:
  void Schedule(std::shared_ptr<AsyncCallbackInterface> callback) override;
  std::shared_ptr<AsyncWaitInterface> ScheduleAfter(
      std::shared_ptr<AsyncCallbackInterface> callback, std::uint32_t delay) override;
  // Runs the oldest pending callback.
  void RunNext();

  std::vector<std::pair<std::shared_ptr<AsyncCallbackInterface>, std::uint32_t>> pending;
};

}  // namespace patterns::testing
