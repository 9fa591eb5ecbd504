#pragma once

namespace patterns {

// A piece of work handed to a scheduler. Held by shared pointer; the
// scheduler calls Run at most once per scheduling, on one of its threads.
class AsyncCallbackInterface {
 public:
  virtual void Run() = 0;

 protected:
  ~AsyncCallbackInterface() = default;
};

}  // namespace patterns
