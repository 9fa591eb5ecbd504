#include "csl/lockable.h"

#include <chrono>
#include <thread>

namespace OS {

bool LockableImpl<Traits::CriticalSection>::TryLock(uint32_t milliseconds) {
  if (m_mutex.try_lock()) return true;
  if (milliseconds == 0) return false;
  constexpr auto kRetry = std::chrono::milliseconds(100);
  if (milliseconds == 0xFFFFFFFFu) {
    for (;;) {
      std::this_thread::sleep_for(kRetry);
      if (m_mutex.try_lock()) return true;
    }
  }
  for (uint32_t i = 0; i < milliseconds / 100; ++i) {
    std::this_thread::sleep_for(kRetry);
    if (m_mutex.try_lock()) return true;
  }
  return m_mutex.try_lock();
}

bool LockableImpl<Traits::CriticalSection>::Lock() {
  m_mutex.lock();
  return true;
}

bool LockableImpl<Traits::CriticalSection>::Unlock() {
  m_mutex.unlock();
  return true;
}

}  // namespace OS
