#pragma once

#include <cstdint>
#include <memory>

#include "patterns/async_scheduler_interface.h"

namespace patterns {

// Runs at most `limit` of its callbacks at once on an inner scheduler and
// queues the rest in the order of Schedule; with limit 1 callbacks run one at
// a time, strictly in order. Thread-safe.
//
// A callback that the inner scheduler drops without running (cancelled at
// shutdown) gives its slot back, so the queue never stalls on it.
class AsyncSemaphore : public AsyncSchedulerInterface {
 public:
  AsyncSemaphore(AsyncSchedulerInterface& inner, std::uint64_t limit);
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

  void Schedule(std::shared_ptr<AsyncCallbackInterface> callback) override;

  // Drops the callbacks still queued; those already handed to the inner
  // scheduler run to completion.
  virtual ~AsyncSemaphore();

  class SharedState;
  class CallbackWrapper;

 private:
  std::shared_ptr<SharedState> state_;
};

}  // namespace patterns
