#include "coordinator/workers/hyperv_restore_operation.h"

#include <algorithm>

#include "coordinator/core/broker_client_monitor.h"
#include "coordinator/core/hyperv_assignments.h"
#include "coordinator/core/job_status_provider_interface.h"
#include "coordinator/core/weak_with_lifetime.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "hyperv/environment_interface.h"
#include "patterns/derived_property_set.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/job_log_text.h"
#include "patterns/make_async.h"
#include "patterns/share_with_lifetime.h"

namespace agent::coordinator {

namespace restore_operation {

std::string yesNo(bool value) { return value ? "true" : "false"; }

}  // namespace restore_operation

HyperVRestoreOperation::HyperVRestoreOperation(
    patterns::LifetimeManagerInterface& lifetimeManager, Services services,
    const patterns::PropertyReaderInterface& taskProperties, std::string id)
    : ObservedOperation(nullptr),
      jobStatusProvider_(services.jobStatusProvider),
      clientMonitor_(services.clientMonitor),
      compositeBuilder_(std::move(services.compositeBuilder)),
      failureBuilder_(std::move(services.failureBuilder)),
      threadpool_(services.threadpool),
      lifetimeManager_(lifetimeManager),
      log_(services.log),
      exceptionStrategy_(services.exceptionStrategy),
      environmentFactory_(std::move(services.environmentFactory)),
      vaultFactory_(std::move(services.vaultFactory)),
      taskName_(std::move(services.taskName)),
      workerFactory_(std::move(services.workerFactory)),
      inner_(lifetimeManager, id, RESTORE) {
  patterns::CopyProperties(taskProperties, properties_);
  compositeBuilder_->setId(id);
  compositeBuilder_->setType(RESTORE);
  lifetimeManager.OnCreated([this] {
    inner_.addObserver(weakWithLifetime<OperationObserverInterface>(lifetimeManager_, this));
  });
}

void HyperVRestoreOperation::logText(const std::string& text, int severity) {
  patterns::WriteJobLogText(log_, severity, text);
}

void HyperVRestoreOperation::start() {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  if (state_ != IDLE) return;
  state_ = PREPARING;
  inner_.setMessage(I18NMessage::Message(msg::kPreparingOperation));
  threadpool_.Schedule(patterns::MakeAsync(patterns::ShareWithLifetime(lifetimeManager_, this),
                                           &HyperVRestoreOperation::prepare));
}

void HyperVRestoreOperation::cancel(const std::string& objectName, bool terminate) {
  std::unique_lock<std::recursive_mutex> lock(stateLock_);
  const std::int32_t state = state_;
  if (!objectName.empty()) {
    if (state == IDLE || state == PREPARING) {
      cancelledIds_.insert(objectName);
      return;
    }
    lock.unlock();
    inner_.cancel(objectName, terminate);
    return;
  }
  if (state == IDLE || state == PREPARING) {
    state_ = FINISHED;
    lock.unlock();
    if (state == IDLE) {
      OperationStatus status;
      status.operationState = CANCELLED;
      notifyStarted();
      notifyCompleted(status, std::string());
    }
    inner_.cancel(objectName, terminate);
    return;
  }
  if (state == RUNNING) {
    lock.unlock();
    inner_.cancel(objectName, terminate);
    return;
  }
  inner_.cancel(objectName, terminate);
}

OperationStatus HyperVRestoreOperation::getStatus(const std::string& objectName) {
  if (const std::int32_t state = endedWithoutComposite_.load(); state != STARTING) {
    OperationStatus status;
    status.operationState = static_cast<OperationState>(state);
    return status;
  }
  return inner_.getStatus(objectName);
}

void HyperVRestoreOperation::started(OperationInterface&) {}

void HyperVRestoreOperation::notify(OperationInterface&, const std::string& objectName,
                                    OperationError error) {
  notifyObject(objectName, error);
}

void HyperVRestoreOperation::completed(OperationInterface&, const OperationStatus& status,
                                       const std::string& payload) {
  {
    std::lock_guard<std::recursive_mutex> lock(stateLock_);
    if (state_ != RUNNING) return;
    state_ = FINISHED;
  }
  notifyCompleted(status, payload);
}

void HyperVRestoreOperation::checkpoint(OperationInterface&, const OperationStatus& status) {
  notifyCheckpoint(status);
}

void HyperVRestoreOperation::prepare() {
  notifyStarted();
  try {
    prepareRestores();
  } catch (...) {
    failPreparation();
  }
}

void HyperVRestoreOperation::failPreparation() {
  std::vector<tasks::TaskAssignment> assignments;
  {
    std::lock_guard<std::recursive_mutex> lock(stateLock_);
    state_ = FINISHED;
    exceptionStrategy_.HandleException(std::current_exception(), 0);
    try {
      assignments = tasks::getTaskAssignments(properties_);
    } catch (...) {
      exceptionStrategy_.HandleException(std::current_exception(), 0);
    }
  }
  for (const tasks::TaskAssignment& assignment : assignments)
    notifyObject(assignment.virtualMachineId, GeneralFailure);
  OperationStatus status;
  status.operationState = makeFailureState(GeneralFailure);
  endedWithoutComposite_ = status.operationState;
  notifyCompleted(status, std::string());
}

void HyperVRestoreOperation::writeRestoreOptions() {
  if (const patterns::PropertyValue* retry = properties_.Find(task_key::kFailsafeRetryCount);
      retry != nullptr && patterns::ReadInteger(properties_, task_key::kFailsafeRetryCount) > 0)
    return;
  if (properties_.Find(task_key::kRestoreAssignments) == nullptr) return;
  logText("Restore Options:");
  auto elements = patterns::ReadPropertySetList(properties_, task_key::kRestoreAssignments);
  while (elements->MoveNext()) {
    const RestoreAssignment a = readRestoreAssignment(elements->Current());
    auto optional = [&](const char* label, const std::string& value) {
      if (!value.empty()) logText(label + value);
    };
    logText("Virtual Machine: " + a.virtualMachineId);
    logText("-- Safeset: " + std::to_string(static_cast<std::uint32_t>(a.safesetNumber)));
    optional("-- Target Host: ", a.hostName);
    optional("-- Configuration Folder: ", a.folderForConfig);
    optional("-- Snapshot Folder: ", a.folderForSnapshots);
    optional("-- Paging Folder: ", a.folderForPaging);
    optional("-- Disks Folder: ", a.folderForDisks);
    logText("-- Start VM: " + restore_operation::yesNo(a.startVM));
    logText("-- Connect VM to Network: " + restore_operation::yesNo(a.connectVirtualNIC));
    if (a.createNewId == RestoreAssignment::kNotGiven)
      logText("-- Create New VM ID: Only if Virtual Machine ID already exists");
    else
      logText("-- Create New VM ID: " + restore_operation::yesNo(a.createNewId == 1));
    optional("-- Virtual Machine Name: ", a.virtualMachineName);
    optional("-- Original Job Name: ", a.jobName);
    optional("-- Original Job ID: ", a.jobId);
    optional("-- Vault Computer ID: ", a.computerId);
  }
}

bool HyperVRestoreOperation::completeAssignment(RestoreAssignment& a,
                                                hyperv::EnvironmentInterface& environment,
                                                const std::string& defaultHost) {
  if (a.keptEncPassword) {
    failureBuilder_->addFailure(a.virtualMachineId, BadParameters,
                                *keptEncPasswordError(a).GetMessage());
    return false;
  }
  VirtualMachineStatus status;
  try {
    status = jobStatusProvider_.GetStatus(a.computerId, a.virtualMachineId);
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(), 0);
    status = VirtualMachineStatus();
  }

