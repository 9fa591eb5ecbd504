#include "patterns/testing/fake_clock.h"

namespace patterns::testing {

void FakeClock::Set(const isotime& now) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = now;
}

isotime FakeClock::LocalNow() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

isotime FakeClock::UniversalNow() {
  const isotime local = LocalNow();
  isotime utc = local;
  VDateTime::ConvertToZone(&utc, &local, 0);
  return utc;
}

}  // namespace patterns::testing
