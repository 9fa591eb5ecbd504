#include "coordinator/workers/operation_wrappers.h"

#include <utility>

#include "coordinator/core/weak_with_lifetime.h"

namespace agent::coordinator {

SubProcessOperation::SubProcessOperation(std::shared_ptr<agent::OperationInterface> parent,
                                         std::string objectName, std::string id)
    : parent_(std::move(parent)), objectName_(std::move(objectName)), id_(std::move(id)) {}

void SubProcessOperation::cancel(const std::string& objectName, bool terminate) {
  if (isOtherObject(objectName)) return;
  parent_->cancel(objectName_, terminate);
}

agent::OperationStatus SubProcessOperation::getStatus(const std::string& objectName) {
  if (isOtherObject(objectName)) return agent::OperationStatus{};
  agent::OperationStatus status = parent_->getStatus(objectName_);
  status.totalObjects = 1;
  status.totalProgress = status.objectProgress;
  status.safesetSize = status.objectSafesetSize;
  status.operationState = status.objectState;
  return status;
}

AutoFailOperation::AutoFailOperation(patterns::LifetimeManagerInterface& lifetimeManager,
                                     CoordinatorStatusProviderInterface& statusProvider,
                                     agent::OperationInterface& inner, std::string id)
    : agent::OperationRelay(nullptr),
      statusProvider_(statusProvider),
      inner_(inner),
      id_(std::move(id)) {
  lifetimeManager.OnCreated([this, &lifetimeManager] {
    inner_.addObserver(
        agent::weakWithLifetime<agent::OperationObserverInterface>(lifetimeManager, this));
  });
}

void AutoFailOperation::completed(agent::OperationInterface& operation,
                                  const agent::OperationStatus& finalStatus,
                                  const std::string& payload) {
  if (operation.getType() == agent::BACKUP && finalStatus.operationState == agent::COMPLETE) {
    const std::int32_t coordinatorStatus = statusProvider_.getOperationStatus();
    if (coordinatorStatus == 1 || coordinatorStatus == 2) {
      agent::OperationStatus failed = finalStatus;
      failed.operationState = agent::FAILED_GeneralFailure;
      notifyCompleted(failed, payload);
      return;
    }
  }
  notifyCompleted(finalStatus, payload);
}

}  // namespace agent::coordinator
