#pragma once

namespace patterns {

// A lock shared by components. The holding thread may take it again and
// must release it as often.
class SynchronizationInterface {
 public:
  virtual void Lock() = 0;
  virtual void Unlock() = 0;

 protected:
  ~SynchronizationInterface() = default;
};

}  // namespace patterns
