#include "coordinator/workers/hyperv_backup_operation.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "coordinator/core/hyperv_assignments.h"
#include "coordinator/core/job_status_provider_interface.h"
#include "coordinator/core/vault_profile.h"
#include "coordinator/core/weak_with_lifetime.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "coordinator/workers/virtual_machine_manager.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "hyperv/environment_interface.h"
#include "hyperv/virtual_machine_settings.h"
#include "ovccl/string_utils.h"
#include "patterns/configuration_interface.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/job_log_text.h"
#include "patterns/make_async.h"
#include "patterns/share_with_lifetime.h"
#include "platform/ascii_case.h"

namespace agent::coordinator {

namespace backup_attempt {

constexpr char kOstv[] = "OSTV";
// The facility of the disk lines, as the workers' own logs have them.
constexpr char kDiskFacility[] = "AGWK";
constexpr char kRetentionSection[] = "RetentionPolicies";
// Every record field; without the high-availability bit when the
// environment has no cluster shared volumes.
constexpr unsigned kAllMachineFields = 0x1FF;
constexpr unsigned kStandaloneMachineFields = 0x1FB;

bool isSet(const patterns::PropertyReaderInterface& properties, const char* name) {
  return properties.Find(name) != nullptr;
}

std::string optionalText(const patterns::PropertyReaderInterface& properties, const char* name) {
  return isSet(properties, name) ? patterns::ReadString(properties, name) : std::string();
}

}  // namespace backup_attempt

HyperVBackupOperation::HyperVBackupOperation(
    patterns::LifetimeManagerInterface& lifetimeManager, Services services,
    const patterns::PropertyReaderInterface& taskProperties, std::string id)
    : ObservedOperation(nullptr),
      virtualMachineManager_(services.virtualMachineManager),
      jobStatusProvider_(services.jobStatusProvider),
      clientMonitor_(services.clientMonitor),
      compositeBuilder_(std::move(services.compositeBuilder)),
      failureBuilder_(std::move(services.failureBuilder)),
      threadpool_(services.threadpool),
      lifetimeManager_(lifetimeManager),
      configuration_(services.configuration),
      log_(services.log),
      exceptionStrategy_(services.exceptionStrategy),
      environmentFactory_(std::move(services.environmentFactory)),
      vaultFactory_(std::move(services.vaultFactory)),
      normaliseIdentifier_(std::move(services.normaliseIdentifier)),
      localGeneratorFactory_(std::move(services.localGeneratorFactory)),
      csvGeneratorFactory_(std::move(services.csvGeneratorFactory)),
      proxy_(lifetimeManager, id, BACKUP) {
  patterns::CopyProperties(taskProperties, properties_);
  compositeBuilder_->setId(id);
  compositeBuilder_->setType(BACKUP);
  lifetimeManager.OnCreated([this] {
    proxy_.addObserver(weakWithLifetime<OperationObserverInterface>(lifetimeManager_, this));
  });
}

bool HyperVBackupOperation::exchangeState(std::int32_t from, std::int32_t to) {
  return state_.compare_exchange_strong(from, to);
}

void HyperVBackupOperation::logText(const std::string& text) {
  patterns::WriteJobLogText(log_, csl::kSeverityInformation, text);
}

void HyperVBackupOperation::start() {
  if (!exchangeState(STARTING, RUNNING)) return;
  proxy_.start();
  proxy_.setMessage(I18NMessage::Message(msg::kPreparingOperation));
  // Told before the body is scheduled, so that no observer hears the end
  // of an attempt before its start.
  notifyStarted();
  threadpool_.Schedule(patterns::MakeAsync(
      std::weak_ptr<HyperVBackupOperation>(patterns::ShareWithLifetime(lifetimeManager_, this)),
      &HyperVBackupOperation::run));
}

void HyperVBackupOperation::cancel(const std::string& objectName, bool terminate) {
  if (exchangeState(STARTING, RUNNING)) notifyStarted();
  proxy_.cancel(objectName, terminate);
}

OperationStatus HyperVBackupOperation::getStatus(const std::string& objectName) {
  if (const std::int32_t state = endedWithoutComposite_.load(); state != STARTING) {
    OperationStatus status;
    status.operationState = static_cast<OperationState>(state);
    return status;
  }
  return proxy_.getStatus(objectName);
}

bool HyperVBackupOperation::endWithoutComposite(std::int32_t finalState) {
  if (!exchangeState(RUNNING, finalState)) return false;
  endedWithoutComposite_ = finalState;
  return true;
}

void HyperVBackupOperation::started(OperationInterface&) {}

void HyperVBackupOperation::notify(OperationInterface&, const std::string& objectName,
                                   OperationError error) {
  notifyObject(objectName, error);
}

void HyperVBackupOperation::completed(OperationInterface&, const OperationStatus& status,
                                      const std::string& payload) {
  if (!exchangeState(RUNNING, status.operationState)) return;
  notifyCompleted(status, payload);
}

void HyperVBackupOperation::checkpoint(OperationInterface&, const OperationStatus& status) {
  notifyCheckpoint(status);
}

void HyperVBackupOperation::run() {
  std::vector<std::string> ids;
  try {
    logBackupOptions();
    const std::string assignments =
        backup_attempt::optionalText(properties_, task_key::kBackupAssignments);
    if (assignments.empty()) {
      if (endWithoutComposite(COMPLETE)) {
        log_.Write(I18NMessage::Message(msg::kNoVirtualMachinesToBackUp, backup_attempt::kOstv,
                                        csl::kSeverityInformation));
        OperationStatus status;
        status.operationState = COMPLETE;
        notifyCompleted(status, std::string());
      }
      return;
    }
    ovccl::split(assignments, ',', ids);
    prepare(ids);
  } catch (...) {
    failRun(ids);
  }
  vaultTasks_.clear();
  vaultTasksLoaded_ = false;
}

void HyperVBackupOperation::failRun(const std::vector<std::string>& ids) {
  exceptionStrategy_.HandleException(std::current_exception(), 0);
  if (endWithoutComposite(FAILED_GeneralFailure)) {
    for (const std::string& id : ids) notifyObject(id, GeneralFailure);
    OperationStatus status;
    status.operationState = FAILED_GeneralFailure;
    notifyCompleted(status, std::string());
  }
}

void HyperVBackupOperation::prepare(const std::vector<std::string>& ids) {
  const std::string computerId = patterns::ReadString(properties_, task_key::kTaskComputerId);
  const std::string address = patterns::ReadString(properties_, task_key::kHostOrClusterAddress);
  const std::shared_ptr<hyperv::EnvironmentInterface> environment = environmentFactory_(address);
  tasks::logHostAgentAvailability(log_, *environment, clientMonitor_);

  VolumeSet volumes;
  for (auto found = environment->getStorageVolumes(hyperv::VOLUME_CLUSTER_SHARED);
       found->MoveNext();)
    volumes.insert(found->Current().name);

  std::vector<hyperv::VirtualMachineInformation> listed;
  for (auto found = environment->getVirtualMachines(volumes.empty()
                                                        ? backup_attempt::kStandaloneMachineFields
                                                        : backup_attempt::kAllMachineFields,
                                                    ids);
       found->MoveNext();)
    listed.push_back(found->Current());
  std::unordered_map<std::string, hyperv::VirtualMachineInformation> machines;
  for (hyperv::VirtualMachineInformation& machine : withoutDuplicateIds(
           listed, [](const auto& m) { return m.id; }, [](const auto& m) { return m.name; }, log_))
    machines.emplace(machine.id, std::move(machine));

  for (const auto& [id, machine] : machines) {
    const VirtualMachineStatus status = jobStatusProvider_.GetStatus(computerId, id);
    if (status.friendlyName != machine.name)
      jobStatusProvider_.SetNameAndWorker(computerId, id, machine.name, status.lastWorker);
  }

  const std::string& operationId = proxy_.getId();
  MachineList local;
  MachineList shared;
  // One entry per (path, logical id).
  std::set<std::pair<std::string, std::string>> mapped;
  VirtualMachineStorageMap storageMap;
  for (const std::string& id : ids) {
    if (!virtualMachineManager_.acquire(operationId, computerId, id)) {
      failureBuilder_->addFailure(
          id, ObjectInProgress,
          I18NMessage::Message(msg::kVirtualMachineInUse, backup_attempt::kOstv,
                               csl::kSeverityError, I18NMessage::Parameter(id)));
      continue;
    }
    const std::int32_t state = state_.load();
    if (state == COMPLETE || state == CANCELLED || state == DEFERRED || isFailureState(state)) {
      virtualMachineManager_.release(operationId, computerId, id);
      return;
    }
    const auto found = machines.find(id);
    if (found == machines.end()) {
      failureBuilder_->addFailure(
          id, GeneralFailure,
          I18NMessage::Message(msg::kVirtualMachineNotInEnvironment, backup_attempt::kOstv,
                               csl::kSeverityError, I18NMessage::Parameter(id)));
      continue;
    }
    const hyperv::VirtualMachineInformation& machine = found->second;
    auto machineError = [&](int number) {
      return I18NMessage::Message(number, backup_attempt::kOstv, csl::kSeverityError,
                                  I18NMessage::Parameter(machine.name),
                                  I18NMessage::Parameter(machine.id));
    };
    const Storage storage = classifyVirtualMachineStorage(volumes, machine.paths);
    if (storage == Storage::Mixed) {
      failureBuilder_->addFailure(id, ObjectNotSupported,
                                  machineError(msg::kVirtualMachineStorageMixed));
      continue;
    }
    VirtualMachineStatus status;
    if (!resolveVirtualMachine(computerId, machine, status)) {
      failureBuilder_->addFailure(id, GeneralFailure,
                                  machineError(msg::kVirtualMachineTaskUnresolved));
      continue;
    }
    try {
      log_.Write(I18NMessage::Message(
          msg::kPreparingVirtualMachine, backup_attempt::kOstv, csl::kSeverityInformation,
          I18NMessage::Parameter(machine.name), I18NMessage::Parameter(machine.id)));
      std::vector<std::string> unsupported;
      for (const hyperv::VirtualHardDisk& disk : machine.virtualHardDisks) {
        if (disk.persistentReservationsSupported) {
          unsupported.push_back(disk.path);
          continue;
        }
        if (!disk.diskId.empty()) {
          if (mapped.emplace(disk.path, disk.diskId).second)
            storageMap.add(disk.path, disk.diskId, disk.virtualMachineId);
          log_.Write(I18NMessage::Message(
              msg::kVirtualDiskToBackUp, backup_attempt::kDiskFacility, csl::kSeverityInformation,
              I18NMessage::Parameter(hyperv::DiskTypeToString(disk.type)),
              I18NMessage::Parameter(disk.path)));
        }
      }
      if (!unsupported.empty()) {
        failureBuilder_->addFailure(id, ObjectNotSupported,
                                    machineError(msg::kVirtualMachineDisksUnsupported));
        for (const std::string& path : unsupported)
          log_.Write(I18NMessage::Message(msg::kSharedDiskUnsupported, backup_attempt::kOstv,
                                          csl::kSeverityInformation, I18NMessage::Parameter(path)));
        continue;
      }
      hyperv::VirtualMachineBackupInformation information;
      information.id = machine.id;
      information.name = machine.name;
      information.configuration = machine.configuration;
      information.paths = machine.paths;
      information.hostName = machine.hostName;
      information.backupSettings = status;
      (storage == Storage::Local ? local : shared).push_back(std::move(information));
    } catch (...) {
      exceptionStrategy_.HandleException(std::current_exception(), 0);
      failureBuilder_->addFailure(id, GeneralFailure,
                                  machineError(msg::kVirtualMachinePreparationFailed));
    }
  }

  auto layer = [&] {
    layers_.push_back(std::make_unique<patterns::DerivedPropertySet>(properties_));
    storageMap.write(*layers_.back());
    return layers_.back().get();
  };
  if (!local.empty()) localGeneratorFactory_(*layer(), local)->generate(*compositeBuilder_);
  if (!shared.empty())
    csvGeneratorFactory_(*layer(), volumes, shared)->generate(*compositeBuilder_);
  if (failureBuilder_->failureCount() != 0)
    compositeBuilder_->addOperation(failureBuilder_->build());
  if (!local.empty() || !shared.empty())
    log_.Write(I18NMessage::Message(
        msg::kBackupAttemptSummary, backup_attempt::kOstv, csl::kSeverityInformation,
        I18NMessage::Parameter(static_cast<unsigned long>(local.size())),
        I18NMessage::Parameter(static_cast<unsigned long>(shared.size()))));
  proxy_.assign(compositeBuilder_->build());
}

HyperVBackupOperation::Storage HyperVBackupOperation::classifyVirtualMachineStorage(
    const VolumeSet& volumes, const hyperv::PathSet& paths) {
  if (volumes.empty() || paths.empty()) return Storage::Local;
  std::size_t onVolumes = 0;
  for (const std::string& path : paths) {
    onVolumes += std::any_of(volumes.begin(), volumes.end(), [&](const std::string& volume) {
      return platform::StartsWithIgnoringCase(path, volume);
    });
  }
  if (onVolumes == 0) return Storage::Local;
  return onVolumes == paths.size() ? Storage::Shared : Storage::Mixed;
}

bool HyperVBackupOperation::resolveVirtualMachine(const std::string& computerId,
                                                  const hyperv::VirtualMachineInformation& machine,
                                                  VirtualMachineStatus& status) {
  try {
    status = jobStatusProvider_.GetStatus(computerId, machine.id);
    if (!status.taskName.empty() && !status.taskId.empty()) return true;
    if (!vaultTasksLoaded_) {
      std::shared_ptr<VaultInterface> vault = vaultFactory_(computerId);
      for (VaultJob& job : vault->listJobs(computerId)) vaultTasks_.emplace(job.name, job);
      vaultTasksLoaded_ = true;
    }
    status.taskName = normaliseIdentifier_(machine.id);
    const auto task = vaultTasks_.find(status.taskName);
    if (task == vaultTasks_.end()) {
      log_.Write(I18NMessage::Message(msg::kVaultTaskNotFound, backup_attempt::kOstv,
                                      csl::kSeverityError, I18NMessage::Parameter(machine.name),
                                      I18NMessage::Parameter(machine.id)));
      return false;
    }
    status.friendlyName = machine.name;
    status.taskId = task->second.id;
    jobStatusProvider_.SetTask(computerId, machine.id, status.taskId, status.taskName);
    return true;
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(), 0);
    log_.Write(I18NMessage::Message(msg::kVaultTaskLookupFailed, backup_attempt::kOstv,
                                    csl::kSeverityError, I18NMessage::Parameter(machine.name),
                                    I18NMessage::Parameter(machine.id)));
    return false;
  }
}

