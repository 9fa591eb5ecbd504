#include "coordinator/core/null_operation.h"

#include <stdexcept>

namespace agent {

NullOperation::NullOperation(std::string identifier, OperationType type,
                             patterns::ExceptionStrategyInterface* exceptionStrategy)
    : NullOperation(std::move(identifier), type, COMPLETE, exceptionStrategy) {}

NullOperation::NullOperation(std::string identifier, OperationType type, std::int32_t stopState,
                             patterns::ExceptionStrategyInterface* exceptionStrategy)
    : ObservedOperation(exceptionStrategy),
      identifier_(std::move(identifier)),
      type_(type),
      stopState_(stopState) {
  if (!isStopState(stopState))
    throw std::invalid_argument("An operation cannot stop in a non-stop state.");
}

bool NullOperation::swap(std::int32_t from, std::int32_t to) {
  return state_.compare_exchange_strong(from, to);
}

void NullOperation::completeWith(std::int32_t finalState) {
  OperationStatus status;
  status.operationState = static_cast<OperationState>(finalState);
  notifyCompleted(status, std::string());
}

void NullOperation::start() {
  if (!swap(STARTING, RUNNING)) return;
  notifyStarted();
  // A cancel in between completes the operation itself.
  if (!swap(RUNNING, stopState_)) return;
  completeWith(stopState_);
}

void NullOperation::cancel(const std::string& objectName, bool) {
  if (!objectName.empty()) return;
  for (;;) {
    if (swap(STARTING, RUNNING)) notifyStarted();
    if (swap(RUNNING, CANCELLED)) completeWith(CANCELLED);
    // Not yet stopped: a start on another thread moved the state on meanwhile.
    if (isStopState(state_.load())) return;
  }
}

OperationStatus NullOperation::getStatus(const std::string& objectName) {
  OperationStatus status;
  status.objectName = objectName;
  status.operationState = static_cast<OperationState>(state_.load());
  return status;
}

}  // namespace agent
