#pragma once

#include <cstdint>
#include <memory>

#include "csl/v_date_time.h"
#include "patterns/system_clock_observer_interface.h"

namespace patterns {

// The current time and the notification of system time changes.
// Thread-safe.
class SystemClockInterface {
 public:
  // Now in UTC (zone word 0), with the process's time skew applied.
  virtual isotime UniversalNow() = 0;
  // The same moment at the local zone offset.
  virtual isotime LocalNow() = 0;
  // A high-resolution monotonic tick count, in nanoseconds.
  virtual std::int64_t PerformanceTicks() = 0;
  // Observers are held weakly; an observer destroyed without Detach is
  // dropped at the next notification.
  virtual void Attach(std::shared_ptr<SystemClockObserverInterface> observer) = 0;
  virtual void Detach(std::shared_ptr<SystemClockObserverInterface> observer) = 0;

 protected:
  ~SystemClockInterface() = default;
};

}  // namespace patterns
