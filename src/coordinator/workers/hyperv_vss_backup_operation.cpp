#include "coordinator/workers/hyperv_vss_backup_operation.h"

#include <algorithm>

#include "coordinator/core/broker_client_monitor.h"
#include "coordinator/core/weak_with_lifetime.h"
#include "coordinator/core/worker_service_interface.h"
#include "coordinator/workers/backup_status_order.h"
#include "coordinator/workers/host_information_service.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "patterns/base64_encoder.h"
#include "patterns/derived_property_set.h"
#include "patterns/job_log_text.h"

namespace agent::coordinator {

namespace vss_backup {

[[noreturn]] void fail(const std::string& text) {
  throw VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError,
                   VI18NError::Parameter(text));
}

}  // namespace vss_backup

HyperVVSSBackupOperation::HyperVVSSBackupOperation(
    patterns::LifetimeManagerInterface& lifetimeManager, Services services,
    std::shared_ptr<OperationInterface> snapshotOperation, std::string host,
    std::vector<std::string> eligibleWorkers,
    const patterns::PropertyReaderInterface& taskProperties)
    : ObservedOperation(nullptr),
      log_(services.log),
      hostInformation_(services.hostInformation),
      clientMonitor_(services.clientMonitor),
      workerService_(services.workerService),
      jobStatusProvider_(services.jobStatusProvider),
      snapshotOperation_(std::move(snapshotOperation)),
      compositeBuilder_(std::move(services.compositeBuilder)),
      workerFactory_(std::move(services.workerFactory)),
      id_("VSS BACKUP " + services.idGenerator()),
      host_(std::move(host)),
      eligibleWorkers_(std::move(eligibleWorkers)),
      inner_(lifetimeManager, id_, BACKUP) {
  compositeBuilder_->setId(id_);
  compositeBuilder_->setType(BACKUP);
  std::sort(eligibleWorkers_.begin(), eligibleWorkers_.end());
  patterns::CopyProperties(taskProperties, properties_);
  assignments_ = readBackupAssignmentMap(properties_);
  lifetimeManager.OnCreated([this, &lifetimeManager] {
    auto self = weakWithLifetime<OperationObserverInterface>(lifetimeManager, this);
    snapshotOperation_->addObserver(self);
    inner_.addObserver(self);
  });
}

void HyperVVSSBackupOperation::logText(const std::string& text, int severity) {
  patterns::WriteJobLogText(log_, severity, text);
}

void HyperVVSSBackupOperation::start() {
  std::int32_t expected = WAITING_FOR_SNAPSHOT;
  if (!phase_.compare_exchange_strong(expected, BACKING_UP)) return;
  notifyStarted();
  try {
    runBackups();
  } catch (const VI18NError& e) {
    if (e.GetMessage() != nullptr) log_.Write(*e.GetMessage());
    phase_ = DONE;
    OperationStatus status;
    status.operationState = static_cast<OperationState>(makeFailureState(GeneralFailure));
    notifyCompleted(status, std::string());
    // A snapshot delivered but never backed up from would stay held on the
    // worker host.
    bool held;
    {
      std::lock_guard<std::mutex> lock(assignmentLock_);
      held = !serializedSnapshot_.empty();
    }
    if (held) release();
  }
}

void HyperVVSSBackupOperation::runBackups() {
  using vss_backup::fail;
  std::string snapshot;
  {
    std::lock_guard<std::mutex> lock(assignmentLock_);
    snapshot = serializedSnapshot_;
  }
  if (snapshot.empty())
    fail("VSS snapshot information is not available.  The backup cannot continue. [" + id_ + "]");

  patterns::ReadString(properties_, task_key::kBackupPlanId);
  const std::string computerId = patterns::ReadString(properties_, task_key::kTaskComputerId);

  std::vector<Candidate> machines;
  {
    std::lock_guard<std::mutex> lock(assignmentLock_);
    for (const auto& [vmId, assignment] : assignments_)
      machines.push_back({vmId, jobStatusProvider_.GetStatus(computerId, vmId)});
  }
  if (machines.empty())
    fail("The VSS snapshot failed for all virtual machines; there's nothing to back up [" + id_ +
         "].");

  std::sort(machines.begin(), machines.end(), [](const Candidate& a, const Candidate& b) {
    return backupStatusLess(a.status, b.status);
  });

  const std::vector<std::string> workers = chooseWorkers(machines, snapshot);

  const std::size_t n = workers.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<BackupAssignment> share;
    std::vector<std::string> objects;
    {
      std::lock_guard<std::mutex> lock(assignmentLock_);
      for (std::size_t k = i; k < machines.size(); k += n) {
        const Candidate& machine = machines[k];
        share.push_back(assignments_.at(machine.virtualMachineId));
        objects.push_back(machine.virtualMachineId);
        log_.Write(I18NMessage::Message(
            msg::kVirtualMachineAssignedToWorker, "OSTV", csl::kSeverityInformation,
            I18NMessage::Parameter(machine.status.friendlyName),
            I18NMessage::Parameter(machine.virtualMachineId), I18NMessage::Parameter(workers[i])));
      }
    }
    logText(std::string());
    if (share.empty()) break;

    patterns::DerivedPropertySet task(properties_);
    patterns::WriteString(task, "Backup.SerializedVSSSnapshot",
                          patterns::base64EncodeToString(snapshot.data(), snapshot.size()));
    writeBackupAssignments(share, task);
    std::shared_ptr<OperationInterface> backup =
        workerFactory_(workers[i])->createBackupOperation(task);
    compositeBuilder_->addOperation(backup);
    for (const std::string& object : objects) compositeBuilder_->addObject(backup, object);
  }

  inner_.assign(compositeBuilder_->build());
  inner_.start();
}

