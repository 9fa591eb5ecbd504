#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "coordinator/core/backup_task.h"
#include "coordinator/core/operation_generator_interface.h"
#include "coordinator/workers/virtual_machine_backup_information.h"
#include "ovccl/string_utils.h"

namespace hyperv {
class EnvironmentInterface;
}
namespace patterns {
class XLogWriterInterface;
}
namespace agent {
class JobStatusProviderInterface;
class OperationSchedulerInterface;
}  // namespace agent

namespace agent::coordinator {

class WorkerServiceInterface;

// Deferred first, then the oldest (or no) backup first, then the task name
// without regard to case.
bool compareClusterBackupOrder(const hyperv::VirtualMachineBackupInformation& a,
                               const hyperv::VirtualMachineBackupInformation& b);

// For machines on cluster shared volumes: groups them by the volumes they
// use and makes per group a snapshot on a chosen node followed by a VSS
// backup on the nodes. Machines on several volumes are backed up in later
// passes, after the earlier passes' backups of those volumes. Runs once,
// on one thread.
class HyperVCSVBackupOperationGenerator : public agent::OperationGeneratorInterface {
 public:
  using VolumeSet = std::set<std::string, ovccl::string::CaseInsensitiveCompare>;
  using EnvironmentFactory =
      std::function<std::shared_ptr<hyperv::EnvironmentInterface>(const std::string&)>;
  using RemoteWorkerFactory =
      std::function<std::shared_ptr<agent::OperationFactoryInterface>(const std::string&)>;
  // (snapshot operation, worker, eligible workers, task properties).
  using VSSBackupOperationFactory = std::function<std::shared_ptr<agent::OperationInterface>(
      const std::shared_ptr<agent::OperationInterface>&, const std::string&,
      const std::vector<std::string>&, const patterns::PropertyReaderInterface&)>;

  // The task properties are not copied: they outlive generate.
  HyperVCSVBackupOperationGenerator(
      agent::OperationSchedulerInterface& scheduler,
      agent::JobStatusProviderInterface& jobStatusProvider, WorkerServiceInterface& workerService,
      patterns::XLogWriterInterface& log, const patterns::PropertyReaderInterface& taskProperties,
      VolumeSet volumeNames, std::vector<hyperv::VirtualMachineBackupInformation> machines,
      EnvironmentFactory environmentFactory, RemoteWorkerFactory remoteWorkerFactory,
      VSSBackupOperationFactory vssBackupOperationFactory);

  void generate(agent::CompositeOperationBuilderInterface& builder) override;

 private:
  struct VolumeGroup {
    VolumeSet volumes;
    std::vector<hyperv::VirtualMachineBackupInformation> machines;
    std::shared_ptr<agent::OperationInterface> lastBackupOperation;
    std::vector<std::size_t> indices;
  };

  agent::OperationSchedulerInterface& scheduler_;
  agent::JobStatusProviderInterface& jobStatusProvider_;
  WorkerServiceInterface& workerService_;
  patterns::XLogWriterInterface& log_;
  const patterns::PropertyReaderInterface& taskProperties_;
  const VolumeSet volumeNames_;
  std::vector<hyperv::VirtualMachineBackupInformation> machines_;
  const EnvironmentFactory environmentFactory_;
  const RemoteWorkerFactory remoteWorkerFactory_;
  const VSSBackupOperationFactory vssBackupOperationFactory_;
};

}  // namespace agent::coordinator
