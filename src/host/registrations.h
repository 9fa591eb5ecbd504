#pragma once

// The composition root's registrations that the host itself resolves. Where
// the component belongs to a subsystem that does not exist yet, the fixture
// holds the simplest honest stand-in: a null component, a null writer, or a
// placeholder that says it cannot do the work.

#include <string>

#include "coordinator/channels/coordinator_recovery.h"
#include "coordinator/channels/process_log_operations.h"
#include "coordinator/channels/soap_ui_channel_factory.h"
#include "coordinator/channels/vorm_exception_strategy.h"
#include "coordinator/channels/vorn_connection.h"
#include "coordinator/core/broker_client_monitor.h"
#include "coordinator/core/command_line_handler.h"
#include "coordinator/core/coordinator.h"
#include "coordinator/core/coordinator_status_provider.h"
#include "coordinator/core/email_notify.h"
#include "coordinator/core/legacy_agent.h"
#include "coordinator/core/legacy_agent_interface.h"
#include "coordinator/core/log_collector.h"
#include "coordinator/core/recovery_manager.h"
#include "csl/i18n_translator.h"
#include "host/configuration_registrations.h"
#include "host/configuration_sections.h"
#include "host/environment_registrations.h"
#include "host/framework_registrations.h"
#include "host/messaging_registrations.h"
#include "host/service_host.h"
#include "host/worker_registrations.h"
#include "patterns/command_line_handler_interface.h"
#include "patterns/component_interface.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/injection_container.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace agent {

// The running executable's path, and its folder ending in "/".
std::string ExecutablePath();
std::string ExecutableFolder();

// Reports an exception that escaped the run through the host's event log,
// where the service's log cannot take it: the error's text after its
// severity letter ("E(AgentService) ..."), so the entry's type follows the
// error's severity.
class HostEventExceptionStrategy : public patterns::ExceptionStrategyInterface {
 public:
  void HandleException(std::exception_ptr error, std::int32_t severityOverride) override;
};

// ---- Job definitions -------------------------------------------------------
// Installs the job definition's own operations: the vault registration of a
// new job over the agent's vault connection, and the application-awareness
// switches. Once at start, before any management request.
void InstallJobDefinitionOperations();

// The messaging library's protobuf serializer, made where its operation
// vocabulary does not meet the coordinator's.
std::shared_ptr<tavro::SerializerInterface> MakeProtobufSerializer(
    patterns::TraceWriterInterface& trace);

// The older agent's share of the "Network" settings.
inline AgentNetworkSettings LegacyAgentNetwork(const NetworkSection& network) {
  AgentNetworkSettings settings;
  settings.consoleServerCAFile = network.consoleServerCAFile;
  settings.allowUnverifiedConsoleServer = network.allowUnverifiedConsoleServer;
  settings.directConsoleClientCAFile = network.directConsoleClientCAFile;
  settings.allowUnauthenticatedDirectConsole = network.allowUnauthenticatedDirectConsole;
  settings.directConsoleTimeoutInSeconds = network.managementTimeoutInSeconds;
  return settings;
}

// The same from the configuration. An unusable "Network" section leaves the
// agent on the defaults (which admit nothing more): "/check_config" and the
// broker's start report the section, and the agent must exist to run them.
inline AgentNetworkSettings ReadLegacyAgentNetwork(
    patterns::ConfigurationInterface& configuration) {
  try {
    return LegacyAgentNetwork(ReadNetworkSection(configuration));
  } catch (const VI18NError&) {
    return AgentNetworkSettings();
  }
}

}  // namespace agent

