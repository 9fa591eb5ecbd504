#pragma once

#include <memory>
#include <mutex>
#include <vector>

// One mutex per lock number that OpenSSL reports. OpenSSL 3 locks
// internally, reports one lock and never calls the callback.
class OpenSSLMutexArray {
 public:
  explicit OpenSSLMutexArray(int count) : m_mutexes(static_cast<size_t>(count > 0 ? count : 0)) {}
  // Mode bit 1: lock number n, else unlock it. Throws std::runtime_error
  // "OpenSSLMutexArray wasn't correctly initialized" before `initOpenSSL`.
  static void LockingCallback(int mode, int n, const char* file, int line);
  size_t Size() const { return m_mutexes.size(); }

 private:
  std::vector<std::mutex> m_mutexes;
};

// Initialises the OpenSSL libraries and the mutex array. Called once at
// start-up, before any TLS work.
void initOpenSSL();
// The number of locks the array holds (0 before `initOpenSSL`).
int openSSLLockCount();

namespace csl {

class SSLError {
 public:
  // Empties this thread's OpenSSL error queue, tracing each code when asked.
  static int TraceErrorStack(const char* functionName, bool trace);
  static void TraceSSLError(const char* functionName, int sslError);
};

}  // namespace csl
