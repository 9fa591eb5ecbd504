#include "coordinator/core/failsafe_operation.h"

namespace agent {

FailsafeOperation::FailsafeOperation(FailsafeOperationStrategyInterface& strategy,
                                     patterns::LifetimeManagerInterface& lifetimeManager,
                                     const NameProvider& nameProvider,
                                     const std::vector<std::string>& objectNames,
                                     int maximumAttempts,
                                     patterns::ExceptionStrategyInterface* exceptionStrategy)
    : ObservedOperation(exceptionStrategy),
      strategy_(strategy),
      lifetimeManager_(lifetimeManager),
      exceptionStrategy_(exceptionStrategy),
      current_(strategy.createOperation(0, objectNames)),
      identifier_("Failsafe Operation " + nameProvider()),
      type_(current_->getType()),
      maximumAttempts_(maximumAttempts) {
  for (const auto& name : objectNames) objectRoute_[name] = current_;
  lifetimeManager_.OnCreated([this] {
    std::shared_ptr<OperationInterface> first;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      first = current_;
    }
    first->addObserver(weakWithLifetime<OperationObserverInterface>(lifetimeManager_, this));
  });
}

void FailsafeOperation::start() {
  std::shared_ptr<OperationInterface> operation;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ != STARTING) return;
    state_ = RUNNING;
    operation = current_;
  }
  notifyStarted();
  operation->start();
}

void FailsafeOperation::cancel(const std::string& objectName, bool terminate) {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  if (state_ == STARTING) {
    state_ = RUNNING;
    lock.unlock();
    notifyStarted();
    lock.lock();
  }
  // No further attempt for any object, even when one object was named.
  state_ = COMPLETE;
  for (;;) {
    std::shared_ptr<OperationInterface> operation = current_;
    lock.unlock();
    operation->cancel(objectName, terminate);
    lock.lock();
    if (current_ == operation) return;
  }
}

OperationStatus FailsafeOperation::getStatus(const std::string& objectName) {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  auto routeOf = [this, &objectName]() -> std::shared_ptr<OperationInterface> {
    if (objectName.empty()) return current_;
    auto found = objectRoute_.find(objectName);
    return found == objectRoute_.end() ? nullptr : found->second;
  };
  std::shared_ptr<OperationInterface> operation = routeOf();
  if (!operation) return OperationStatus();
  OperationStatus status;
  for (;;) {
    lock.unlock();
    status = operation->getStatus(objectName);
    lock.lock();
    std::shared_ptr<OperationInterface> now = routeOf();
    if (now == operation || !now) break;
    operation = now;
  }
  if (objectName.empty()) status.numberOfWarnings += retriedTotal_;
  return status;
}

void FailsafeOperation::notify(OperationInterface&, const std::string& objectName,
                               OperationError error) {
  if (objectName.empty()) {
    notifyObject(objectName, error);
    return;
  }
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  FailedObject& entry =
      failedObjects_.try_emplace(objectName, FailedObject{error, true}).first->second;
  if (!entry.retriable) return;
  entry.retriable = strategy_.isRetriable(attempt_, objectName, error);
  if (entry.retriable) return;  // retried, or reported when the operation ends
  lock.unlock();
  notifyObject(objectName, error);
  lock.lock();
  if (state_ == RUNNING && error == ObjectDeferred) state_ = COMPLETE;
  ++nonRetriableCount_;
}

void FailsafeOperation::checkpoint(OperationInterface&, const OperationStatus& status) {
  if (!status.objectName.empty() && status.objectState == COMPLETE) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ++successCount_;
    successSinceLastAttempt_ = true;
  }
  notifyCheckpoint(status);
}

void FailsafeOperation::completed(OperationInterface& operation, const OperationStatus& finalStatus,
                                  const std::string&) {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  // A late report of an attempt that was already replaced changes nothing.
  if (&operation != current_.get()) return;
  if (successSinceLastAttempt_) {
    fruitlessRun_ = 1;
    successSinceLastAttempt_ = false;
  } else {
    ++fruitlessRun_;
  }
  std::vector<std::pair<std::string, OperationError>> retriable;
  for (const auto& [name, failure] : failedObjects_) {
    if (failure.retriable) retriable.emplace_back(name, failure.error);
  }
  failedObjects_.clear();

  const bool ending = fruitlessRun_ > maximumAttempts_ || retriable.empty() ||
                      isStopState(state_) || finalStatus.operationState == CANCELLED ||
                      finalStatus.operationState == DEFERRED;
  OperationStatus result = finalStatus;
  result.numberOfWarnings += retriedTotal_;
  if (isFailureState(result.operationState) && successCount_ > 0) result.operationState = COMPLETE;
  if (ending) {
    state_ = COMPLETE;
    lock.unlock();
    end(result, retriable);
    return;
  }
  retriedTotal_ += static_cast<std::uint32_t>(retriable.size());
  const OperationState ownState = static_cast<OperationState>(state_);
  lock.unlock();

  std::vector<std::string> names;
  for (const auto& [name, error] : retriable) {
    names.push_back(name);
    OperationStatus announce;
    announce.objectName = name;
    announce.objectState = STARTING;
    announce.operationState = ownState;
    notifyCheckpoint(announce);
  }

  std::shared_ptr<OperationInterface> next;
  try {
    lock.lock();
    ++attempt_;
    next = strategy_.createOperation(attempt_, names);
    current_ = next;
    next->addObserver(weakWithLifetime<OperationObserverInterface>(lifetimeManager_, this));
    for (const auto& name : names) objectRoute_[name] = next;
    lock.unlock();
  } catch (...) {
    // Without a next attempt the failures left are final.
    if (lock.owns_lock()) {
      state_ = COMPLETE;
      lock.unlock();
    }
    if (exceptionStrategy_ != nullptr)
      exceptionStrategy_->HandleException(std::current_exception(), 0);
    end(result, retriable);
    return;
  }
  next->start();
}

void FailsafeOperation::end(const OperationStatus& result,
                            const std::vector<std::pair<std::string, OperationError>>& failed) {
  std::vector<std::string> names;
  for (const auto& [name, error] : failed) {
    names.push_back(name);
    notifyObject(name, error);
  }
  strategy_.finished(result.operationState, names);
  notifyCompleted(result, std::string());
}

}  // namespace agent
