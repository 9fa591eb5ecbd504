#pragma once
// Registrations of the components that carry out backups and restores: the
// delegating worker, the services that talk to the worker agents, the
// process and virtual-machine managers, the operation queue, the factory
// methods that compose each kind of operation, and the holders of the
// protected configuration, the plans and the job statuses they depend on.
//
// A factory method that takes the job's log writer ("the call's writer")
// gives that writer, not the service's, to what it builds; its guarded
// writer reports over the call's writer too.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "coordinator/channels/console_calls.h"
#include "coordinator/channels/hyperv_soap_environment_notification.h"
#include "coordinator/channels/job_events_channel.h"
#include "coordinator/channels/soap_protected_storage.h"
#include "coordinator/channels/soap_ui_notification_channel.h"
#include "coordinator/channels/vault_connections.h"
#include "coordinator/channels/vault_operations.h"
#include "coordinator/channels/vorn_connection.h"
#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/backup_task.h"
#include "coordinator/core/broker_client_monitor.h"
#include "coordinator/core/caching_operation.h"
#include "coordinator/core/composite_operation_builder.h"
#include "coordinator/core/console_notifier_interface.h"
#include "coordinator/core/coordinator_status_provider.h"
#include "coordinator/core/failsafe_operation.h"
#include "coordinator/core/failure_operation_builder.h"
#include "coordinator/core/hyperv_job_name.h"
#include "coordinator/core/legacy_agent_interface.h"
#include "coordinator/core/log_repository_interface.h"
#include "coordinator/core/operation_generator_interface.h"
#include "coordinator/core/operation_interface.h"
#include "coordinator/core/operation_manager_interface.h"
#include "coordinator/core/operation_queue.h"
#include "coordinator/core/protected_configuration.h"
#include "coordinator/core/protected_storage_interface.h"
#include "coordinator/core/schedule_inventory.h"
#include "coordinator/core/task_record.h"
#include "coordinator/core/vault_interface.h"
#include "coordinator/core/vault_profile.h"
#include "coordinator/core/worker_service_interface.h"
#include "coordinator/workers/backup_plan_rollback.h"
#include "coordinator/workers/delegating_worker.h"
#include "coordinator/workers/failsafe_operation_strategy.h"
#include "coordinator/workers/file_transfer_service.h"
#include "coordinator/workers/host_information_service.h"
#include "coordinator/workers/hyperv_backup_operation.h"
#include "coordinator/workers/hyperv_csv_backup_operation_generator.h"
#include "coordinator/workers/hyperv_environment_factory.h"
#include "coordinator/workers/hyperv_local_backup_operation_generator.h"
#include "coordinator/workers/hyperv_operation_logger.h"
#include "coordinator/workers/hyperv_restore_operation.h"
#include "coordinator/workers/hyperv_virtual_machine_verifier.h"
#include "coordinator/workers/hyperv_vss_backup_operation.h"
#include "coordinator/workers/operation_converter.h"
#include "coordinator/workers/operation_wrappers.h"
#include "coordinator/workers/process_manager.h"
#include "coordinator/workers/remote_configuration_worker_decorator.h"
#include "coordinator/workers/remote_operation.h"
#include "coordinator/workers/remote_worker.h"
#include "coordinator/workers/vault_retention_builder.h"
#include "coordinator/workers/virtual_machine_backup_information.h"
#include "coordinator/workers/virtual_machine_manager.h"
#include "coordinator/workers/virtual_machine_status_provider.h"
#include "coordinator/workers/worker_service.h"
#include "host/framework_registrations.h"
#include "host/messaging_registrations.h"
#include "host/registration_keys.h"
#include "hyperv/environment_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/injection_container.h"
#include "patterns/lifetime_manager.h"
#include "patterns/sockets_dns.h"
#include "patterns/win/file_storage.h"
#include "patterns/win/new_guid_string.h"
#include "patterns/xlog_writers.h"

