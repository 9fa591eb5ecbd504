#include "hyperv/wmi/testing/wmi_test_support.h"

namespace wmi::testing {

Sleeper RecordingSleeper::AsSleeper() {
  return [this](std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delays_.push_back(delay.count());
  };
}

std::vector<long long> RecordingSleeper::Delays() {
  std::lock_guard lock(mutex_);
  return delays_;
}

}  // namespace wmi::testing
