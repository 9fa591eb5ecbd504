#pragma once

#include <memory>

#include "patterns/async_callback_interface.h"

namespace patterns {

// Runs callbacks asynchronously. Thread-safe. The scheduler shares ownership
// of the callback until it has run or been dropped.
class AsyncSchedulerInterface {
 public:
  virtual void Schedule(std::shared_ptr<AsyncCallbackInterface> callback) = 0;

 protected:
  ~AsyncSchedulerInterface() = default;
};

}  // namespace patterns
