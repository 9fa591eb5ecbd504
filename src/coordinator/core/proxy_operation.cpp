#include "coordinator/core/proxy_operation.h"

#include <stdexcept>

#include "coordinator/core/message_text.h"
#include "csl/message_ids.h"

namespace agent {

ProxyOperation::ProxyOperation(patterns::LifetimeManagerInterface& lifetimeManager,
                               std::string identifier, OperationType type,
                               patterns::ExceptionStrategyInterface* exceptionStrategy)
    : OperationRelay(exceptionStrategy),
      lifetimeManager_(lifetimeManager),
      identifier_(std::move(identifier)),
      type_(type) {}

bool ProxyOperation::assign(const std::shared_ptr<OperationInterface>& operation) {
  std::int32_t state;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (inner_) throw std::logic_error("The inner operation has already been assigned.");
    state = state_;
    if (isStopState(state)) return false;
    inner_ = operation;
    inner_->addObserver(weakWithLifetime<OperationObserverInterface>(lifetimeManager_, this));
  }
  if (state == RUNNING) operation->start();
  return true;
}

void ProxyOperation::setMessage(const I18NMessage::Message& message) {
  std::string text = renderedMessageText(message);
  std::lock_guard<std::mutex> lock(mutex_);
  message_ = std::move(text);
}

void ProxyOperation::start() {
  std::shared_ptr<OperationInterface> inner;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != STARTING) return;
    state_ = RUNNING;
    inner = inner_;
  }
  // The started notification comes from the inner operation.
  if (inner) inner->start();
}

void ProxyOperation::cancel(const std::string& objectName, bool terminate) {
  std::shared_ptr<OperationInterface> inner;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isStopState(state_)) return;
    inner = inner_;
    if (!inner) {
      if (!objectName.empty()) return;
      state_ = CANCELLED;
    }
  }
  if (inner) {
    inner->cancel(objectName, terminate);
    return;
  }
  notifyStarted();
  notifyCompleted(getStatus(std::string()), std::string());
}

OperationStatus ProxyOperation::getStatus(const std::string& objectName) {
  std::shared_ptr<OperationInterface> inner;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    inner = inner_;
  }
  if (inner) return inner->getStatus(objectName);
  return ownStatus(objectName);
}

OperationStatus ProxyOperation::ownStatus(const std::string&) {
  OperationStatus status;
  std::string message;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    status.operationState = static_cast<OperationState>(state_);
    message = message_;
  }
  if (message.empty() && status.operationState == RUNNING) {
    message = renderedMessageText(msg::kOperationRunning);
  } else if (message.empty() && status.operationState == CANCELLED) {
    message = renderedMessageText(type_ == BACKUP ? msg::kBackupCancelled : msg::kRestoreCancelled);
  }
  status.statusMessage = std::move(message);
  return status;
}

void ProxyOperation::completed(OperationInterface&, const OperationStatus& finalStatus,
                               const std::string& payload) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = finalStatus.operationState;
  }
  notifyCompleted(finalStatus, payload);
}

}  // namespace agent
