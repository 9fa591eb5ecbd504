#pragma once
// Registration of what the management channel's configuration, schedule,
// plan and job operations use; handed to each channel when it is made. Its
// constructor lives with the schedule registrations it resolves.

#include <memory>

#include "coordinator/channels/configuration_operations.h"
#include "coordinator/channels/vorm_exception_strategy.h"
#include "coordinator/workers/virtual_machine_status_provider.h"
#include "host/framework_registrations.h"
#include "host/worker_registrations.h"
#include "patterns/component_interface.h"
#include "patterns/injection_container.h"

namespace patterns {

template <>
struct Fixture<agent::coordinator::ConfigurationOperationsServices, agent::key::kOrdinary>
    : SingleInstance {
  InjectionContainer* container = &agent::BuildingContainer();
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  Dependency<agent::coordinator::RetentionBuilderInterface> retentionBuilder;
  Dependency<agent::coordinator::BackupPlanInventoryInterface> plans;
  // The rollback writes plans back without the vault registration of the
  // shared inventory.
  Embedded<agent::coordinator::BackupPlanInventoryInterface, agent::key::kPlainPlanInventory>
      plainPlans;
  Dependency<agent::ScheduleInventoryInterface> schedules;
  Dependency<ComponentInterface, agent::key::kScheduler> scheduler;
  Dependency<agent::coordinator::ProcessManagerInterface> processes;
  Dependency<agent::JobStatusProviderInterface> recordedStatuses;
  agent::coordinator::VormExceptionStrategy guard{*writer};
  // Status reads never fail: a damaged record reads as an empty one.
  agent::coordinator::FailsafeVirtualMachineStatusProvider statuses{*recordedStatuses, guard};
  std::unique_ptr<agent::coordinator::ConfigurationOperationsServices> services;
  Fixture();
  agent::coordinator::ConfigurationOperationsServices& Instance() { return *services; }
};

}  // namespace patterns
