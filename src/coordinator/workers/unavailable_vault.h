#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coordinator/core/vault_interface.h"

namespace agent::coordinator {

// The vault connection until the coordinator has one: every call raises
// VI18NError "OSTV" 8383 saying so, never an invented answer.
//
// The one exception is the end-to-end test's driver, which runs the service
// unchanged but for its vault: it calls ReplaceUnavailableVault before the
// service starts, and every stand-in made after that passes its calls on to
// a connection of the given factory. The service never calls it.
using UnavailableVaultReplacement = std::function<std::shared_ptr<agent::VaultInterface>()>;
void ReplaceUnavailableVault(UnavailableVaultReplacement factory);

class UnavailableVault : public agent::VaultInterface {
 public:
  UnavailableVault();
  std::vector<agent::AlternatrIvavu> getAlternatrIvavus() override;
  std::vector<agent::VaultJob> listJobs(const std::string& computerId) override;
  std::string getVaultId() override;
  std::string registerJob(const std::string& computerId, const std::string& jobName) override;

 private:
  // Null unless a test driver replaced the stand-in.
  const std::shared_ptr<agent::VaultInterface> replacement_;
};

}  // namespace agent::coordinator
