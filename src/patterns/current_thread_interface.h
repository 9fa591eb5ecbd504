#pragma once

#include <cstdint>
#include <thread>

namespace patterns {

// Services of the calling thread.
class CurrentThreadInterface {
 public:
  // Sleeps for the given seconds (0 or less: returns at once). Throws
  // WaitAbortedException once the application is shutting down, also when
  // shutdown begins during the sleep.
  virtual void Sleep(std::int32_t seconds) = 0;
  virtual std::thread::id GetId() = 0;

 protected:
  ~CurrentThreadInterface() = default;
};

}  // namespace patterns
