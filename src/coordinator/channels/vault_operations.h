#pragma once
// The vault operations of the management channel: the coordinator's vault
// profiles ("VaultProfiles"), their alternate vaults ("AlternatrIvavus"),
// registration of this computer on a vault and the machines' jobs of a
// restored vault. Each function does the work of one operation; failures
// are raised for the channel's frame to map. Every read-change-write of a
// section holds that section's lock; no lock is held across a vault call.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coordinator/channels/vault_connections.h"

class agentdata__VaultSettings;
class vorm__loadVaultsResponse;
class vorm__savrIvavuResponse;
class vorm__deletrIvavuResponse;
class vorm__creatrIvavuResponse;
class vorm__restorrIvavuResponse;

namespace patterns {
class ConfigurationInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent::coordinator {

// What the vault operations work on; shared by the channels of every
// console connection.
struct VaultChannelServices {
  // The coordinator's configuration; outlives the services.
  patterns::ConfigurationInterface& configuration;
  // The cached connection of a profile (a new one for a profile without
  // computer id).
  VaultConnectionFactory cachedConnection;
  // A new, uncached connection of a profile.
  VaultConnectionFactory newConnection;
  // "TASK_COMPUTER_ID" of every stored backup plan.
  std::function<std::vector<std::string>()> planVaultComputerIds;
  // Records a vault job for a machine: (computer id, machine id, job id,
  // job name).
  std::function<void(const std::string&, const std::string&, const std::string&,
                     const std::string&)>
      setVirtualMachineTask;
};

// Gives a channel made by MakeSoapUIChannel the vault operations' services.
void AttachVaultServices(ZAD::VormSoapObjectWrapper& channel,
                         std::shared_ptr<VaultChannelServices> services);

// Every stored profile, passwords left out, each with its signature.
void loadVaultProfiles(VaultChannelServices& services, vorm__loadVaultsResponse& response);

// Replaces a stored profile once its new settings reach the vault. The
// stored password is kept (passwordChanged false) only while the vault's
// addresses and ports stay; otherwise the request must carry one: status
// -252, nothing written. An empty vaultGuid keeps the stored vault id. An
// unknown profile gives -806.
void saveVaultProfile(VaultChannelServices& services, const agentdata__VaultSettings& vault,
                      vorm__savrIvavuResponse& response);

// Removes a profile no backup plan uses; -818 while one does.
void deleteVaultProfile(VaultChannelServices& services, const std::string& vaultComputerId,
                        vorm__deletrIvavuResponse& response);

// Registers this computer on the vault (or adopts its existing
// registration), stores the new profile and the vault's alternate vaults
// as one change, after the vault's last answer; a stored profile of the
// same registration or computer id is replaced. A configuration that
// refuses writes (CheckWritable) refuses the call before the vault is
// contacted.
void createVaultProfile(VaultChannelServices& services, patterns::XLogWriterInterface& log,
                        const agentdata__VaultSettings& vault, vorm__creatrIvavuResponse& response);

// Fills in the profile's vault id and computer id: adopts the vault's
// registration of a stored profile with the same vault, computer name and
// account, or registers this computer. A stored profile without vault id
// counts as the same vault when it names the same addresses and ports.
// Writes nothing; true when the profile is to replace that stored one.
bool registerToVault(VaultChannelServices& services, patterns::XLogWriterInterface& log,
                     VaultProfile& profile, const std::string& computerName);

// The id of the first computer named exactly so; empty when none is.
std::string findComputerIdByName(const std::vector<ComputerRegistration>& computers,
                                 const std::string& name);

// Stores a profile made from each settings, in order, as one change of the
// section: one with the computer id of a stored profile replaces it (its
// stored password kept unless passwordChanged, its vault id when the
// settings carry none), any other is appended.
// Returns the profiles as stored, in the order of the settings.
std::vector<VaultProfile> storeVaultProfiles(patterns::ConfigurationInterface& configuration,
                                             const std::vector<agentdata__VaultSettings>& vaults);

// Stores the profile as storeVaultProfiles does, then records the vault's
// machine jobs ("HV_" names) in the machines' statuses; a vault failure
// leaves the profile stored.
void restoreVaultProfile(VaultChannelServices& services, const agentdata__VaultSettings& vault,
                         vorm__restorrIvavuResponse& response);

}  // namespace agent::coordinator
