#pragma once
// A clock that stands still until a test moves it.

#include <mutex>

#include "patterns/system_clock_interface.h"

namespace patterns::testing {

class FakeClock : public SystemClockInterface {
 public:
  explicit FakeClock(const isotime& now) : now_(now) {}
  void Set(const isotime& now) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = now;
  }
  isotime LocalNow() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  isotime UniversalNow() override {
    const isotime local = LocalNow();
    isotime utc = local;
    VDateTime::ConvertToZone(&utc, &local, 0);
    return utc;
  }
  std::int64_t PerformanceTicks() override { return 0; }
  void Attach(std::shared_ptr<SystemClockObserverInterface>) override {}
  void Detach(std::shared_ptr<SystemClockObserverInterface>) override {}

 private:
  std::mutex mutex_;
  isotime now_;
};

// A local time at the given zone offset in minutes.
inline isotime At(int year, int month, int day, int hour, int minute, int second, int offset = 0) {
  isotime t{};
  t.zone = zoneWordFor(offset);
  t.year = static_cast<std::int16_t>(year);
  t.month = static_cast<std::uint8_t>(month);
  t.day = static_cast<std::uint8_t>(day);
  t.hour = static_cast<std::uint8_t>(hour);
  t.minute = static_cast<std::uint8_t>(minute);
  t.second = static_cast<std::uint8_t>(second);
  return t;
}

}  // namespace patterns::testing
