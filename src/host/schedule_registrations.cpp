#include "host/schedule_registrations.h"

#include "csl/message_ids.h"
#include "csl/severity.h"
#include "host/configuration_sections.h"
#include "ovccl/string_utils.h"
#include "patterns/win/file_storage.h"
#include "patterns/win/process.h"
#include "patterns/xlog_writer_interface.h"

namespace agent {

void ReadBackupTaskDefaults(patterns::ConfigurationInterface& configuration,
                            patterns::PropertySetInterface& defaults,
                            patterns::XLogWriterInterface* log, const std::string& settingsFile) {
  configuration.ReadSection("BackupDefaults", defaults);
  coordinator::addBandwidthProperties(
      ReadBandwidthThrottlingSection(configuration), defaults, [&](const std::string& text) {
        if (log == nullptr) return;
        log->Write(I18NMessage::Message(
            msg::kFreeText, "OSTV", csl::kSeverityWarning,
            I18NMessage::Parameter("The settings file '" + settingsFile + "': " + text)));
      });
}

void ReadRestoreTaskDefaults(patterns::ConfigurationInterface& configuration,
                             patterns::PropertySetInterface& defaults) {
  configuration.ReadSection("BackupDefaults", defaults);
  patterns::InMemoryPropertySet restore;
  if (configuration.ReadSection("RestoreDefaults", restore))
    patterns::CopyProperties(restore, defaults);
}

std::string RetentionPolicyName(patterns::ConfigurationInterface& configuration,
                                const std::string& policyId) {
  for (const RetentionPolicy& policy : ReadRetentionPoliciesSection(configuration).policies) {
    if (ovccl::string::icompare(policy.policyId, policyId) == 0) return policy.name;
  }
  return std::string();
}

}  // namespace agent

namespace patterns {

Fixture<agent::coordinator::BackupTask, agent::key::kOrdinary>::Fixture()
    : task(*plans, *worker, *jobMonitor, *clock, defaults,
           [c = container](const std::string& policyId) {
             return agent::RetentionPolicyName(
                 *c->Resolve<ConfigurationInterface, agent::key::kWatchedConfiguration>(),
                 policyId);
           }) {
  win::Process process;
  agent::ReadBackupTaskDefaults(
      *container->Resolve<ConfigurationInterface, agent::key::kWatchedConfiguration>(), defaults,
      container->Resolve<XLogWriterInterface, agent::key::kMainXLogWriter>().get(),
      win::FileStorage(win::FileStorage::RelativeToProgram{}, "Data/Configuration")
          .GetPath(agent::ConfigurationFileName(process)));
}

Fixture<agent::coordinator::RestoreTask, agent::key::kOrdinary>::Fixture() {
  agent::ReadRestoreTaskDefaults(
      *agent::BuildingContainer()
           .Resolve<ConfigurationInterface, agent::key::kWatchedConfiguration>(),
      defaults);
}

Fixture<agent::ScheduleInventoryInterface, agent::key::kOrdinary>::Fixture() {
  inventory.attach(std::weak_ptr<agent::ScheduleInventoryObserverInterface>(
      agent::BuildingContainer().Resolve<agent::coordinator::EventLogger>()));
}

Fixture<agent::coordinator::Coordinator, agent::key::kOrdinary>::Fixture() {
  InjectionContainer& c = agent::BuildingContainer();
  c.Resolve<agent::coordinator::WorkerServiceInterface>();
  c.Resolve<agent::coordinator::LogCollector>();
  c.Resolve<agent::coordinator::BrokerClientMonitor>();
  c.Resolve<agent::coordinator::ConsoleNotifierInterface>();
  c.Resolve<agent::JobMonitor>();
  c.Resolve<agent::coordinator::FileTransferService>();
  c.Resolve<tavro::JobEventsService>();
  c.Resolve<tavro::ZMQMessagePumpInterface>()->Start();
  const std::shared_ptr<agent::coordinator::OperationManagerInterface> operations =
      c.Resolve<agent::coordinator::DelegatingWorker>();
  operations->addObserver(std::weak_ptr<agent::OperationObserverInterface>(
      c.Resolve<agent::coordinator::EventLogger>()));
  operations->addObserver(std::weak_ptr<agent::OperationObserverInterface>(
      c.Resolve<agent::coordinator::EmailNotifier>()));
  operations->addObserver(std::weak_ptr<agent::OperationObserverInterface>(
      c.Resolve<agent::coordinator::WorkReporter>()));
  operations->addObserver(std::weak_ptr<agent::OperationObserverInterface>(
      c.Resolve<agent::coordinator::ProcessManager>()));
  c.Resolve<agent::coordinator::ProtectedConfiguration>();
  c.Resolve<agent::coordinator::VirtualMachineManager>();
}

}  // namespace patterns
