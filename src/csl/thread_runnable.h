#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace csl {

// An object run on its own thread.
class ThreadRunnable {
 public:
  virtual ~ThreadRunnable() = default;
  virtual void Prepare() {}
  // The thread body; its result is the thread's exit code.
  virtual unsigned int Run() = 0;
  virtual void RequestStop() { m_stopRequested = true; }
  virtual bool StopRequested() const { return m_stopRequested; }

 protected:
  std::atomic<bool> m_stopRequested{false};
};

}  // namespace csl

// The handle of a started thread; the caller owns it and ends it with
// `joinRunnableThread`.
struct RunnableThreadHandle {
  void* handle;         // a std::thread* while the thread is owned
  uint32_t identifier;  // the kernel's thread id
};

// False (record untouched) for a null object or record; false (record
// cleared) when the thread cannot start.
bool startRunnableThread(csl::ThreadRunnable* runnable, RunnableThreadHandle* record);
unsigned int runnableThreadEntry(csl::ThreadRunnable* runnable);
// Waits for the thread, releases the handle; returns the thread's exit code.
unsigned int joinRunnableThread(RunnableThreadHandle* record);

// True for exactly "." and "..".
bool isDotOrDotDotW(const std::u16string& text);
bool isDotOrDotDotW(const wchar_t* text);
