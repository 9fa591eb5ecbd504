#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "coordinator/core/protected_storage_interface.h"

namespace patterns {
class ExceptionStrategyInterface;
class LifetimeManagerInterface;
class SynchronizationInterface;
class ThreadpoolInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent::coordinator {

class ConsoleCallsInterface;
class CoordinatorStatusProviderInterface;

// Keeps the latest private data per name in memory and uploads all of it to
// the console as one pair list, retrying every retryMs until the console
// takes it. Five failures in a row, or one call that has not returned after
// watchdogMs, set the coordinator's operational status to Error; the next
// success sets it back to Normal. The data is the protected serialisation it
// is handed; it is never logged. Without a configured console the data is
// kept and nothing is tried. store may be called from any thread.
class SoapProtectedStorage : public ProtectedStorageInterface {
 public:
  static constexpr std::uint32_t kRetryMs = 30000;
  static constexpr std::uint32_t kWatchdogMs = 900000;

  struct Periods {
    std::uint32_t retryMs = kRetryMs;
    std::uint32_t watchdogMs = kWatchdogMs;
  };

  // Lock order: the console call lock, then the storage lock (never held
  // across a console call).
  SoapProtectedStorage(ConsoleCallsInterface& console, patterns::SynchronizationInterface& callLock,
                       patterns::ThreadpoolInterface& threadpool,
                       patterns::LifetimeManagerInterface& lifetime,
                       CoordinatorStatusProviderInterface& status,
                       patterns::XLogWriterInterface& log,
                       patterns::ExceptionStrategyInterface& strategy, Periods periods);
  virtual ~SoapProtectedStorage() = default;

  void store(const std::string& name, patterns::InStreamInterface& data) override;

 private:
  class FailOnTimeoutCallback;
  struct Entry {
    std::string content;
    bool dirty = false;
  };

  void uploadPrivateData(int attempt);
  void pass(int& attempt);
  void schedule(int attempt, std::uint32_t delayMs);
  void logLine(const std::string& line, int severity);

  ConsoleCallsInterface& console_;
  patterns::SynchronizationInterface& callLock_;
  patterns::ThreadpoolInterface& threadpool_;
  patterns::LifetimeManagerInterface& lifetime_;
  CoordinatorStatusProviderInterface& status_;
  patterns::XLogWriterInterface& log_;
  patterns::ExceptionStrategyInterface& strategy_;
  Periods periods_;
  std::mutex mutex_;  // guards entries_ and uploadScheduled_
  std::map<std::string, Entry> entries_;
  bool uploadScheduled_ = false;
};

}  // namespace agent::coordinator
