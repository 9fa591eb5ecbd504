#pragma once

// Registrations on the road from a schedule to a worker: the scheduler, the
// schedule inventory and its tasks, the job monitor, the observers of the
// delegating worker and the coordinator that resolves them at start-up.
// The job monitor's events go to the console's job events channel.

#include <functional>
#include <memory>
#include <string>

#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/backup_task.h"
#include "coordinator/core/console_notifier_interface.h"
#include "coordinator/core/coordinator.h"
#include "coordinator/core/email_notifier.h"
#include "coordinator/core/email_notify.h"
#include "coordinator/core/event_logger.h"
#include "coordinator/core/job_monitor.h"
#include "coordinator/core/schedule_inventory.h"
#include "coordinator/core/scheduler.h"
#include "coordinator/core/section_lock.h"
#include "coordinator/workers/delegating_worker.h"
#include "coordinator/workers/work_reporter.h"
#include "host/registrations.h"
#include "host/worker_registrations.h"
#include "messaging/job_events_client.h"
#include "messaging/job_events_interface.h"
#include "patterns/component_interface.h"
#include "patterns/in_memory_property_set.h"

namespace agent {

// A backup task's defaults: "BackupDefaults" with the "BandwidthThrottling."
// keys of the "BandwidthThrottling" section. A stored value it cannot read
// is logged to `log` (when given) as a warning naming `settingsFile`.
void ReadBackupTaskDefaults(patterns::ConfigurationInterface& configuration,
                            patterns::PropertySetInterface& defaults,
                            patterns::XLogWriterInterface* log = nullptr,
                            const std::string& settingsFile = std::string());
// A restore task's defaults: "BackupDefaults" overlaid by "RestoreDefaults".
void ReadRestoreTaskDefaults(patterns::ConfigurationInterface& configuration,
                             patterns::PropertySetInterface& defaults);
// The "Name" of the first retention policy whose "PolicyID" equals the
// identifier ignoring case; empty when none does or the section is absent.
std::string RetentionPolicyName(patterns::ConfigurationInterface& configuration,
                                const std::string& policyId);

}  // namespace agent

