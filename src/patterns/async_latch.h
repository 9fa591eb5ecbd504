#pragma once

#include <memory>

#include "patterns/async_scheduler_interface.h"

namespace patterns {

// Schedules a batch of callbacks on an inner scheduler and lets its owner
// wait until all of them have finished. Thread-safe. The inner scheduler
// must not run callbacks on the thread that schedules them.
//
// A callback that the inner scheduler drops without running (cancelled at
// shutdown) counts as finished, so Wait never outlives the scheduler's work.
class AsyncLatch : public AsyncSchedulerInterface {
 public:
  // completion (may be empty) is scheduled on the inner scheduler each time
  // the count of outstanding callbacks falls back to zero.
  AsyncLatch(AsyncSchedulerInterface& inner,
             std::shared_ptr<AsyncCallbackInterface> completion = {});
  AsyncLatch(const AsyncLatch&) = delete;
  AsyncLatch& operator=(const AsyncLatch&) = delete;

  void Schedule(std::shared_ptr<AsyncCallbackInterface> callback) override;

  // Blocks until no scheduled callback is outstanding; returns true.
  bool Wait();

  // Pending callbacks still run; the completion callback is no longer scheduled.
  virtual ~AsyncLatch();

  class SharedState;
  class CallbackWrapper;

 private:
  std::shared_ptr<SharedState> state_;
};

}  // namespace patterns