  if (a.jobName.empty() || a.jobId.empty()) {
    if (status.taskName.empty()) status.taskName = taskName_(a.virtualMachineId);
    if (status.taskId.empty()) {
      auto tasks = vaultTasks_.find(a.computerId);
      if (tasks == vaultTasks_.end()) {
        std::shared_ptr<VaultInterface> vault = vaultFactory_(a.computerId);
        tasks = vaultTasks_.emplace(a.computerId, decltype(vaultTasks_)::mapped_type()).first;
        for (const VaultJob& job : vault->listJobs(a.computerId))
          tasks->second.emplace(job.name, job.id);
      }
      const auto task = tasks->second.find(status.taskName);
      if (task == tasks->second.end()) {
        failureBuilder_->addFailure(
            a.virtualMachineId, InternalConsistencyFailure,
            patterns::JobLogText(csl::kSeverityError,
                                 "Cannot restore virtual machine " + a.virtualMachineId +
                                     " because the associated vault task ID is unknown."));
        return false;
      }
      status.taskId = task->second;
    }
    a.jobName = status.taskName;
    a.jobId = status.taskId;
  }
  if (a.hostName.empty()) a.hostName = defaultHost;
  if (a.virtualMachineName.empty()) a.virtualMachineName = status.friendlyName;

  try {
    if (a.createNewId == RestoreAssignment::kNotGiven) {
      a.createNewId = environment.findVirtualMachine(a.virtualMachineId).empty() ? 0 : 1;
    } else if (a.createNewId == 0) {
      const std::string existing = environment.findVirtualMachine(a.virtualMachineId);
      if (!existing.empty()) {
        failureBuilder_->addFailure(
            a.virtualMachineId, BadParameters,
            patterns::JobLogText(csl::kSeverityError,
                                 "Cannot restore virtual machine '" + a.virtualMachineName +
                                     "' because the requested identifier, " + a.virtualMachineId +
                                     ", is in use by the existing virtual machine '" + existing +
                                     "'."));
        return false;
      }
    }
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(), 0);
    failureBuilder_->addFailure(
        a.virtualMachineId, GeneralFailure,
        patterns::JobLogText(
            csl::kSeverityError,
            "Cannot restore virtual machine '" + a.virtualMachineName +
                "' because the Agent cannot determine if the virtual machine's original "
                "identifier, " +
                a.virtualMachineId + ", exists in the Hyper-V environment."));
    return false;
  }
  return true;
}

