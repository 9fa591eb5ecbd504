#include "coordinator/workers/process_manager.h"

#include <vector>

#include "coordinator/core/operation_manager_interface.h"
#include "coordinator/core/weak_with_lifetime.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/lifetime_manager.h"
#include "patterns/make_async.h"
#include "patterns/property_set.h"
#include "patterns/threadpool_interface.h"

namespace agent::coordinator {

ProcessManager::ProcessManager(OperationManagerInterface& operations,
                               SubProcessFactory subProcessFactory,
                               patterns::LifetimeManagerInterface& lifetimeManager,
                               patterns::ThreadpoolInterface& threadpool, std::int32_t seed)
    : operations_(operations),
      subProcessFactory_(std::move(subProcessFactory)),
      lifetimeManager_(lifetimeManager),
      threadpool_(threadpool),
      seed_(((seed % kSeedModulus) + kSeedModulus) % kSeedModulus) {
  lifetimeManager_.OnCreated([this] { ScheduleCleanup(); });
}

void ProcessManager::ScheduleCleanup() {
  threadpool_.ScheduleAfter(patterns::MakeAsync(agent::weakWithLifetime(lifetimeManager_, this),
                                                &ProcessManager::RemoveFinishedProcesses),
                            kCleanupPeriodMs);
}

std::int32_t ProcessManager::NextProcessIdLocked() {
  // The generator visits every value below the modulus once per period, so
  // one period finds a free id if there is one.
  for (std::int32_t tries = 0; tries < kSeedModulus; ++tries) {
    seed_ = (seed_ * 39893 + 5417) % kSeedModulus;
    if (idsInUse_.count(seed_ + kFirstProcessId) == 0) return seed_ + kFirstProcessId;
  }
  throw VI18NError(facility::kOstv, msg::kFreeText,
                   VI18NError::Parameter("Every process id is in use."));
}

void ProcessManager::EnterLocked(const std::string& id, std::shared_ptr<ProcessRecord> record) {
  auto entry = table_.find(id);
  if (entry != table_.end()) EraseLocked(entry);
  ++idsInUse_[record->processId];
  table_.emplace(id, std::move(record));
}

void ProcessManager::EraseLocked(ProcessTable::iterator entry) {
  auto used = idsInUse_.find(entry->second->processId);
  if (used != idsInUse_.end() && --used->second <= 0) idsInUse_.erase(used);
  table_.erase(entry);
}

std::int32_t ProcessManager::RegisterLocked(std::unique_lock<std::mutex>& lock,
                                            const std::string& operationId,
                                            const std::string& name) {
  auto entry = table_.find(operationId);
  if (entry != table_.end()) {
    if (!name.empty()) entry->second->name = name;
    return entry->second->processId;
  }
  // The operation manager reports failed operations to its observers while
  // it holds its own lock: it is never asked while this lock is held.
  lock.unlock();
  std::shared_ptr<agent::OperationInterface> operation = operations_.getOperation(operationId);
  lock.lock();
  if (!operation) {
    throw VI18NError(facility::kOstv, msg::kFreeText,
                     VI18NError::Parameter("Cannot find the operation: " + operationId));
  }
  entry = table_.find(operationId);
  if (entry != table_.end()) {
    if (!name.empty()) entry->second->name = name;
    return entry->second->processId;
  }
  auto record = std::make_shared<ProcessRecord>();
  record->processId = NextProcessIdLocked();
  record->name = name;
  record->operation = std::move(operation);
  const std::int32_t processId = record->processId;
  EnterLocked(operationId, std::move(record));
  return processId;
}

std::int32_t ProcessManager::GetProcessId(const std::string& operationId, const std::string& name) {
  std::unique_lock<std::mutex> lock(mutex_);
  return RegisterLocked(lock, operationId, name);
}

std::int32_t ProcessManager::CreateSubProcess(const std::string& operationId,
                                              const std::string& subProcessName,
                                              const std::string& name) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto entry = table_.find(operationId);
  if (entry == table_.end()) {
    RegisterLocked(lock, operationId, "");
    entry = table_.find(operationId);
    // Forgotten and cleaned up while the lock was released.
    if (entry == table_.end()) {
      throw VI18NError(facility::kOstv, msg::kFreeText,
                       VI18NError::Parameter("Cannot find the operation: " + operationId));
    }
  }
  std::shared_ptr<ProcessRecord> parent = entry->second;
  std::shared_ptr<agent::OperationInterface> operation =
      subProcessFactory_(parent->operation, subProcessName, operationId + "/" + subProcessName);
  auto record = std::make_shared<ProcessRecord>();
  record->processId = NextProcessIdLocked();
  record->name = name;
  record->operation = operation;
  record->parent = parent;
  parent->subProcesses.try_emplace(subProcessName, record);
  const std::int32_t processId = record->processId;
  EnterLocked(operation->getId(), std::move(record));
  return processId;
}

std::shared_ptr<ProcessRecord> ProcessManager::FindSubProcess(const std::string& operationId,
                                                              const std::string& subProcessName) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = table_.find(operationId);
  if (entry == table_.end()) return nullptr;
  auto sub = entry->second->subProcesses.find(subProcessName);
  return sub == entry->second->subProcesses.end() ? nullptr : sub->second;
}

std::shared_ptr<ProcessRecord> ProcessManager::FindProcess(const std::string& operationId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = table_.find(operationId);
  return entry == table_.end() ? nullptr : entry->second;
}

std::shared_ptr<agent::OperationInterface> ProcessManager::FindOperation(std::int32_t processId) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [id, record] : table_) {
    if (record->processId == processId) return record->operation;
  }
  return nullptr;
}

void ProcessManager::started(agent::OperationInterface& operation) {
  const std::string operationId = operation.getId();
  std::string name;
  const std::shared_ptr<const TaskRecord> task = operations_.getTaskRecord(operationId);
  if (task && operation.getType() == agent::BACKUP && !task->backupPlanIds.empty())
    name = task->backupPlanIds.front();
  GetProcessId(operationId, name);
}

void ProcessManager::RemoveFinishedProcesses() {
  // Each entry with the id of the operation that keeps it, asked without
  // the lock (see RegisterLocked).
  std::vector<std::pair<std::string, std::string>> owners;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, record] : table_) {
      std::shared_ptr<ProcessRecord> parent = record->parent.lock();
      owners.emplace_back(id, parent ? parent->operation->getId() : id);
    }
  }
  std::vector<std::string> gone;
  for (const auto& [id, owner] : owners) {
    if (!operations_.getOperation(owner)) gone.push_back(id);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& id : gone) {
      auto entry = table_.find(id);
      if (entry != table_.end()) EraseLocked(entry);
    }
  }
  ScheduleCleanup();
}

void ProcessManager::ReleaseOperation(const std::string& operationId) noexcept {
  // Released after the lock: an operation's last owner may run its
  // destructors here.
  std::vector<std::shared_ptr<ProcessRecord>> released;
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = table_.find(operationId);
  if (entry == table_.end()) return;
  std::shared_ptr<ProcessRecord> record = entry->second;
  for (const auto& [name, sub] : record->subProcesses) {
    auto subEntry = table_.find(sub->operation->getId());
    // An entry of the same id that another record replaced stays.
    if (subEntry != table_.end() && subEntry->second == sub) {
      released.push_back(subEntry->second);
      EraseLocked(subEntry);
    }
  }
  released.push_back(std::move(record));
  EraseLocked(table_.find(operationId));
}

}  // namespace agent::coordinator