void HyperVBackupOperation::logBackupOptions() {
  // A retry repeats nothing of what the first attempt wrote.
  if (backup_attempt::isSet(properties_, task_key::kFailsafeRetryCount) &&
      patterns::ReadInteger(properties_, task_key::kFailsafeRetryCount) > 0)
    return;
  logText("Backup Options:");
  if (const std::string vault = backup_attempt::optionalText(properties_, task_key::kVaultAddress);
      !vault.empty())
    logText("Vault Address: " + vault);
  if (const std::string retention = backup_attempt::optionalText(properties_, task_key::kRetention);
      !retention.empty()) {
    patterns::InMemoryPropertySet section;
    if (configuration_.ReadSection(backup_attempt::kRetentionSection, section)) {
      for (const RetentionPolicy& policy : readRetentionPolicies(section).policies) {
        if (ovccl::string::icompare(policy.policyId, retention) == 0) {
          logText("Retention: " + policy.name);
          break;
        }
      }
    }
  }
  if (backup_attempt::isSet(properties_, task_key::kDeferAfter))
    logText("Defer After (mins): " +
            std::to_string(patterns::ReadInteger(properties_, task_key::kDeferAfter)));
  if (backup_attempt::isSet(properties_, task_key::kSkipUnchanged))
    logText(std::string("Quick File Scan Enabled: ") +
            (patterns::ReadBool(properties_, task_key::kSkipUnchanged) ? "true" : "false"));
}

}  // namespace agent::coordinator
