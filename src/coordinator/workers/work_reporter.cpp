#include "coordinator/workers/work_reporter.h"

#include "coordinator/core/console_notifier_interface.h"
#include "coordinator/core/operation_manager_interface.h"

namespace agent::coordinator {

WorkReporter::WorkReporter(ConsoleNotifierInterface& notifier,
                           OperationManagerInterface& operations)
    : notifier_(notifier), operations_(operations) {}

std::shared_ptr<agent::OperationInterface> WorkReporter::LockedOperation(
    const std::string& operationId) {
  auto entry = running_.find(operationId);
  if (entry == running_.end()) return nullptr;
  std::shared_ptr<agent::OperationInterface> operation = entry->second.lock();
  if (!operation) running_.erase(entry);
  return operation;
}

agent::OperationStatus WorkReporter::GetStatus(const std::string& operationId,
                                               const std::string& objectName) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::shared_ptr<agent::OperationInterface> operation = LockedOperation(operationId);
  return operation ? operation->getStatus(objectName) : agent::OperationStatus{};
}

std::string WorkReporter::FindOperationId(const std::string& objectName) {
  if (objectName.empty()) return {};
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A copy: an operation may complete, and leave the map, while it is asked.
  const RunningOperations running = running_;
  for (const auto& [operationId, weak] : running) {
    std::shared_ptr<agent::OperationInterface> operation = weak.lock();
    if (!operation) {
      LockedOperation(operationId);  // erases the entry while its operation is gone
      continue;
    }
    const agent::OperationStatus status = operation->getStatus(objectName);
    if (!status.objectName.empty() || !status.statusMessage.empty() || status.objectSize != 0 ||
        status.objectProgress != 0 || status.totalObjects != 0 || status.safesetSize != 0)
      return operationId;
  }
  return {};
}

void WorkReporter::Cancel(const std::string& operationId, const std::string& objectName) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (std::shared_ptr<agent::OperationInterface> operation = LockedOperation(operationId))
    operation->cancel(objectName, false);
}

void WorkReporter::started(agent::OperationInterface& operation) {
  const std::string operationId = operation.getId();
  // Only the shared operation can be held without keeping it alive.
  std::shared_ptr<agent::OperationInterface> shared = operations_.getOperation(operationId);
  if (shared.get() == &operation) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto [entry, inserted] = running_.try_emplace(operationId, shared);
    // A gone operation's entry gives way to the one that reuses its id.
    if (!inserted && entry->second.expired()) entry->second = shared;
  }
  notifier_.onOperationStarted(operationId);
}

void WorkReporter::notify(agent::OperationInterface& operation, const std::string& objectName,
                          agent::OperationError error) {
  notifier_.onOperationNotify(operation.getId(), objectName, error);
}

void WorkReporter::completed(agent::OperationInterface& operation,
                             const agent::OperationStatus& finalStatus, const std::string&) {
  const std::string operationId = operation.getId();
  notifier_.updateJobStatus(operationId, finalStatus);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  running_.erase(operationId);
}

void WorkReporter::checkpoint(agent::OperationInterface& operation,
                              const agent::OperationStatus& status) {
  notifier_.onOperationCheckpoint(operation.getId(), status);
}

}  // namespace agent::coordinator
