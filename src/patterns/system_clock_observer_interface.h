#pragma once

namespace patterns {

// Told that the system time has been changed. Called on the clock's monitor
// thread, without the clock's lock held.
class SystemClockObserverInterface {
 public:
  virtual void SystemTimeChanged() = 0;

 protected:
  ~SystemClockObserverInterface() = default;
};

}  // namespace patterns