std::vector<std::string> HyperVVSSBackupOperation::chooseWorkers(
    const std::vector<Candidate>& machines, const std::string& snapshot) {
  std::vector<std::string> online;
  for (auto ids = clientMonitor_.getClientIds(); ids && ids->MoveNext();)
    online.push_back(ids->Current());
  std::sort(online.begin(), online.end());
  std::vector<std::string> chosen;
  std::set_intersection(online.begin(), online.end(), eligibleWorkers_.begin(),
                        eligibleWorkers_.end(), std::back_inserter(chosen));
  if (chosen.empty())
    vss_backup::fail(
        "The VSS snapshot completed but all eligible workers are offline; the backup cannot "
        "continue [" +
        id_ + "].");
  if (chosen.size() == 1) return chosen;

  bool reachable = false;
  if (machines.size() > 1) {
    auto candidate = std::find_if(chosen.begin(), chosen.end(),
                                  [&](const std::string& w) { return w != host_; });
    if (candidate != chosen.end()) {
      logText("Testing VSS snapshot accessibility on worker '" + *candidate + "' [" + id_ + "].");
      reachable = hostInformation_.testSnapshotAccessibility(*candidate, snapshot);
    }
  }
  if (machines.size() <= 1)
    logText("VSS snapshot accessibility test is not required [" + id_ + "].");
  else if (reachable)
    logText("VSS snapshot is accessible on other nodes [" + id_ + "].");
  else
    logText("VSS snapshot is not accessible on other nodes [" + id_ + "].");
  if (!reachable) chosen = {host_};
  return chosen;
}

void HyperVVSSBackupOperation::cancel(const std::string& objectName, bool terminate) {
  inner_.cancel(objectName, terminate);
}

OperationStatus HyperVVSSBackupOperation::getStatus(const std::string& objectName) {
  return inner_.getStatus(objectName);
}

void HyperVVSSBackupOperation::started(OperationInterface&) {
  if (phase_.load() == WAITING_FOR_SNAPSHOT)
    logText("VSS snapshot has begun on '" + host_ + "' [" + id_ + "].");
  else
    logText("Beginning backups from VSS snapshot [" + id_ + "].");
}

void HyperVVSSBackupOperation::notify(OperationInterface&, const std::string& objectName,
                                      OperationError error) {
  if (phase_.load() == WAITING_FOR_SNAPSHOT) {
    if (objectName.empty()) return;
    std::lock_guard<std::mutex> lock(assignmentLock_);
    assignments_.erase(objectName);
    return;
  }
  notifyObject(objectName, error);
}

void HyperVVSSBackupOperation::completed(OperationInterface&, const OperationStatus& status,
                                         const std::string& payload) {
  const std::int32_t state = status.operationState;
  int severity = csl::kSeverityInformation;
  if (state < 0)
    severity = csl::kSeverityError;
  else if (state == USER_REQUEST || state == DEFERRED)
    severity = csl::kSeverityWarning;
  const std::string stateName = operationStateToString(state);

  if (phase_.load() == WAITING_FOR_SNAPSHOT) {
    bool held;
    {
      std::lock_guard<std::mutex> lock(assignmentLock_);
      serializedSnapshot_ = payload;
      held = !serializedSnapshot_.empty();
    }
    logText("VSS snapshot operation completed with result '" + stateName + "' [" + id_ + "].",
            severity);
    if (state != COMPLETE && held) release();
    return;
  }
  logText(
      "Backup from VSS snapshot operation completed with result '" + stateName + "' [" + id_ + "].",
      severity);
  notifyCompleted(status, payload);
  phase_ = DONE;
  release();
}

void HyperVVSSBackupOperation::checkpoint(OperationInterface&, const OperationStatus& status) {
  notifyCheckpoint(status);
}

void HyperVVSSBackupOperation::release() {
  // Every path releases at most once.
  if (released_.exchange(true)) return;
  std::string snapshot;
  {
    std::lock_guard<std::mutex> lock(assignmentLock_);
    snapshot = serializedSnapshot_;
  }
  try {
    workerService_.releaseSnapshot(host_, snapshot);
  } catch (const VI18NError& e) {
    if (e.GetMessage() != nullptr) log_.Write(*e.GetMessage());
  }
  logText("Released VSS snapshot [" + id_ + "].");
}

}  // namespace agent::coordinator
