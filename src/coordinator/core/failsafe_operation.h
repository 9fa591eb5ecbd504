#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "coordinator/core/observed_operation.h"

namespace agent {

// Makes the attempts of a failsafe operation and decides which errors are
// worth retrying.
class FailsafeOperationStrategyInterface {
 public:
  // Called once when the failsafe operation ends.
  virtual void finished(OperationState finalState,
                        const std::vector<std::string>& failedObjects) = 0;
  // The operation of an attempt (0 for the first), not started.
  virtual std::shared_ptr<OperationInterface> createOperation(
      int attempt, const std::vector<std::string>& objectNames) = 0;
  virtual bool isRetriable(int attempt, const std::string& objectName, OperationError error) = 0;

 protected:
  ~FailsafeOperationStrategyInterface() = default;
};

// Runs work over a set of objects and retries the objects that failed with
// an error worth retrying, until none is left, the attempts in a row without
// a completed object exceed the limit, or the work is cancelled or deferred.
// To its observers it is one operation. The mutex is recursive: an attempt
// may call back on the thread that holds it; no call to an attempt or to an
// observer is made under it, except creating and observing the next attempt.
class FailsafeOperation : public ObservedOperation, public OperationObserverInterface {
 public:
  using NameProvider = std::function<std::string()>;

  // Builds the first attempt's operation and registers with the lifetime
  // manager the step that observes it once this operation is owned.
  FailsafeOperation(FailsafeOperationStrategyInterface& strategy,
                    patterns::LifetimeManagerInterface& lifetimeManager,
                    const NameProvider& nameProvider, const std::vector<std::string>& objectNames,
                    int maximumAttempts,
                    patterns::ExceptionStrategyInterface* exceptionStrategy = nullptr);
  virtual ~FailsafeOperation() = default;

  void start() override;
  void cancel(const std::string& objectName, bool terminate) override;
  OperationStatus getStatus(const std::string& objectName) override;
  const std::string& getId() override { return identifier_; }
  OperationType getType() override { return type_; }

  void started(OperationInterface&) override {}
  void notify(OperationInterface& operation, const std::string& objectName,
              OperationError error) override;
  void completed(OperationInterface& operation, const OperationStatus& finalStatus,
                 const std::string& payload) override;
  void checkpoint(OperationInterface& operation, const OperationStatus& status) override;

 private:
  struct FailedObject {
    OperationError error;
    bool retriable;
  };

  void end(const OperationStatus& result,
           const std::vector<std::pair<std::string, OperationError>>& failed);

  FailsafeOperationStrategyInterface& strategy_;
  patterns::LifetimeManagerInterface& lifetimeManager_;
  patterns::ExceptionStrategyInterface* const exceptionStrategy_;
  std::recursive_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<OperationInterface>> objectRoute_;
  std::unordered_map<std::string, FailedObject> failedObjects_;
  std::shared_ptr<OperationInterface> current_;
  const std::string identifier_;
  OperationType type_ = BACKUP;
  std::int32_t state_ = STARTING;
  std::uint64_t successCount_ = 0;
  std::uint64_t nonRetriableCount_ = 0;
  int attempt_ = 0;
  std::uint32_t retriedTotal_ = 0;
  const int maximumAttempts_;
  int fruitlessRun_ = 1;
  bool successSinceLastAttempt_ = false;
};

}  // namespace agent
