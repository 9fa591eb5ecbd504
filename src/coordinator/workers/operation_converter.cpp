#include "coordinator/workers/operation_converter.h"

#include <optional>
#include <utility>
#include <vector>

#include "coordinator/channels/map_operation_state.h"
#include "coordinator/core/job_status_provider_interface.h"
#include "coordinator/core/operation_manager_interface.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "coordinator/workers/process_manager.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/make_async.h"
#include "patterns/system_clock_interface.h"
#include "patterns/threadpool_interface.h"
#include "soapStub.h"

namespace agent::coordinator {

namespace operation_converter_codes {

constexpr std::int32_t kCommandBackup = 0;
constexpr std::int32_t kCommandRestore = 1;
constexpr std::int32_t kCommandUnknown = 7;
constexpr std::int32_t kJobTypeBackup = 0;
constexpr std::int32_t kJobTypeRestore = 1;
constexpr std::int32_t kJobTypeUnknown = 3;

constexpr std::int32_t kLaunch = 0;
constexpr std::int32_t kOperatorRequest = 1;
constexpr std::int32_t kActive = 2;
constexpr std::int32_t kFinished = 3;
constexpr std::int32_t kProcessStatusUnknown = 5;

constexpr std::int32_t kNormal = 0;
constexpr std::int32_t kDeferred = 1;
constexpr std::int32_t kSkipped = 2;
constexpr std::int32_t kObjectStatusUnknown = 4;

// What the console shows for a status the worker could not give.
agent::OperationStatus unreadableStatus(const std::string& objectName) {
  agent::OperationStatus status;
  status.objectName = objectName;
  status.objectState = agent::UNKNOWN_STATE;
  status.operationState = agent::UNKNOWN_STATE;
  const VI18NError error(facility::kOstv, msg::kFreeText,
                         VI18NError::Parameter("Unable to retrieve status..."));
  status.statusMessage = error.GetMessage()->ToString();
  return status;
}

}  // namespace operation_converter_codes

std::int32_t processStatusOf(std::int32_t state) {
  namespace codes = operation_converter_codes;
  if (agent::isStopState(state)) return codes::kFinished;
  switch (state) {
    case agent::STARTING:
      return codes::kLaunch;
    case agent::USER_REQUEST:
      return codes::kOperatorRequest;
    case agent::RUNNING:
      return codes::kActive;
    default:
      return codes::kProcessStatusUnknown;
  }
}

std::int32_t objectStatusOf(std::int32_t state) {
  namespace codes = operation_converter_codes;
  if (agent::isFailureState(state)) return codes::kSkipped;
  switch (state) {
    case agent::STARTING:
    case agent::RUNNING:
      return codes::kNormal;
    case agent::CANCELLED:
      return codes::kSkipped;
    case agent::DEFERRED:
      return codes::kDeferred;
    default:
      return codes::kObjectStatusUnknown;
  }
}

struct OperationConverter::CacheEntry {
  agentdata__CompositeProcess process;
  isotime lastRequest{};
  // Set once a refresh could not convert: the entry keeps its last content
  // and is no longer rebuilt, but it still expires.
  bool frozen = false;
};

OperationConverter::OperationConverter(OperationManagerInterface& operations,
                                       ProcessManagerInterface& processes,
                                       agent::JobStatusProviderInterface& statuses,
                                       patterns::ThreadpoolInterface& threadpool,
                                       patterns::SystemClockInterface& clock,
                                       patterns::ExceptionStrategyInterface& exceptionStrategy)
    : operations_(operations),
      processes_(processes),
      statuses_(statuses),
      threadpool_(threadpool),
      clock_(clock),
      exceptionStrategy_(exceptionStrategy) {}

OperationConverter::~OperationConverter() = default;

agentdata__Progress OperationConverter::ToProgress(const agent::OperationStatus& status) {
  agentdata__Progress progress;
  progress.objectName = status.objectName;
  progress.statusMessage = status.statusMessage;
  progress.objectSize = static_cast<LONG64>(status.objectSize);
  progress.objectProgress = static_cast<LONG64>(status.objectProgress);
  progress.totalObjects = static_cast<int>(status.totalObjects);
  progress.totalBytes = static_cast<LONG64>(status.totalProgress);
  progress.safesetBytes = static_cast<LONG64>(status.safesetSize);
  progress.statusCode = processStatusOf(status.operationState);
  progress.objectStatusCode = objectStatusOf(status.objectState);
  return progress;
}

agent::OperationStatus OperationConverter::readStatus(agent::OperationInterface& operation,
                                                      const std::string& objectName) {
  try {
    return operation.getStatus(objectName);
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(), 0);
  }
  return operation_converter_codes::unreadableStatus(objectName);
}

