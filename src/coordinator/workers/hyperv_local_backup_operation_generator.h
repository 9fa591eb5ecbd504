#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coordinator/core/backup_task.h"
#include "coordinator/core/operation_generator_interface.h"
#include "coordinator/workers/virtual_machine_backup_information.h"

namespace patterns {
class XLogWriterInterface;
}

namespace agent {
class FailureOperationBuilderInterface;
class JobStatusProviderInterface;
class OperationSchedulerInterface;
class WorkerInventoryInterface;
}  // namespace agent

namespace agent::coordinator {

struct BackupAssignment;

// The backup assignment of one machine: its id, the vault task of its last
// status and its settings.
BackupAssignment makeBackupAssignment(const hyperv::VirtualMachineBackupInformation& machine);

// Host, then deferred first, then the oldest (or no) backup first, then the
// task name, texts compared without regard to case.
bool compareLocalBackupOrder(const hyperv::VirtualMachineBackupInformation& a,
                             const hyperv::VirtualMachineBackupInformation& b);

// One snapshot on a host's own worker followed by a VSS backup of the
// host's machines from it, per host; machines of a host without an online
// worker become failures. Runs once, on one thread.
class HyperVLocalBackupOperationGenerator : public agent::OperationGeneratorInterface {
 public:
  using RemoteWorkerFactory =
      std::function<std::shared_ptr<agent::OperationFactoryInterface>(const std::string&)>;
  // (snapshot operation, host, eligible workers, task properties).
  using VSSBackupOperationFactory = std::function<std::shared_ptr<agent::OperationInterface>(
      const std::shared_ptr<agent::OperationInterface>&, const std::string&,
      const std::vector<std::string>&, const patterns::PropertyReaderInterface&)>;

  // The task properties are not copied: they outlive generate.
  HyperVLocalBackupOperationGenerator(
      agent::OperationSchedulerInterface& scheduler,
      agent::JobStatusProviderInterface& jobStatusProvider,
      agent::WorkerInventoryInterface& workers,
      std::shared_ptr<agent::FailureOperationBuilderInterface> failureBuilder,
      patterns::XLogWriterInterface& log, const patterns::PropertyReaderInterface& taskProperties,
      std::vector<hyperv::VirtualMachineBackupInformation> machines,
      RemoteWorkerFactory remoteWorkerFactory, VSSBackupOperationFactory vssBackupOperationFactory);

  void generate(agent::CompositeOperationBuilderInterface& builder) override;

 private:
  agent::OperationSchedulerInterface& scheduler_;
  agent::JobStatusProviderInterface& jobStatusProvider_;
  agent::WorkerInventoryInterface& workers_;
  const std::shared_ptr<agent::FailureOperationBuilderInterface> failureBuilder_;
  const patterns::PropertyReaderInterface& taskProperties_;
  std::vector<hyperv::VirtualMachineBackupInformation> machines_;
  const RemoteWorkerFactory remoteWorkerFactory_;
  const VSSBackupOperationFactory vssBackupOperationFactory_;
};

}  // namespace agent::coordinator
