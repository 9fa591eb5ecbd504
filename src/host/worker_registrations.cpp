#include "host/worker_registrations.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "coordinator/core/task_record.h"
#include "coordinator/core/weak_with_lifetime.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "host/configuration_sections.h"
#include "host/registrations.h"
#include "host/schedule_registrations.h"
#include "ovccl/string_utils.h"
#include "patterns/win/new_guid_string.h"
#include "soapH.h"

namespace agent {

VaultProfile FindRegisteredVaultProfile(patterns::ConfigurationInterface& configuration,
                                        const std::string& computerId) {
  for (VaultProfile& profile : ReadVaultProfilesSection(configuration)) {
    if (ovccl::string::icompare(profile.computerId, computerId) == 0) return std::move(profile);
  }
  throw VI18NError(
      facility::kOstv, msg::kFreeText, csl::kSeverityError,
      VI18NError::Parameter("There is no registered vault profile with ID '" + computerId + "'."));
}

coordinator::HyperVLocalBackupOperationGenerator::VSSBackupOperationFactory LocalSnapshotBackups(
    coordinator::HyperVLocalBackupOperationGenerator::VSSBackupOperationFactory snapshotBackup) {
  return [snapshotBackup = std::move(snapshotBackup)](
             const std::shared_ptr<OperationInterface>& snapshot, const std::string& host,
             const std::vector<std::string>&, const patterns::PropertyReaderInterface& settings) {
    return snapshotBackup(snapshot, host, std::vector<std::string>{host}, settings);
  };
}

EnvironmentByName EnvironmentsByName(std::shared_ptr<patterns::XLogWriterInterface> writer) {
  return [factory = patterns::FactoryMethod<hyperv::EnvironmentInterface, key::kOrdinary>(
              BuildingContainer()),
          writer = std::move(writer)](const std::string& hostName) {
    return factory(writer, hostName);
  };
}

RemoteWorkerByHost RemoteWorkers(std::shared_ptr<patterns::XLogWriterInterface> writer) {
  return [factory = patterns::FactoryMethod<OperationFactoryInterface, key::kRemoteWorker>(
              BuildingContainer()),
          writer = std::move(writer)](const std::string& host) { return factory(writer, host); };
}

namespace vault_replacement {

std::mutex& lock() {
  static std::mutex mutex;
  return mutex;
}

VaultConnectionReplacement& factory() {
  static VaultConnectionReplacement replacement;
  return replacement;
}

VaultConnectionReplacement current() {
  std::lock_guard<std::mutex> guard(lock());
  return factory();
}

}  // namespace vault_replacement

void ReplaceVaultConnections(VaultConnectionReplacement replacement) {
  std::lock_guard<std::mutex> guard(vault_replacement::lock());
  vault_replacement::factory() = std::move(replacement);
}

std::vector<std::string> PlanVaultComputerIds(patterns::InjectionContainer& container) {
  auto inventory = container.Resolve<coordinator::BackupPlanInventoryInterface>();
  std::vector<std::string> ids;
  auto plans = inventory->enumerate();
  while (plans->MoveNext()) {
    const patterns::PropertySetInterface& plan = plans->Current();
    ids.push_back(plan.Find(coordinator::task_key::kTaskComputerId) == nullptr
                      ? std::string()
                      : patterns::ReadString(plan, coordinator::task_key::kTaskComputerId));
  }
  return ids;
}

VaultByComputerId VaultsByComputerId() {
  return [factory = patterns::FactoryMethod<VaultInterface, key::kOrdinary>(BuildingContainer())](
             const std::string& computerId) { return factory(computerId); };
}

std::int32_t ProcessIdSeed() {
  const auto sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<std::int32_t>(sinceStart.count() % coordinator::ProcessManager::kSeedModulus);
}

std::string ConsoleAgentId(coordinator::LegacyAgentInterface& legacyAgent) {
  return legacyAgent.getAgent().configuration().agentId;
}

coordinator::OperationManagerInterface& LazyOperationManager::worker() {
  // The container keeps its single instance; the reference outlives the call.
  return *container_.Resolve<coordinator::DelegatingWorker>();
}

void LazyOperationManager::addObserver(const std::weak_ptr<OperationObserverInterface>& observer) {
  worker().addObserver(observer);
}

void LazyOperationManager::removeObserver(
    const std::weak_ptr<OperationObserverInterface>& observer) {
  worker().removeObserver(observer);
}

std::shared_ptr<OperationInterface> LazyOperationManager::getOperation(
    const std::string& operationId) {
  return worker().getOperation(operationId);
}

std::shared_ptr<patterns::PropertyReaderInterface> LazyOperationManager::getTaskProperties(
    const std::string& operationId) {
  return worker().getTaskProperties(operationId);
}

std::shared_ptr<const coordinator::TaskRecord> LazyOperationManager::getTaskRecord(
    const std::string& operationId) {
  return worker().getTaskRecord(operationId);
}

patterns::EnumeratorPtr<std::shared_ptr<OperationInterface>>
LazyOperationManager::enumerateOperations(const std::string& planId) {
  return worker().enumerateOperations(planId);
}

void LazyOperationManager::registerFailedOperation(const std::string& operationId,
                                                   const patterns::PropertyReaderInterface& task) {
  worker().registerFailedOperation(operationId, task);
}

std::shared_ptr<patterns::XLogWriterInterface> LazyOperationManager::getJobLog(
    const std::string& operationId) {
  return worker().getJobLog(operationId);
}

void LazyOperationManager::recoverOperation(const std::string& operationId,
                                            const patterns::PropertyReaderInterface& task) {
  worker().recoverOperation(operationId, task);
}

}  // namespace agent