agentdata__CompositeProcess OperationConverter::ToCompositeProcess(const std::string& operationId) {
  namespace codes = operation_converter_codes;
  agentdata__CompositeProcess parent;

  std::shared_ptr<agent::OperationInterface> operation;
  const std::shared_ptr<ProcessRecord> process = processes_.FindProcess(operationId);
  if (process) {
    parent.processId = process->processId;
    parent.jobId = process->name;
    operation = process->operation;
  } else {
    parent.processId = -1;
    operation = operations_.getOperation(operationId);
    if (!operation) throw VI18NError(facility::kOstv, msg::kProcessInformationUnavailable);
  }

  const agent::OperationType type = operation->getType();
  std::int32_t jobType = codes::kJobTypeUnknown;
  if (type == agent::BACKUP) {
    parent.commandCode = codes::kCommandBackup;
    jobType = codes::kJobTypeBackup;
  } else if (type == agent::RESTORE) {
    parent.commandCode = codes::kCommandRestore;
    jobType = codes::kJobTypeRestore;
  } else {
    parent.commandCode = codes::kCommandUnknown;
  }

  const agent::OperationStatus overall = readStatus(*operation, std::string());
  parent.progress = ToProgress(overall);

  if (!parent.progress.objectName.empty() && process) {
    const std::shared_ptr<ProcessRecord> parentProcess = process->parent.lock();
    const std::string& owner =
        parentProcess && parentProcess->operation ? parentProcess->operation->getId() : operationId;
    if (const auto task = operations_.getTaskRecord(owner)) {
      for (const auto& assignment : task->assignments) {
        if (assignment.virtualMachineId != parent.progress.objectName) continue;
        parent.progress.objectName =
            statuses_.GetStatus(assignment.computerId, assignment.virtualMachineId).friendlyName;
        break;
      }
    }
  }

  std::optional<isotime> date;
  const auto task = operations_.getTaskRecord(operationId);
  if (!task) {
    date = clock_.UniversalNow();
  } else {
    if (!task->backupPlanIds.empty()) parent.jobId = task->backupPlanIds.front();
    std::optional<isotime> latestAttempt;
    for (const auto& assignment : task->assignments) {
      agentdata__CompositeProcess child;
      child.commandCode = parent.commandCode;
      const auto subProcess = processes_.FindSubProcess(operationId, assignment.virtualMachineId);
      child.processId = subProcess ? subProcess->processId : parent.processId;

      const VirtualMachineStatus machine =
          statuses_.GetStatus(assignment.computerId, assignment.virtualMachineId);
      child.jobName = machine.taskName;
      child.jobId = machine.taskId;

      const agent::OperationStatus status = readStatus(*operation, assignment.virtualMachineId);
      child.progress = ToProgress(status);
      child.progress.objectName = machine.friendlyName;
      child.progress.safesetBytes = static_cast<LONG64>(status.objectSafesetSize);
      child.progress.statusCode = processStatusOf(status.objectState);

      agentdata__JobStatus& job = child.jobStatus;
      job.jobId = machine.taskId;
      job.typeCode = jobType;
      job.originalSize = static_cast<LONG64>(overall.totalObjects);
      job.resultCode =
          mapOperationState(status.objectState, status.numberOfErrors, status.numberOfWarnings);
      job.errors = job.resultCode == kJobResultFailed ? 1 : 0;
      job.warnings = static_cast<int>(status.numberOfWarnings);
      if (type == agent::BACKUP) {
        job.dateTimeValue = VDateTime(machine.lastBackupAttempt);
        if (!latestAttempt || VDateTime::Compare(&*latestAttempt, &machine.lastBackupAttempt) > 0)
          latestAttempt = machine.lastBackupAttempt;
      } else if (type == agent::RESTORE) {
        job.dateTimeValue = VDateTime(clock_.UniversalNow());
      }
      // A job status copies its texts, not its codes: render them first.
      job.set(nullptr);
      parent.childItems.push_back(std::move(child));
    }
    date = type == agent::BACKUP && latestAttempt ? *latestAttempt : clock_.UniversalNow();
  }

  agentdata__JobStatus& job = parent.jobStatus;
  job.typeCode = jobType;
  job.jobId = parent.jobId;
  job.originalSize = static_cast<LONG64>(overall.totalObjects);
  job.resultCode =
      mapOperationState(overall.operationState, overall.numberOfErrors, overall.numberOfWarnings);
  job.errors = static_cast<int>(overall.numberOfErrors);
  job.warnings = static_cast<int>(overall.numberOfWarnings);
  job.dateTimeValue = VDateTime(*date);
  job.set(nullptr);

  updateCache(operationId, parent);
  return parent;
}

