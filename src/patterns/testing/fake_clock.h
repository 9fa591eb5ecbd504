#pragma once
// A wall clock that stands still until a test moves it.

#include <cstdint>
#include <memory>
#include <mutex>

#include "csl/testing/date_time.h"
#include "patterns/system_clock_interface.h"

namespace patterns::testing {

class FakeClock : public SystemClockInterface {
 public:
  explicit FakeClock(const isotime& now) : now_(now) {}
  void Set(const isotime& now);
  isotime LocalNow() override;
  isotime UniversalNow() override;
  std::int64_t PerformanceTicks() override { return 0; }
  void Attach(std::shared_ptr<SystemClockObserverInterface>) override {}
  void Detach(std::shared_ptr<SystemClockObserverInterface>) override {}

 private:
  std::mutex mutex_;
  isotime now_;
};

// A local time at the given zone offset in minutes.
inline isotime At(int year, int month, int day, int hour, int minute, int second, int offset = 0) {
  return csl::testing::MakeTime(year, month, day, hour, minute, second, offset);
}

}  // namespace patterns::testing
