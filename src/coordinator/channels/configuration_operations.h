#pragma once
// What the management channel's configuration, schedule, plan and job
// operations work with, and how the composition root hands it to a channel.
// Free of gSOAP.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ZAD {
class VormSoapObjectWrapper;
}  // namespace ZAD

namespace patterns {
class ComponentInterface;
class ConfigurationInterface;
}  // namespace patterns

namespace agent {
class JobStatusProviderInterface;
class ScheduleInventoryInterface;
}  // namespace agent

namespace agent::coordinator {

class BackupPlanInventoryInterface;
class BackupPlanRollbackProvider;
class BackupTask;
class ProcessManagerInterface;
class RestoreTask;
class RetentionBuilderInterface;

// None of the references is owned: whoever holds the services keeps them.
struct ConfigurationOperationsServices {
  patterns::ConfigurationInterface& configuration;
  // Stores "RetentionPolicies", keeping the vault numbers of known policies.
  RetentionBuilderInterface& retentionBuilder;
  // Asks the console notifier to upload the system information again.
  std::function<void()> uploadSystemInfo;
  // The plan inventory of the channel (it registers saved plans' machines).
  BackupPlanInventoryInterface& plans;
  ScheduleInventoryInterface& schedules;
  // The scheduler: Start and Stop.
  patterns::ComponentInterface& scheduler;
  // A snapshot of a plan and its schedules, taken before a change: (plan
  // id, the ids of the schedules the change writes).
  std::function<std::shared_ptr<BackupPlanRollbackProvider>(
      const std::string& planId, const std::vector<std::string>& newScheduleIds)>
      rollbackProvider;
  std::function<std::shared_ptr<BackupTask>()> newBackupTask;
  std::function<std::shared_ptr<RestoreTask>()> newRestoreTask;
  ProcessManagerInterface& processes;
  // The virtual-machine status records.
  JobStatusProviderInterface& statuses;
};

// Hands the services to a channel made by MakeSoapUIChannel; the channel
// keeps them as long as it lives. Until then these operations fail with a
// mapped error.
void BindConfigurationOperations(ZAD::VormSoapObjectWrapper& channel,
                                 std::shared_ptr<ConfigurationOperationsServices> services);

}  // namespace agent::coordinator