namespace patterns {

using agent::BuildingContainer;
namespace key = agent::key;

Fixture<agent::VaultInterface, key::kLegacyVaultConnection>::Fixture(
    const agent::VaultProfile& profile) {
  if (const auto replacement = agent::vault_replacement::current())
    connection = replacement(profile);
  else
    connection = std::make_shared<agent::coordinator::LegacyVaultConnection>(
        *BuildingContainer().Resolve<agent::coordinator::LegacyAgentInterface>(), profile);
}

Fixture<agent::VaultInterface, key::kOrdinary>::Fixture(const agent::VaultProfile& profile)
    : connection(
          BuildingContainer().Resolve<agent::coordinator::VaultConnectionCache>()->getConnection(
              profile)) {}

Fixture<agent::VaultInterface, key::kOrdinary>::Fixture(const std::string& computerId) {
  auto configuration =
      BuildingContainer().Resolve<ConfigurationInterface, key::kWatchedConfiguration>();
  connection =
      BuildingContainer().Resolve<agent::coordinator::VaultConnectionCache>()->getConnection(
          agent::FindRegisteredVaultProfile(*configuration, computerId));
}

Fixture<agent::coordinator::ProtectedStorageInterface, key::kOrdinary>::Fixture()
    : container(BuildingContainer()) {
  // Built in place only, like a Dependency member of its owner.
  if (!InjectionContext::Current()->Contains(this)) detail::ThrowNotAMember();
}

void Fixture<agent::coordinator::ProtectedStorageInterface, key::kOrdinary>::store(
    const std::string& name, InStreamInterface& data) {
  std::shared_ptr<agent::coordinator::ProtectedStorageInterface> storage;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!target) {
      target =
          container
              .Resolve<agent::coordinator::ProtectedStorageInterface, key::kSoapProtectedStorage>();
    }
    storage = target;
  }
  storage->store(name, data);
}

Fixture<agent::coordinator::ProtectedConfiguration, key::kOrdinary>::Fixture() {
  // Once the configuration is complete: a failed build leaves no finalizer
  // behind that points into it.
  lifetime.OnCreated([this] {
    BuildingContainer().AddFinalizer([this] {
      try {
        protectedConfiguration.WritePendingChange();
      } catch (...) {
        guard.HandleException(std::current_exception(), 0);
      }
    });
  });
}

Fixture<agent::coordinator::BackupPlanInventoryInterface, key::kOrdinary>::Fixture() {
  InjectionContainer& c = BuildingContainer();
  std::shared_ptr<agent::coordinator::BackupPlanInventoryObserverInterface> eventLogger =
      c.Resolve<agent::coordinator::EventLogger>();
  decorator.attach(eventLogger);
  std::shared_ptr<agent::coordinator::BackupPlanInventoryObserverInterface> verifier =
      c.Resolve<agent::coordinator::HyperVVirtualMachineVerifier>();
  decorator.attach(verifier);
}

