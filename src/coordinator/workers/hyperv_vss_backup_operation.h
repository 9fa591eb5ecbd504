#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "coordinator/core/backup_task.h"
#include "coordinator/core/composite_operation_builder.h"
#include "coordinator/core/hyperv_assignments.h"
#include "coordinator/core/proxy_operation.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/lifetime_manager.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

class BrokerClientMonitorInterface;
class HostInformationServiceInterface;
class WorkerServiceInterface;

// Backs up a set of virtual machines from the VSS snapshot that another
// operation (the snapshot operation) takes on one host. While the snapshot
// is taken it drops the machines the snapshot does not cover and keeps the
// snapshot it delivers; once started it spreads the machines round robin
// over the eligible online workers (or gives them all to the host when no
// other node can reach the snapshot), runs one remote backup per worker as
// one composite, and has the host release the snapshot when they end.
class HyperVVSSBackupOperation : public agent::ObservedOperation,
                                 public agent::OperationObserverInterface {
 public:
  enum Phase : std::int32_t { WAITING_FOR_SNAPSHOT = 0, BACKING_UP = 1, DONE = 2 };

  using WorkerFactory =
      std::function<std::shared_ptr<agent::OperationFactoryInterface>(const std::string&)>;
  using IdGenerator = std::function<std::string()>;

  // The collaborators every snapshot backup shares; the references outlive
  // the operation.
  struct Services {
    patterns::XLogWriterInterface& log;
    HostInformationServiceInterface& hostInformation;
    BrokerClientMonitorInterface& clientMonitor;
    WorkerServiceInterface& workerService;
    agent::JobStatusProviderInterface& jobStatusProvider;
    std::shared_ptr<agent::CompositeOperationBuilderInterface> compositeBuilder;
    WorkerFactory workerFactory;
    IdGenerator idGenerator;
  };

  // Observes the snapshot operation and the inner proxy once the lifetime
  // manager's owner holds this operation.
  HyperVVSSBackupOperation(patterns::LifetimeManagerInterface& lifetimeManager, Services services,
                           std::shared_ptr<agent::OperationInterface> snapshotOperation,
                           std::string host, std::vector<std::string> eligibleWorkers,
                           const patterns::PropertyReaderInterface& taskProperties);

  // Runs once; an I18N error of the backups' set-up fails the operation
  // (FAILED_GeneralFailure to the observers) and releases a snapshot held.
  void start() override;
  void cancel(const std::string& objectName, bool terminate) override;
  agent::OperationStatus getStatus(const std::string& objectName) override;
  const std::string& getId() override { return id_; }
  agent::OperationType getType() override { return agent::BACKUP; }

  // The same handlers serve the snapshot operation and the inner proxy:
  // the phase alone decides how a call is treated.
  void started(agent::OperationInterface& operation) override;
  void notify(agent::OperationInterface& operation, const std::string& objectName,
              agent::OperationError error) override;
  void completed(agent::OperationInterface& operation, const agent::OperationStatus& status,
                 const std::string& payload) override;
  void checkpoint(agent::OperationInterface& operation,
                  const agent::OperationStatus& status) override;

  std::int32_t phase() const { return phase_.load(); }

 private:
  struct Candidate {
    std::string virtualMachineId;
    agent::VirtualMachineStatus status;
  };

  void runBackups();
  std::vector<std::string> chooseWorkers(const std::vector<Candidate>& machines,
                                         const std::string& snapshot);
  void release();
  void logText(const std::string& text, int severity = 1);

  patterns::XLogWriterInterface& log_;
  HostInformationServiceInterface& hostInformation_;
  BrokerClientMonitorInterface& clientMonitor_;
  WorkerServiceInterface& workerService_;
  agent::JobStatusProviderInterface& jobStatusProvider_;
  const std::shared_ptr<agent::OperationInterface> snapshotOperation_;
  const std::shared_ptr<agent::CompositeOperationBuilderInterface> compositeBuilder_;
  const WorkerFactory workerFactory_;
  const std::string id_;
  const std::string host_;
  std::vector<std::string> eligibleWorkers_;
  patterns::InMemoryPropertySet properties_;
  agent::ProxyOperation inner_;
  std::atomic<std::int32_t> phase_{WAITING_FOR_SNAPSHOT};
  std::atomic<bool> released_{false};

  // Guards the assignments and the serialized snapshot.
  std::mutex assignmentLock_;
  std::map<std::string, BackupAssignment> assignments_;
  std::string serializedSnapshot_;
};

}  // namespace agent::coordinator
