#include "coordinator/workers/delegating_worker.h"

#include <algorithm>
#include <list>
#include <vector>

#include "coordinator/core/hyperv_job_name.h"
#include "coordinator/core/log_repository_interface.h"
#include "coordinator/core/null_operation.h"
#include "coordinator/core/weak_with_lifetime.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "csl/v_error.h"
#include "patterns/derived_property_set.h"
#include "patterns/lifetime_manager.h"
#include "patterns/make_async.h"
#include "patterns/threadpool_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

namespace delegating {

constexpr char kBackupPrefix[] = "BACKUP ";
constexpr char kRestorePrefix[] = "RESTORE ";

std::uint32_t lingerMilliseconds(std::int32_t minutes) {
  if (minutes < 0) minutes = DelegatingWorker::kDefaultLingerMinutes;
  const std::uint64_t ms = static_cast<std::uint64_t>(minutes) * 60000u;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, UINT32_MAX));
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace delegating

DelegatingWorker::DelegatingWorker(BackupPlanInventoryInterface& plans,
                                   LogRepositoryInterface& logs,
                                   patterns::LifetimeManagerInterface& lifetime,
                                   patterns::ThreadpoolInterface& threadpool,
                                   TaskOperationFactory backupFactory,
                                   TaskOperationFactory restoreFactory,
                                   std::function<std::string()> newGuid, std::int32_t lingerMinutes)
    : plans_(plans),
      logs_(logs),
      lifetime_(lifetime),
      threadpool_(threadpool),
      backupFactory_(std::move(backupFactory)),
      restoreFactory_(std::move(restoreFactory)),
      newGuid_(std::move(newGuid)),
      lingerMs_(delegating::lingerMilliseconds(lingerMinutes)) {}

std::string DelegatingWorker::makeOperationId(OperationType type, const std::string& planId,
                                              const std::string& guid) {
  std::string id;
  if (type == BACKUP) id = delegating::kBackupPrefix;
  if (type == RESTORE) id = delegating::kRestorePrefix;
  if (!planId.empty()) id += planId + " ";
  return id + "{" + guid + "}";
}

std::shared_ptr<OperationInterface> DelegatingWorker::createBackupOperation(
    const patterns::PropertyReaderInterface& task) {
  return create(BACKUP, task);
}

std::shared_ptr<OperationInterface> DelegatingWorker::createRestoreOperation(
    const patterns::PropertyReaderInterface& task) {
  return create(RESTORE, task);
}

std::shared_ptr<OperationInterface> DelegatingWorker::create(
    OperationType type, const patterns::PropertyReaderInterface& task) {
  patterns::DerivedPropertySet layer(task);
  std::string id;
  OperationRecord record;
  try {
    if (type == BACKUP) {
      id = makeOperationId(type, patterns::ReadString(layer, task_key::kBackupPlanId), newGuid_());
    } else {
      std::vector<std::string> planIds;
      tasks::collectRelatedBackupPlanIds(plans_, task, planIds);
      if (!planIds.empty())
        layer.Set(task_key::kBackupPlanId, patterns::PropertyValue(planIds.data(), planIds.size()));
      id = makeOperationId(type, std::string(), newGuid_());
    }
    patterns::WriteString(layer, task_key::kOperationId, id);
    record.properties = std::make_shared<patterns::InMemoryPropertySet>(layer);
    record.task = std::make_shared<const TaskRecord>(readTaskRecord(layer));
    record.jobLog = openJobLog(id, type, record.task->backupPlanIds);
    record.operation =
        (type == BACKUP ? backupFactory_ : restoreFactory_)(id, layer, record.jobLog);
  } catch (const VI18NError& error) {
    if (id.empty()) throw;
    if (record.jobLog && error.HasMessage()) record.jobLog->Write(*error.GetMessage());
    record.operation = std::make_shared<NullOperation>(id, type, FAILED_GeneralFailure);
  }
  std::shared_ptr<OperationInterface> operation = record.operation;
  registerOperation(id, std::move(record));
  return operation;
}

std::shared_ptr<patterns::XLogWriterInterface> DelegatingWorker::openJobLog(
    const std::string& operationId, OperationType type, const std::vector<std::string>& planIds) {
  std::list<std::string> tags{"SUMMARY"};
  for (const std::string& planId : planIds) tags.push_back("BACKUP_PLAN:" + planId);
  std::shared_ptr<patterns::XLogWriterInterface> log;
  if (type == BACKUP) {
    tags.push_back("BACKUP");
    log = logs_.OpenLog("Backup-Summary", operationId, tags);
  } else if (type == RESTORE) {
    tags.push_back("RESTORE");
    log = logs_.OpenLog("Restore-Summary", operationId, tags);
  } else {
    log = std::make_shared<patterns::NullXLogWriter>();
  }
  logStartupBanner(*log);
  return log;
}

void DelegatingWorker::registerOperation(const std::string& operationId, OperationRecord record) {
  std::lock_guard<std::recursive_mutex> lock(tableMutex_);
  record.operation->addObserver(weakWithLifetime<OperationObserverInterface>(lifetime_, this));
  table_[operationId] = std::move(record);
}

void DelegatingWorker::started(OperationInterface& operation) {
  observers_.notify([&](OperationObserverInterface& o) { o.started(operation); });
}

void DelegatingWorker::notify(OperationInterface& operation, const std::string& objectName,
                              OperationError error) {
  observers_.notify([&](OperationObserverInterface& o) { o.notify(operation, objectName, error); });
}

