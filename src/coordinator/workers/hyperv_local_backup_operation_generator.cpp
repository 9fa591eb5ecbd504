#include "coordinator/workers/hyperv_local_backup_operation_generator.h"

#include <algorithm>
#include <set>

#include "coordinator/core/broker_client_monitor.h"
#include "coordinator/core/composite_operation_builder.h"
#include "coordinator/core/failure_operation_builder.h"
#include "coordinator/core/hyperv_assignments.h"
#include "coordinator/core/operation_queue.h"
#include "coordinator/workers/backup_status_order.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "ovccl/string_utils.h"
#include "patterns/derived_property_set.h"

namespace agent::coordinator {

BackupAssignment makeBackupAssignment(const hyperv::VirtualMachineBackupInformation& machine) {
  BackupAssignment assignment;
  assignment.virtualMachineId = machine.id;
  assignment.taskId = machine.backupSettings.taskId;
  assignment.taskName = machine.backupSettings.taskName;
  hyperv::writeVirtualMachineSettings(machine.configuration, *assignment.virtualMachineSettings);
  return assignment;
}

bool compareLocalBackupOrder(const hyperv::VirtualMachineBackupInformation& a,
                             const hyperv::VirtualMachineBackupInformation& b) {
  if (const int host = ovccl::string::icompare(a.hostName, b.hostName); host != 0) return host < 0;
  return backupStatusLess(a.backupSettings, b.backupSettings);
}

HyperVLocalBackupOperationGenerator::HyperVLocalBackupOperationGenerator(
    OperationSchedulerInterface& scheduler, JobStatusProviderInterface& jobStatusProvider,
    WorkerInventoryInterface& workers,
    std::shared_ptr<FailureOperationBuilderInterface> failureBuilder,
    patterns::XLogWriterInterface&, const patterns::PropertyReaderInterface& taskProperties,
    std::vector<hyperv::VirtualMachineBackupInformation> machines,
    RemoteWorkerFactory remoteWorkerFactory, VSSBackupOperationFactory vssBackupOperationFactory)
    : scheduler_(scheduler),
      jobStatusProvider_(jobStatusProvider),
      workers_(workers),
      failureBuilder_(std::move(failureBuilder)),
      taskProperties_(taskProperties),
      machines_(std::move(machines)),
      remoteWorkerFactory_(std::move(remoteWorkerFactory)),
      vssBackupOperationFactory_(std::move(vssBackupOperationFactory)) {}

void HyperVLocalBackupOperationGenerator::generate(CompositeOperationBuilderInterface& builder) {
  std::set<std::string> online;
  for (auto known = workers_.getWorkers(); known && known->MoveNext();)
    if (known->Current().online) online.insert(known->Current().name);

  const std::string computerId = patterns::ReadString(taskProperties_, task_key::kTaskComputerId);
  std::sort(machines_.begin(), machines_.end(), compareLocalBackupOrder);

  patterns::DerivedPropertySet layer(taskProperties_);
  for (auto run = machines_.begin(); run != machines_.end();) {
    const std::string host = run->hostName;
    auto end =
        std::find_if(run, machines_.end(), [&](const hyperv::VirtualMachineBackupInformation& m) {
          return ovccl::string::icompare(m.hostName, host) != 0;
        });

    std::vector<BackupAssignment> assignments;
    for (auto m = run; m != end; ++m) {
      assignments.push_back(makeBackupAssignment(*m));
      jobStatusProvider_.SetNameAndWorker(computerId, m->id, m->name, host);
    }

    if (online.count(host) == 0) {
      for (auto m = run; m != end; ++m) {
        failureBuilder_->addFailure(
            m->id, GeneralFailure,
            I18NMessage::Message(
                msg::kFreeText, "OSTV", csl::kSeverityError,
                I18NMessage::Parameter("Unable to back up local storage virtual machine '" +
                                       m->name + "' [" + m->id + "]' because its host machine '" +
                                       host + "' is offline.")));
      }
      run = end;
      continue;
    }

    writeBackupAssignments(assignments, layer);
    std::shared_ptr<OperationFactoryInterface> remoteWorker = remoteWorkerFactory_(host);
    patterns::WriteBool(layer, task_key::kVssOnly, true);
    std::shared_ptr<OperationInterface> snapshot =
        scheduler_.schedule(remoteWorker->createBackupOperation(layer));
    // Hidden from here on, also where the task itself sets it.
    layer.Remove(task_key::kVssOnly);
    std::shared_ptr<OperationInterface> vssBackup =
        vssBackupOperationFactory_(snapshot, host, std::vector<std::string>{host}, layer);

    builder.addOperation(snapshot);
    builder.addOperation(vssBackup);
    builder.setDependency(vssBackup, snapshot, 1);
    for (const BackupAssignment& assignment : assignments)
      builder.addObject(vssBackup, assignment.virtualMachineId);
    run = end;
  }

  if (failureBuilder_->failureCount() != 0) builder.addOperation(failureBuilder_->build());
}

}  // namespace agent::coordinator