namespace patterns {

template <>
struct Fixture<agent::coordinator::EventLogger, agent::key::kOrdinary> : SingleInstance {
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::EventLogger logger{*writer};
  agent::coordinator::EventLogger& Instance() { return logger; }
};

// A new backup task; each has defaults of its own, read when it is made.
template <>
struct Fixture<agent::coordinator::BackupTask, agent::key::kOrdinary> : FactoryMethodInstance {
  InjectionContainer* container = &agent::BuildingContainer();
  Dependency<agent::coordinator::BackupPlanInventoryInterface> plans;
  Dependency<agent::coordinator::DelegatingWorker> worker;
  Dependency<agent::JobMonitor> jobMonitor;
  Dependency<SystemClockInterface> clock;
  InMemoryPropertySet defaults;
  agent::coordinator::BackupTask task;
  Fixture();
  agent::coordinator::BackupTask& Instance() { return task; }
};

template <>
struct Fixture<agent::coordinator::RestoreTask, agent::key::kOrdinary> : FactoryMethodInstance {
  Dependency<agent::coordinator::BackupPlanInventoryInterface> plans;
  InMemoryPropertySet defaults;
  Dependency<agent::coordinator::DelegatingWorker> worker;
  agent::coordinator::RestoreTask task{*plans, defaults, *worker};
  Fixture();
  agent::coordinator::RestoreTask& Instance() { return task; }
};

template <>
struct Fixture<agent::ScheduleInventoryInterface, agent::key::kOrdinary> : SingleInstance {
  agent::coordinator::TaskSerializer taskSerializer{
      [f = FactoryMethod<agent::coordinator::BackupTask, agent::key::kOrdinary>(
           agent::BuildingContainer())] { return f(); },
      [f = FactoryMethod<agent::coordinator::RestoreTask, agent::key::kOrdinary>(
           agent::BuildingContainer())] { return f(); }};
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  SecurePropertySetSerializationStrategy serializationStrategy{
      agent::FilterFactory<agent::key::kProtectingStream>(),
      agent::FilterFactory<agent::key::kUnprotectingStream>(), *writer};
  JSONPropertySetSerializer serializer{serializationStrategy, JSONPropertySetSerializer::kIndented};
  win::FileStorage storage{win::FileStorage::RelativeToProgram{}, "Data/Schedules"};
  agent::coordinator::VormExceptionStrategy strategy{*writer};
  agent::coordinator::ScheduleInventory inventory{taskSerializer, serializer, storage, *writer,
                                                  &strategy};
  Fixture();
  agent::ScheduleInventoryInterface& Instance() { return inventory; }
};

// The scheduler keeps "ScheduleTime" in the coordinator's status file.
template <>
struct Fixture<ComponentInterface, agent::key::kScheduler> : SingleInstance {
  Dependency<agent::ScheduleInventoryInterface> schedules;
  Dependency<SystemClockInterface> clock;
  Dependency<agent::coordinator::CoordinatorStatusProviderInterface> statusProvider;
  Dependency<ThreadpoolInterface> threadpool;
  LifetimeManager lifetime;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::VormExceptionStrategy strategy{*writer};
  agent::Scheduler scheduler{
      *schedules,
      *clock,
      *threadpool,
      lifetime,
      strategy,
      *writer,
      [p = &*statusProvider] { return p->getScheduleTime(); },
      [p = &*statusProvider](const isotime& time) { p->setScheduleTime(time); },
      [](const std::function<void()>& action) {
        agent::coordinator::SectionLock plans(agent::coordinator::kBackupPlansLock);
        action();
      }};
  ComponentInterface& Instance() { return scheduler; }
};

// The job monitor over the console's job events channel.
template <>
struct Fixture<agent::JobMonitor, agent::key::kOrdinary> : SingleInstance {
  Dependency<agent::coordinator::DelegatingWorker> worker;
  Dependency<SystemClockInterface> clock;
  Dependency<agent::coordinator::JobEventsChannel> channel;
  agent::JobMonitor monitor{
      *channel, *clock, [w = &*worker](const std::string& operationId) {
        return static_cast<agent::coordinator::OperationManagerInterface&>(*w).getTaskProperties(
            operationId);
      }};
  agent::JobMonitor& Instance() { return monitor; }
};

template <>
struct Fixture<agent::JobEventsInterface, agent::key::kOrdinary>
    : AliasOf<Fixture<agent::JobMonitor, agent::key::kOrdinary>> {};

template <>
struct Fixture<tavro::JobEventsService, agent::key::kOrdinary> : SingleInstance {
  LifetimeManager lifetime;
  Dependency<tavro::BrokerInterface, agent::key::kCoordinatorConnection> broker;
  Dependency<agent::JobMonitor> jobEvents;
  tavro::JobEventsService service{*broker, lifetime, *jobEvents};
  tavro::JobEventsService& Instance() { return service; }
};

// Sends the job mail. It asks the delegating worker for a task's settings
// through the container at each call: the worker holds the notifier as an
// observer, so the notifier must not hold the worker.
template <>
struct Fixture<agent::coordinator::EmailNotifier, agent::key::kOrdinary> : SingleInstance {
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  Dependency<TraceWriterInterface> trace;
  Embedded<agent::coordinator::EmailNotify> sender;
  agent::coordinator::VormExceptionStrategy strategy{*writer};
  InjectionContainer* container = &agent::BuildingContainer();
  agent::coordinator::EmailNotifier notifier{
      agent::coordinator::ownBackupPlanId,
      *trace,
      strategy,
      *configuration,
      sender.Get(),
      [c = container](const std::string& operationId) {
        return static_cast<agent::coordinator::OperationManagerInterface&>(
                   *c->Resolve<agent::coordinator::DelegatingWorker>())
            .getTaskProperties(operationId);
      }};
  agent::coordinator::EmailNotifier& Instance() { return notifier; }
};

template <>
struct Fixture<agent::coordinator::WorkReporter, agent::key::kOrdinary> : SingleInstance {
  Dependency<agent::coordinator::ConsoleNotifierInterface> notifier;
  Dependency<agent::coordinator::DelegatingWorker> worker;
  agent::coordinator::WorkReporter reporter{*notifier, *worker};
  agent::coordinator::WorkReporter& Instance() { return reporter; }
};

// The coordinator. Resolving it builds every long-lived component of the
// service and starts the message pump.
template <>
struct Fixture<agent::coordinator::Coordinator, agent::key::kOrdinary> : SingleInstance {
  NullComponent noScheduler;
  Dependency<ThreadpoolInterface> threadpool;
  Dependency<agent::coordinator::LegacyAgentInterface> legacyAgent;
  // The console connection comes up with the coordinator.
  Dependency<agent::coordinator::VornConnection> notificationConnection;
  Dependency<ComponentInterface, agent::key::kScheduler> scheduler;
  Dependency<ComponentInterface, agent::key::kRecoveryManager> recoveryManager;
  Dependency<TraceWriterInterface> trace;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  // With scheduling off the scheduler is still built, but not run.
  ComponentInterface& runScheduler =
      agent::ReadSchedulerEnabled(*configuration) ? *scheduler : noScheduler;
  // Once its components run, the service says it is ready.
  agent::coordinator::Coordinator coordinator{
      *legacyAgent,
      runScheduler,
      *recoveryManager,
      *trace,
      agent::coordinator::Coordinator::kThreadPollInterval,
      [this] { ::ReportServiceReady(*writer, brokerPort); }};
  // The broker has bound it or failed to start.
  int brokerPort = agent::BrokerConfiguration(agent::ReadNetworkSection(*configuration)).port;
  Fixture();
  agent::coordinator::Coordinator& Instance() { return coordinator; }
};

}  // namespace patterns
