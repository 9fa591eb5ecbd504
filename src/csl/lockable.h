#pragma once

#include <cstdint>
#include <mutex>

namespace OS {

// Lock interface of the library.
class Lockable {
 public:
  virtual ~Lockable() = default;
  // Tries to take the lock within the time-out in milliseconds (0xFFFFFFFF:
  // no limit); true when taken.
  virtual bool TryLock(uint32_t milliseconds) = 0;
  virtual bool Lock() = 0;
  virtual bool Unlock() = 0;
};

namespace Traits {
struct CriticalSection {};
}  // namespace Traits

template <class Traits>
class LockableImpl;

// A recursive lock with the critical section's retry rule: TryLock tries
// once, then every 100 ms, t / 100 further attempts and one last one.
template <>
class LockableImpl<Traits::CriticalSection> : public Lockable {
 public:
  explicit LockableImpl(const char* name = nullptr) { (void)name; }
  bool TryLock(uint32_t milliseconds) override;
  bool Lock() override;
  bool Unlock() override;

 private:
  std::recursive_mutex m_mutex;
};

}  // namespace OS

// Scoped lock over an `OS::Lockable`: locks on construction, unlocks on
// destruction when held.
class releaseLockGuard {
 public:
  explicit releaseLockGuard(OS::Lockable& lockable)
      : m_lockable(lockable), m_held(lockable.Lock()) {}
  ~releaseLockGuard() {
    if (m_held) {
      m_held = false;
      m_lockable.Unlock();
    }
  }
  releaseLockGuard(const releaseLockGuard&) = delete;
  releaseLockGuard& operator=(const releaseLockGuard&) = delete;

 private:
  OS::Lockable& m_lockable;
  bool m_held;
};
