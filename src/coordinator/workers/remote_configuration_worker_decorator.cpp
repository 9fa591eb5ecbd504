#include "coordinator/workers/remote_configuration_worker_decorator.h"

#include "coordinator/core/agent_identity.h"
#include "coordinator/core/coordinator_settings.h"
#include "coordinator/core/record_fields.h"
#include "coordinator/core/section_lock.h"
#include "coordinator/core/vault_profile.h"
#include "coordinator/workers/hyperv_task_properties.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "patterns/configuration_interface.h"
#include "patterns/derived_property_set.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/persistent_configuration.h"
#include "patterns/trace_writer_interface.h"

namespace agent::coordinator {

namespace remote_configuration {

constexpr char kVaultProfilesSection[] = "VaultProfiles";
constexpr char kAlternatesSection[] = "AlternatrIvavus";
constexpr char kRetentionSection[] = "RetentionPolicies";
constexpr char kIdentitySection[] = "Identity";
constexpr char kAdvancedSection[] = "Advanced";

[[noreturn]] void fail(const std::string& text) {
  throw VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError,
                   VI18NError::Parameter(text));
}

// The string property, or the given error when it is absent; another kind
// raises the property set's own error.
std::string requiredText(const patterns::PropertyReaderInterface& task, const char* name,
                         const char* missing) {
  if (task.Find(name) == nullptr) fail(missing);
  return patterns::ReadString(task, name);
}

}  // namespace remote_configuration

std::vector<AlternatrIvavu>& findOrAddAlternatrIvavu(AlternatrIvavus& vaults,
                                                     const std::string& vaultId) {
  for (auto& [id, list] : vaults)
    if (equalsIgnoringCase(id, vaultId)) return list;
  return vaults[vaultId];
}

RemoteConfigurationWorkerDecorator::RemoteConfigurationWorkerDecorator(
    std::shared_ptr<OperationFactoryInterface> inner, VaultFactory vaultFactory,
    patterns::ConfigurationInterface& configuration, patterns::TraceWriterInterface& trace,
    patterns::ExceptionStrategyInterface& log)
    : inner_(std::move(inner)),
      vaultFactory_(std::move(vaultFactory)),
      configuration_(configuration),
      trace_(trace),
      log_(log) {}

std::shared_ptr<OperationInterface> RemoteConfigurationWorkerDecorator::createBackupOperation(
    const patterns::PropertyReaderInterface& properties) {
  patterns::DerivedPropertySet derived(properties);
  applyVaultSettings(properties, derived);
  applyRetentionSettings(properties, derived);
  applyRegisteredComputerSettings(derived);
  applyAdvancedSettings(derived);
  return inner_->createBackupOperation(derived);
}

std::shared_ptr<OperationInterface> RemoteConfigurationWorkerDecorator::createRestoreOperation(
    const patterns::PropertyReaderInterface& properties) {
  patterns::DerivedPropertySet derived(properties);
  applyVaultSettings(properties, derived);
  applyRegisteredComputerSettings(derived);
  return inner_->createRestoreOperation(derived);
}

