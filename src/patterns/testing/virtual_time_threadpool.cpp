#include "patterns/testing/virtual_time_threadpool.h"

namespace patterns::testing {

void VirtualTimeThreadpool::Schedule(std::shared_ptr<AsyncCallbackInterface> callback) {
  ScheduleAfter(std::move(callback), 0);
}

std::shared_ptr<AsyncWaitInterface> VirtualTimeThreadpool::ScheduleAfter(
    std::shared_ptr<AsyncCallbackInterface> callback, std::uint32_t delayMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  due_.emplace(std::make_pair(now_ + std::chrono::milliseconds(delayMs), sequence_++),
               std::move(callback));
  return nullptr;
}

void VirtualTimeThreadpool::Advance(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::chrono::milliseconds end = now_ + duration;
  while (!due_.empty() && due_.begin()->first.first <= end) {
    auto next = due_.begin();
    now_ = next->first.first;
    std::shared_ptr<AsyncCallbackInterface> callback = std::move(next->second);
    due_.erase(next);
    lock.unlock();
    callback->Run();
    lock.lock();
  }
  now_ = end;
}

std::chrono::milliseconds VirtualTimeThreadpool::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

std::size_t VirtualTimeThreadpool::Pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return due_.size();
}

}  // namespace patterns::testing
