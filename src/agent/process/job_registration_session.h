#pragma once
// The vault connection as registering a new job uses it (the seam the job
// definition code in agent/config declares).
#include <memory>

#include "agent/config/job_registration.h"

namespace vorm {

class VaultSubsystem;

// Sessions over VaultConnection with the agent's vault layer.
JobRegistrationSessions vaultJobRegistrationSessions();
// The same over another vault layer (tests; not owned, outlives the sessions).
JobRegistrationSessions vaultJobRegistrationSessions(VaultSubsystem& subsystem);

}  // namespace vorm
