#pragma once

// What the vault, vault job and catalogue handlers share: raising a status
// from a handler, and the rule that keeps a stored vault password with the
// destination it was stored for.

#include <cstdint>
#include <string>
#include <vector>

class agentdata__VaultSettings;

namespace vorm {

class AgentInfo;
class ManagementAgent;

// Raises the status (a magnitude of Status::Code) as a negative code, traced
// at the given place.
[[noreturn]] void raiseHandlerStatus(int32_t status, const char* function, int line,
                                     const std::vector<std::string>& args = {});

// Whether the request names a vault other than the stored one: its network
// addresses, ports or account, where it gives them, differ.
bool namesOtherDestination(const agentdata__VaultSettings& request,
                           const agentdata__VaultSettings& stored);

// A request that does not send its own password may only use the stored one
// for the destination stored with it: raises -252 (INVALID_CREDENTIALS) when
// the request keeps the stored password (passwordChanged false) but names
// another destination than the slot `slot` holds. Nothing when `slot` is -1.
void refuseStoredPasswordElsewhere(const agentdata__VaultSettings& request, int slot,
                                   AgentInfo& info);

// Announces a change of "Global.wyvc" (GLOBAL_CONFIG_UPDATED, empty name and
// instance) in the agent's process index.
void recordGlobalConfigUpdated(ManagementAgent& agent);

}  // namespace vorm
