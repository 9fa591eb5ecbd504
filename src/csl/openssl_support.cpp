#include "csl/openssl_support.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <stdexcept>

#include "csl/ov_trace.h"

namespace {

std::atomic<OpenSSLMutexArray*> g_array{nullptr};
std::unique_ptr<OpenSSLMutexArray> g_owner;
std::mutex g_initMutex;

constexpr const char kSourcePath[] = "..\\..\\..\\..\\ClientSource\\Mis\\ssl_error";

}  // namespace

void OpenSSLMutexArray::LockingCallback(int mode, int n, const char* file, int line) {
  (void)file;
  (void)line;
  OpenSSLMutexArray* array = g_array.load();
  if (array == nullptr) throw std::runtime_error("OpenSSLMutexArray wasn't correctly initialized");
  if (n < 0 || static_cast<size_t>(n) >= array->m_mutexes.size()) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument));
  }
  if (mode & CRYPTO_LOCK) {
    array->m_mutexes[static_cast<size_t>(n)].lock();
  } else {
    array->m_mutexes[static_cast<size_t>(n)].unlock();
  }
}

void initOpenSSL() {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  OPENSSL_init_crypto(
      OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_LOAD_CONFIG,
      nullptr);
  auto array = std::make_unique<OpenSSLMutexArray>(CRYPTO_num_locks());
  std::lock_guard<std::mutex> lock(g_initMutex);
  g_array.store(array.get());
  // Start-up runs on one thread, so the array replaced here is not in use.
  g_owner = std::move(array);
  // OpenSSL 3 locks internally; installing the callback does nothing there.
  CRYPTO_set_locking_callback(&OpenSSLMutexArray::LockingCallback);
}

int openSSLLockCount() {
  OpenSSLMutexArray* array = g_array.load();
  return array != nullptr ? static_cast<int>(array->Size()) : 0;
}

namespace csl {

int SSLError::TraceErrorStack(const char* functionName, bool trace) {
  for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
    if (!trace) continue;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    OVTrace t(1);
    t.Begin(kSourcePath, "csl::SSLError::TraceErrorStack", 24)
        << " "
        << "function_name"
        << "[" << (functionName != nullptr ? functionName : "") << "]"
        << " failed due:"
        << " [" << text << "]";
  }
  return 0;
}

void SSLError::TraceSSLError(const char* functionName, int sslError) {
  OVTrace t(1);
  t.Begin(kSourcePath, "csl::SSLError::TraceSSLError", 31)
      << " "
      << "function_name"
      << "[" << (functionName != nullptr ? functionName : "") << "]"
      << " failed due to:"
      << " "
      << "kSSLError"
      << "[" << sslError << "]";
}

}  // namespace csl
