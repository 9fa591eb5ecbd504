#include "coordinator/channels/vault_operations.h"

#include <algorithm>
#include <list>

#include "agent/config/status.h"
#include "coordinator/channels/schema_conversions.h"
#include "coordinator/core/agent_identity.h"
#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/hyperv_job_name.h"
#include "coordinator/core/record_fields.h"
#include "coordinator/core/section_lock.h"
#include "coordinator/core/vault_name.h"
#include "coordinator/workers/remote_configuration_worker_decorator.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "patterns/configuration_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/xlog_writer_interface.h"
#include "soapH.h"

namespace agent::coordinator {

namespace vault_operations {

constexpr char kProfilesSection[] = "VaultProfiles";
constexpr char kAlternatesSection[] = "AlternatrIvavus";
constexpr char kIdentitySection[] = "Identity";

std::list<VaultProfile> readProfiles(patterns::ConfigurationInterface& configuration) {
  patterns::InMemoryPropertySet section;
  configuration.ReadSection(kProfilesSection, section);
  return ReadVaultProfiles(section);
}

void writeProfiles(patterns::ConfigurationInterface& configuration,
                   const std::list<VaultProfile>& profiles) {
  patterns::InMemoryPropertySet section;
  WriteVaultProfiles(profiles, section);
  configuration.WriteSection(kProfilesSection, section);
}

std::list<VaultProfile>::iterator profileOf(std::list<VaultProfile>& profiles,
                                            const std::string& computerId) {
  return std::find_if(profiles.begin(), profiles.end(), [&](const VaultProfile& profile) {
    return equalsIgnoringCase(profile.computerId, computerId);
  });
}

// The profile of a vault computer; an empty id names none.
std::list<VaultProfile>::iterator registeredProfileOf(std::list<VaultProfile>& profiles,
                                                      const std::string& computerId) {
  return computerId.empty() ? profiles.end() : profileOf(profiles, computerId);
}

void setStatus(agentdata__Result& result, vorm::Status::Code code,
               std::vector<std::string> parameters = {}) {
  result.status = -code;
  result.messageParams = std::move(parameters);
}

template <typename List, typename Other>
bool sameIgnoringCase(const List& a, const Other& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const std::string& x, const std::string& y) {
           return equalsIgnoringCase(x, y);
         });
}

// Whether the settings still name the vault the stored password belongs to.
bool sameServer(const VaultProfile& stored, const agentdata__VaultSettings& vault) {
  return sameIgnoringCase(stored.networkAddresses, vault.networkAddresses) &&
         std::equal(stored.serviceNumbers.begin(), stored.serviceNumbers.end(), vault.ports.begin(),
                    vault.ports.end());
}

// A console echoes the vault id it was given, or sends none: none keeps the
// one stored, which backups and the registration lookup go by.
void keepVaultIdOf(VaultProfile& changed, const VaultProfile& stored) {
  if (changed.vaultId.empty()) changed.vaultId = stored.vaultId;
}

// The stored profile of this computer's registration on the profile's vault:
// the same vault id, computer name and account; one whose vault id was lost
// by an earlier save counts when it also names the same server.
std::list<VaultProfile>::const_iterator registrationOf(const std::list<VaultProfile>& profiles,
                                                       const VaultProfile& profile) {
  const auto found =
      FindVaultProfile(profiles, profile.vaultId, profile.computerName, profile.account);
  if (found != profiles.end()) return found;
  return std::find_if(profiles.begin(), profiles.end(), [&](const VaultProfile& stored) {
    return stored.vaultId.empty() &&
           equalsIgnoringCase(stored.computerName, profile.computerName) &&
           equalsIgnoringCase(stored.account, profile.account) &&
           sameIgnoringCase(stored.networkAddresses, profile.networkAddresses) &&
           stored.serviceNumbers == profile.serviceNumbers;
  });
}

void logRegistration(patterns::XLogWriterInterface& log, int severity, const std::string& text) {
  log.Write(I18NMessage::Message(msg::kFreeText, "OSTV", severity, text));
}

}  // namespace vault_operations

void loadVaultProfiles(VaultChannelServices& services, vorm__loadVaultsResponse& response) {
  std::list<VaultProfile> profiles;
  {
    SectionLock lock(vault_operations::kProfilesSection);
    profiles = vault_operations::readProfiles(services.configuration);
  }
  for (const VaultProfile& profile : profiles) {
    agentdata__VaultSettings settings;
    vaultSettingsFromProfile(profile, settings);
    settings.signature = vaultProfileSignature(profile);
    response.vaultList.push_back(std::move(settings));
  }
}