namespace patterns {

// The executable's folder in UTF-8, ending in "/".
template <>
struct Fixture<std::string, agent::key::kExecutableFolder> : SingleInstance {
  std::string folder = agent::ExecutableFolder();
  std::string& Instance() { return folder; }
};

// The process-wide message translator. Resolving it loads the catalogues
// of "Languages" in the executable's folder, whatever folder the library
// may have loaded before the host told it where it runs.
template <>
struct Fixture<I18NTranslation::I18NStringTranslator, agent::key::kOrdinary> : SingleInstance {
  Dependency<std::string, agent::key::kExecutableFolder> folder;
  I18NTranslation::I18NStringTranslator& translator = I18NTranslation::defaultStringTranslator();
  Fixture() { translator.LoadCatalogue(*folder + "Languages"); }
  I18NTranslation::I18NStringTranslator& Instance() { return translator; }
};

// What escapes the host's run goes to the service's log through the
// coordinator's strategy (the host's event-log strategy is its fallback).
template <>
struct Fixture<ExceptionStrategyInterface, agent::key::kOrdinary> : PerResolveInstance {
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::VormExceptionStrategy strategy{*writer};
  ExceptionStrategyInterface& Instance() { return strategy; }
};

// One for the process, so a kept mail password is said once whichever
// sender finds it.
template <>
struct Fixture<agent::coordinator::KeptMailPasswordNotice, agent::key::kOrdinary> : SingleInstance {
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::KeptMailPasswordNotice notice{*writer};
  agent::coordinator::KeptMailPasswordNotice& Instance() { return notice; }
};

// The e-mail sender, built in place inside the fixtures of its users. The
// message catalogues are loaded before the first mail is composed.
template <>
struct Fixture<agent::coordinator::EmailNotify, agent::key::kOrdinary> : TransientInstance {
  Dependency<TraceWriterInterface> trace;
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  Dependency<agent::coordinator::KeptMailPasswordNotice> notice;
  agent::coordinator::EmailNotify sender{*trace, *configuration, *notice};
  Fixture() { agent::BuildingContainer().Resolve<I18NTranslation::I18NStringTranslator>(); }
  agent::coordinator::EmailNotify& Instance() { return sender; }
};

template <>
struct Fixture<agent::coordinator::CoordinatorStatusProviderInterface, agent::key::kOrdinary>
    : SingleInstance {
  win::FileStorage storage{win::FileStorage::RelativeToProgram{}, "Data/Configuration"};
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  SecurePropertySetSerializationStrategy serializationStrategy{
      agent::FilterFactory<agent::key::kProtectingStream>(),
      agent::FilterFactory<agent::key::kUnprotectingStream>(), *writer};
  JSONPropertySetSerializer serializer{serializationStrategy, JSONPropertySetSerializer::kIndented};
  Embedded<agent::coordinator::EmailNotify> sender;
  agent::coordinator::CoordinatorStatusProvider provider{storage, serializer, sender.Get(),
                                                         "Coordinator"};
  agent::coordinator::CoordinatorStatusProviderInterface& Instance() { return provider; }
};

// The recovery manager: rebuilds the operations of an earlier run through
// the delegating worker.
template <>
struct Fixture<ComponentInterface, agent::key::kRecoveryManager> : SingleInstance {
  LifetimeManager lifetime;
  Dependency<agent::coordinator::WorkerServiceInterface> workerService;
  Dependency<agent::coordinator::DelegatingWorker> operationManager;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  SecurePropertySetSerializationStrategy serializationStrategy{
      agent::FilterFactory<agent::key::kProtectingStream>(),
      agent::FilterFactory<agent::key::kUnprotectingStream>(), *writer};
  JSONPropertySetSerializer serializer{serializationStrategy, JSONPropertySetSerializer::kIndented};
  win::FileStorage storage{win::FileStorage::RelativeToProgram{}, "Data/Operations"};
  Dependency<agent::coordinator::CoordinatorStatusProviderInterface> statusProvider;
  agent::coordinator::RecoveryManager manager{
      *workerService, *operationManager, lifetime, serializer, storage, *statusProvider, *writer};
  ComponentInterface& Instance() { return manager; }
};

// Heartbeats of the workers' broker clients. Its users (the worker service
// and the management channels) resolve it.
template <>
struct Fixture<agent::coordinator::BrokerClientMonitor, agent::key::kOrdinary> : SingleInstance {
  LifetimeManager lifetime;
  Dependency<ThreadpoolInterface> threadpool;
  Dependency<CurrentThreadInterface> currentThread;
  Dependency<tavro::BrokerInterface, agent::key::kCoordinatorConnection> broker;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  Dependency<TraceWriterInterface> trace;
  Dependency<ConfigurationInterface, agent::key::kPlainConfiguration> configuration;
  std::int64_t heartbeatPeriodMs =
      std::int64_t{agent::ReadNetworkSection(*configuration).heartbeatMonitorIntervalInSeconds} *
      1000;
  agent::coordinator::BrokerClientMonitor monitor{*threadpool, lifetime, *currentThread,   *broker,
                                                  *writer,     *trace,   heartbeatPeriodMs};
  agent::coordinator::BrokerClientMonitor& Instance() { return monitor; }
};

// The "LogUploads" service of the workers' logs.
template <>
struct Fixture<agent::coordinator::LogCollector, agent::key::kOrdinary> : SingleInstance {
  LifetimeManager lifetime;
  Dependency<agent::coordinator::LogRepositoryInterface> repository;
  Dependency<TraceWriterInterface> trace;
  std::shared_ptr<tavro::SerializerInterface> serializer = agent::MakeProtobufSerializer(*trace);
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::VormExceptionStrategy strategy{*writer};
  Dependency<tavro::BrokerInterface, agent::key::kCoordinatorConnection> broker;
  Dependency<ConfigurationInterface, agent::key::kPlainConfiguration> configuration;
  agent::LogSettingsSection settings = agent::ReadLogSettingsSection(*configuration);
  agent::coordinator::LogCollector collector{
      *repository,
      *serializer,
      *writer,
      *trace,
      strategy,
      *broker,
      lifetime,
      static_cast<std::uint64_t>(settings.maxLogsFolderSizeInMB) * 1048576,
      [r = &*repository] { r->EnforceFolderLimit(); }};
  agent::coordinator::LogCollector& Instance() { return collector; }
};

// process, log and recovery operations: what every channel's process,
// progress and log operations and its coordinator recovery use.
template <>
struct Fixture<agent::coordinator::ProcessLogServices, agent::key::kOrdinary> : SingleInstance {
  Dependency<agent::coordinator::OperationManagerInterface> operations;
  Dependency<agent::coordinator::OperationConverterInterface> converter;
  Dependency<agent::coordinator::ProcessManagerInterface> processes;
  Dependency<agent::coordinator::LogRepositoryInterface> logs;
  agent::coordinator::ProcessLogServices services{*operations, *converter, *processes, *logs};
  agent::coordinator::ProcessLogServices& Instance() { return services; }
};

template <>
struct Fixture<agent::coordinator::CoordinatorRecoveryServices, agent::key::kOrdinary>
    : SingleInstance {
  Dependency<agent::coordinator::ProtectedConfigurationInterface> protectedConfiguration;
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  agent::coordinator::CoordinatorRecoveryServices services{
      *protectedConfiguration, *configuration,
      [plans = FactoryMethod<agent::coordinator::BackupPlanInventoryInterface,
                             agent::key::kPlainPlanInventory>(agent::BuildingContainer())] {
        return plans();
      }};
  agent::coordinator::CoordinatorRecoveryServices& Instance() { return services; }
};

template <>
struct Fixture<agent::coordinator::LegacyAgentInterface, agent::key::kOrdinary> : SingleInstance {
  Dependency<std::string, agent::key::kExecutableFolder> folder;
  Dependency<ConfigurationInterface, agent::key::kPlainConfiguration> configuration;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  Dependency<TraceWriterInterface> trace;
  // The coordinator's management channel per console connection.
  agent::coordinator::LegacyAgent legacyAgent{
      *folder,
      [log = &*writer, tracer = &*trace, container = &agent::BuildingContainer()](
          Agent& agent, ZAD::ConnectionType type, DirectConsoleMode::values mode) {
        auto channel = agent::coordinator::MakeSoapUIChannel(agent, type, mode, *log, *tracer);
        // vault operations
        agent::coordinator::AttachVaultServices(
            *channel, container->Resolve<agent::coordinator::VaultChannelServices>());
        // environment operations: resolved per channel, after start-up.
        agent::coordinator::BindEnvironmentOperations(
            *channel, container->Resolve<agent::coordinator::EnvironmentOperationsServices>());
        // process, log and recovery operations
        agent::coordinator::BindProcessLogOperations(
            *channel, container->Resolve<agent::coordinator::ProcessLogServices>());
        agent::coordinator::BindCoordinatorRecovery(
            *channel, container->Resolve<agent::coordinator::CoordinatorRecoveryServices>());
        // configuration, schedule, plan and job operations: resolved per
        // channel, after start-up.
        agent::coordinator::BindConfigurationOperations(
            *channel, container->Resolve<agent::coordinator::ConfigurationOperationsServices>());
        return channel;
      },
      agent::ReadLegacyAgentNetwork(*configuration)};
  agent::coordinator::LegacyAgentInterface& Instance() { return legacyAgent; }
};

// The coordinator's notification connection, shared by the console
// notifier, the job events channel and the protected storage upload; the
// coordinator resolves it at start-up, so a malformed console entry stops
// the start.
template <>
struct Fixture<agent::coordinator::VornConnection, agent::key::kOrdinary> : SingleInstance {
  LifetimeManager lifetime;
  // Referred to, not owned: the console connections' channels reach this
  // connection, and the older agent serves them, so owning it would let a
  // call's end release the agent on the agent's own serving thread. Built
  // first, the agent is released after this.
  agent::coordinator::LegacyAgentInterface& legacyAgent =
      *agent::BuildingContainer().Resolve<agent::coordinator::LegacyAgentInterface>();
  Dependency<ThreadpoolInterface> threadpool;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::VornConnection connection{legacyAgent, lifetime, *threadpool, *writer};
  agent::coordinator::VornConnection& Instance() { return connection; }
};

template <>
struct Fixture<CommandLineHandlerInterface, agent::key::kOrdinary> : PerResolveInstance {
  Dependency<agent::coordinator::LegacyAgentInterface> legacyAgent;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  Dependency<SocketsInterface> sockets;
  Dependency<ConfigurationInterface, agent::key::kPlainConfiguration> configuration;
  agent::coordinator::CommandLineHandler handler{*legacyAgent, *writer, *sockets, *configuration,
                                                 agent::CheckConfigurationSections};
  CommandLineHandlerInterface& Instance() { return handler; }
};

}  // namespace patterns
