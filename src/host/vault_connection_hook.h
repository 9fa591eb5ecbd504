#pragma once

// The one seam through which the end-to-end test replaces the vault
// connection of an otherwise unchanged service: its driver sets a
// replacement before the service's container exists. The service itself
// never sets one.

#include <functional>
#include <memory>

#include "coordinator/core/vault_interface.h"
#include "coordinator/core/vault_profile.h"

namespace agent {

using VaultConnectionReplacement = std::function<std::shared_ptr<VaultInterface>(const VaultProfile&)>;

// Set once, before the container is built; not thread-safe against readers.
void ReplaceVaultConnection(VaultConnectionReplacement replacement);
// Empty unless a test driver set one.
const VaultConnectionReplacement& ReplacedVaultConnection();

}  // namespace agent