void saveVaultProfile(VaultChannelServices& services, const agentdata__VaultSettings& vault,
                      vorm__savrIvavuResponse& response) {
  std::list<VaultProfile> profiles;
  {
    SectionLock lock(vault_operations::kProfilesSection);
    profiles = vault_operations::readProfiles(services.configuration);
  }
  auto stored = vault_operations::profileOf(profiles, vault.vaultComputerId);
  if (stored == profiles.end()) {
    vault_operations::setStatus(response.result, vorm::Status::VAULT_NOT_FOUND,
                                {vault.vaultComputerId});
    return;
  }
  VaultProfile changed = profileFromVaultSettings(vault);
  if (!vault.passwordChanged) {
    // The stored password only ever goes back to the server it was given for.
    if (!vault_operations::sameServer(*stored, vault)) {
      vault_operations::setStatus(response.result, vorm::Status::INVALID_CREDENTIALS);
      return;
    }
    changed.keepPasswordOf(*stored);
  }
  vault_operations::keepVaultIdOf(changed, *stored);

  // Reaches the vault with the new settings before anything is stored.
  services.newConnection(changed)->getVaultId();

  {
    SectionLock lock(vault_operations::kProfilesSection);
    profiles = vault_operations::readProfiles(services.configuration);
    stored = vault_operations::profileOf(profiles, vault.vaultComputerId);
    if (stored == profiles.end()) {
      vault_operations::setStatus(response.result, vorm::Status::VAULT_NOT_FOUND,
                                  {vault.vaultComputerId});
      return;
    }
    *stored = changed;
    vault_operations::writeProfiles(services.configuration, profiles);
  }
  response.signature = vaultProfileSignature(changed);
}

void deleteVaultProfile(VaultChannelServices& services, const std::string& vaultComputerId,
                        vorm__deletrIvavuResponse& response) {
  std::vector<std::string> planVaults;
  {
    // The plan files are read under their lock: another console's delete
    // of a plan never meets one of them open.
    SectionLock lock(kBackupPlansLock);
    planVaults = services.planVaultComputerIds();
  }
  for (const std::string& used : planVaults) {
    if (equalsIgnoringCase(used, vaultComputerId)) {
      vault_operations::setStatus(response.result, vorm::Status::CANNOT_REMOVE_VAULT_WITH_JOBS);
      return;
    }
  }
  SectionLock lock(vault_operations::kProfilesSection);
  std::list<VaultProfile> profiles = vault_operations::readProfiles(services.configuration);
  const auto stored = vault_operations::profileOf(profiles, vaultComputerId);
  if (stored == profiles.end()) return;
  profiles.erase(stored);
  vault_operations::writeProfiles(services.configuration, profiles);
}

std::string findComputerIdByName(const std::vector<ComputerRegistration>& computers,
                                 const std::string& name) {
  for (const ComputerRegistration& computer : computers)
    if (computer.name == name) return computer.id;
  return {};
}

bool registerToVault(VaultChannelServices& services, patterns::XLogWriterInterface& log,
                     VaultProfile& profile, const std::string& computerName) {
  AgentIdentity identity;
  {
    SectionLock lock(vault_operations::kIdentitySection);
    patterns::InMemoryPropertySet section;
    services.configuration.ReadSection(vault_operations::kIdentitySection, section);
    identity = readAgentIdentity(section);
  }
  if (computerName.empty()) profile.computerName = CleanVaultName(identity.agentName);

  std::shared_ptr<VaultInterface> connection = services.cachedConnection(profile);
  profile.vaultId = connection->getVaultId();

  bool known = false;
  {
    SectionLock lock(vault_operations::kProfilesSection);
    const std::list<VaultProfile> profiles = vault_operations::readProfiles(services.configuration);
    known = vault_operations::registrationOf(profiles, profile) != profiles.end();
  }
  const auto registerComputer = [&] {
    return connection->registerComputer(profile.computerName, identity.agentOsType,
                                        identity.agentOsVersion, identity.ipAddress,
                                        identity.domain);
  };
  if (!known) {
    profile.computerId = registerComputer();
    return false;
  }

  profile.computerId = findComputerIdByName(connection->getComputers(), profile.computerName);
  if (!profile.computerId.empty()) {
    vault_operations::logRegistration(
        log, csl::kSeverityWarning,
        "Returning an already existing vault registration for vault id " + profile.vaultId);
  } else {
    vault_operations::logRegistration(log, csl::kSeverityInformation,
                                      "Trying again to register to vault " + profile.vaultId);
    profile.computerId = registerComputer();
  }
  return true;
}

