#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "coordinator/core/observed_operation.h"

namespace agent {

// Wraps an operation whose status is expensive or may stop being available
// and keeps the last known status of the whole operation and of each object,
// so that status requests are answered after the inner operation finished.
// The inner operation is not owned and must outlive the wrapper. The cache
// lock is never held across a call to the inner operation (except getType)
// or to an observer.
class CachingOperation : public OperationRelay {
 public:
  // Registers with the lifetime manager the step that observes the inner
  // operation once the wrapper is owned.
  CachingOperation(patterns::LifetimeManagerInterface& lifetimeManager, OperationInterface& inner,
                   std::string identifier,
                   patterns::ExceptionStrategyInterface* exceptionStrategy = nullptr);
  virtual ~CachingOperation() = default;

  void start() override { inner_.start(); }
  void cancel(const std::string& objectName, bool terminate) override {
    inner_.cancel(objectName, terminate);
  }
  OperationStatus getStatus(const std::string& objectName) override;
  const std::string& getId() override { return identifier_; }
  OperationType getType() override { return inner_.getType(); }

  void notify(OperationInterface& operation, const std::string& objectName,
              OperationError error) override;
  void completed(OperationInterface& operation, const OperationStatus& finalStatus,
                 const std::string& payload) override;
  void checkpoint(OperationInterface& operation, const OperationStatus& status) override;

 private:
  struct ObjectEntry {
    std::uint64_t objectSize = 0;
    std::uint64_t objectSafesetSize = 0;
    std::uint64_t objectProgress = 0;
    std::string statusMessage;
    std::uint32_t numberOfErrors = 0;
    std::uint32_t numberOfWarnings = 0;
    std::int32_t objectState = STARTING;
  };

  // Both under the cache lock.
  void updateCache(const OperationStatus& status);
  static void updateEntry(ObjectEntry& entry, const OperationStatus& status);

  patterns::LifetimeManagerInterface& lifetimeManager_;
  OperationInterface& inner_;
  const std::string identifier_;
  std::recursive_mutex cacheLock_;
  OperationStatus cachedStatus_;
  std::unordered_map<std::string, ObjectEntry> objectTable_;
};

}  // namespace agent