namespace agent {

// The vault connection of a computer's profile: the profile of
// "VaultProfiles" whose computer id equals the text, case ignored.
// VI18NError "OSTV" 8383 "There is no registered vault profile with ID
// '<id>'." when there is none.
VaultProfile FindRegisteredVaultProfile(patterns::ConfigurationInterface& configuration,
                                        const std::string& computerId);

// For the end-to-end test's driver only, before the service starts: every
// new vault connection is made by the given factory instead of on the
// older agent.
using VaultConnectionReplacement =
    std::function<std::shared_ptr<VaultInterface>(const VaultProfile&)>;
void ReplaceVaultConnections(VaultConnectionReplacement factory);

// "TASK_COMPUTER_ID" of every plan of the container's plan inventory.
std::vector<std::string> PlanVaultComputerIds(patterns::InjectionContainer& container);

// The snapshot operation the local-storage generator is given: the backup
// of one host's snapshot, with that host as its only eligible worker,
// whatever list the caller passes.
coordinator::HyperVLocalBackupOperationGenerator::VSSBackupOperationFactory LocalSnapshotBackups(
    coordinator::HyperVLocalBackupOperationGenerator::VSSBackupOperationFactory snapshotBackup);

// A shared pointer to a member of the fixture being built that owns
// nothing: for a component that only observes a sibling member, which
// lives exactly as long as it does.
template <typename T>
std::shared_ptr<T> SiblingPointer(T& member) {
  return std::shared_ptr<T>(&member, [](T*) {});
}

// Factory methods with the call's writer bound, as the components take
// them: environments by host name, remote workers by host, and vault
// connections by computer id.
using EnvironmentByName =
    std::function<std::shared_ptr<hyperv::EnvironmentInterface>(const std::string&)>;
using RemoteWorkerByHost =
    std::function<std::shared_ptr<OperationFactoryInterface>(const std::string&)>;
using VaultByComputerId = std::function<std::shared_ptr<VaultInterface>(const std::string&)>;
EnvironmentByName EnvironmentsByName(std::shared_ptr<patterns::XLogWriterInterface> writer);
RemoteWorkerByHost RemoteWorkers(std::shared_ptr<patterns::XLogWriterInterface> writer);
VaultByComputerId VaultsByComputerId();

// The delegating worker's operations, resolved through the container at
// each call, for a component the worker observes.
class LazyOperationManager : public coordinator::OperationManagerInterface {
 public:
  explicit LazyOperationManager(patterns::InjectionContainer& container) : container_(container) {}
  virtual ~LazyOperationManager() = default;
  void addObserver(const std::weak_ptr<OperationObserverInterface>& observer) override;
  void removeObserver(const std::weak_ptr<OperationObserverInterface>& observer) override;
  std::shared_ptr<OperationInterface> getOperation(const std::string& operationId) override;
  std::shared_ptr<patterns::PropertyReaderInterface> getTaskProperties(
      const std::string& operationId) override;
  std::shared_ptr<const coordinator::TaskRecord> getTaskRecord(
      const std::string& operationId) override;
  patterns::EnumeratorPtr<std::shared_ptr<OperationInterface>> enumerateOperations(
      const std::string& planId) override;
  void registerFailedOperation(const std::string& operationId,
                               const patterns::PropertyReaderInterface& task) override;
  std::shared_ptr<patterns::XLogWriterInterface> getJobLog(const std::string& operationId) override;
  void recoverOperation(const std::string& operationId,
                        const patterns::PropertyReaderInterface& task) override;

 private:
  coordinator::OperationManagerInterface& worker();

  patterns::InjectionContainer& container_;
};

// The agent id the console knows this agent by; empty before registration.
std::string ConsoleAgentId(coordinator::LegacyAgentInterface& legacyAgent);

// The seed of the process identifiers: the milliseconds since the machine
// started, modulo the manager's seed modulus.
std::int32_t ProcessIdSeed();

}  // namespace agent

