#pragma once
// Keeps one backup operation at a time on a virtual machine and moves the
// machines' states in the status store as backup operations report.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "coordinator/core/job_status_provider_interface.h"
#include "coordinator/core/operation_interface.h"

namespace patterns {
class ExceptionStrategyInterface;
class PropertyReaderInterface;
class TraceWriterInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent::coordinator {

class OperationManagerInterface;

// Thread-safe.
class VirtualMachineManagerInterface {
 public:
  // True when the machine was free and is now claimed by the operation.
  virtual bool acquire(const std::string& operationId, const std::string& computerId,
                       const std::string& virtualMachineId) = 0;
  // Drops the claim only when this operation holds it.
  virtual void release(const std::string& operationId, const std::string& computerId,
                       const std::string& virtualMachineId) = 0;

 protected:
  ~VirtualMachineManagerInterface() = default;
};

// Claims live in memory only: construction turns every status left
// InProgress by an earlier run into Failed. Observes backup operations only;
// restore events change nothing. The claim lock is held while a claim's
// state is set in acquire, never while an observer callback writes a state.
class VirtualMachineManager : public VirtualMachineManagerInterface,
                              public OperationObserverInterface {
 public:
  // The references outlive the manager; assignmentsKey names the task's
  // comma-separated list of machines.
  VirtualMachineManager(JobStatusProviderInterface& statusStore,
                        OperationManagerInterface& operationManager,
                        patterns::TraceWriterInterface& trace, patterns::XLogWriterInterface& xlog,
                        patterns::ExceptionStrategyInterface& exceptionStrategy,
                        std::string assignmentsKey);
  virtual ~VirtualMachineManager() = default;

  bool acquire(const std::string& operationId, const std::string& computerId,
               const std::string& virtualMachineId) override;
  void release(const std::string& operationId, const std::string& computerId,
               const std::string& virtualMachineId) override;

  void started(OperationInterface& operation) override;
  void notify(OperationInterface& operation, const std::string& objectName,
              OperationError error) override;
  void completed(OperationInterface& operation, const OperationStatus& finalStatus,
                 const std::string& payload) override;
  void checkpoint(OperationInterface& operation, const OperationStatus& status) override;

 private:
  void repairInterruptedStates();
  // Removes the claim when the operation holds it; whether it did.
  bool dropClaim(const std::string& operationId, const std::string& virtualMachineId);
  bool holdsClaim(const std::string& operationId, const std::string& virtualMachineId);
  // The operation's task properties; their absence is logged.
  std::shared_ptr<patterns::PropertyReaderInterface> taskOf(const std::string& operationId);
  // The operation's "TASK_COMPUTER_ID"; empty when it has none or no task
  // properties.
  std::string computerIdOf(const std::string& operationId);
  void trace(const std::string& text);

  JobStatusProviderInterface& statusStore_;
  OperationManagerInterface& operationManager_;
  patterns::TraceWriterInterface& trace_;
  patterns::XLogWriterInterface& xlog_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
  const std::string assignmentsKey_;
  // Never held across a call that can come back here.
  std::mutex lock_;
  // Virtual machine id to the id of the operation that claimed it.
  std::unordered_map<std::string, std::string> claims_;
};

}  // namespace agent::coordinator
