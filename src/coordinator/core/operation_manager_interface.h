#pragma once
// What the coordinator core asks of the delegating worker and of the worker
// service, which the workers' side implements.

#include <memory>
#include <stdexcept>
#include <string>

#include "coordinator/core/operation_interface.h"
#include "coordinator/core/task_record.h"
#include "coordinator/core/worker_service_interface.h"
#include "patterns/enumerator.h"
#include "patterns/property_set.h"

namespace patterns {
class XLogWriterInterface;
}

namespace agent::coordinator {

// The running and recently finished operations of the delegating worker
// (ids begin with "BACKUP " or "RESTORE "). Thread-safe.
class OperationManagerInterface {
 public:
  // Observers hear every event of every operation, held weakly.
  virtual void addObserver(const std::weak_ptr<agent::OperationObserverInterface>& observer) = 0;
  virtual void removeObserver(const std::weak_ptr<agent::OperationObserverInterface>& observer) = 0;
  // Empty for an unknown id.
  virtual std::shared_ptr<agent::OperationInterface> getOperation(
      const std::string& operationId) = 0;
  // The task properties of a running operation; empty when none runs.
  virtual std::shared_ptr<patterns::PropertyReaderInterface> getTaskProperties(
      const std::string& operationId) = 0;
  // The same task read into its record when the operation was made.
  virtual std::shared_ptr<const TaskRecord> getTaskRecord(const std::string& operationId) = 0;
  // Every operation for an empty plan id, else those whose task names the
  // plan; a snapshot.
  virtual patterns::EnumeratorPtr<std::shared_ptr<agent::OperationInterface>> enumerateOperations(
      const std::string& planId) = 0;
  // Records an operation that failed before it could be created; it
  // completes as failed through the observers. Ids with neither prefix are
  // ignored.
  virtual void registerFailedOperation(const std::string& operationId,
                                       const patterns::PropertyReaderInterface& task) = 0;
  // The operation's summary log, opened on first use; empty for an unknown
  // id.
  virtual std::shared_ptr<patterns::XLogWriterInterface> getJobLog(
      const std::string& operationId) = 0;
  // Rebuilds an operation of a previous run from its id and stored task
  // properties and terminates it on its workers; it completes through the
  // observers.
  virtual void recoverOperation(const std::string& operationId,
                                const patterns::PropertyReaderInterface& task) = 0;

 protected:
  ~OperationManagerInterface() = default;
};

// Stands in until the workers' side exists: no operation ever runs, so
// none has task properties; an operation left by an earlier run cannot be
// rebuilt and is only traced, its file kept for a build that can.
class NoOperationManager : public OperationManagerInterface {
 public:
  void addObserver(const std::weak_ptr<agent::OperationObserverInterface>&) override {}
  void removeObserver(const std::weak_ptr<agent::OperationObserverInterface>&) override {}
  std::shared_ptr<agent::OperationInterface> getOperation(const std::string&) override {
    return nullptr;
  }
  std::shared_ptr<patterns::PropertyReaderInterface> getTaskProperties(
      const std::string&) override {
    return nullptr;
  }
  std::shared_ptr<const TaskRecord> getTaskRecord(const std::string&) override { return nullptr; }
  patterns::EnumeratorPtr<std::shared_ptr<agent::OperationInterface>> enumerateOperations(
      const std::string&) override {
    return std::make_unique<
        patterns::Enumerator<std::shared_ptr<agent::OperationInterface>>::EmptyEnumerator>();
  }
  void registerFailedOperation(const std::string&,
                               const patterns::PropertyReaderInterface&) override {}
  std::shared_ptr<patterns::XLogWriterInterface> getJobLog(const std::string&) override {
    return nullptr;
  }
  void recoverOperation(const std::string&, const patterns::PropertyReaderInterface&) override {}
};

// Stands in until the composition root builds the worker service: no worker
// ever connects, so no work can be sent and no worker can be chosen.
class NoWorkerService : public WorkerServiceInterface {
 public:
  void startBackup(const std::string&, const std::string&, const patterns::PropertyReaderInterface&,
                   const std::weak_ptr<WorkerServiceCallbackInterface>&) override {
    unavailable();
  }
  void startRestore(const std::string&, const std::string&,
                    const patterns::PropertyReaderInterface&,
                    const std::weak_ptr<WorkerServiceCallbackInterface>&) override {
    unavailable();
  }
  void cancel(const std::string&, const std::string&, bool) override { unavailable(); }
  agent::OperationStatus getStatus(const std::string&, const std::string&) override {
    unavailable();
  }
  void releaseSnapshot(const std::string&, const std::string&) override {}
  void restartHost(const std::string&) override {}
  std::string chooseWorker(const std::vector<std::string>&) override { unavailable(); }
  void addObserver(const std::weak_ptr<WorkerServiceObserverInterface>&) override {}
  void removeObserver(const std::weak_ptr<WorkerServiceObserverInterface>&) override {}
  void cleanupVirtualMachine(const std::string&, const std::string&, const std::string&,
                             const std::string&,
                             const patterns::PropertyReaderInterface&) override {}
  std::string getHostSystemId(const std::string&) override { return {}; }

 private:
  [[noreturn]] static void unavailable() {
    throw std::logic_error("No worker service is available.");
  }
};

}  // namespace agent::coordinator
