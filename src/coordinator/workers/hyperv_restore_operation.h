#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "coordinator/core/backup_task.h"
#include "coordinator/core/composite_operation_builder.h"
#include "coordinator/core/failure_operation_builder.h"
#include "coordinator/core/proxy_operation.h"
#include "coordinator/core/vault_interface.h"
#include "ovccl/string_utils.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/lifetime_manager.h"
#include "patterns/threadpool_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace hyperv {
class EnvironmentInterface;
}
namespace patterns {
class ExceptionStrategyInterface;
}

namespace agent {
class JobStatusProviderInterface;
}

namespace agent::coordinator {

class BrokerClientMonitorInterface;
struct RestoreAssignment;

// Carries out a restore task: completes every restore assignment (vault
// task, target host, name, whether a new machine id is needed), sets aside
// those that cannot be restored as failures, and runs one remote restore
// per (target host, computer) with the failures as one composite, whose
// status and events become its own. The preparation runs once on the
// thread pool after start.
class HyperVRestoreOperation : public agent::ObservedOperation,
                               public agent::OperationObserverInterface {
 public:
  enum State : std::int32_t { IDLE = 0, PREPARING = 1, RUNNING = 2, FINISHED = 3 };

  using EnvironmentFactory =
      std::function<std::shared_ptr<hyperv::EnvironmentInterface>(const std::string&)>;
  using VaultFactory = std::function<std::shared_ptr<agent::VaultInterface>(const std::string&)>;
  using TaskNameFunction = std::function<std::string(const std::string&)>;
  using WorkerFactory =
      std::function<std::shared_ptr<agent::OperationFactoryInterface>(const std::string&)>;

  // The collaborators every restore shares; the references outlive the
  // operation.
  struct Services {
    agent::JobStatusProviderInterface& jobStatusProvider;
    BrokerClientMonitorInterface& clientMonitor;
    std::shared_ptr<agent::CompositeOperationBuilderInterface> compositeBuilder;
    std::shared_ptr<agent::FailureOperationBuilderInterface> failureBuilder;
    patterns::ThreadpoolInterface& threadpool;
    patterns::XLogWriterInterface& log;
    patterns::ExceptionStrategyInterface& exceptionStrategy;
    EnvironmentFactory environmentFactory;
    VaultFactory vaultFactory;
    TaskNameFunction taskName;
    WorkerFactory workerFactory;
  };

  // The task properties are copied.
  HyperVRestoreOperation(patterns::LifetimeManagerInterface& lifetimeManager, Services services,
                         const patterns::PropertyReaderInterface& taskProperties, std::string id);

  void start() override;
  void cancel(const std::string& objectName, bool terminate) override;
  agent::OperationStatus getStatus(const std::string& objectName) override;
  const std::string& getId() override { return inner_.getId(); }
  agent::OperationType getType() override { return agent::RESTORE; }

  // Events of the inner proxy.
  void started(agent::OperationInterface& operation) override;
  void notify(agent::OperationInterface& operation, const std::string& objectName,
              agent::OperationError error) override;
  void completed(agent::OperationInterface& operation, const agent::OperationStatus& status,
                 const std::string& payload) override;
  void checkpoint(agent::OperationInterface& operation,
                  const agent::OperationStatus& status) override;

  // Runs on the thread pool.
  void prepare();

 private:
  void prepareRestores();
  void writeRestoreOptions();
  // False when the assignment became a failure.
  bool completeAssignment(RestoreAssignment& assignment, hyperv::EnvironmentInterface& environment,
                          const std::string& defaultHost);
  void failPreparation();
  void logText(const std::string& text, int severity = 1);

  agent::JobStatusProviderInterface& jobStatusProvider_;
  BrokerClientMonitorInterface& clientMonitor_;
  const std::shared_ptr<agent::CompositeOperationBuilderInterface> compositeBuilder_;
  const std::shared_ptr<agent::FailureOperationBuilderInterface> failureBuilder_;
  patterns::ThreadpoolInterface& threadpool_;
  patterns::LifetimeManagerInterface& lifetimeManager_;
  patterns::InMemoryPropertySet properties_;
  patterns::XLogWriterInterface& log_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
  const EnvironmentFactory environmentFactory_;
  const VaultFactory vaultFactory_;
  const TaskNameFunction taskName_;
  const WorkerFactory workerFactory_;
  agent::ProxyOperation inner_;

  // Guards the state and the cancelled ids. Recursive because the composite
  // is started, and a finished operation cancelled, under the lock, and the
  // inner proxy's completed may come back here on the same thread.
  std::recursive_mutex stateLock_;
  std::int32_t state_ = IDLE;
  std::set<std::string> cancelledIds_;
  // The final state of a restore that ended before its composite existed,
  // which the inner proxy never learns; STARTING until then. Not under the
  // state lock: status reads must not wait for a preparation.
  std::atomic<std::int32_t> endedWithoutComposite_{agent::STARTING};

  // Used by the preparation thread alone: vault tasks per computer id, each
  // keyed by task name without regard to case.
  std::map<std::string, std::map<std::string, std::string, ovccl::string::CaseInsensitiveCompare>>
      vaultTasks_;
};

}  // namespace agent::coordinator
