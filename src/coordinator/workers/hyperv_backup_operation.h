#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "coordinator/core/backup_task.h"
#include "coordinator/core/composite_operation_builder.h"
#include "coordinator/core/failure_operation_builder.h"
#include "coordinator/core/operation_generator_interface.h"
#include "coordinator/core/proxy_operation.h"
#include "coordinator/core/vault_interface.h"
#include "coordinator/workers/virtual_machine_backup_information.h"
#include "ovccl/string_utils.h"
#include "patterns/derived_property_set.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/lifetime_manager.h"
#include "patterns/threadpool_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace hyperv {
class EnvironmentInterface;
}
namespace patterns {
class ConfigurationInterface;
class ExceptionStrategyInterface;
}  // namespace patterns

namespace agent {
class JobStatusProviderInterface;
}

namespace agent::coordinator {

class BrokerClientMonitorInterface;
class VirtualMachineManagerInterface;

// One attempt at backing up the machines of a Hyper-V backup task: finds
// them in the environment, claims and checks each one, hands the good ones
// to the local-storage and cluster-shared-volume generators and the bad ones
// to a failure operation, and runs the resulting composite behind a proxy
// whose status and events become its own. The preparation runs once on the
// thread pool after start.
class HyperVBackupOperation : public agent::ObservedOperation,
                              public agent::OperationObserverInterface {
 public:
  using VolumeSet = std::set<std::string, ovccl::string::CaseInsensitiveCompare>;
  using MachineList = std::vector<hyperv::VirtualMachineBackupInformation>;
  // (host or cluster address).
  using EnvironmentFactory =
      std::function<std::shared_ptr<hyperv::EnvironmentInterface>(const std::string&)>;
  // (computer id).
  using VaultFactory = std::function<std::shared_ptr<agent::VaultInterface>(const std::string&)>;
  // (text) -> canonical text of a UUID; throws for a text that is no UUID.
  using IdentifierNormaliser = std::function<std::string(const std::string&)>;
  // (task properties, machines on local storage).
  using LocalGeneratorFactory = std::function<std::shared_ptr<agent::OperationGeneratorInterface>(
      const patterns::PropertyReaderInterface&, const MachineList&)>;
  // (task properties, cluster shared volume names, machines on them).
  using CSVGeneratorFactory = std::function<std::shared_ptr<agent::OperationGeneratorInterface>(
      const patterns::PropertyReaderInterface&, const VolumeSet&, const MachineList&)>;

  // The collaborators every attempt shares; the references outlive the
  // operation.
  struct Services {
    VirtualMachineManagerInterface& virtualMachineManager;
    agent::JobStatusProviderInterface& jobStatusProvider;
    BrokerClientMonitorInterface& clientMonitor;
    std::shared_ptr<agent::CompositeOperationBuilderInterface> compositeBuilder;
    std::shared_ptr<agent::FailureOperationBuilderInterface> failureBuilder;
    patterns::ThreadpoolInterface& threadpool;
    patterns::ConfigurationInterface& configuration;
    patterns::XLogWriterInterface& log;
    patterns::ExceptionStrategyInterface& exceptionStrategy;
    EnvironmentFactory environmentFactory;
    VaultFactory vaultFactory;
    IdentifierNormaliser normaliseIdentifier;
    LocalGeneratorFactory localGeneratorFactory;
    CSVGeneratorFactory csvGeneratorFactory;
  };

  // The task properties are copied.
  HyperVBackupOperation(patterns::LifetimeManagerInterface& lifetimeManager, Services services,
                        const patterns::PropertyReaderInterface& taskProperties, std::string id);

  void start() override;
  void cancel(const std::string& objectName, bool terminate) override;
  agent::OperationStatus getStatus(const std::string& objectName) override;
  const std::string& getId() override { return proxy_.getId(); }
  agent::OperationType getType() override { return agent::BACKUP; }

  // Events of the proxy.
  void started(agent::OperationInterface& operation) override;
  void notify(agent::OperationInterface& operation, const std::string& objectName,
              agent::OperationError error) override;
  void completed(agent::OperationInterface& operation, const agent::OperationStatus& status,
                 const std::string& payload) override;
  void checkpoint(agent::OperationInterface& operation,
                  const agent::OperationStatus& status) override;

  // The body; runs once, on the thread pool.
  void run();

 private:
  enum class Storage { Local, Shared, Mixed };
  static Storage classifyVirtualMachineStorage(const VolumeSet& volumes,
                                               const hyperv::PathSet& paths);

  void prepare(const std::vector<std::string>& ids);
  bool resolveVirtualMachine(const std::string& computerId,
                             const hyperv::VirtualMachineInformation& machine,
                             agent::VirtualMachineStatus& status);
  void logBackupOptions();
  void failRun(const std::vector<std::string>& ids);
  void logText(const std::string& text);
  // Moves the state from `from` to `to`; false when it was not `from`.
  bool exchangeState(std::int32_t from, std::int32_t to);
  // Ends a running attempt that built no composite; false when it had
  // already ended.
  bool endWithoutComposite(std::int32_t finalState);

  VirtualMachineManagerInterface& virtualMachineManager_;
  agent::JobStatusProviderInterface& jobStatusProvider_;
  BrokerClientMonitorInterface& clientMonitor_;
  const std::shared_ptr<agent::CompositeOperationBuilderInterface> compositeBuilder_;
  const std::shared_ptr<agent::FailureOperationBuilderInterface> failureBuilder_;
  patterns::ThreadpoolInterface& threadpool_;
  patterns::LifetimeManagerInterface& lifetimeManager_;
  patterns::ConfigurationInterface& configuration_;
  patterns::InMemoryPropertySet properties_;
  patterns::XLogWriterInterface& log_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
  const EnvironmentFactory environmentFactory_;
  const VaultFactory vaultFactory_;
  const IdentifierNormaliser normaliseIdentifier_;
  const LocalGeneratorFactory localGeneratorFactory_;
  const CSVGeneratorFactory csvGeneratorFactory_;
  agent::ProxyOperation proxy_;

  std::atomic<std::int32_t> state_{agent::STARTING};
  // The final state of an attempt that ended before its composite existed,
  // which its proxy never learns; STARTING until then.
  std::atomic<std::int32_t> endedWithoutComposite_{agent::STARTING};

  // Used by the body alone. The generators and the operations they make
  // read the layered properties by reference, so the layers live as long
  // as the operation.
  std::vector<std::unique_ptr<patterns::DerivedPropertySet>> layers_;
  std::map<std::string, agent::VaultJob, ovccl::string::CaseInsensitiveCompare> vaultTasks_;
  bool vaultTasksLoaded_ = false;
};

}  // namespace agent::coordinator
