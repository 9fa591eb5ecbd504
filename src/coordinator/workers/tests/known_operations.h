#pragma once
// A stand-in for the delegating worker as operation manager: the test
// decides which operations it knows and when it forgets them; and an
// operation whose events and statuses the test scripts.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "coordinator/core/observed_operation.h"
#include "coordinator/core/operation_manager_interface.h"
#include "patterns/in_memory_property_set.h"

namespace agent::testing {

class ScriptedOperation : public agent::ObservedOperation {
 public:
  ScriptedOperation(std::string id, agent::OperationType type)
      : agent::ObservedOperation(nullptr), id_(std::move(id)), type_(type) {}

  void start() override { notifyStarted(); }
  void cancel(const std::string& objectName, bool terminate) override {
    cancels.push_back(objectName + (terminate ? " terminate" : " keep"));
  }
  agent::OperationStatus getStatus(const std::string& objectName) override {
    auto known = statuses.find(objectName);
    return known == statuses.end() ? agent::OperationStatus{} : known->second;
  }
  const std::string& getId() override { return id_; }
  agent::OperationType getType() override { return type_; }

  void object(const std::string& name, agent::OperationError error) { notifyObject(name, error); }
  void progress(const agent::OperationStatus& status) { notifyCheckpoint(status); }
  void finish(agent::OperationState state) {
    agent::OperationStatus status;
    status.operationState = state;
    notifyCompleted(status, "payload");
  }

  std::map<std::string, agent::OperationStatus> statuses;
  std::vector<std::string> cancels;

 private:
  const std::string id_;
  const agent::OperationType type_;
};

class KnownOperations : public coordinator::NoOperationManager {
 public:
  std::shared_ptr<ScriptedOperation> Add(
      const std::string& id, agent::OperationType type = agent::BACKUP,
      std::shared_ptr<patterns::InMemoryPropertySet> task = nullptr) {
    auto operation = std::make_shared<ScriptedOperation>(id, type);
    std::lock_guard<std::mutex> lock(mutex_);
    operations_[id] = operation;
    if (task) tasks_[id] = std::move(task);
    return operation;
  }
  // Adds an operation the test built itself.
  void AddOperation(std::shared_ptr<ScriptedOperation> operation,
                    std::shared_ptr<patterns::InMemoryPropertySet> task = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string id = operation->getId();
    operations_[id] = std::move(operation);
    if (task) tasks_[id] = std::move(task);
  }
  void Forget(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    operations_.erase(id);
    tasks_.erase(id);
  }
  std::shared_ptr<agent::OperationInterface> getOperation(const std::string& id) override {
    if (onGetOperation) onGetOperation(id);
    std::lock_guard<std::mutex> lock(mutex_);
    auto known = operations_.find(id);
    return known == operations_.end() ? nullptr : known->second;
  }
  std::shared_ptr<patterns::PropertyReaderInterface> getTaskProperties(
      const std::string& id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto known = tasks_.find(id);
    return known == tasks_.end() ? nullptr : known->second;
  }
  std::shared_ptr<const coordinator::TaskRecord> getTaskRecord(const std::string& id) override {
    const std::shared_ptr<patterns::PropertyReaderInterface> task = getTaskProperties(id);
    return task
               ? std::make_shared<const coordinator::TaskRecord>(coordinator::readTaskRecord(*task))
               : nullptr;
  }

  // Runs at the start of every getOperation, as the delegating worker runs
  // observers while it holds its table lock.
  std::function<void(const std::string&)> onGetOperation;

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<agent::OperationInterface>> operations_;
  std::map<std::string, std::shared_ptr<patterns::InMemoryPropertySet>> tasks_;
};

}  // namespace agent::testing