void OperationConverter::updateCache(const std::string& operationId,
                                     const agentdata__CompositeProcess& process) {
  // Asked before the lock: the process manager may call the operation manager.
  std::vector<std::pair<std::string, const agentdata__CompositeProcess*>> children;
  for (const auto& child : process.childItems) {
    const auto operation = processes_.FindOperation(child.processId);
    if (operation && operation->getId() != operationId)
      children.emplace_back(operation->getId(), &child);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto found = cache_.find(operationId); found != cache_.end())
    found->second->process = process;
  for (const auto& [childId, child] : children) {
    if (auto found = cache_.find(childId); found != cache_.end()) found->second->process = *child;
  }
}

agentdata__CompositeProcess OperationConverter::GetCompositeProcess(
    const std::string& operationId) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto found = cache_.find(operationId); found != cache_.end()) {
      found->second->lastRequest = clock_.UniversalNow();
      return found->second->process;
    }
  }
  agentdata__CompositeProcess process = ToCompositeProcess(operationId);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [entry, inserted] = cache_.try_emplace(operationId);
    if (!inserted) return process;
    entry->second = std::make_unique<CacheEntry>();
    entry->second->process = process;
    entry->second->lastRequest = clock_.UniversalNow();
  }
  scheduleRefresh(operationId);
  return process;
}

void OperationConverter::scheduleRefresh(const std::string& operationId) {
  threadpool_.ScheduleAfter(
      patterns::MakeAsync(weak_from_this(), &OperationConverter::RefreshCachedProcess, operationId),
      kRefreshPeriodMs);
}

void OperationConverter::RefreshCachedProcess(const std::string& operationId) {
  bool rebuild = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto found = cache_.find(operationId); found != cache_.end())
      rebuild = !found->second->frozen;
  }
  if (rebuild) {
    try {
      ToCompositeProcess(operationId);
    } catch (...) {
      exceptionStrategy_.HandleException(std::current_exception(), 0);
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto found = cache_.find(operationId); found != cache_.end())
        found->second->frozen = true;
    }
  }
  {
    // Checked even for a frozen entry: one the console stopped asking for
    // must not stay forever.
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = cache_.find(operationId);
    if (found == cache_.end()) return;
    const isotime now = clock_.UniversalNow();
    if (VDateTime::SecondsUntil(&found->second->lastRequest, &now) >= kUnrequestedLimitSeconds) {
      cache_.erase(found);
      return;
    }
  }
  scheduleRefresh(operationId);
}

}  // namespace agent::coordinator
