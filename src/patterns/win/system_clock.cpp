#include "patterns/win/system_clock.h"

#include <algorithm>
#include <ctime>
#include <system_error>
#include <utility>

#include "csl/message_ids.h"
#include "patterns/plib_error.h"
#include "platform/time_change_watch.h"

namespace patterns::win {

SystemClock::SystemClock(ExceptionStrategyInterface& exceptionStrategy)
    : SystemClock(exceptionStrategy, [] { return platform::TimeChangeWatch::Create(); }) {}

SystemClock::SystemClock(ExceptionStrategyInterface& exceptionStrategy, WatchFactory watchFactory)
    : exceptionStrategy_(exceptionStrategy), watchFactory_(std::move(watchFactory)) {}

SystemClock::~SystemClock() { Stop(); }

void SystemClock::Stop() {
  // Waits for a start in progress, and spends the start of one to come.
  std::call_once(monitorStart_, [] {});
  if (!monitorThread_.joinable()) return;
  watch_->Stop();
  monitorThread_.join();
}

isotime SystemClock::UniversalNow() {
  isotime now{};
  VDateTime::SetToNow(&now);
  return now;
}

isotime SystemClock::LocalNow() {
  isotime now{};
  VDateTime::SetToLocalNow(&now);
  return now;
}

std::int64_t SystemClock::PerformanceTicks() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SystemClock::Attach(std::shared_ptr<SystemClockObserverInterface> observer) {
  {
    std::lock_guard lock(mutex_);
    observers_.push_back(observer);
  }
  // A failed start is reported once and not tried again: later observers
  // are kept but never notified.
  std::call_once(monitorStart_, [this] {
    try {
      StartMonitor();
    } catch (...) {
      exceptionStrategy_.HandleException(std::current_exception(), 0);
    }
  });
}

void SystemClock::Detach(std::shared_ptr<SystemClockObserverInterface> observer) {
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [&](const auto& entry) {
    return !entry.owner_before(observer) && !observer.owner_before(entry);
  });
}

void SystemClock::StartMonitor() {
  std::unique_ptr<platform::TimeChangeWatch> watch;
  try {
    watch = watchFactory_();
  } catch (const std::system_error& error) {
    ThrowPlibError(msg::kOperationFailedWith,
                   {"SystemClock::ClockMonitor - timerfd_create", error.code().message()});
  }
  watch_ = std::move(watch);
  monitorThread_ = std::thread([this] { MonitorThread(); });
}

void SystemClock::MonitorThread() {
  for (;;) {
    try {
      if (!watch_->WaitForChange()) return;
    } catch (...) {
      exceptionStrategy_.HandleException(std::current_exception(), 0);
      return;  // the watch is broken; time queries still work
    }
    try {
      NotifyTimeChanged();
    } catch (...) {
      exceptionStrategy_.HandleException(std::current_exception(), 0);
    }
  }
}

void SystemClock::NotifyTimeChanged() {
  std::vector<std::weak_ptr<SystemClockObserverInterface>> observers;
  {
    std::lock_guard lock(mutex_);
    observers = observers_;
  }
  for (const auto& entry : observers) {
    if (auto observer = entry.lock()) {
      observer->SystemTimeChanged();
    } else {
      std::lock_guard lock(mutex_);
      std::erase_if(observers_, [&](const auto& other) {
        return !entry.owner_before(other) && !other.owner_before(entry);
      });
    }
  }
}

}  // namespace patterns::win
