#include "coordinator/workers/hyperv_csv_backup_operation_generator.h"

#include <algorithm>

#include "coordinator/core/composite_operation_builder.h"
#include "coordinator/core/hyperv_assignments.h"
#include "coordinator/core/job_status_provider_interface.h"
#include "coordinator/core/operation_queue.h"
#include "coordinator/core/worker_service_interface.h"
#include "coordinator/workers/backup_status_order.h"
#include "coordinator/workers/hyperv_local_backup_operation_generator.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "hyperv/environment_interface.h"
#include "patterns/derived_property_set.h"
#include "patterns/job_log_text.h"
#include "patterns/xlog_writer_interface.h"
#include "platform/ascii_case.h"

namespace agent::coordinator {

namespace csv_generator {

template <class Names>
std::string joined(const Names& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace csv_generator

bool compareClusterBackupOrder(const hyperv::VirtualMachineBackupInformation& a,
                               const hyperv::VirtualMachineBackupInformation& b) {
  return backupStatusLess(a.backupSettings, b.backupSettings);
}

HyperVCSVBackupOperationGenerator::HyperVCSVBackupOperationGenerator(
    OperationSchedulerInterface& scheduler, JobStatusProviderInterface& jobStatusProvider,
    WorkerServiceInterface& workerService, patterns::XLogWriterInterface& log,
    const patterns::PropertyReaderInterface& taskProperties, VolumeSet volumeNames,
    std::vector<hyperv::VirtualMachineBackupInformation> machines,
    EnvironmentFactory environmentFactory, RemoteWorkerFactory remoteWorkerFactory,
    VSSBackupOperationFactory vssBackupOperationFactory)
    : scheduler_(scheduler),
      jobStatusProvider_(jobStatusProvider),
      workerService_(workerService),
      log_(log),
      taskProperties_(taskProperties),
      volumeNames_(std::move(volumeNames)),
      machines_(std::move(machines)),
      environmentFactory_(std::move(environmentFactory)),
      remoteWorkerFactory_(std::move(remoteWorkerFactory)),
      vssBackupOperationFactory_(std::move(vssBackupOperationFactory)) {}

void HyperVCSVBackupOperationGenerator::generate(CompositeOperationBuilderInterface& builder) {
  auto logText = [this](const std::string& text) {
    patterns::WriteJobLogText(log_, csl::kSeverityInformation, text);
  };
  auto touches = [](const hyperv::VirtualMachineBackupInformation& machine,
                    const VolumeGroup& group) {
    for (const std::string& path : machine.paths)
      for (const std::string& volume : group.volumes)
        if (platform::StartsWithIgnoringCase(path, volume)) return true;
    return false;
  };

  const std::string computerId = patterns::ReadString(taskProperties_, task_key::kTaskComputerId);
  const std::string address =
      patterns::ReadString(taskProperties_, task_key::kHostOrClusterAddress);
  std::vector<VolumeGroup> base;
  for (const std::string& volume : volumeNames_) {
    VolumeGroup group;
    group.volumes.insert(volume);
    group.indices.push_back(base.size());
    base.push_back(std::move(group));
  }

  std::sort(machines_.begin(), machines_.end(), compareClusterBackupOrder);

  struct Summary {
    VolumeSet volumes;
    std::size_t machines;
  };
  std::vector<Summary> summaries;
  for (int pass = 0; !machines_.empty(); ++pass) {
    std::vector<VolumeGroup> groups = base;
    std::vector<hyperv::VirtualMachineBackupInformation> postponed;
    for (const hyperv::VirtualMachineBackupInformation& machine : machines_) {
      std::size_t first = groups.size();
      for (std::size_t g = 0; g < groups.size();) {
        if (!touches(machine, groups[g])) {
          ++g;
          continue;
        }
        if (first == groups.size()) {
          first = g;
          groups[g].machines.push_back(machine);
          ++g;
          continue;
        }
        if (pass == 0) {
          groups[first].machines.pop_back();
          postponed.push_back(machine);
          break;
        }
        VolumeGroup& into = groups[first];
        into.volumes.insert(groups[g].volumes.begin(), groups[g].volumes.end());
        into.machines.insert(into.machines.end(), groups[g].machines.begin(),
                             groups[g].machines.end());
        into.indices.insert(into.indices.end(), groups[g].indices.begin(), groups[g].indices.end());
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(g));
      }
    }

    std::vector<std::string> eligible;
    std::shared_ptr<hyperv::EnvironmentInterface> environment = environmentFactory_(address);
    for (auto hosts = environment->getHosts(hyperv::HOST_DNS_NAME); hosts->MoveNext();)
      eligible.push_back(hosts->Current().dnsHostName);

    for (VolumeGroup& group : groups) {
      if (group.machines.empty()) continue;
      std::vector<BackupAssignment> assignments;
      for (const auto& machine : group.machines)
        assignments.push_back(makeBackupAssignment(machine));
      patterns::DerivedPropertySet layer(taskProperties_);
      writeBackupAssignments(assignments, layer);
      patterns::WriteBool(layer, task_key::kIsCsv, true);

      const std::string worker = workerService_.chooseWorker(eligible);
      std::shared_ptr<OperationFactoryInterface> remoteWorker = remoteWorkerFactory_(worker);
      patterns::WriteBool(layer, task_key::kVssOnly, true);
      std::shared_ptr<OperationInterface> snapshot =
          scheduler_.schedule(remoteWorker->createBackupOperation(layer));
      layer.Remove(task_key::kVssOnly);
      std::shared_ptr<OperationInterface> vssBackup =
          vssBackupOperationFactory_(snapshot, worker, eligible, layer);

      builder.addOperation(snapshot);
      builder.addOperation(vssBackup);
      for (const auto& machine : group.machines) builder.addObject(vssBackup, machine.id);
      builder.setDependency(vssBackup, snapshot, 1);

      logText("Worker '" + worker +
              "' will back up the following virtual machine(s) on cluster shared volume(s) " +
              csv_generator::joined(group.volumes));
      for (const auto& machine : group.machines) {
        jobStatusProvider_.SetNameAndWorker(computerId, machine.id, machine.name, worker);
        logText(" - " + machine.name + " [" + machine.id + "]");
      }

      std::vector<std::shared_ptr<OperationInterface>> prerequisites;
      for (std::size_t index : group.indices) {
        std::shared_ptr<OperationInterface>& last = base[index].lastBackupOperation;
        if (last &&
            std::find(prerequisites.begin(), prerequisites.end(), last) == prerequisites.end())
          prerequisites.push_back(last);
        last = vssBackup;
      }
      for (const auto& prerequisite : prerequisites)
        builder.setDependency(snapshot, prerequisite, 0);
      summaries.push_back({group.volumes, group.machines.size()});
    }
    machines_ = std::move(postponed);
  }

  logText("About to begin backup of Hyper-V cluster environment; created " +
          std::to_string(summaries.size()) + " assignment(s).");
  for (std::size_t i = 0; i < summaries.size(); ++i)
    logText("Assignment #" + std::to_string(i + 1) +
            " for cluster shared volumes: " + csv_generator::joined(summaries[i].volumes) + "; " +
            std::to_string(summaries[i].machines) + " virtual machine(s)");
}

}  // namespace agent::coordinator
