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

#include "csl/thread_safe_log.h"
#include "platform/global_atoms.h"
#include "platform/library_loader.h"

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

// The processor load of the whole machine between two samples of
// /proc/stat.
class CPUUtilization {
 public:
  explicit CPUUtilization(std::string statPath = "/proc/stat") : statPath_(std::move(statPath)) {}
  bool Initialize() { return CollectQueryData(); }
  bool CollectQueryData();
  bool ObtainUtilizationSinceLastCall(float& percent);

 private:
  std::string statPath_;
  uint64_t busy_ = 0, total_ = 0, previousBusy_ = 0, previousTotal_ = 0;
};

// Global atoms as files in a runtime folder on tmpfs, so that they vanish at
// restart as atoms do. Installed at start as the store of the kernel32
// stand-in's atom exports.
inline constexpr char kDefaultAtomFolder[] = "/run/Ostravel/atoms";
class AtomFolder : public platform::GlobalAtomStore {
 public:
  explicit AtomFolder(std::string folder) : folder_(std::move(folder)) {}
  int Add(const std::string& name) override;
  int Find(const std::string& name) override;

 private:
  std::string folder_;
};
// Makes the folder the place of the process's global atoms.
void InstallGlobalAtoms(const std::string& folder = kDefaultAtomFolder);

// Whether a global atom exists, asked through the kernel32 binder. Failures
// go to the log.
class GlobalAtomTable {
 public:
  explicit GlobalAtomTable(std::shared_ptr<ThreadSafeLog> log = ThreadSafeLog::instance());
  virtual ~GlobalAtomTable();
  GlobalAtomTable(const GlobalAtomTable&) = delete;
  GlobalAtomTable& operator=(const GlobalAtomTable&) = delete;
  // Loads "User32" and keeps it until destruction.
  virtual bool Initialize();
  // true when the question could be answered; `exists` tells the answer.
  virtual bool CheckAtomExists(const std::string& name, bool& exists);

 private:
  std::shared_ptr<ThreadSafeLog> log_;
  platform::ModuleHandle user32_ = nullptr;
};

class ProcessManager;

// Whether a job process recorded in the shared process index is alive.
class AgentActivity {
 public:
  virtual ~AgentActivity() = default;
  // false, `active` untouched, when the question cannot be answered.
  virtual bool IsActive(bool& active);
  virtual ProcessManager& processIndex();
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
