#pragma once
// Checks in the background, after each save of a Hyper-V backup plan, that
// the plan's virtual machines still exist on its host or cluster, and logs
// one message per machine.

#include <functional>
#include <memory>
#include <string>

#include "coordinator/core/backup_plan_inventory.h"
#include "hyperv/environment_interface.h"

namespace patterns {
class AsyncSchedulerInterface;
class ExceptionStrategyInterface;
class InMemoryPropertySet;
class LifetimeManagerInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent::coordinator {

// Gives the environment of a host or cluster address.
using EnvironmentFactory =
    std::function<std::shared_ptr<hyperv::EnvironmentInterface>(const std::string& address)>;

class HyperVVirtualMachineVerifier : public BackupPlanInventoryObserverInterface {
 public:
  // The services are not owned and outlive the verifier.
  HyperVVirtualMachineVerifier(patterns::LifetimeManagerInterface& lifetime,
                               patterns::AsyncSchedulerInterface& scheduler,
                               patterns::XLogWriterInterface& xlog,
                               patterns::ExceptionStrategyInterface& exceptionStrategy,
                               EnvironmentFactory environmentFactory);

  void onPlanSaving(BackupPlanInventoryInterface&, const std::string&,
                    const patterns::PropertyReaderInterface&) override {}
  // Never throws: failures go to the exception strategy as warnings.
  void onPlanSaved(BackupPlanInventoryInterface& inventory, const std::string& id,
                   const patterns::PropertyReaderInterface& plan) override;
  void onPlanRemoving(BackupPlanInventoryInterface&, const std::string&) override {}
  void onPlanRemoved(BackupPlanInventoryInterface&, const std::string&) override {}

  // Runs on the scheduler; its errors reach the scheduler's handling.
  void check(const std::string& planId, const std::shared_ptr<patterns::InMemoryPropertySet>& plan);

 private:
  patterns::LifetimeManagerInterface& lifetime_;
  patterns::AsyncSchedulerInterface& scheduler_;
  patterns::XLogWriterInterface& xlog_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
  EnvironmentFactory environmentFactory_;
};

}  // namespace agent::coordinator
