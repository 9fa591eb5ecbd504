#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "patterns/exception_strategy_interface.h"
#include "patterns/threadpool_interface.h"

namespace patterns::win {

// The process-wide scheduler: work items and one-shot timers on a pool of
// threads that grows while callbacks block (every callback may run long).
// Delays are measured on the monotonic clock, so setting the wall clock
// neither delays nor hastens a timer. Thread-safe.
//
// An exception escaping a callback goes to the exception strategy with
// severity override 0. After Shutdown, scheduling is a no-op that returns a
// handle whose Wait returns at once.
class Threadpool : public ThreadpoolInterface {
 public:
  struct Options {
    // Threads started at once on demand, without waiting for starvation.
    std::size_t minThreads = 0;  // 0: DefaultMinThreads()
    std::size_t maxThreads = 512;
    // How long the queue may stand still (no callback started) while every
    // thread is inside a callback before the pool adds threads.
    std::chrono::milliseconds starvationDelay{10};
    // How long a surplus thread stays idle before it ends.
    std::chrono::milliseconds idleTimeout{20000};
  };

  // The strategy is not owned and must outlive the pool.
  explicit Threadpool(ExceptionStrategyInterface& exceptionStrategy);
  Threadpool(ExceptionStrategyInterface& exceptionStrategy, const Options& options);
  Threadpool(const Threadpool&) = delete;
  Threadpool& operator=(const Threadpool&) = delete;

  void Schedule(std::shared_ptr<AsyncCallbackInterface> callback) override;
  std::shared_ptr<AsyncWaitInterface> ScheduleAfter(
      std::shared_ptr<AsyncCallbackInterface> callback, std::uint32_t delayMs) override;

  // Drops every callback that has not started (queued work and timers not yet
  // fired; each dropped callback is released, so its destructor runs), then
  // waits for the running ones and ends the threads. Idempotent. Meant for the
  // container's finalizer; the destructor calls it too.
  void Shutdown();

  // Twice the processors this process may use (its affinity mask and CPU
  // quota, not the machine's count), at least 4.
  static std::size_t DefaultMinThreads();

  // Threads currently owned by the pool (for diagnostics and tests).
  std::size_t ThreadCount() const;
  // The most threads the pool has owned at once.
  std::size_t PeakThreadCount() const;
  // Waits until the pool owns at most atMost threads; false on time-out.
  bool WaitForThreadCount(std::size_t atMost, std::chrono::milliseconds limit) const;

  virtual ~Threadpool();

  class Engine;
  class CallbackBase;
  class WorkCallback;
  class TimerCallback;

 private:
  std::shared_ptr<Engine> engine_;
};

}  // namespace patterns::win
