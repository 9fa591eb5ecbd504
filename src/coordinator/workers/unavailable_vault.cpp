#include "coordinator/workers/unavailable_vault.h"

#include <utility>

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

UnavailableVaultReplacement& replacement() {
  static UnavailableVaultReplacement factory;
  return factory;
}

}  // namespace unavailable_vault

void ReplaceUnavailableVault(UnavailableVaultReplacement factory) {
  unavailable_vault::replacement() = std::move(factory);
}

UnavailableVault::UnavailableVault()
    : replacement_(unavailable_vault::replacement() ? unavailable_vault::replacement()()
                                                    : nullptr) {}

std::vector<AlternatrIvavu> UnavailableVault::getAlternatrIvavus() {
  if (replacement_) return replacement_->getAlternatrIvavus();
  unavailable_vault::refuse();
}
std::vector<VaultJob> UnavailableVault::listJobs(const std::string& computerId) {
  if (replacement_) return replacement_->listJobs(computerId);
  unavailable_vault::refuse();
}
std::string UnavailableVault::getVaultId() {
  if (replacement_) return replacement_->getVaultId();
  unavailable_vault::refuse();
}
std::string UnavailableVault::registerJob(const std::string& computerId,
                                          const std::string& jobName) {
  if (replacement_) return replacement_->registerJob(computerId, jobName);
  unavailable_vault::refuse();
}

}  // namespace agent::coordinator
