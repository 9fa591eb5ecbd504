#pragma once
// The one place where a task becomes an operation: names it, adds its id to
// the task, opens its summary log, keeps it findable until a while after it
// has finished, and relays every operation's events to the coordinator's
// observers.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "coordinator/core/backup_task.h"
#include "coordinator/core/operation_interface.h"
#include "coordinator/core/operation_manager_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/observer_list.h"

namespace patterns {
class LifetimeManagerInterface;
class ThreadpoolInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent::coordinator {

class BackupPlanInventoryInterface;
class LogRepositoryInterface;

// (operation id, task properties with the id added, job log) to a new,
// unstarted operation. The properties live only for the call.
using TaskOperationFactory = std::function<std::shared_ptr<OperationInterface>(
    const std::string& operationId, const patterns::PropertyReaderInterface& task,
    const std::shared_ptr<patterns::XLogWriterInterface>& jobLog)>;

// Thread-safe. The table lock (recursive) is held while a failed operation
// is reported from registerFailedOperation, so observers may call back on
// the same thread; observers are otherwise called with no lock held.
class DelegatingWorker : public OperationFactoryInterface,
                         public OperationObserverInterface,
                         public OperationManagerInterface {
 public:
  static constexpr std::int32_t kDefaultLingerMinutes = 30;

  // The references outlive the worker; newGuid gives a new upper-case GUID
  // without braces. A negative linger period means the default.
  DelegatingWorker(BackupPlanInventoryInterface& plans, LogRepositoryInterface& logs,
                   patterns::LifetimeManagerInterface& lifetime,
                   patterns::ThreadpoolInterface& threadpool, TaskOperationFactory backupFactory,
                   TaskOperationFactory restoreFactory, std::function<std::string()> newGuid,
                   std::int32_t lingerMinutes);
  virtual ~DelegatingWorker() = default;

  // "BACKUP " or "RESTORE " (nothing for another type), then the plan id and
  // a blank when one is given, then the GUID in braces.
  static std::string makeOperationId(OperationType type, const std::string& planId,
                                     const std::string& guid);

  // Registered and not started. A failure after the id exists gives a
  // registered operation that fails at once, the error in its job log.
  std::shared_ptr<OperationInterface> createBackupOperation(
      const patterns::PropertyReaderInterface& task) override;
  std::shared_ptr<OperationInterface> createRestoreOperation(
      const patterns::PropertyReaderInterface& task) override;

  void started(OperationInterface& operation) override;
  void notify(OperationInterface& operation, const std::string& objectName,
              OperationError error) override;
  // Relayed, then the operation is dropped after the linger period.
  void completed(OperationInterface& operation, const OperationStatus& finalStatus,
                 const std::string& payload) override;
  void checkpoint(OperationInterface& operation, const OperationStatus& status) override;

  void addObserver(const std::weak_ptr<OperationObserverInterface>& observer) override;
  void removeObserver(const std::weak_ptr<OperationObserverInterface>& observer) override;
  std::shared_ptr<OperationInterface> getOperation(const std::string& operationId) override;
  std::shared_ptr<patterns::PropertyReaderInterface> getTaskProperties(
      const std::string& operationId) override;
  std::shared_ptr<const TaskRecord> getTaskRecord(const std::string& operationId) override;
  patterns::EnumeratorPtr<std::shared_ptr<OperationInterface>> enumerateOperations(
      const std::string& planId) override;
  void registerFailedOperation(const std::string& operationId,
                               const patterns::PropertyReaderInterface& task) override;
  std::shared_ptr<patterns::XLogWriterInterface> getJobLog(const std::string& operationId) override;
  // An operation of an earlier run is recorded as failed.
  void recoverOperation(const std::string& operationId,
                        const patterns::PropertyReaderInterface& task) override;

  // Empties the table; what the container's finalizer calls.
  void clear();

  // Runs on the thread pool once the linger period is over; then tells the
  // release listeners, with no lock held.
  void removeOperation(const std::string& operationId);

  // Called with the id of each operation the worker lets go of, so that
  // whoever keeps an operation for its id (the process manager) lets go of
  // it too: a finished job's summary log closes once its operation is gone.
  void addReleaseListener(std::function<void(const std::string& operationId)> listener);

 private:
  struct OperationRecord {
    std::shared_ptr<OperationInterface> operation;
    std::shared_ptr<patterns::InMemoryPropertySet> properties;
    std::shared_ptr<patterns::XLogWriterInterface> jobLog;
    std::shared_ptr<const TaskRecord> task;
  };

  std::shared_ptr<OperationInterface> create(OperationType type,
                                             const patterns::PropertyReaderInterface& task);
  // Tagged with the plans the task concerns.
  std::shared_ptr<patterns::XLogWriterInterface> openJobLog(
      const std::string& operationId, OperationType type, const std::vector<std::string>& planIds);
  void registerOperation(const std::string& operationId, OperationRecord record);

  BackupPlanInventoryInterface& plans_;
  LogRepositoryInterface& logs_;
  patterns::LifetimeManagerInterface& lifetime_;
  patterns::ThreadpoolInterface& threadpool_;
  const TaskOperationFactory backupFactory_;
  const TaskOperationFactory restoreFactory_;
  const std::function<std::string()> newGuid_;
  const std::uint32_t lingerMs_;

  patterns::ObserverList<OperationObserverInterface> observers_;
  // Guards table_ only. Recursive because registerFailedOperation tells the
  // observers under it, and an observer (the virtual machine manager) reads
  // the operation's task back on the same thread.
  std::recursive_mutex tableMutex_;
  std::unordered_map<std::string, OperationRecord> table_;
  // Guards listeners_ only; never held while a listener runs.
  std::mutex listenersMutex_;
  std::vector<std::function<void(const std::string&)>> listeners_;
};

}  // namespace agent::coordinator
