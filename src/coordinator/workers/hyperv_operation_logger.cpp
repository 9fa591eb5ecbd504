#include "coordinator/workers/hyperv_operation_logger.h"

#include <stdexcept>
#include <vector>

#include "coordinator/core/job_status_provider_interface.h"
#include "coordinator/core/operation_manager_interface.h"
#include "coordinator/core/weak_with_lifetime.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "patterns/lifetime_manager.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

namespace operation_logger {

constexpr char kFacility[] = "OSTV";

int severityOfFinalState(std::int32_t state) {
  if (isFailureState(state)) return csl::kSeverityError;
  if (state == USER_REQUEST || state >= DEFERRED) return csl::kSeverityWarning;
  return csl::kSeverityInformation;
}

// A code the vocabulary does not know is written as its number rather than
// thrown out of an observer.
std::string errorName(std::uint32_t error) {
  try {
    return operationErrorToString(error);
  } catch (const std::invalid_argument&) {
    return std::to_string(error);
  }
}

std::string stateText(std::int32_t state) {
  try {
    return operationStateToString(state);
  } catch (const std::invalid_argument&) {
    return "FAILED_" + std::to_string(static_cast<std::uint32_t>(state) & 0xFFFFu);
  }
}

}  // namespace operation_logger

HyperVOperationLogger::HyperVOperationLogger(const std::shared_ptr<OperationInterface>& operation,
                                             OperationManagerInterface& operationManager,
                                             JobStatusProviderInterface& statusProvider,
                                             patterns::LifetimeManagerInterface& lifetime,
                                             std::shared_ptr<patterns::XLogWriterInterface> jobLog)
    : operationManager_(operationManager),
      statusProvider_(statusProvider),
      jobLog_(std::move(jobLog)) {
  std::weak_ptr<OperationInterface> observed = operation;
  lifetime.OnCreated([this, observed, &lifetime] {
    if (auto target = observed.lock())
      target->addObserver(weakWithLifetime<OperationObserverInterface>(lifetime, this));
  });
}

void HyperVOperationLogger::LoadVirtualMachineNames(const std::string& operationId) {
  const std::shared_ptr<const TaskRecord> task = operationManager_.getTaskRecord(operationId);
  if (!task) return;
  for (const tasks::TaskAssignment& assignment : task->assignments) {
    try {
      const VirtualMachineStatus status =
          statusProvider_.GetStatus(assignment.computerId, assignment.virtualMachineId);
      if (!status.friendlyName.empty()) names_[assignment.virtualMachineId] = status.friendlyName;
    } catch (...) {
      // An unreadable status only costs that machine its name.
    }
  }
}

std::string HyperVOperationLogger::GetVirtualMachineName(const std::string& operationId,
                                                         const std::string& objectName) {
  std::call_once(namesLoaded_, [&] { LoadVirtualMachineNames(operationId); });
  const auto found = names_.find(objectName);
  return found == names_.end() ? std::string() : found->second;
}

void HyperVOperationLogger::started(OperationInterface& operation) {
  const OperationType type = operation.getType();
  if (type != BACKUP && type != RESTORE) return;
  jobLog_->Write(
      I18NMessage::Message(type == BACKUP ? msg::kBackupJobStarted : msg::kRestoreJobStarted,
                           operation_logger::kFacility, csl::kSeverityInformation,
                           I18NMessage::Parameter(operation.getId())));
}

void HyperVOperationLogger::completed(OperationInterface& operation,
                                      const OperationStatus& finalStatus, const std::string&) {
  const std::int32_t state = finalStatus.operationState;
  jobLog_->Write(I18NMessage::Message(
      operation.getType() == BACKUP ? msg::kBackupJobEnded : msg::kRestoreJobEnded,
      operation_logger::kFacility, operation_logger::severityOfFinalState(state),
      I18NMessage::Parameter(operation_logger::stateText(state)),
      I18NMessage::Parameter(operation.getId())));
}

void HyperVOperationLogger::notify(OperationInterface& operation, const std::string& objectName,
                                   OperationError error) {
  if (objectName.empty()) return;
  const bool backup = operation.getType() == BACKUP;
  const std::string name = GetVirtualMachineName(operation.getId(), objectName);
  int number = 0;
  int severity = csl::kSeverityError;
  switch (error) {
    case ObjectDeferred:
      number = msg::kVirtualMachineDeferred;
      severity = csl::kSeverityWarning;
      break;
    case ObjectCancelled:
      number = msg::kVirtualMachineCancelled;
      severity = csl::kSeverityInformation;
      break;
    case ObjectNotFound:
      if (backup) number = msg::kVirtualMachineBackupNotFound;
      break;
    case ObjectBusy:
      if (backup) number = msg::kVirtualMachineBackupBusy;
      break;
    case NetworkFailure:
      number = backup ? msg::kVirtualMachineBackupNetworkFailure
                      : msg::kVirtualMachineRestoreNetworkFailure;
      break;
    case ObjectInProgress:
      if (backup) number = msg::kVirtualMachineBackupInProgress;
      break;
    default:
      break;
  }
  if (number != 0) {
    jobLog_->Write(I18NMessage::Message(number, operation_logger::kFacility, severity,
                                        I18NMessage::Parameter(name),
                                        I18NMessage::Parameter(objectName)));
    return;
  }
  jobLog_->Write(I18NMessage::Message(
      backup ? msg::kVirtualMachineBackupFailed : msg::kVirtualMachineRestoreFailed,
      operation_logger::kFacility, csl::kSeverityError, I18NMessage::Parameter(name),
      I18NMessage::Parameter(objectName),
      I18NMessage::Parameter(operation_logger::errorName(error))));
}

void HyperVOperationLogger::checkpoint(OperationInterface& operation,
                                       const OperationStatus& status) {
  if (status.objectState != COMPLETE) return;
  const bool backup = operation.getType() == BACKUP;
  const std::string name = GetVirtualMachineName(operation.getId(), status.objectName);
  int number = backup ? msg::kVirtualMachineBackupCompleted : msg::kVirtualMachineRestoreCompleted;
  int severity = csl::kSeverityInformation;
  if (status.numberOfErrors > 0) {
    number = backup ? msg::kVirtualMachineBackupCompletedWithErrors
                    : msg::kVirtualMachineRestoreCompletedWithErrors;
    severity = csl::kSeverityError;
  } else if (status.numberOfWarnings > 0) {
    number = backup ? msg::kVirtualMachineBackupCompletedWithWarnings
                    : msg::kVirtualMachineRestoreCompletedWithWarnings;
    severity = csl::kSeverityWarning;
  }
  jobLog_->Write(I18NMessage::Message(number, operation_logger::kFacility, severity,
                                      I18NMessage::Parameter(name),
                                      I18NMessage::Parameter(status.objectName)));
}

}  // namespace agent::coordinator