namespace patterns {

// --- The protected configuration and the job statuses ----------------------

// The protected storage the protected configuration is given, built in
// place inside that fixture: it resolves key 13 on its first store, so
// building the configuration builds no upload channel. A failed resolution
// fails that store only; the next store tries again.
template <>
struct Fixture<agent::coordinator::ProtectedStorageInterface, agent::key::kOrdinary>
    : TransientInstance, agent::coordinator::ProtectedStorageInterface {
  Fixture();
  void store(const std::string& name, InStreamInterface& data) override;

  std::mutex lock;  // guards target
  InjectionContainer& container;
  std::shared_ptr<agent::coordinator::ProtectedStorageInterface> target;
};

// The upload of the private data to the console, resolved on the first
// store of the protected configuration.
template <>
struct Fixture<agent::coordinator::ProtectedStorageInterface, agent::key::kSoapProtectedStorage>
    : SingleInstance {
  Dependency<agent::coordinator::VornConnection> connection;
  agent::coordinator::ProxyConsoleCalls console{*connection};
  Dependency<SynchronizationInterface, agent::key::kNotificationChannelLock> callLock;
  Dependency<ThreadpoolInterface> threadpool;
  LifetimeManager lifetime;
  Dependency<agent::coordinator::CoordinatorStatusProviderInterface> status;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::VormExceptionStrategy strategy{*writer};
  agent::coordinator::SoapProtectedStorage storage{console, *callLock, *threadpool, lifetime,
                                                   *status, *writer,   strategy,    {}};
  agent::coordinator::ProtectedStorageInterface& Instance() { return storage; }
};

// The status store of the virtual machines ("Data/Hyper-V") inside the
// protected configuration, which hands it on as its job status provider.
// A change still waiting out the update delay is written when the container
// goes.
template <>
struct Fixture<agent::coordinator::ProtectedConfiguration, agent::key::kOrdinary> : SingleInstance {
  LifetimeManager lifetime;
  Fixture<agent::coordinator::ProtectedStorageInterface, agent::key::kOrdinary> protectedStorage;
  // The virtual-machine status provider.
  win::FileStorage statusStorage{win::FileStorage::RelativeToProgram{}, "Data/Hyper-V"};
  Dependency<SystemClockInterface> clock;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  SecurePropertySetSerializationStrategy statusSerializationStrategy{
      agent::FilterFactory<agent::key::kProtectingStream>(),
      agent::FilterFactory<agent::key::kUnprotectingStream>(), *writer};
  JSONPropertySetSerializer statusSerializer{statusSerializationStrategy,
                                             JSONPropertySetSerializer::kIndented};
  agent::coordinator::VormExceptionStrategy statusGuard{*writer};
  agent::coordinator::VirtualMachineStatusProvider statusProvider{
      *clock, statusStorage, statusSerializer, *writer, statusGuard};
  Dependency<ThreadpoolInterface> threadpool;
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  SecurePropertySetSerializationStrategy serializationStrategy{
      agent::FilterFactory<agent::key::kProtectingStream>(),
      agent::FilterFactory<agent::key::kUnprotectingStream>(), *writer};
  JSONPropertySetSerializer serializer{serializationStrategy, JSONPropertySetSerializer::kCompact};
  win::FileStorage storage{win::FileStorage::RelativeToProgram{}, "Data/Configuration"};
  agent::coordinator::VormExceptionStrategy guard{*writer};
  Dependency<TraceWriterInterface> trace;
  std::int32_t updateDelayMs =
      agent::ReadAdvancedSection(*configuration).protectedConfigurationUpdateDelayInMilliseconds;
  agent::coordinator::ProtectedConfiguration protectedConfiguration{
      protectedStorage, statusProvider, *threadpool, lifetime, *configuration, serializer,
      storage,          guard,          *trace,      *writer,  updateDelayMs};
  Fixture();
  agent::coordinator::ProtectedConfiguration& Instance() { return protectedConfiguration; }
};

template <>
struct Fixture<agent::coordinator::ProtectedConfigurationInterface, agent::key::kOrdinary>
    : AliasOf<Fixture<agent::coordinator::ProtectedConfiguration, agent::key::kOrdinary>> {};

template <>
struct Fixture<agent::JobStatusProviderInterface, agent::key::kOrdinary>
    : AliasOf<Fixture<agent::coordinator::ProtectedConfiguration, agent::key::kOrdinary>> {};

// --- Vault access ----------------------------------------------------------

// A new, uncached connection of a profile on every call.
template <>
struct Fixture<agent::VaultInterface, agent::key::kLegacyVaultConnection> : FactoryMethodInstance {
  std::shared_ptr<agent::VaultInterface> connection;
  explicit Fixture(const agent::VaultProfile& profile);
  agent::VaultInterface& Instance() { return *connection; }
};

// The one cache of open connections, one per profile id.
template <>
struct Fixture<agent::coordinator::VaultConnectionCache, agent::key::kOrdinary> : SingleInstance {
  LifetimeManager lifetime;
  Dependency<ThreadpoolInterface> threadpool;
  Dependency<SystemClockInterface> clock;
  agent::coordinator::VaultConnectionCache cache{
      lifetime, *threadpool, *clock,
      [connect = FactoryMethod<agent::VaultInterface, agent::key::kLegacyVaultConnection>(
           agent::BuildingContainer())](const agent::VaultProfile& profile) {
        return connect(profile);
      }};
  agent::coordinator::VaultConnectionCache& Instance() { return cache; }
};

// The cached connection of a profile, or of a computer id through its
// registered profile (an unknown id is refused).
template <>
struct Fixture<agent::VaultInterface, agent::key::kOrdinary> : FactoryMethodInstance {
  std::shared_ptr<agent::VaultInterface> connection;
  explicit Fixture(const agent::VaultProfile& profile);
  explicit Fixture(const std::string& computerId);
  agent::VaultInterface& Instance() { return *connection; }
};

// What the management channels' vault operations work on.
template <>
struct Fixture<agent::coordinator::VaultChannelServices, agent::key::kOrdinary> : SingleInstance {
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  InjectionContainer* container = &agent::BuildingContainer();
  agent::coordinator::VaultChannelServices services{
      *configuration,
      [cached = FactoryMethod<agent::VaultInterface, agent::key::kOrdinary>(*container)](
          const agent::VaultProfile& profile) { return cached(profile); },
      [fresh = FactoryMethod<agent::VaultInterface, agent::key::kLegacyVaultConnection>(
           *container)](const agent::VaultProfile& profile) { return fresh(profile); },
      [this] { return agent::PlanVaultComputerIds(*container); },
      [this](const std::string& computerId, const std::string& machineId, const std::string& jobId,
             const std::string& jobName) {
        container->Resolve<agent::JobStatusProviderInterface>()->SetTask(computerId, machineId,
                                                                         jobId, jobName);
      }};
  agent::coordinator::VaultChannelServices& Instance() { return services; }
};

template <>
struct Fixture<agent::coordinator::RetentionBuilderInterface, agent::key::kOrdinary>
    : SingleInstance {
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  agent::coordinator::VaultRetentionBuilder builder{*configuration};
  agent::coordinator::RetentionBuilderInterface& Instance() { return builder; }
};

// --- Backup plans ----------------------------------------------------------

// A plain inventory of "Data/Backup Plans", of its own on every call.
template <>
struct Fixture<agent::coordinator::BackupPlanInventoryInterface, agent::key::kPlainPlanInventory>
    : FactoryMethodInstance {
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  SecurePropertySetSerializationStrategy serializationStrategy{
      agent::FilterFactory<agent::key::kProtectingStream>(),
      agent::FilterFactory<agent::key::kUnprotectingStream>(), *writer};
  JSONPropertySetSerializer serializer{serializationStrategy, JSONPropertySetSerializer::kIndented};
  win::FileStorage storage{win::FileStorage::RelativeToProgram{}, "Data/Backup Plans"};
  agent::coordinator::BackupPlanInventory inventory{storage, serializer, *writer};
  agent::coordinator::BackupPlanInventoryInterface& Instance() { return inventory; }
};

// The shared inventory: registers each saved plan's machines with the vault
// first. The event logger and then the virtual-machine verifier observe it,
// whoever resolves it first.
template <>
struct Fixture<agent::coordinator::BackupPlanInventoryInterface, agent::key::kOrdinary>
    : SingleInstance {
  Embedded<agent::coordinator::BackupPlanInventoryInterface, agent::key::kPlainPlanInventory> inner;
  Dependency<agent::JobStatusProviderInterface> statusProvider;
  agent::coordinator::HyperVBackupPlanInventoryDecorator decorator{
      inner.Get(), *statusProvider,
      [vault =
           FactoryMethod<agent::VaultInterface, agent::key::kOrdinary>(agent::BuildingContainer())](
          const std::string& computerId) { return vault(computerId); },
      agent::hyperVJobName};
  Fixture();
  agent::coordinator::BackupPlanInventoryInterface& Instance() { return decorator; }
};

// The rollback of a plan and its schedules after a failed change, over a
// plain plan inventory of its own. (plan id, the change's schedule entries)
template <>
struct Fixture<agent::coordinator::BackupPlanRollbackProvider, agent::key::kOrdinary>
    : FactoryMethodInstance {
  Embedded<agent::coordinator::BackupPlanInventoryInterface, agent::key::kPlainPlanInventory> plans;
  Dependency<agent::ScheduleInventoryInterface> schedules;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::VormExceptionStrategy guard{*writer};
  agent::coordinator::BackupPlanRollbackProvider provider;
  Fixture(const std::string& planId, const std::vector<agentdata__ScheduleEntry>& scheduleEntries);
  agent::coordinator::BackupPlanRollbackProvider& Instance() { return provider; }
};

// Checks the machines of each saved plan against their hosts.
template <>
struct Fixture<agent::coordinator::HyperVVirtualMachineVerifier, agent::key::kOrdinary>
    : SingleInstance {
  LifetimeManager lifetime;
  Dependency<ThreadpoolInterface> threadpool;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::VormExceptionStrategy guard{*writer};
  agent::coordinator::HyperVVirtualMachineVerifier verifier{
      lifetime, *threadpool, *writer, guard, agent::EnvironmentsByName(writer.Get())};
  agent::coordinator::HyperVVirtualMachineVerifier& Instance() { return verifier; }
};

// --- The delegating worker and the long-lived services --------------------

template <>
struct Fixture<agent::coordinator::DelegatingWorker, agent::key::kOrdinary> : SingleInstance {
  LifetimeManager lifetime;
  Dependency<ThreadpoolInterface> threadpool;
  Dependency<agent::coordinator::BackupPlanInventoryInterface> plans;
  Dependency<agent::coordinator::LogRepositoryInterface> logs;
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  agent::coordinator::DelegatingWorker worker;
  Fixture();
  agent::coordinator::DelegatingWorker& Instance() { return worker; }
};

template <>
struct Fixture<agent::OperationFactoryInterface, agent::key::kOrdinary>
    : AliasOf<Fixture<agent::coordinator::DelegatingWorker, agent::key::kOrdinary>> {};

template <>
struct Fixture<agent::coordinator::OperationManagerInterface, agent::key::kOrdinary>
    : AliasOf<Fixture<agent::coordinator::DelegatingWorker, agent::key::kOrdinary>> {};

template <>
struct Fixture<agent::coordinator::ProcessManager, agent::key::kOrdinary> : SingleInstance {
  LifetimeManager lifetime;
  Dependency<ThreadpoolInterface> threadpool;
  Dependency<agent::coordinator::DelegatingWorker> delegatingWorker;
  agent::coordinator::ProcessManager manager;
  Fixture();
  agent::coordinator::ProcessManager& Instance() { return manager; }
};

template <>
struct Fixture<agent::coordinator::ProcessManagerInterface, agent::key::kOrdinary>
    : AliasOf<Fixture<agent::coordinator::ProcessManager, agent::key::kOrdinary>> {};

template <>
struct Fixture<agent::coordinator::WorkerServiceInterface, agent::key::kOrdinary> : SingleInstance {
  LifetimeManager lifetime;
  Dependency<ThreadpoolInterface> threadpool;
  Dependency<TraceWriterInterface> trace;
  Dependency<tavro::BrokerInterface, agent::key::kCoordinatorConnection> broker;
  Dependency<tavro::BrokerServiceInterface> brokerService;
  Dependency<agent::coordinator::BrokerClientMonitor> monitor;
  Dependency<SystemClockInterface> clock;
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  std::int32_t offlineTimeoutMinutes =
      agent::ReadNetworkSection(*configuration).offlineOperationTimeoutInMinutes;
  agent::coordinator::WorkerService service{
      *threadpool,    lifetime, *trace, *broker,
      *brokerService, *monitor, *clock, offlineTimeoutMinutes};
  agent::coordinator::WorkerServiceInterface& Instance() { return service; }
};

template <>
struct Fixture<agent::coordinator::HostInformationServiceInterface, agent::key::kOrdinary>
    : SingleInstance {
  Dependency<tavro::BrokerInterface, agent::key::kCoordinatorConnection> broker;
  LifetimeManager lifetime;
  Dependency<TraceWriterInterface> trace;
  agent::coordinator::HostInformationService service{*broker, lifetime, *trace};
  agent::coordinator::HostInformationServiceInterface& Instance() { return service; }
};

template <>
struct Fixture<agent::coordinator::BrokerClientMonitorInterface, agent::key::kOrdinary>
    : AliasOf<Fixture<agent::coordinator::BrokerClientMonitor, agent::key::kOrdinary>> {};

template <>
struct Fixture<agent::WorkerInventoryInterface, agent::key::kOrdinary>
    : AliasOf<Fixture<agent::coordinator::BrokerClientMonitor, agent::key::kOrdinary>> {};

// The "FileTransfers" service of the workers' file uploads.
template <>
struct Fixture<agent::coordinator::FileTransferService, agent::key::kOrdinary> : SingleInstance {
  Dependency<SystemClockInterface> clock;
  Dependency<tavro::BrokerInterface, agent::key::kCoordinatorConnection> broker;
  Dependency<TraceWriterInterface> trace;
  std::shared_ptr<tavro::SerializerInterface> serializer;
  std::shared_ptr<win::FileStorage> storage =
      std::make_shared<win::FileStorage>(win::FileStorage::RelativeToProgram{}, "FileTransfers");
  LifetimeManager lifetime;
  Dependency<ThreadpoolInterface> threadpool;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::VormExceptionStrategy guard{*writer};
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  agent::coordinator::FileTransferService service;
  Fixture();
  agent::coordinator::FileTransferService& Instance() { return service; }
};

template <>
struct Fixture<agent::coordinator::VirtualMachineManager, agent::key::kOrdinary> : SingleInstance {
  Dependency<agent::coordinator::ProtectedConfiguration> protectedConfiguration;
  Dependency<agent::coordinator::DelegatingWorker> delegatingWorker;
  Dependency<TraceWriterInterface> trace;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::VormExceptionStrategy guard{*writer};
  agent::coordinator::VirtualMachineManager manager{
      *protectedConfiguration,
      *delegatingWorker,
      *trace,
      *writer,
      guard,
      agent::coordinator::task_key::kBackupAssignments};
  agent::coordinator::VirtualMachineManager& Instance() { return manager; }
};

template <>
struct Fixture<agent::coordinator::VirtualMachineManagerInterface, agent::key::kOrdinary>
    : AliasOf<Fixture<agent::coordinator::VirtualMachineManager, agent::key::kOrdinary>> {};

template <>
struct Fixture<agent::OperationSchedulerInterface, agent::key::kOperationQueue> : SingleInstance {
  LifetimeManager lifetime;
  agent::OperationQueue queue{lifetime};
  agent::OperationSchedulerInterface& Instance() { return queue; }
};

template <>
struct Fixture<agent::coordinator::OperationConverterInterface, agent::key::kOrdinary>
    : SingleInstance {
  Dependency<agent::coordinator::DelegatingWorker> delegatingWorker;
  Dependency<agent::coordinator::ProcessManager> processManager;
  Dependency<agent::coordinator::ProtectedConfiguration> protectedConfiguration;
  Dependency<ThreadpoolInterface> threadpool;
  Dependency<SystemClockInterface> clock;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::VormExceptionStrategy guard{*writer};
  // Its refreshes hold it weakly, so it lives in a shared pointer of its own.
  std::shared_ptr<agent::coordinator::OperationConverter> converter =
      std::make_shared<agent::coordinator::OperationConverter>(
          *delegatingWorker, *processManager, *protectedConfiguration, *threadpool, *clock, guard);
  agent::coordinator::OperationConverterInterface& Instance() { return *converter; }
};

// --- Console notification channels -----------------------------------------

// The heartbeat and the job statuses for the console. Operations are looked
// up through the container at each call: the delegating worker holds the
// work reporter, and with it this channel, as an observer, so the channel
// must not hold the worker.
template <>
struct Fixture<agent::coordinator::SoapUINotificationChannel, agent::key::kOrdinary>
    : SingleInstance {
  LifetimeManager lifetime;
  Dependency<ThreadpoolInterface> threadpool;
  win::FileStorage storage{win::FileStorage::RelativeToProgram{}, "Data/JobStatus"};
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  agent::coordinator::VormExceptionStrategy strategy{*writer};
  Dependency<agent::coordinator::LegacyAgentInterface> legacyAgent;
  Dependency<agent::coordinator::BackupPlanInventoryInterface> plans;
  agent::LazyOperationManager operations{agent::BuildingContainer()};
  Dependency<agent::coordinator::VornConnection> connection;
  agent::coordinator::ProxyConsoleCalls console{*connection};
  Dependency<SynchronizationInterface, agent::key::kNotificationChannelLock> callLock;
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  agent::coordinator::HyperVSoapEnvironmentNotification environment{
      *configuration, *writer, agent::EnvironmentsByName(writer.Get())};
  std::uint32_t heartbeatMs = static_cast<std::uint32_t>(
      agent::ReadNetworkSection(*configuration).managementLayerHeartbeatInSeconds * 1000);
  agent::coordinator::SoapUINotificationChannel channel{
      *threadpool, lifetime,    static_cast<AdvancedStorageInterface&>(storage),
      strategy,    *writer,     *legacyAgent,
      *plans,      operations,  console,
      *callLock,   environment, heartbeatMs,
      {}};
  agent::coordinator::SoapUINotificationChannel& Instance() { return channel; }
};

template <>
struct Fixture<agent::coordinator::ConsoleNotifierInterface, agent::key::kOrdinary>
    : SingleInstance {
  Dependency<agent::coordinator::SoapUINotificationChannel> channel;
  agent::coordinator::ConsoleNotifierInterface& Instance() { return *channel; }
};

// The environment updater's uploads go through the same channel.
template <>
struct Fixture<agent::coordinator::SystemInfoUploadInterface, agent::key::kOrdinary>
    : SingleInstance {
  Dependency<agent::coordinator::SoapUINotificationChannel> channel;
  agent::coordinator::SystemInfoUploadInterface& Instance() { return *channel; }
};

// The job events for the console, behind the job monitor. Like the
// notifier, it looks operations up through the container.
template <>
struct Fixture<agent::coordinator::JobEventsChannel, agent::key::kOrdinary> : SingleInstance {
  agent::LazyOperationManager operations{agent::BuildingContainer()};
  Dependency<agent::coordinator::ProcessManager> processes;
  LifetimeManager lifetime;
  Dependency<ThreadpoolInterface> threadpool;
  win::FileStorage storage{win::FileStorage::RelativeToProgram{}, "Data/JobEvents"};
  Dependency<SynchronizationInterface, agent::key::kNotificationChannelLock> callLock;
  Dependency<TraceWriterInterface> trace;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> writer;
  Dependency<agent::coordinator::VornConnection> connection;
  agent::coordinator::ProxyConsoleCalls console{*connection};
  Dependency<agent::coordinator::LegacyAgentInterface> legacyAgent;
  agent::coordinator::JobEventsChannel channel{operations,
                                               *processes,
                                               lifetime,
                                               *threadpool,
                                               static_cast<AdvancedStorageInterface&>(storage),
                                               *callLock,
                                               *trace,
                                               *writer,
                                               console,
                                               &win::NewGuidString,
                                               agent::ConsoleAgentId(*legacyAgent),
                                               {}};
  agent::coordinator::JobEventsChannel& Instance() { return channel; }
};

// --- Factory methods of operations -----------------------------------------

// A remote operation on a worker, kept by a caching operation: the caller
// may ask its status after the worker service has forgotten it.
// (call's writer, worker host, operation id, type, task settings)
template <>
struct Fixture<agent::OperationInterface, agent::key::kRemoteOperation> : FactoryMethodInstance {
  Dependency<SocketsInterface> sockets;
  SocketsDNS resolver{*sockets};
  LifetimeManager lifetime;
  Dependency<agent::coordinator::WorkerServiceInterface> workerService;
  std::shared_ptr<XLogWriterInterface> writer;
  agent::coordinator::VormExceptionStrategy guard;
  agent::coordinator::RemoteOperation remote;
  agent::CachingOperation caching;
  Fixture(std::shared_ptr<XLogWriterInterface> callWriter, const std::string& worker,
          const std::string& operationId, agent::OperationType type,
          const PropertyReaderInterface& settings);
  agent::OperationInterface& Instance() { return caching; }
};

// A sub-process of an operation: (operation, object name, sub-process id).
template <>
struct Fixture<agent::OperationInterface, agent::key::kSubProcessOperation>
    : FactoryMethodInstance {
  std::shared_ptr<agent::OperationInterface> operation;
  agent::coordinator::SubProcessOperation subProcess;
  Fixture(std::shared_ptr<agent::OperationInterface> parent, const std::string& objectName,
          const std::string& id)
      : operation(std::move(parent)), subProcess(operation, objectName, id) {}
  agent::OperationInterface& Instance() { return subProcess; }
};

// The operation factory of one worker host, which adds the coordinator's
// settings to each task first. (call's writer, worker host)
template <>
struct Fixture<agent::OperationFactoryInterface, agent::key::kRemoteWorker>
    : FactoryMethodInstance {
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  Dependency<TraceWriterInterface> trace;
  Dependency<ExceptionStrategyInterface> strategy;
  std::shared_ptr<agent::coordinator::RemoteWorker> worker;
  agent::coordinator::RemoteConfigurationWorkerDecorator decorator;
  Fixture(std::shared_ptr<XLogWriterInterface> callWriter, const std::string& host);
  agent::OperationFactoryInterface& Instance() { return decorator; }
};

// The backup of one host's snapshot over the eligible workers.
// (call's writer, snapshot operation, host, eligible workers, task settings)
template <>
struct Fixture<agent::OperationInterface, agent::key::kSnapshotBackupOperation>
    : FactoryMethodInstance {
  LifetimeManager lifetime;
  Dependency<XLogWriterInterface, agent::key::kMainXLogWriter> serviceWriter;
  std::shared_ptr<XLogWriterInterface> writer;
  CompositeXLogWriter bothWriters;
  Dependency<agent::coordinator::HostInformationServiceInterface> hostInformation;
  Dependency<agent::coordinator::BrokerClientMonitor> monitor;
  Dependency<agent::coordinator::WorkerServiceInterface> workerService;
  Dependency<agent::coordinator::ProtectedConfiguration> protectedConfiguration;
  agent::coordinator::HyperVVSSBackupOperation operation;
  Fixture(std::shared_ptr<XLogWriterInterface> callWriter,
          const std::shared_ptr<agent::OperationInterface>& snapshot, const std::string& host,
          const std::vector<std::string>& eligibleWorkers, const PropertyReaderInterface& settings);
  agent::OperationInterface& Instance() { return operation; }
};

// The backups of the machines on a host's own storage, one snapshot per
// host. (task settings, call's writer, machines)
template <>
struct Fixture<agent::OperationGeneratorInterface, agent::key::kLocalBackupGenerator>
    : FactoryMethodInstance {
  Dependency<agent::OperationSchedulerInterface, agent::key::kOperationQueue> queue;
  std::shared_ptr<XLogWriterInterface> writer;
  std::shared_ptr<agent::FailureOperationBuilder> failures;
  Dependency<agent::coordinator::ProtectedConfiguration> protectedConfiguration;
  Dependency<agent::coordinator::BrokerClientMonitor> monitor;
  agent::coordinator::HyperVLocalBackupOperationGenerator generator;
  Fixture(const PropertyReaderInterface& settings, std::shared_ptr<XLogWriterInterface> callWriter,
          std::vector<hyperv::VirtualMachineBackupInformation> machines);
  agent::OperationGeneratorInterface& Instance() { return generator; }
};

// The backups of the machines on cluster shared volumes.
// (task settings, call's writer, volume names, machines)
template <>
struct Fixture<agent::OperationGeneratorInterface, agent::key::kSharedVolumeBackupGenerator>
    : FactoryMethodInstance {
  Dependency<agent::coordinator::ProtectedConfiguration> protectedConfiguration;
  Dependency<agent::coordinator::WorkerServiceInterface> workerService;
  Dependency<agent::OperationSchedulerInterface, agent::key::kOperationQueue> queue;
  std::shared_ptr<XLogWriterInterface> writer;
  agent::coordinator::HyperVCSVBackupOperationGenerator generator;
  Fixture(const PropertyReaderInterface& settings, std::shared_ptr<XLogWriterInterface> callWriter,
          const agent::coordinator::HyperVCSVBackupOperationGenerator::VolumeSet& volumes,
          std::vector<hyperv::VirtualMachineBackupInformation> machines);
  agent::OperationGeneratorInterface& Instance() { return generator; }
};

// The Hyper-V environment of a protected host's name, or of an address with
// its credentials: (call's writer, host name) or (call's writer, address,
// user name, password).
template <>
struct Fixture<hyperv::EnvironmentInterface, agent::key::kOrdinary> : FactoryMethodInstance {
  Dependency<ThreadpoolInterface> threadpool;
  LifetimeManager lifetime;
  std::shared_ptr<XLogWriterInterface> writer;
  agent::coordinator::VormExceptionStrategy guard;
  Dependency<TraceWriterInterface> trace;
  Dependency<SocketsInterface> sockets;
  Dependency<CurrentThreadInterface> currentThread;
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  std::shared_ptr<hyperv::EnvironmentInterface> environment;
  Fixture(std::shared_ptr<XLogWriterInterface> callWriter, const std::string& hostName);
  Fixture(std::shared_ptr<XLogWriterInterface> callWriter, const std::string& address,
          const std::string& userName, const SecureString& password);
  agent::coordinator::HyperVEnvironmentServices Services();
  hyperv::EnvironmentInterface& Instance() { return *environment; }
};

// A restore: the restore operation behind a caching operation, whose events
// go to the job log. (operation id, task settings, call's writer)
template <>
struct Fixture<agent::OperationInterface, agent::key::kRestoreOperation> : FactoryMethodInstance {
  LifetimeManager lifetime;
  InMemoryPropertySet settings;
  std::shared_ptr<XLogWriterInterface> writer;
  std::shared_ptr<agent::CompositeOperationBuilder> composites =
      std::make_shared<agent::CompositeOperationBuilder>();
  std::shared_ptr<agent::FailureOperationBuilder> failures;
  Dependency<agent::coordinator::ProtectedConfiguration> protectedConfiguration;
  Dependency<agent::coordinator::BrokerClientMonitor> monitor;
  Dependency<agent::coordinator::DelegatingWorker> delegatingWorker;
  Dependency<ThreadpoolInterface> threadpool;
  agent::coordinator::VormExceptionStrategy guard;
  agent::coordinator::HyperVRestoreOperation restore;
  agent::CachingOperation caching;
  std::shared_ptr<agent::OperationInterface> observed =
      agent::SiblingPointer<agent::OperationInterface>(caching);
  agent::coordinator::HyperVOperationLogger logger;
  Fixture(const std::string& operationId, const PropertyReaderInterface& task,
          std::shared_ptr<XLogWriterInterface> callWriter);
  agent::OperationInterface& Instance() { return caching; }
};

// One backup attempt over the machines the settings assign; the integer
// (the attempt's number) changes nothing here.
// (attempt, task settings, operation id, call's writer)
template <>
struct Fixture<agent::OperationInterface, agent::key::kBackupAttemptOperation>
    : FactoryMethodInstance {
  LifetimeManager lifetime;
  InMemoryPropertySet settings;
  std::shared_ptr<XLogWriterInterface> writer;
  std::shared_ptr<agent::CompositeOperationBuilder> composites =
      std::make_shared<agent::CompositeOperationBuilder>();
  std::shared_ptr<agent::FailureOperationBuilder> failures;
  Dependency<agent::coordinator::VirtualMachineManager> virtualMachineManager;
  Dependency<agent::coordinator::ProtectedConfiguration> protectedConfiguration;
  Dependency<agent::coordinator::BrokerClientMonitor> monitor;
  Dependency<ThreadpoolInterface> threadpool;
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  agent::coordinator::VormExceptionStrategy guard;
  agent::coordinator::HyperVBackupOperation operation;
  Fixture(std::int32_t attempt, const PropertyReaderInterface& task, const std::string& operationId,
          std::shared_ptr<XLogWriterInterface> callWriter);
  agent::OperationInterface& Instance() { return operation; }
};

// The backup of a plan: attempts over the plan's machines until none is
// left worth retrying, behind a caching operation, failed while the
// coordinator reports a problem, its events in the job log.
// (operation id, task settings, call's writer)
template <>
struct Fixture<agent::OperationInterface, agent::key::kPlanBackupOperation>
    : FactoryMethodInstance {
  LifetimeManager lifetime;
  InMemoryPropertySet settings;
  std::shared_ptr<XLogWriterInterface> writer;
  Dependency<agent::coordinator::DelegatingWorker> delegatingWorker;
  Dependency<agent::coordinator::ProtectedConfiguration> protectedConfiguration;
  agent::coordinator::VormExceptionStrategy guard;
  Dependency<agent::coordinator::CoordinatorStatusProviderInterface> statusProvider;
  Dependency<ConfigurationInterface, agent::key::kWatchedConfiguration> configuration;
  hyperv::FailsafeOperationStrategy strategy;
  std::vector<std::string> machines;
  std::int32_t retries = agent::ReadAdvancedSection(*configuration).maximumBackupRetries;
  agent::FailsafeOperation failsafe;
  agent::CachingOperation caching;
  agent::coordinator::AutoFailOperation autoFail;
  std::shared_ptr<agent::OperationInterface> observed =
      agent::SiblingPointer<agent::OperationInterface>(autoFail);
  agent::coordinator::HyperVOperationLogger logger;
  Fixture(const std::string& operationId, const PropertyReaderInterface& task,
          std::shared_ptr<XLogWriterInterface> callWriter);
  agent::OperationInterface& Instance() { return autoFail; }
};

}  // namespace patterns