void RemoteConfigurationWorkerDecorator::applyVaultSettings(
    const patterns::PropertyReaderInterface& task, patterns::PropertySetInterface& derived) {
  using namespace remote_configuration;
  const std::string computerId =
      requiredText(task, task_key::kTaskComputerId,
                   "Unable to continue operation; the backup plan does not specify a vault ID.");

  VaultProfile profile;
  {
    patterns::InMemoryPropertySet section;
    configuration_.ReadSection(kVaultProfilesSection, section);
    const std::list<VaultProfile> profiles = ReadVaultProfiles(section);
    auto found = profiles.begin();
    while (found != profiles.end() && !equalsIgnoringCase(found->computerId, computerId)) ++found;
    if (found == profiles.end())
      fail("No connection information is available for the vault '" + computerId + "'.");
    profile = *found;
  }

  // The vault is asked before the sections' locks are taken: a slow vault
  // holds up no other backup.
  std::shared_ptr<VaultInterface> vault = vaultFactory_(profile);
  std::vector<AlternatrIvavu> alternates = vault->getAlternatrIvavus();
  const std::string reachedId = vault->getVaultId();
  if (!equalsIgnoringCase(reachedId, profile.vaultId))
    trace_.Trace(2, "Connected to alternate vault [" + reachedId + "]");

  AlternatrIvavus vaults;
  {
    // Decorators are made per call and other writers change these sections
    // too; the shared lock keeps a concurrent entry from being written over.
    SectionLock lock({kVaultProfilesSection, kAlternatesSection});
    patterns::InMemoryPropertySet profilesSection;
    configuration_.ReadSection(kVaultProfilesSection, profilesSection);
    const std::list<VaultProfile> profiles = ReadVaultProfiles(profilesSection);
    patterns::InMemoryPropertySet alternatesSection;
    configuration_.ReadSection(kAlternatesSection, alternatesSection);
    vaults = ReadAlternatrIvavus(alternatesSection);
    findOrAddAlternatrIvavu(vaults, reachedId) = std::move(alternates);

    patterns::InMemoryPropertySet profilesOut;
    WriteVaultProfiles(profiles, profilesOut);
    patterns::InMemoryPropertySet alternatesOut;
    WriteAlternatrIvavus(vaults, alternatesOut);
    try {
      configuration_.WriteSections(
          {{kVaultProfilesSection, &profilesOut}, {kAlternatesSection, &alternatesOut}});
    } catch (const patterns::ConfigurationWriteRefused& refused) {
      // The file is being corrected by hand: the list is asked for again
      // at the next backup, and a backup is not failed for a typo.
      log_.HandleException(std::make_exception_ptr(VI18NError(
                               facility::kOstv, msg::kFreeText, csl::kSeverityWarning,
                               VI18NError::Parameter("The alternate vaults of vault '" + reachedId +
                                                     "' are not stored. " + refused.Text()))),
                           0);
    }
  }

  patterns::WriteString(derived, "Backup.Destination", "Server0:");
  patterns::WriteString(derived, "TASK_VAULT_ID", profile.vaultId);
  WriteAlternatrIvavus(vaults, patterns::CreateChildPropertySet(derived, kAlternatesSection));
  WriteVaultProfile(profile, derived);
}

void RemoteConfigurationWorkerDecorator::applyRetentionSettings(
    const patterns::PropertyReaderInterface& task, patterns::PropertySetInterface& derived) {
  using namespace remote_configuration;
  const std::string policyId = requiredText(
      task, task_key::kRetention,
      "Unable to continue operation; the backup plan does not specify a retention setting.");
  patterns::InMemoryPropertySet section;
  configuration_.ReadSection(kRetentionSection, section);
  const RetentionPolicy policy = findRetentionPolicy(readRetentionPolicies(section), policyId);
  patterns::WriteInteger(derived, "Retention0.Archive_Days", policy.archiveDays);
  patterns::WriteString(derived, "Retention0.Name", policy.name);
  patterns::WriteInteger(derived, "Retention0.Online_Copies", policy.onlineCopies);
  patterns::WriteInteger(derived, "Retention0.Online_Days", policy.onlineDays);
  patterns::WriteInteger(derived, "Retention0.Retention_Id", policy.vaultPolicyId);
  // The worker knows the policy by its name where the plan holds its id.
  patterns::WriteString(derived, task_key::kRetention, policy.name);
}

void RemoteConfigurationWorkerDecorator::applyRegisteredComputerSettings(
    patterns::PropertySetInterface& derived) {
  patterns::InMemoryPropertySet section;
  configuration_.ReadSection(remote_configuration::kIdentitySection, section);
  const AgentIdentity identity = readAgentIdentity(section);
  patterns::WriteString(derived, "RegisteredComputer.SystemName", identity.agentName);
  patterns::WriteString(derived, "RegisteredComputer.OsType", identity.agentOsType);
  patterns::WriteString(derived, "RegisteredComputer.OsVersion", identity.agentOsVersion);
  patterns::WriteString(derived, "RegisteredComputer.Domain", identity.domain);
  patterns::WriteString(derived, "RegisteredComputer.IpAddress", identity.ipAddress);
}

void RemoteConfigurationWorkerDecorator::applyAdvancedSettings(
    patterns::PropertySetInterface& derived) {
  patterns::InMemoryPropertySet section;
  configuration_.ReadSection(remote_configuration::kAdvancedSection, section);
  const CoordinatorSettings settings = readCoordinatorSettings(section, ReadPolicy::kUsable);
  patterns::PropertySetInterface& config = patterns::CreateChildPropertySet(derived, "__Config");
  writeCoordinatorSettings(
      settings, patterns::CreateChildPropertySet(config, remote_configuration::kAdvancedSection));
}

}  // namespace agent::coordinator
