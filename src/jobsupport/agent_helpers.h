#pragma once
// Small helpers of the agent's periodic threads and its automatic upgrade:
// an interruptible wait and the SHA-256 digest of a file.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <string>

namespace csl {

class IWait {
 public:
  virtual ~IWait() = default;
  virtual bool Wait(uint32_t seconds) = 0;
  virtual void Stop() = 0;
};

// A timed wait that another thread ends for good (Stop) or cuts short once
// (Interrupt).
class ConditionalWait : public IWait {
 public:
  // false once stopped; true when the time passed or the wait was interrupted.
  bool Wait(uint32_t seconds) override;
  void Stop() override;
  // Wakes the current waiters and returns once all of them have left Wait.
  void Interrupt();
  bool IsStopped();
  virtual bool ShouldWake() { return stopped_ || interrupted_; }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drain_;
  bool stopped_ = false;
  bool interrupted_ = false;
  uint64_t waiters_ = 0;
};

class HashingMethod {
 public:
  virtual bool Init() = 0;
  virtual bool Update(const void* bytes, size_t length) = 0;
  // The digest in upper-case hexadecimal; empty and false on failure.
  virtual bool Final(std::string& text) = 0;
  virtual ~HashingMethod() = default;
};

class SHA256 : public HashingMethod {
 public:
  SHA256();
  ~SHA256() override;
  SHA256(const SHA256&) = delete;
  SHA256& operator=(const SHA256&) = delete;
  bool Init() override;
  bool Update(const void* bytes, size_t length) override;
  bool Final(std::string& text) override;

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

class HashSignature {
 public:
  explicit HashSignature(std::shared_ptr<HashingMethod> method) : method_(std::move(method)) {}
  virtual ~HashSignature() = default;
  // false, with `hash` unchanged, when the file cannot be opened.
  bool GetFileHash(const std::string& fileName, std::string& hash);
  bool GetHash(std::istream& stream, std::string& hash);

  static constexpr size_t kReadSize = 1048576;

 private:
  std::shared_ptr<HashingMethod> method_;
};

}  // namespace csl
