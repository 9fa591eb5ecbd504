#pragma once
// An operation manager that only knows task properties: those of the ids a
// test names, else the ones given for any id.

#include <map>
#include <memory>
#include <string>

#include "coordinator/core/operation_manager_interface.h"
#include "patterns/in_memory_property_set.h"

namespace agent::coordinator::workers_testing {

class TaskTable : public OperationManagerInterface {
 public:
  void addObserver(const std::weak_ptr<OperationObserverInterface>&) override {}
  void removeObserver(const std::weak_ptr<OperationObserverInterface>&) override {}
  std::shared_ptr<OperationInterface> getOperation(const std::string&) override { return nullptr; }
  std::shared_ptr<patterns::PropertyReaderInterface> getTaskProperties(
      const std::string& id) override {
    ++reads;
    const auto found = tasks.find(id);
    return found == tasks.end() ? anyId : found->second;
  }
  std::shared_ptr<const TaskRecord> getTaskRecord(const std::string& id) override {
    const std::shared_ptr<patterns::PropertyReaderInterface> task = getTaskProperties(id);
    return task ? std::make_shared<const TaskRecord>(readTaskRecord(*task)) : nullptr;
  }
  patterns::EnumeratorPtr<std::shared_ptr<OperationInterface>> enumerateOperations(
      const std::string&) override {
    return std::make_unique<
        patterns::Enumerator<std::shared_ptr<OperationInterface>>::EmptyEnumerator>();
  }
  void registerFailedOperation(const std::string&,
                               const patterns::PropertyReaderInterface&) override {}
  std::shared_ptr<patterns::XLogWriterInterface> getJobLog(const std::string&) override {
    return nullptr;
  }
  void recoverOperation(const std::string&, const patterns::PropertyReaderInterface&) override {}

  std::map<std::string, std::shared_ptr<patterns::InMemoryPropertySet>> tasks;
  std::shared_ptr<patterns::InMemoryPropertySet> anyId;
  int reads = 0;
};

}  // namespace agent::coordinator::workers_testing
