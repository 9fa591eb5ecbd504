#pragma once
// Conversions between the coordinator's own records and the management
// schema. Pure functions: none touches storage. The job result of an
// operation state is mapOperationState (map_operation_state.h); the code of
// a log filter field is LogFileFilterField::from_str.

#include <string>

#include "coordinator/core/vault_profile.h"
#include "coordinator/core/virtual_machine_status.h"

class agentdata__JobStatus;
class agentdata__VaultSettings;

namespace patterns {
class PropertyReaderInterface;
}  // namespace patterns

namespace agent::coordinator {

// Every setting of the profile but its password: the result's password is
// empty and passwordChanged false, so a stored password never leaves the
// coordinator. The signature is left empty.
void vaultSettingsFromProfile(const VaultProfile& profile, agentdata__VaultSettings& settings);

// A fresh profile from the settings, the password included whatever
// passwordChanged says (the caller decides whether to keep it). The
// computer name becomes a name the vault accepts; VI18NError when the text
// cannot be one.
VaultProfile profileFromVaultSettings(const agentdata__VaultSettings& settings);

// SHA-1 of the compact JSON text of a property set, 40 lower-case
// hexadecimal digits: the signature the console compares on its next save.
std::string propertySetSignature(const patterns::PropertyReaderInterface& set);

// The profile's signature: SHA-1 of the JSON text of a property set holding
// the profile under its "Server0." keys, 40 lower-case hexadecimal digits.
std::string vaultProfileSignature(const VaultProfile& profile);

// The console's backup job status of one machine's status record. A
// machine never attempted carries the zero date.
void jobStatusFromMachineStatus(const VirtualMachineStatus& status, agentdata__JobStatus& job);

}  // namespace agent::coordinator
