#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "coordinator/core/coordinator_status_provider.h"
#include "coordinator/core/operation_manager_interface.h"
#include "patterns/component_interface.h"
#include "patterns/lifetime_manager.h"
#include "patterns/xlog_writer_interface.h"

namespace agent::coordinator {

// Records every running operation in a file named by its id (its task
// properties as JSON), terminates at start-up what an earlier run left
// behind, and tells each worker once per run to restart.
class RecoveryManager : public agent::OperationObserverInterface,
                        public patterns::ComponentInterface,
                        public WorkerServiceObserverInterface {
 public:
  // Marks the run unclean until destruction (logging when the previous run
  // was unclean) and attaches itself once the container owns it.
  RecoveryManager(WorkerServiceInterface& workerService,
                  OperationManagerInterface& operationManager,
                  patterns::LifetimeManagerInterface& lifetimeManager,
                  patterns::PropertySetSerializerInterface& serializer,
                  patterns::TransactionalStorageInterface& storage,
                  CoordinatorStatusProviderInterface& statusProvider,
                  patterns::XLogWriterInterface& writer);
  ~RecoveryManager();

  void started(agent::OperationInterface& operation) override;
  void notify(agent::OperationInterface&, const std::string&, agent::OperationError) override {}
  void completed(agent::OperationInterface& operation, const agent::OperationStatus& finalStatus,
                 const std::string& payload) override;
  void checkpoint(agent::OperationInterface&, const agent::OperationStatus&) override {}

  // Hands every operation file of an earlier run to the operation manager.
  void Start() override;
  void Stop() override {}

  void onWorkerAvailable(WorkerServiceInterface& workerService,
                         const std::string& clientId) override;

 private:
  void LogError(const std::string& text);

  OperationManagerInterface& operationManager_;
  patterns::PropertySetSerializerInterface& serializer_;
  patterns::TransactionalStorageInterface& storage_;
  patterns::XLogWriterInterface& writer_;
  std::recursive_mutex lock_;  // guards restartedWorkers_
  CoordinatorStatusProviderInterface& statusProvider_;
  std::set<std::string> restartedWorkers_;
};

}  // namespace agent::coordinator