void DelegatingWorker::completed(OperationInterface& operation, const OperationStatus& finalStatus,
                                 const std::string& payload) {
  observers_.notify(
      [&](OperationObserverInterface& o) { o.completed(operation, finalStatus, payload); });
  threadpool_.ScheduleAfter(
      patterns::MakeAsync(weakWithLifetime(lifetime_, this), &DelegatingWorker::removeOperation,
                          operation.getId()),
      lingerMs_);
}

void DelegatingWorker::checkpoint(OperationInterface& operation, const OperationStatus& status) {
  observers_.notify([&](OperationObserverInterface& o) { o.checkpoint(operation, status); });
}

void DelegatingWorker::addObserver(const std::weak_ptr<OperationObserverInterface>& observer) {
  observers_.add(observer);
}

void DelegatingWorker::removeObserver(const std::weak_ptr<OperationObserverInterface>& observer) {
  observers_.remove(observer);
}

std::shared_ptr<OperationInterface> DelegatingWorker::getOperation(const std::string& operationId) {
  std::lock_guard<std::recursive_mutex> lock(tableMutex_);
  const auto found = table_.find(operationId);
  return found == table_.end() ? nullptr : found->second.operation;
}

std::shared_ptr<patterns::PropertyReaderInterface> DelegatingWorker::getTaskProperties(
    const std::string& operationId) {
  std::lock_guard<std::recursive_mutex> lock(tableMutex_);
  const auto found = table_.find(operationId);
  return found == table_.end() ? nullptr : found->second.properties;
}

std::shared_ptr<const TaskRecord> DelegatingWorker::getTaskRecord(const std::string& operationId) {
  std::lock_guard<std::recursive_mutex> lock(tableMutex_);
  const auto found = table_.find(operationId);
  return found == table_.end() ? nullptr : found->second.task;
}

patterns::EnumeratorPtr<std::shared_ptr<OperationInterface>> DelegatingWorker::enumerateOperations(
    const std::string& planId) {
  auto selection = std::make_shared<std::vector<std::shared_ptr<OperationInterface>>>();
  std::lock_guard<std::recursive_mutex> lock(tableMutex_);
  for (const auto& [id, record] : table_) {
    if (!planId.empty()) {
      if (!record.task) continue;
      const std::vector<std::string>& planIds = record.task->backupPlanIds;
      if (std::find(planIds.begin(), planIds.end(), planId) == planIds.end()) continue;
    }
    selection->push_back(record.operation);
  }
  return std::make_unique<patterns::Enumerator<std::shared_ptr<OperationInterface>>::STLEnumerator<
      std::vector<std::shared_ptr<OperationInterface>>>>(selection);
}

void DelegatingWorker::registerFailedOperation(const std::string& operationId,
                                               const patterns::PropertyReaderInterface& task) {
  OperationType type;
  if (delegating::startsWith(operationId, delegating::kBackupPrefix))
    type = BACKUP;
  else if (delegating::startsWith(operationId, delegating::kRestorePrefix))
    type = RESTORE;
  else
    return;
  std::lock_guard<std::recursive_mutex> lock(tableMutex_);
  auto operation = std::make_shared<NullOperation>(operationId, type, FAILED_GeneralFailure);
  auto properties = std::make_shared<patterns::InMemoryPropertySet>(task);
  operation->start();
  table_[operationId] = OperationRecord{operation, properties, nullptr,
                                        std::make_shared<const TaskRecord>(readTaskRecord(task))};
  OperationStatus status;
  status.operationState = FAILED_GeneralFailure;
  completed(*operation, status, std::string());
}

void DelegatingWorker::recoverOperation(const std::string& operationId,
                                        const patterns::PropertyReaderInterface& task) {
  registerFailedOperation(operationId, task);
}

std::shared_ptr<patterns::XLogWriterInterface> DelegatingWorker::getJobLog(
    const std::string& operationId) {
  std::lock_guard<std::recursive_mutex> lock(tableMutex_);
  const auto found = table_.find(operationId);
  if (found == table_.end()) return nullptr;
  OperationRecord& record = found->second;
  if (!record.jobLog) {
    const patterns::InMemoryPropertySet none;
    std::vector<std::string> planIds;
    tasks::collectRelatedBackupPlanIds(
        plans_,
        record.properties
            ? static_cast<const patterns::PropertyReaderInterface&>(*record.properties)
            : none,
        planIds);
    record.jobLog = openJobLog(operationId, record.operation->getType(), planIds);
  }
  return record.jobLog;
}

void DelegatingWorker::removeOperation(const std::string& operationId) {
  OperationRecord removed;
  {
    std::lock_guard<std::recursive_mutex> lock(tableMutex_);
    const auto found = table_.find(operationId);
    if (found == table_.end()) return;
    removed = std::move(found->second);
    table_.erase(found);
  }
  std::vector<std::function<void(const std::string&)>> listeners;
  {
    std::lock_guard<std::mutex> lock(listenersMutex_);
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(operationId);
}

void DelegatingWorker::addReleaseListener(
    std::function<void(const std::string& operationId)> listener) {
  std::lock_guard<std::mutex> lock(listenersMutex_);
  listeners_.push_back(std::move(listener));
}

void DelegatingWorker::clear() {
  std::unordered_map<std::string, OperationRecord> old;
  {
    std::lock_guard<std::recursive_mutex> lock(tableMutex_);
    old.swap(table_);
  }
}

}  // namespace agent::coordinator