Fixture<agent::coordinator::BackupPlanRollbackProvider, key::kOrdinary>::Fixture(
    const std::string& planId, const std::vector<agentdata__ScheduleEntry>& scheduleEntries)
    : provider(plans.Get(), *schedules, guard, *writer, planId, scheduleEntries) {}

namespace worker_registrations {

// A task's operation from the factory method of an operation key.
template <int Key>
agent::coordinator::TaskOperationFactory TaskOperations() {
  return [factory = FactoryMethod<agent::OperationInterface, Key>(BuildingContainer())](
             const std::string& operationId, const PropertyReaderInterface& task,
             const std::shared_ptr<XLogWriterInterface>& jobLog) {
    return factory(operationId, task, jobLog);
  };
}

}  // namespace worker_registrations

Fixture<agent::coordinator::DelegatingWorker, key::kOrdinary>::Fixture()
    : worker(*plans, *logs, lifetime, *threadpool,
             worker_registrations::TaskOperations<key::kPlanBackupOperation>(),
             worker_registrations::TaskOperations<key::kRestoreOperation>(), &win::NewGuidString,
             agent::ReadAdvancedSection(*configuration).operationLingerPeriodInMinutes) {
  // Operations still running when the container goes are released before
  // the single instances they use.
  agent::coordinator::DelegatingWorker* w = &worker;
  BuildingContainer().AddFinalizer([w] { w->clear(); });
}

Fixture<agent::coordinator::FileTransferService, key::kOrdinary>::Fixture()
    : serializer(agent::MakeProtobufSerializer(*trace)),
      service(*clock, *broker, *serializer, storage, lifetime, *threadpool, guard, *writer, *trace,
              &win::NewGuidString, agent::ReadFileTransferSection(*configuration)) {}

Fixture<agent::coordinator::ProcessManager, key::kOrdinary>::Fixture()
    : manager(
          *delegatingWorker,
          [subProcess = FactoryMethod<agent::OperationInterface, key::kSubProcessOperation>(
               BuildingContainer())](const std::shared_ptr<agent::OperationInterface>& parent,
                                     const std::string& name, const std::string& id) {
            return subProcess(parent, name, id);
          },
          lifetime, *threadpool, agent::ProcessIdSeed()) {
  // Once the container owns the manager, so that a release due later finds
  // it gone rather than half-built.
  lifetime.OnCreated([this] {
    delegatingWorker->addReleaseListener(
        [manager = agent::weakWithLifetime(lifetime, &manager)](const std::string& operationId) {
          if (const auto held = manager.lock()) held->ReleaseOperation(operationId);
        });
  });
}

Fixture<agent::OperationInterface, key::kRemoteOperation>::Fixture(
    std::shared_ptr<XLogWriterInterface> callWriter, const std::string& worker,
    const std::string& operationId, agent::OperationType type,
    const PropertyReaderInterface& settings)
    : writer(std::move(callWriter)),
      guard(*writer),
      remote(resolver, lifetime, *writer, *workerService, worker, operationId, type, settings),
      caching(lifetime, remote, operationId, &guard) {}

Fixture<agent::OperationFactoryInterface, key::kRemoteWorker>::Fixture(
    std::shared_ptr<XLogWriterInterface> callWriter, const std::string& host)
    : worker(std::make_shared<agent::coordinator::RemoteWorker>(
          &win::NewGuidString,
          [remote =
               FactoryMethod<agent::OperationInterface, key::kRemoteOperation>(BuildingContainer()),
           callWriter](const std::string& worker, const std::string& id, agent::OperationType type,
                       const PropertyReaderInterface& settings) {
            return remote(callWriter, worker, id, type, settings);
          },
          host)),
      decorator(
          worker,
          [vault = FactoryMethod<agent::VaultInterface, key::kOrdinary>(BuildingContainer())](
              const agent::VaultProfile& profile) { return vault(profile); },
          *configuration, *trace, *strategy) {}

