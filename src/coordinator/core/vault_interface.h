#pragma once

#include <optional>
#include <string>
#include <vector>

#include "coordinator/core/vault_profile.h"
#include "formats/synch_set.h"

namespace agent {

// One job registered on a vault.
struct VaultJob {
  std::string name;
  std::string id;
  std::string text1;
  std::string text2;
};

// One computer registered on a vault.
struct ComputerRegistration {
  std::string name;
  std::string id;
  std::string domain;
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
  // Registers a job and returns its identifier; raises when the vault
  // refuses.
  virtual std::string registerJob(const std::string& computerId, const std::string& jobName) = 0;
  // The computers registered on the vault; connects first when needed.
  virtual std::vector<ComputerRegistration> getComputers() = 0;
  // Registers this computer (a given name replaces the profile's) and
  // returns the vault's id for it; connects first when needed.
  virtual std::string registerComputer(const std::optional<std::string>& computerName,
                                       const std::optional<std::string>& osType,
                                       const std::optional<std::string>& osVersion,
                                       const std::optional<std::string>& ipAddress,
                                       const std::optional<std::string>& domain) = 0;
  // The safesets of a job of this profile's computer, in the vault's order;
  // raises when the vault does not know the job.
  virtual std::vector<VSynchEntry> getSafesets(const std::string& jobId,
                                               const std::string& jobName) = 0;
  // Whether the vault knows the job under this profile's computer.
  virtual bool validateJob(const std::string& jobId, const std::string& jobName) = 0;
};

}  // namespace agent
