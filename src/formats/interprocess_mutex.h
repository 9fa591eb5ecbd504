#pragma once
// A mutex shared by every process of the machine that opens the same name,
// and a scoped lock over it.
//
// The mutex is recursive for its owning thread (each successful `lock`
// needs its own `unlock`). When an owner ends without releasing it, the next
// `lock` acquires it all the same and answers kWaitAbandoned. Only
// `timedLock` has a time-out. One object may be used by several threads; a scoped lock is used
// by one thread.
#include <memory>
#include <string>

namespace csl {

inline constexpr int kWaitObject0 = 0;
inline constexpr int kWaitAbandoned = 0x80;
inline constexpr int kWaitTimeout = 0x102;

class InterprocessMutex {
 public:
  explicit InterprocessMutex(const std::string& name);
  virtual ~InterprocessMutex();
  InterprocessMutex(const InterprocessMutex&) = delete;
  InterprocessMutex& operator=(const InterprocessMutex&) = delete;

  // Creates the shared mutex of the name or opens the existing one, after
  // closing an earlier one; false (UTIL 9487 logged) when neither works.
  bool Initialize();
  // kWaitObject0 or kWaitAbandoned; raises VI18NError UTIL 8377 otherwise
  // (also before a successful Initialize).
  virtual int lock();
  // As `lock`, but gives up after `milliseconds`: kWaitTimeout then.
  virtual int timedLock(unsigned milliseconds);
  // 1; raises VI18NError UTIL 8377 when the calling thread does not own it.
  virtual int unlock();

  const std::string& GetName() const { return name_; }
  // The name the mutex is open under; "Not initialized" before that.
  const std::string& GetOpenedName() const { return openedName_; }

  // The shared-memory object that holds the mutex of a name (a digest of the
  // name, so any text makes a valid object name). It is never removed.
  static std::string SharedObjectName(const std::string& name);

  struct Mapping;

 private:
  std::string name_;
  std::string openedName_;
  std::shared_ptr<Mapping> mapping_;
};

class InterprocessMutexScopedLock {
 public:
  explicit InterprocessMutexScopedLock(std::shared_ptr<InterprocessMutex> mutex);
  // Releases the mutex when locked; a failure to release is swallowed.
  ~InterprocessMutexScopedLock();
  InterprocessMutexScopedLock(const InterprocessMutexScopedLock&) = delete;
  InterprocessMutexScopedLock& operator=(const InterprocessMutexScopedLock&) = delete;

  // The mutex's wait result; raises UTIL 8377 when already locked.
  int lock();
  // Raises UTIL 8377 when not locked.
  void unlock();
  bool IsLocked() const { return locked_; }

 private:
  std::shared_ptr<InterprocessMutex> mutex_;
  bool locked_ = false;
};

}  // namespace csl