void createVaultProfile(VaultChannelServices& services, patterns::XLogWriterInterface& log,
                        const agentdata__VaultSettings& vault,
                        vorm__creatrIvavuResponse& response) {
  // The vault keeps a registration whatever happens here: a settings file
  // that would refuse the profile refuses the call before the vault is asked.
  services.configuration.CheckWritable();
  VaultProfile profile = profileFromVaultSettings(vault);
  std::shared_ptr<VaultInterface> connection = services.cachedConnection(profile);
  profile.vaultId = connection->getVaultId();
  const bool replaces = registerToVault(services, log, profile, vault.computerName);
  const std::vector<AlternatrIvavu> alternates = connection->getAlternatrIvavus();

  // Nothing is stored before the vault's last answer: a call that fails on
  // the way (the case a console retries) keeps the profile it would replace,
  // and its password.
  {
    SectionLock lock({vault_operations::kProfilesSection, vault_operations::kAlternatesSection});
    std::list<VaultProfile> profiles = vault_operations::readProfiles(services.configuration);
    if (replaces) {
      const auto replaced = vault_operations::registrationOf(profiles, profile);
      if (replaced != profiles.end()) profiles.erase(replaced);
    }
    // One profile per vault computer: one stored already for the same
    // registration is replaced, not listed twice.
    const auto same = vault_operations::registeredProfileOf(profiles, profile.computerId);
    if (same != profiles.end())
      *same = profile;
    else
      profiles.push_back(profile);
    patterns::InMemoryPropertySet profilesSection;
    WriteVaultProfiles(profiles, profilesSection);

    patterns::InMemoryPropertySet section;
    services.configuration.ReadSection(vault_operations::kAlternatesSection, section);
    AlternatrIvavus vaults = ReadAlternatrIvavus(section);
    std::vector<AlternatrIvavu>& listed = findOrAddAlternatrIvavu(vaults, profile.vaultId);
    for (const AlternatrIvavu& alternate : alternates) {
      const bool already =
          std::any_of(listed.begin(), listed.end(), [&](const AlternatrIvavu& known) {
            return known.port == alternate.port && equalsIgnoringCase(known.ip, alternate.ip);
          });
      if (!already) listed.push_back(alternate);
    }
    patterns::InMemoryPropertySet written;
    WriteAlternatrIvavus(vaults, written);
    // One change: a refused or failed write stores neither half.
    services.configuration.WriteSections({{vault_operations::kProfilesSection, &profilesSection},
                                          {vault_operations::kAlternatesSection, &written}});
  }
  response.vaultComputerId = profile.computerId;
  response.signature = vaultProfileSignature(profile);
}

std::vector<VaultProfile> storeVaultProfiles(patterns::ConfigurationInterface& configuration,
                                             const std::vector<agentdata__VaultSettings>& vaults) {
  // Every settings must convert before the section changes.
  std::vector<VaultProfile> made;
  for (const agentdata__VaultSettings& vault : vaults)
    made.push_back(profileFromVaultSettings(vault));

  SectionLock lock(vault_operations::kProfilesSection);
  std::list<VaultProfile> profiles = vault_operations::readProfiles(configuration);
  for (std::size_t i = 0; i < made.size(); ++i) {
    VaultProfile& profile = made[i];
    const auto stored = vault_operations::registeredProfileOf(profiles, profile.computerId);
    if (stored == profiles.end()) {
      profiles.push_back(profile);
      continue;
    }
    // An unchanged password arrives empty: the stored one stays.
    if (!vaults[i].passwordChanged) profile.keepPasswordOf(*stored);
    vault_operations::keepVaultIdOf(profile, *stored);
    *stored = profile;
  }
  vault_operations::writeProfiles(configuration, profiles);
  return made;
}

void restoreVaultProfile(VaultChannelServices& services, const agentdata__VaultSettings& vault,
                         vorm__restorrIvavuResponse&) {
  const VaultProfile profile = storeVaultProfiles(services.configuration, {vault}).front();

  std::shared_ptr<VaultInterface> connection = services.cachedConnection(profile);
  for (const VaultJob& job : connection->listJobs(profile.computerId)) {
    const std::string machineId = hyperVJobNameToUuid(job.name);
    if (machineId.empty()) continue;
    services.setVirtualMachineTask(profile.computerId, machineId, job.id, job.name);
  }
}

}  // namespace agent::coordinator