namespace worker_registrations {

// The factory method of key 12 with the call's writer bound.
agent::coordinator::HyperVLocalBackupOperationGenerator::VSSBackupOperationFactory SnapshotBackups(
    std::shared_ptr<XLogWriterInterface> callWriter) {
  return [factory = FactoryMethod<agent::OperationInterface, key::kSnapshotBackupOperation>(
              BuildingContainer()),
          callWriter = std::move(callWriter)](
             const std::shared_ptr<agent::OperationInterface>& snapshot, const std::string& host,
             const std::vector<std::string>& workers, const PropertyReaderInterface& settings) {
    return factory(callWriter, snapshot, host, workers, settings);
  };
}

}  // namespace worker_registrations

Fixture<agent::OperationInterface, key::kSnapshotBackupOperation>::Fixture(
    std::shared_ptr<XLogWriterInterface> callWriter,
    const std::shared_ptr<agent::OperationInterface>& snapshot, const std::string& host,
    const std::vector<std::string>& eligibleWorkers, const PropertyReaderInterface& settings)
    : writer(std::move(callWriter)),
      bothWriters({&*serviceWriter, writer.get()}),
      operation(lifetime,
                {.log = bothWriters,
                 .hostInformation = *hostInformation,
                 .clientMonitor = *monitor,
                 .workerService = *workerService,
                 .jobStatusProvider = *protectedConfiguration,
                 .compositeBuilder = std::make_shared<agent::CompositeOperationBuilder>(),
                 .workerFactory = agent::RemoteWorkers(writer),
                 .idGenerator = &win::NewGuidString},
                snapshot, host, eligibleWorkers, settings) {}

Fixture<agent::OperationGeneratorInterface, key::kLocalBackupGenerator>::Fixture(
    const PropertyReaderInterface& settings, std::shared_ptr<XLogWriterInterface> callWriter,
    std::vector<hyperv::VirtualMachineBackupInformation> machines)
    : writer(std::move(callWriter)),
      failures(std::make_shared<agent::FailureOperationBuilder>([w = writer] { return w; })),
      generator(*queue, *protectedConfiguration, *monitor, failures, *writer, settings,
                std::move(machines), agent::RemoteWorkers(writer),
                agent::LocalSnapshotBackups(worker_registrations::SnapshotBackups(writer))) {}

Fixture<agent::OperationGeneratorInterface, key::kSharedVolumeBackupGenerator>::Fixture(
    const PropertyReaderInterface& settings, std::shared_ptr<XLogWriterInterface> callWriter,
    const agent::coordinator::HyperVCSVBackupOperationGenerator::VolumeSet& volumes,
    std::vector<hyperv::VirtualMachineBackupInformation> machines)
    : writer(std::move(callWriter)),
      generator(*queue, *protectedConfiguration, *workerService, *writer, settings, volumes,
                std::move(machines), agent::EnvironmentsByName(writer),
                agent::RemoteWorkers(writer), worker_registrations::SnapshotBackups(writer)) {}

agent::coordinator::HyperVEnvironmentServices
Fixture<hyperv::EnvironmentInterface, key::kOrdinary>::Services() {
  return {*threadpool,
          lifetime,
          guard,
          *trace,
          *writer,
          *sockets,
          ::wmi::AbortableSleeper(*currentThread)};
}

Fixture<hyperv::EnvironmentInterface, key::kOrdinary>::Fixture(
    std::shared_ptr<XLogWriterInterface> callWriter, const std::string& hostName)
    : writer(std::move(callWriter)), guard(*writer) {
  environment = agent::coordinator::CreateHyperVEnvironment(
      Services(), agent::coordinator::readProtectedHostsSection(*configuration), hostName);
}

Fixture<hyperv::EnvironmentInterface, key::kOrdinary>::Fixture(
    std::shared_ptr<XLogWriterInterface> callWriter, const std::string& address,
    const std::string& userName, const SecureString& password)
    : writer(std::move(callWriter)), guard(*writer) {
  environment =
      agent::coordinator::CreateHyperVEnvironment(Services(), address, userName, password);
}

