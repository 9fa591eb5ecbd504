#include "host/vault_connection_hook.h"

#include <utility>

namespace agent {

namespace {
VaultConnectionReplacement& Replacement() {
  static VaultConnectionReplacement replacement;
  return replacement;
}
}  // namespace

void ReplaceVaultConnection(VaultConnectionReplacement replacement) { Replacement() = std::move(replacement); }

const VaultConnectionReplacement& ReplacedVaultConnection() { return Replacement(); }

}  // namespace agent
