#include "patterns/testing/manual_threadpool.h"

#include <stdexcept>

namespace patterns::testing {

void ManualThreadpool::Schedule(std::shared_ptr<AsyncCallbackInterface> callback) {
  ScheduleAfter(std::move(callback), 0);
}

std::shared_ptr<AsyncWaitInterface> ManualThreadpool::ScheduleAfter(
    std::shared_ptr<AsyncCallbackInterface> callback, std::uint32_t delay) {
  pending.push_back({std::move(callback), delay});
  return nullptr;
}

void ManualThreadpool::RunNext() {
  if (pending.empty()) throw std::logic_error("nothing scheduled");
  auto next = pending.front().first;
  pending.erase(pending.begin());
  next->Run();
}

}  // namespace patterns::testing
