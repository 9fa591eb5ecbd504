#include "host/configuration_registrations.h"

#include "coordinator/channels/environment_updater.h"
#include "coordinator/workers/backup_plan_rollback.h"
#include "host/schedule_registrations.h"

namespace patterns {

Fixture<agent::coordinator::ConfigurationOperationsServices, agent::key::kOrdinary>::Fixture()
    : services(std::make_unique<agent::coordinator::ConfigurationOperationsServices>(
          agent::coordinator::ConfigurationOperationsServices{
              *configuration, *retentionBuilder,
              // Resolved on use: the notification channel is built after the
              // channels that may be made while it starts.
              [c = container] {
                c->Resolve<agent::coordinator::SystemInfoUploadInterface>()->uploadSystemInfo();
              },
              *plans, *schedules, *scheduler,
              [this](const std::string& planId, const std::vector<std::string>& scheduleIds) {
                return std::make_shared<agent::coordinator::BackupPlanRollbackProvider>(
                    plainPlans.Get(), *schedules, guard, *writer, planId, scheduleIds);
              },
              [f = FactoryMethod<agent::coordinator::BackupTask, agent::key::kOrdinary>(
                   *container)] { return f(); },
              [f = FactoryMethod<agent::coordinator::RestoreTask, agent::key::kOrdinary>(
                   *container)] { return f(); },
              *processes, statuses})) {}

}  // namespace patterns
