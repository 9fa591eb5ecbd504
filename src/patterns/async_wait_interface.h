#pragma once

namespace patterns {

// Handle on one scheduled callback. Wait returns once the callback's
// outstanding invocation (queued or running) has finished; with cancelPending
// a queued invocation that has not started is cancelled instead of run.
class AsyncWaitInterface {
 public:
  virtual void Wait(bool cancelPending) = 0;

 protected:
  ~AsyncWaitInterface() = default;
};

}  // namespace patterns
