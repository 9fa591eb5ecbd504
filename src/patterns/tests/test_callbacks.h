#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "patterns/async_scheduler_interface.h"

namespace patterns::test {

// A callback from a lambda; onDestroy tells when the scheduler let it go.
class Lambda final : public AsyncCallbackInterface {
 public:
  explicit Lambda(std::function<void()> body, std::function<void()> onDestroy = {})
      : body_(std::move(body)), onDestroy_(std::move(onDestroy)) {}
  ~Lambda() {
    if (onDestroy_) onDestroy_();
  }
  void Run() override { body_(); }

 private:
  std::function<void()> body_;
  std::function<void()> onDestroy_;
};

inline std::shared_ptr<AsyncCallbackInterface> Call(std::function<void()> body,
                                                    std::function<void()> onDestroy = {}) {
  return std::make_shared<Lambda>(std::move(body), std::move(onDestroy));
}

// Keeps callbacks until the test runs or drops them; Schedule throws while
// fail is set.
class ManualScheduler : public AsyncSchedulerInterface {
 public:
  void Schedule(std::shared_ptr<AsyncCallbackInterface> callback) override {
    if (fail) throw std::runtime_error("refused");
    queued.push_back(std::move(callback));
  }
  // Runs the callbacks queued so far (not those they schedule), swallowing
  // their exceptions as a scheduler's strategy would.
  void RunAll() {
    auto batch = std::move(queued);
    queued.clear();
    for (auto& callback : batch) {
      try {
        callback->Run();
      } catch (...) {
      }
    }
  }
  std::vector<std::shared_ptr<AsyncCallbackInterface>> queued;
  bool fail = false;
};

// Runs a blocking call on a thread of its own, so that a hang fails the test
// instead of blocking it; true when it returned true within the limit.
template <class Call>
bool ReturnsWithin(Call call, std::chrono::milliseconds limit) {
  auto running = std::async(std::launch::async, std::move(call));
  return running.wait_for(limit) == std::future_status::ready && running.get();
}

// True when the latch's Wait returns true within the limit.
template <class Latch>
bool WaitsWithin(Latch& latch, std::chrono::milliseconds limit) {
  return ReturnsWithin([&] { return latch.Wait(); }, limit);
}

}  // namespace patterns::test
