#include "coordinator/workers/unavailable_vault.h"

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"

namespace agent::coordinator {

namespace unavailable_vault {

[[noreturn]] void refuse() {
  throw VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError,
                   VI18NError::Parameter(
                       "The coordinator has no vault connection; the vault cannot be reached."));
}

}  // namespace unavailable_vault

std::vector<AlternatrIvavu> UnavailableVault::getAlternatrIvavus() { unavailable_vault::refuse(); }
std::vector<VaultJob> UnavailableVault::listJobs(const std::string&) {
  unavailable_vault::refuse();
}
std::string UnavailableVault::getVaultId() { unavailable_vault::refuse(); }
std::string UnavailableVault::registerJob(const std::string&, const std::string&) {
  unavailable_vault::refuse();
}

}  // namespace agent::coordinator
