#pragma once

#include <mutex>

#include "patterns/synchronization_interface.h"

namespace patterns::win {

// A recursive in-process lock.
class CriticalSection : public SynchronizationInterface {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Lock() override { mutex_.lock(); }
  void Unlock() override { mutex_.unlock(); }
  virtual ~CriticalSection() = default;

 private:
  std::recursive_mutex mutex_;
};

}  // namespace patterns::win
