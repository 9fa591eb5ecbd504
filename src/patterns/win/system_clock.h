#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "patterns/exception_strategy_interface.h"
#include "patterns/system_clock_interface.h"

namespace platform {
class TimeChangeWatch;
}

namespace patterns::win {

// The system clock with the process's time skew, and the time-change
// monitor: the first Attach starts one thread that turns each burst of
// system time changes into one SystemTimeChanged call per observer.
// Time queries take no lock; Attach and Detach are thread-safe.
class SystemClock : public SystemClockInterface {
 public:
  using WatchFactory = std::function<std::unique_ptr<platform::TimeChangeWatch>()>;

  // The strategy is not owned and must outlive the clock; it receives a
  // failed monitor start and exceptions from observers.
  explicit SystemClock(ExceptionStrategyInterface& exceptionStrategy);
  // The same with the source of time changes replaced (tests).
  SystemClock(ExceptionStrategyInterface& exceptionStrategy, WatchFactory watchFactory);
  SystemClock(const SystemClock&) = delete;
  SystemClock& operator=(const SystemClock&) = delete;

  isotime UniversalNow() override;
  isotime LocalNow() override;
  std::int64_t PerformanceTicks() override;
  void Attach(std::shared_ptr<SystemClockObserverInterface> observer) override;
  void Detach(std::shared_ptr<SystemClockObserverInterface> observer) override;

  // Stops the monitor and waits for its thread: no observer is called once
  // it returns, and no later Attach starts the monitor again. Its owner calls
  // it before it lets the observers go, so that the monitor never holds the
  // last reference to one (which may hold the clock). Not from an observer,
  // nor concurrently with itself.
  void Stop();

  // Stops.
  virtual ~SystemClock();

 private:
  void StartMonitor();
  void MonitorThread();
  void NotifyTimeChanged();

  ExceptionStrategyInterface& exceptionStrategy_;
  WatchFactory watchFactory_;
  std::mutex mutex_;  // guards observers_
  std::vector<std::weak_ptr<SystemClockObserverInterface>> observers_;
  std::once_flag monitorStart_;
  std::unique_ptr<platform::TimeChangeWatch> watch_;
  std::thread monitorThread_;
};

}  // namespace patterns::win
