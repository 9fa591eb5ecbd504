#include "patterns/testing/manual_time.h"

#include <algorithm>
#include <utility>

namespace patterns::testing {

std::chrono::steady_clock::time_point ManualTime::Now() {
  return std::chrono::steady_clock::time_point{} + Elapsed();
}

void ManualTime::SleepFor(std::chrono::milliseconds duration) {
  Advance(std::max(duration, std::chrono::milliseconds(0)));
}

void ManualTime::Sleep(std::int32_t seconds) {
  Advance(std::chrono::seconds(std::max(seconds, 0)));
}

std::chrono::milliseconds ManualTime::Elapsed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return elapsed_;
}

void ManualTime::At(std::chrono::milliseconds at, std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  actionAt_ = at;
  action_ = std::move(action);
}

void ManualTime::Advance(std::chrono::milliseconds duration) {
  std::function<void()> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    elapsed_ += duration;
    if (action_ && elapsed_ >= actionAt_) due = std::exchange(action_, nullptr);
  }
  if (due) due();
}

}  // namespace patterns::testing