void HyperVRestoreOperation::prepareRestores() {
  writeRestoreOptions();

  const std::string address = patterns::ReadString(properties_, task_key::kHostOrClusterAddress);
  std::shared_ptr<hyperv::EnvironmentInterface> environment = environmentFactory_(address);
  tasks::logHostAgentAvailability(log_, *environment, clientMonitor_);

  const patterns::PropertyValue* list = properties_.Find(task_key::kRestoreAssignments);
  bool empty = list == nullptr;
  if (!empty)
    empty = !patterns::ReadPropertySetList(properties_, task_key::kRestoreAssignments)->MoveNext();
  if (empty) {
    std::unique_lock<std::recursive_mutex> lock(stateLock_);
    if (state_ != PREPARING) return;
    state_ = FINISHED;
    logText("There are no restore assignments specified");
    lock.unlock();
    OperationStatus status;
    status.operationState = COMPLETE;
    endedWithoutComposite_ = status.operationState;
    notifyCompleted(status, std::string());
    return;
  }

  std::vector<std::string> workers;
  for (auto ids = clientMonitor_.getClientIds(); ids && ids->MoveNext();)
    workers.push_back(ids->Current());
  std::vector<std::string> onlineHosts;
  for (auto hosts =
           environment->getHosts(hyperv::HOST_ADDRESS | hyperv::HOST_DNS_NAME | hyperv::HOST_STATE);
       hosts->MoveNext();) {
    const hyperv::HostMachineInformation& host = hosts->Current();
    if (!host.isOnline) continue;
    if (std::any_of(workers.begin(), workers.end(), [&](const std::string& w) {
          return ovccl::string::icompare(w, host.dnsHostName) == 0;
        }))
      onlineHosts.push_back(host.dnsHostName);
  }
  if (onlineHosts.empty())
    throw VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError,
                     VI18NError::Parameter("No online workers"));
  const std::string defaultHost = onlineHosts.front();
  failureBuilder_->setType(RESTORE);

  std::vector<RestoreAssignment> kept;
  for (auto elements = patterns::ReadPropertySetList(properties_, task_key::kRestoreAssignments);
       elements->MoveNext();) {
    RestoreAssignment assignment = readRestoreAssignment(elements->Current());
    if (completeAssignment(assignment, *environment, defaultHost))
      kept.push_back(std::move(assignment));
  }

  std::unique_lock<std::recursive_mutex> lock(stateLock_);
  if (state_ != PREPARING) {
    lock.unlock();
    const OperationStatus status = getStatus(std::string());
    notifyCompleted(status, std::string());
    return;
  }
  state_ = RUNNING;
  std::stable_sort(
      kept.begin(), kept.end(), [](const RestoreAssignment& a, const RestoreAssignment& b) {
        if (const int host = ovccl::string::icompare(a.hostName, b.hostName); host != 0)
          return host < 0;
        return ovccl::string::icompare(a.computerId, b.computerId) < 0;
      });
  for (auto it = kept.begin(); it != kept.end();) {
    if (cancelledIds_.count(it->virtualMachineId) == 0) {
      ++it;
      continue;
    }
    failureBuilder_->addFailure(
        it->virtualMachineId, ObjectCancelled,
        I18NMessage::Message(msg::kRestoreCancelled, "OSTV", csl::kSeverityWarning));
    it = kept.erase(it);
  }

  patterns::DerivedPropertySet restoreTask(properties_);
  restoreTask.Remove(task_key::kBackupAssignments);
  for (auto run = kept.begin(); run != kept.end();) {
    auto end = std::find_if(run, kept.end(), [&](const RestoreAssignment& a) {
      return ovccl::string::icompare(a.hostName, run->hostName) != 0 ||
             ovccl::string::icompare(a.computerId, run->computerId) != 0;
    });
    std::vector<patterns::PropertySetPtr> sets;
    for (auto a = run; a != end; ++a) {
      auto set = std::make_shared<patterns::InMemoryPropertySet>();
      writeRestoreAssignment(*a, *set);
      sets.push_back(set);
    }
    patterns::WritePropertySetList(restoreTask, task_key::kRestoreAssignments, sets.data(),
                                   sets.size());
    patterns::WriteString(restoreTask, task_key::kTaskComputerId, run->computerId);
    std::shared_ptr<OperationInterface> restore =
        workerFactory_(run->hostName)->createRestoreOperation(restoreTask);
    compositeBuilder_->addOperation(restore);
    for (auto a = run; a != end; ++a) compositeBuilder_->addObject(restore, a->virtualMachineId);
    run = end;
  }
  if (failureBuilder_->failureCount() != 0)
    compositeBuilder_->addOperation(failureBuilder_->build());
  inner_.assign(compositeBuilder_->build());
  inner_.start();
}

}  // namespace agent::coordinator