Fixture<agent::OperationInterface, key::kRestoreOperation>::Fixture(
    const std::string& operationId, const PropertyReaderInterface& task,
    std::shared_ptr<XLogWriterInterface> callWriter)
    : settings(task),
      writer(std::move(callWriter)),
      failures(std::make_shared<agent::FailureOperationBuilder>([w = writer] { return w; })),
      guard(*writer),
      restore(lifetime,
              {.jobStatusProvider = *protectedConfiguration,
               .clientMonitor = *monitor,
               .compositeBuilder = composites,
               .failureBuilder = failures,
               .threadpool = *threadpool,
               .log = *writer,
               .exceptionStrategy = guard,
               .environmentFactory = agent::EnvironmentsByName(writer),
               .vaultFactory = agent::VaultsByComputerId(),
               .taskName = agent::hyperVJobName,
               .workerFactory = agent::RemoteWorkers(writer)},
              settings, operationId),
      caching(lifetime, restore, operationId, &guard),
      logger(observed, *delegatingWorker, *protectedConfiguration, lifetime, writer) {}

Fixture<agent::OperationInterface, key::kBackupAttemptOperation>::Fixture(
    std::int32_t, const PropertyReaderInterface& task, const std::string& operationId,
    std::shared_ptr<XLogWriterInterface> callWriter)
    : settings(task),
      writer(std::move(callWriter)),
      failures(std::make_shared<agent::FailureOperationBuilder>([w = writer] { return w; })),
      guard(*writer),
      operation(
          lifetime,
          {.virtualMachineManager = *virtualMachineManager,
           .jobStatusProvider = *protectedConfiguration,
           .clientMonitor = *monitor,
           .compositeBuilder = composites,
           .failureBuilder = failures,
           .threadpool = *threadpool,
           .configuration = *configuration,
           .log = *writer,
           .exceptionStrategy = guard,
           .environmentFactory = agent::EnvironmentsByName(writer),
           .vaultFactory = agent::VaultsByComputerId(),
           .normaliseIdentifier = agent::hyperVJobName,
           .localGeneratorFactory =
               [factory =
                    FactoryMethod<agent::OperationGeneratorInterface, key::kLocalBackupGenerator>(
                        BuildingContainer()),
                w = writer](
                   const PropertyReaderInterface& settings,
                   const agent::coordinator::HyperVBackupOperation::MachineList& machines) {
                 return factory(settings, w, machines);
               },
           .csvGeneratorFactory =
               [factory = FactoryMethod<agent::OperationGeneratorInterface,
                                        key::kSharedVolumeBackupGenerator>(BuildingContainer()),
                w = writer](
                   const PropertyReaderInterface& settings,
                   const agent::coordinator::HyperVBackupOperation::VolumeSet& volumes,
                   const agent::coordinator::HyperVBackupOperation::MachineList& machines) {
                 return factory(settings, w, volumes, machines);
               }},
          settings, operationId) {
  // The manager follows the attempt's events from here on.
  std::shared_ptr<agent::OperationObserverInterface> manager = virtualMachineManager.Get();
  operation.addObserver(manager);
}

namespace worker_registrations {

std::vector<std::string> AssignedMachines(const PropertyReaderInterface& task) {
  std::vector<std::string> machines;
  for (const agent::coordinator::tasks::TaskAssignment& a :
       agent::coordinator::tasks::getTaskAssignments(task)) {
    machines.push_back(a.virtualMachineId);
  }
  return machines;
}

}  // namespace worker_registrations

Fixture<agent::OperationInterface, key::kPlanBackupOperation>::Fixture(
    const std::string& operationId, const PropertyReaderInterface& task,
    std::shared_ptr<XLogWriterInterface> callWriter)
    : settings(task),
      writer(std::move(callWriter)),
      guard(*writer),
      strategy(settings, *writer,
               [attempts = FactoryMethod<agent::OperationInterface, key::kBackupAttemptOperation>(
                    BuildingContainer()),
                operationId,
                w = writer](std::int32_t attempt, const PropertyReaderInterface& properties) {
                 return attempts(attempt, properties, operationId, w);
               }),
      machines(worker_registrations::AssignedMachines(settings)),
      failsafe(strategy, lifetime, &win::NewGuidString, machines, retries, &guard),
      caching(lifetime, failsafe, operationId, &guard),
      autoFail(lifetime, *statusProvider, caching, operationId),
      logger(observed, *delegatingWorker, *protectedConfiguration, lifetime, writer) {}

}  // namespace patterns
