#pragma once

#include <string>
#include <vector>

#include "coordinator/core/vault_interface.h"

namespace agent::coordinator {

// The vault connection until the coordinator has one: every call raises
// VI18NError "OSTV" 8383 saying so, never an invented answer.
class UnavailableVault : public agent::VaultInterface {
 public:
  std::vector<agent::AlternatrIvavu> getAlternatrIvavus() override;
  std::vector<agent::VaultJob> listJobs(const std::string& computerId) override;
  std::string getVaultId() override;
  std::string registerJob(const std::string& computerId, const std::string& jobName) override;
};

}  // namespace agent::coordinator
