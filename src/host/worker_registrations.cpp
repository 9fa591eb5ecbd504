#include "host/worker_registrations.h"

#include <chrono>
#include <utility>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "host/registrations.h"
#include "ovccl/string_utils.h"
#include "patterns/win/new_guid_string.h"

namespace agent {

VaultProfile FindRegisteredVaultProfile(patterns::ConfigurationInterface& configuration,
                                        const std::string& computerId) {
  for (VaultProfile& profile : ReadVaultProfilesSection(configuration)) {
    if (ovccl::string::icompare(profile.computerId, computerId) == 0) return std::move(profile);
  }
  throw VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError,
                   VI18NError::Parameter("There is no registered vault profile with ID '" + computerId +
                                         "'."));
}

coordinator::HyperVLocalBackupOperationGenerator::VSSBackupOperationFactory LocalSnapshotBackups(
    coordinator::HyperVLocalBackupOperationGenerator::VSSBackupOperationFactory snapshotBackup) {
  return [snapshotBackup = std::move(snapshotBackup)](
             const std::shared_ptr<OperationInterface>& snapshot, const std::string& host,
             const std::vector<std::string>&, const patterns::PropertyReaderInterface& settings) {
    return snapshotBackup(snapshot, host, std::vector<std::string>{host}, settings);
  };
}

std::int32_t ProcessIdSeed() {
  const auto sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<std::int32_t>(sinceStart.count() % coordinator::ProcessManager::kSeedModulus);
}

}  // namespace agent

namespace patterns {

using agent::BuildingContainer;
namespace key = agent::key;

Fixture<agent::VaultInterface, key::kOrdinary>::Fixture(const std::string& computerId) {
  // Refused here already, so the caller learns which profile is missing.
  auto configuration = BuildingContainer().Resolve<ConfigurationInterface, key::kWatchedConfiguration>();
  agent::FindRegisteredVaultProfile(*configuration, computerId);
}

Fixture<agent::coordinator::BackupPlanInventoryInterface, key::kOrdinary>::Fixture() {}

namespace worker_registrations {

// Until the backup and restore operations are registered, a task's
// operation fails at once with this error in its job log.
[[noreturn]] void NoOperationYet(const char* kind) {
  throw VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError,
                   VI18NError::Parameter(std::string("The coordinator cannot run a ") + kind +
                                         " operation yet."));
}

}  // namespace worker_registrations

Fixture<agent::coordinator::DelegatingWorker, key::kOrdinary>::Fixture()
    : worker(*plans, *logs, lifetime, *threadpool,
             [](const std::string&, const PropertyReaderInterface&,
                const std::shared_ptr<XLogWriterInterface>&) -> std::shared_ptr<agent::OperationInterface> {
               worker_registrations::NoOperationYet("backup");
             },
             [](const std::string&, const PropertyReaderInterface&,
                const std::shared_ptr<XLogWriterInterface>&) -> std::shared_ptr<agent::OperationInterface> {
               worker_registrations::NoOperationYet("restore");
             },
             &win::NewGuidString,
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
    : manager(*delegatingWorker,
              [subProcess = FactoryMethod<agent::OperationInterface, key::kSubProcessOperation>(
                   BuildingContainer())](const std::shared_ptr<agent::OperationInterface>& parent,
                                         const std::string& name, const std::string& id) {
                return subProcess(parent, name, id);
              },
              lifetime, *threadpool, agent::ProcessIdSeed()) {}

Fixture<agent::OperationInterface, key::kRemoteOperation>::Fixture(
    std::shared_ptr<XLogWriterInterface> callWriter, const std::string& worker,
    const std::string& operationId, agent::OperationType type, const PropertyReaderInterface& settings)
    : writer(std::move(callWriter)),
      guard(*writer),
      remote(resolver, lifetime, *writer, *workerService, worker, operationId, type, settings),
      caching(lifetime, remote, operationId, &guard) {}

Fixture<agent::OperationFactoryInterface, key::kRemoteWorker>::Fixture(
    std::shared_ptr<XLogWriterInterface> callWriter, const std::string& host)
    : worker(std::make_shared<agent::coordinator::RemoteWorker>(
          &win::NewGuidString,
          [remote = FactoryMethod<agent::OperationInterface, key::kRemoteOperation>(BuildingContainer()),
           callWriter](const std::string& worker, const std::string& id, agent::OperationType type,
                       const PropertyReaderInterface& settings) {
            return remote(callWriter, worker, id, type, settings);
          },
          host)),
      decorator(worker,
                [vault = FactoryMethod<agent::VaultInterface, key::kOrdinary>(BuildingContainer())](
                    const agent::VaultProfile& profile) { return vault(profile); },
                *configuration, *trace) {}

namespace worker_registrations {

// The factory method of key 21 with the call's writer bound.
std::function<std::shared_ptr<agent::OperationFactoryInterface>(const std::string&)> RemoteWorkers(
    std::shared_ptr<XLogWriterInterface> callWriter) {
  return [factory = FactoryMethod<agent::OperationFactoryInterface, key::kRemoteWorker>(BuildingContainer()),
          callWriter = std::move(callWriter)](const std::string& host) { return factory(callWriter, host); };
}

// The factory method of key 12 with the call's writer bound.
agent::coordinator::HyperVLocalBackupOperationGenerator::VSSBackupOperationFactory SnapshotBackups(
    std::shared_ptr<XLogWriterInterface> callWriter) {
  return [factory = FactoryMethod<agent::OperationInterface, key::kSnapshotBackupOperation>(BuildingContainer()),
          callWriter = std::move(callWriter)](const std::shared_ptr<agent::OperationInterface>& snapshot,
                                              const std::string& host, const std::vector<std::string>& workers,
                                              const PropertyReaderInterface& settings) {
    return factory(callWriter, snapshot, host, workers, settings);
  };
}

}  // namespace worker_registrations

Fixture<agent::OperationInterface, key::kSnapshotBackupOperation>::Fixture(
    std::shared_ptr<XLogWriterInterface> callWriter, const std::shared_ptr<agent::OperationInterface>& snapshot,
    const std::string& host, const std::vector<std::string>& eligibleWorkers,
    const PropertyReaderInterface& settings)
    : writer(std::move(callWriter)),
      bothWriters({&*serviceWriter, writer.get()}),
      operation(lifetime, bothWriters, *hostInformation, *monitor, *workerService, *protectedConfiguration,
                snapshot, std::make_shared<agent::CompositeOperationBuilder>(),
                worker_registrations::RemoteWorkers(writer), &win::NewGuidString, host, eligibleWorkers,
                settings) {}

Fixture<agent::OperationGeneratorInterface, key::kLocalBackupGenerator>::Fixture(
    const PropertyReaderInterface& settings, std::shared_ptr<XLogWriterInterface> callWriter,
    std::vector<hyperv::VirtualMachineBackupInformation> machines)
    : writer(std::move(callWriter)),
      failures(std::make_shared<agent::FailureOperationBuilder>([w = writer] { return w; })),
      generator(*queue, *protectedConfiguration, *monitor, failures, *writer, settings, std::move(machines),
                worker_registrations::RemoteWorkers(writer),
                agent::LocalSnapshotBackups(worker_registrations::SnapshotBackups(writer))) {}

}  // namespace patterns
