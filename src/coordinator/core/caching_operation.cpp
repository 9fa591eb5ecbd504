#include "coordinator/core/caching_operation.h"

#include <algorithm>

#include "coordinator/core/message_text.h"
#include "csl/message_ids.h"

namespace agent {

CachingOperation::CachingOperation(patterns::LifetimeManagerInterface& lifetimeManager,
                                   OperationInterface& inner, std::string identifier,
                                   patterns::ExceptionStrategyInterface* exceptionStrategy)
    : OperationRelay(exceptionStrategy),
      lifetimeManager_(lifetimeManager),
      inner_(inner),
      identifier_(std::move(identifier)) {
  lifetimeManager_.OnCreated([this] {
    inner_.addObserver(weakWithLifetime<OperationObserverInterface>(lifetimeManager_, this));
  });
}

void CachingOperation::updateCache(const OperationStatus& s) {
  std::lock_guard<std::recursive_mutex> lock(cacheLock_);
  cachedStatus_.totalObjects = std::max(cachedStatus_.totalObjects, s.totalObjects);
  cachedStatus_.totalProgress = std::max(cachedStatus_.totalProgress, s.totalProgress);
  cachedStatus_.safesetSize = std::max(cachedStatus_.safesetSize, s.safesetSize);
  cachedStatus_.numberOfErrors = std::max(cachedStatus_.numberOfErrors, s.numberOfErrors);
  cachedStatus_.numberOfWarnings = std::max(cachedStatus_.numberOfWarnings, s.numberOfWarnings);
  cachedStatus_.operationState = s.operationState;
}

void CachingOperation::updateEntry(ObjectEntry& entry, const OperationStatus& s) {
  entry.objectSize = s.objectSize;
  entry.objectSafesetSize = s.objectSafesetSize;
  entry.objectProgress = s.objectProgress;
  entry.statusMessage = s.statusMessage;
  entry.numberOfErrors = s.numberOfErrors;
  entry.numberOfWarnings = s.numberOfWarnings;
  entry.objectState = s.objectState;
}

OperationStatus CachingOperation::getStatus(const std::string& objectName) {
  {
    std::lock_guard<std::recursive_mutex> lock(cacheLock_);
    if (!objectName.empty()) {
      auto found = objectTable_.find(objectName);
      if (found != objectTable_.end() && isStopState(found->second.objectState)) {
        const ObjectEntry& entry = found->second;
        OperationStatus status = cachedStatus_;
        status.objectName = objectName;
        status.objectSize = entry.objectSize;
        status.objectSafesetSize = entry.objectSafesetSize;
        status.objectProgress = entry.objectProgress;
        status.statusMessage = entry.statusMessage;
        status.numberOfErrors = entry.numberOfErrors;
        status.numberOfWarnings = entry.numberOfWarnings;
        status.objectState = static_cast<OperationState>(entry.objectState);
        return status;
      }
    }
    if (isStopState(cachedStatus_.operationState)) return cachedStatus_;
  }
  OperationStatus status = inner_.getStatus(objectName);
  std::lock_guard<std::recursive_mutex> lock(cacheLock_);
  updateCache(status);
  if (!objectName.empty()) {
    ObjectEntry& entry = objectTable_[objectName];
    if (!isStopState(entry.objectState)) updateEntry(entry, status);
  }
  status.totalObjects = cachedStatus_.totalObjects;
  status.totalProgress = cachedStatus_.totalProgress;
  status.safesetSize = cachedStatus_.safesetSize;
  return status;
}

void CachingOperation::notify(OperationInterface&, const std::string& objectName,
                              OperationError error) {
  if (!objectName.empty()) {
    std::lock_guard<std::recursive_mutex> lock(cacheLock_);
    ObjectEntry& entry = objectTable_[objectName];
    if (!isStopState(entry.objectState)) {
      const bool backup = inner_.getType() == BACKUP;
      if (error == ObjectDeferred) {
        entry.objectState = DEFERRED;
        entry.statusMessage = renderedMessageText(msg::kObjectDeferred);
      } else if (error == ObjectCancelled) {
        entry.objectState = CANCELLED;
        entry.statusMessage =
            renderedMessageText(backup ? msg::kBackupCancelled : msg::kRestoreCancelled);
      } else {
        entry.objectState = makeFailureState(error);
        entry.statusMessage =
            renderedMessageText(backup ? msg::kBackupFailed : msg::kRestoreFailed);
      }
    }
  }
  notifyObject(objectName, error);
}

void CachingOperation::checkpoint(OperationInterface&, const OperationStatus& status) {
  {
    std::lock_guard<std::recursive_mutex> lock(cacheLock_);
    if (!status.objectName.empty()) updateEntry(objectTable_[status.objectName], status);
    updateCache(status);
  }
  notifyCheckpoint(status);
}

void CachingOperation::completed(OperationInterface&, const OperationStatus& finalStatus,
                                 const std::string& payload) {
  updateCache(finalStatus);
  notifyCompleted(finalStatus, payload);
}

}  // namespace agent
