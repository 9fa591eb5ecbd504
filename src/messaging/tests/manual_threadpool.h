#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "patterns/async_callback_interface.h"
#include "patterns/threadpool_interface.h"

namespace tavro::test {

// Keeps scheduled callbacks with their delays; the test runs them when it
// chooses, so no test waits for a real interval.
class ManualThreadpool : public patterns::ThreadpoolInterface {
 public:
  void Schedule(std::shared_ptr<patterns::AsyncCallbackInterface> callback) override { ScheduleAfter(callback, 0); }
  std::shared_ptr<patterns::AsyncWaitInterface> ScheduleAfter(std::shared_ptr<patterns::AsyncCallbackInterface> callback,
                                                             std::uint32_t delay) override {
    pending.push_back({std::move(callback), delay});
    return nullptr;
  }
  void RunNext() {
    auto next = pending.front().first;
    pending.erase(pending.begin());
    next->Run();
  }
  std::vector<std::pair<std::shared_ptr<patterns::AsyncCallbackInterface>, std::uint32_t>> pending;
};

}  // namespace tavro::test
