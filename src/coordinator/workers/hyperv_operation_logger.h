#pragma once
// Writes the events of one Hyper-V backup or restore operation into its job
// log: start, end, and what happened to each virtual machine, named by the
// friendly names of the status store.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "coordinator/core/operation_interface.h"

namespace patterns {
class LifetimeManagerInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent {
class JobStatusProviderInterface;
}

namespace agent::coordinator {

class OperationManagerInterface;

// Observes the operation once the container has built the logger (a
// start-up action of the lifetime manager); the operation holds it weakly.
// Observer calls may come from any thread; errors of the job log reach the
// caller.
class HyperVOperationLogger : public OperationObserverInterface {
 public:
  HyperVOperationLogger(const std::shared_ptr<OperationInterface>& operation,
                        OperationManagerInterface& operationManager,
                        JobStatusProviderInterface& statusProvider,
                        patterns::LifetimeManagerInterface& lifetime,
                        std::shared_ptr<patterns::XLogWriterInterface> jobLog);
  virtual ~HyperVOperationLogger() = default;

  void started(OperationInterface& operation) override;
  void notify(OperationInterface& operation, const std::string& objectName,
              OperationError error) override;
  void completed(OperationInterface& operation, const OperationStatus& finalStatus,
                 const std::string& payload) override;
  void checkpoint(OperationInterface& operation, const OperationStatus& status) override;

  // The friendly name of a machine of the operation's task; empty when the
  // store has none. The names are read once, at the first call.
  std::string GetVirtualMachineName(const std::string& operationId, const std::string& objectName);

 private:
  void LoadVirtualMachineNames(const std::string& operationId);

  OperationManagerInterface& operationManager_;
  JobStatusProviderInterface& statusProvider_;
  const std::shared_ptr<patterns::XLogWriterInterface> jobLog_;
  std::once_flag namesLoaded_;
  std::unordered_map<std::string, std::string> names_;
};

}  // namespace agent::coordinator
