#pragma once

#include <string>
#include <vector>

#include "coordinator/core/vault_profile.h"

namespace agent {

// One job registered on a vault.
struct VaultJob {
  std::string name;
  std::string id;
  std::string text1;
  std::string text2;
};

// The vault as the coordinator uses it. Calls may block on the network.
class VaultInterface {
 public:
  virtual ~VaultInterface() = default;
  // The further addresses of the vault reached; connects first when needed.
  virtual std::vector<AlternatrIvavu> getAlternatrIvavus() = 0;
  // The jobs registered for the computer; connects first when needed.
  virtual std::vector<VaultJob> listJobs(const std::string& computerId) = 0;
  // The id of the vault the connection actually reached (an alternate one
  // when the profile's vault could not be reached).
  virtual std::string getVaultId() = 0;
  // Registers a job and returns its identifier; VI18NError "OSTV" 8383 on
  // failure.
  virtual std::string registerJob(const std::string& computerId, const std::string& jobName) = 0;
};

}  // namespace agent
