#pragma once

#include <atomic>
#include <string>

#include "coordinator/core/observed_operation.h"

namespace agent {

// Does nothing but pass through its states to a fixed stop state. Lock-free:
// every change is a compare-and-swap, so started and completed are each sent
// once even when start and cancel race.
class NullOperation : public ObservedOperation {
 public:
  NullOperation(std::string identifier, OperationType type,
                patterns::ExceptionStrategyInterface* exceptionStrategy = nullptr);
  // stopState must be a stop state: std::invalid_argument otherwise.
  NullOperation(std::string identifier, OperationType type, std::int32_t stopState,
                patterns::ExceptionStrategyInterface* exceptionStrategy = nullptr);
  virtual ~NullOperation() = default;

  void start() override;
  void cancel(const std::string& objectName, bool terminate) override;
  OperationStatus getStatus(const std::string& objectName) override;
  const std::string& getId() override { return identifier_; }
  OperationType getType() override { return type_; }

 private:
  bool swap(std::int32_t from, std::int32_t to);
  void completeWith(std::int32_t finalState);

  const std::string identifier_;
  const OperationType type_;
  const std::int32_t stopState_;
  std::atomic<std::int32_t> state_{STARTING};
};

}  // namespace agent
