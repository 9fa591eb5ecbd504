#include "coordinator/workers/virtual_machine_manager.h"

#include <vector>

#include "coordinator/core/operation_manager_interface.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "ovccl/string_utils.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/job_log_text.h"
#include "patterns/property_set.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

namespace vm_manager {

constexpr int kTraceInformation = 2;

std::string optionalText(const patterns::PropertyReaderInterface& properties,
                         const std::string& name) {
  std::string text;
  if (const patterns::PropertyValue* value = properties.Find(name))
    patterns::ConvertToString(name, text, *value);
  return text;
}

JobState stateOfFinalState(std::int32_t state) {
  switch (state) {
    case COMPLETE:
      return Completed;
    case CANCELLED:
      return Cancelled;
    case DEFERRED:
      return Deferred;
    default:
      return Failed;
  }
}

}  // namespace vm_manager

VirtualMachineManager::VirtualMachineManager(
    JobStatusProviderInterface& statusStore, OperationManagerInterface& operationManager,
    patterns::TraceWriterInterface& trace, patterns::XLogWriterInterface& xlog,
    patterns::ExceptionStrategyInterface& exceptionStrategy, std::string assignmentsKey)
    : statusStore_(statusStore),
      operationManager_(operationManager),
      trace_(trace),
      xlog_(xlog),
      exceptionStrategy_(exceptionStrategy),
      assignmentsKey_(std::move(assignmentsKey)) {
  repairInterruptedStates();
}

void VirtualMachineManager::repairInterruptedStates() {
  try {
    for (auto jobs = statusStore_.EnumerateJobs(); jobs->MoveNext();) {
      const JobLocator& job = jobs->Current();
      if (statusStore_.GetStatus(job.jobKey, job.virtualMachineKey).state == InProgress)
        statusStore_.SetState(job.jobKey, job.virtualMachineKey, Failed);
    }
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(), 0);
    patterns::WriteJobLogText(xlog_, csl::kSeverityError, "Failed to reset virtual machine states");
  }
}

void VirtualMachineManager::trace(const std::string& text) {
  trace_.Trace(vm_manager::kTraceInformation, text);
}

bool VirtualMachineManager::acquire(const std::string& operationId, const std::string& computerId,
                                    const std::string& virtualMachineId) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!claims_.emplace(virtualMachineId, operationId).second) return false;
  statusStore_.SetState(computerId, virtualMachineId, InProgress);
  trace("- " + operationId + ":" + virtualMachineId + " started");
  return true;
}

void VirtualMachineManager::release(const std::string& operationId, const std::string&,
                                    const std::string& virtualMachineId) {
  dropClaim(operationId, virtualMachineId);
}

bool VirtualMachineManager::holdsClaim(const std::string& operationId,
                                       const std::string& virtualMachineId) {
  std::lock_guard<std::mutex> lock(lock_);
  const auto found = claims_.find(virtualMachineId);
  return found != claims_.end() && found->second == operationId;
}

bool VirtualMachineManager::dropClaim(const std::string& operationId,
                                      const std::string& virtualMachineId) {
  std::lock_guard<std::mutex> lock(lock_);
  const auto found = claims_.find(virtualMachineId);
  if (found == claims_.end() || found->second != operationId) return false;
  claims_.erase(found);
  return true;
}

std::shared_ptr<patterns::PropertyReaderInterface> VirtualMachineManager::taskOf(
    const std::string& operationId) {
  std::shared_ptr<patterns::PropertyReaderInterface> task =
      operationManager_.getTaskProperties(operationId);
  if (!task)
    xlog_.Write(I18NMessage::Message(msg::kOperationTaskPropertiesMissing, "NONE",
                                     csl::kSeverityInformation,
                                     I18NMessage::Parameter(operationId)));
  return task;
}

std::string VirtualMachineManager::computerIdOf(const std::string& operationId) {
  std::shared_ptr<patterns::PropertyReaderInterface> task = taskOf(operationId);
  return task ? vm_manager::optionalText(*task, task_key::kTaskComputerId) : std::string();
}

void VirtualMachineManager::started(OperationInterface&) {}

void VirtualMachineManager::notify(OperationInterface& operation, const std::string& objectName,
                                   OperationError error) {
  if (operation.getType() != BACKUP || objectName.empty()) return;
  const std::string operationId = operation.getId();
  if (!dropClaim(operationId, objectName)) return;
  const std::string computerId = computerIdOf(operationId);
  if (computerId.empty()) return;
  JobState state = Failed;
  const char* word = "failed";
  if (error == ObjectDeferred) {
    state = Deferred;
    word = "deferred";
  } else if (error == ObjectCancelled) {
    state = Cancelled;
    word = "cancelled";
  }
  statusStore_.SetState(computerId, objectName, state);
  trace("- " + operationId + ":" + objectName + " " + word);
}

void VirtualMachineManager::checkpoint(OperationInterface& operation,
                                       const OperationStatus& status) {
  if (operation.getType() != BACKUP || status.objectState != COMPLETE) return;
  const std::string operationId = operation.getId();
  if (!dropClaim(operationId, status.objectName)) return;
  const std::string computerId = computerIdOf(operationId);
  if (computerId.empty()) return;
  statusStore_.SetStateAndSize(computerId, status.objectName, Completed,
                               static_cast<std::int64_t>(status.objectSize));
  trace("- " + operationId + ":" + status.objectName + " completed");
}

void VirtualMachineManager::completed(OperationInterface& operation,
                                      const OperationStatus& finalStatus, const std::string&) {
  if (operation.getType() != BACKUP) return;
  const std::string operationId = operation.getId();
  // Whatever happens below, the operation's claims end with it.
  struct DropAll {
    VirtualMachineManager& manager;
    const std::string& operationId;
    ~DropAll() {
      std::lock_guard<std::mutex> lock(manager.lock_);
      std::erase_if(manager.claims_,
                    [this](const auto& claim) { return claim.second == operationId; });
    }
  } dropAll{*this, operationId};

  const JobState state = vm_manager::stateOfFinalState(finalStatus.operationState);
  std::shared_ptr<patterns::PropertyReaderInterface> task = taskOf(operationId);
  if (!task) return;
  const std::string computerId = vm_manager::optionalText(*task, task_key::kTaskComputerId);
  if (computerId.empty()) return;
  std::vector<std::string> machines;
  ovccl::split(vm_manager::optionalText(*task, assignmentsKey_), ',', machines);
  for (const std::string& machine : machines) {
    if (!holdsClaim(operationId, machine)) continue;
    statusStore_.SetState(computerId, machine, state);
    trace("- " + operationId + ":" + machine + " completed");
  }
}

}  // namespace agent::coordinator
