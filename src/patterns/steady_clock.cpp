#include "patterns/steady_clock.h"

#include <thread>

namespace patterns {

SteadyClock& SteadyClock::Instance() {
  static SteadyClock clock;
  return clock;
}

std::chrono::steady_clock::time_point SteadyClock::Now() {
  return std::chrono::steady_clock::now();
}

void SteadyClock::SleepFor(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace patterns
