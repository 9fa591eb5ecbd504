#pragma once

// The vault double of the end-to-end test's driver: it answers from a script
// file and appends every call to a journal file, so the test sees what the
// service asked. It connects to nothing.
//
// Script, one record a line (blank lines ignored):
//   vault-id <id>
//   job <computer id> <job name> <job id>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "coordinator/core/vault_interface.h"

namespace agent::testing {

class ScriptedVault : public VaultInterface {
 public:
  // Throws std::runtime_error for a script that cannot be read or parsed.
  ScriptedVault(const std::string& scriptPath, std::string journalPath);

  std::vector<AlternatrIvavu> getAlternatrIvavus() override;
  std::vector<VaultJob> listJobs(const std::string& computerId) override;
  std::string getVaultId() override;
  // Not scripted: raises, so a test that needs it fails visibly.
  std::string registerJob(const std::string& computerId, const std::string& jobName) override;
  std::vector<ComputerRegistration> getComputers() override;
  std::string registerComputer(const std::optional<std::string>& computerName,
                               const std::optional<std::string>& osType,
                               const std::optional<std::string>& osVersion,
                               const std::optional<std::string>& ipAddress,
                               const std::optional<std::string>& domain) override;
  // Not scripted: raise, like registerJob.
  std::vector<VSynchEntry> getSafesets(const std::string& jobId,
                                       const std::string& jobName) override;
  bool validateJob(const std::string& jobId, const std::string& jobName) override;

 private:
  void Record(const std::string& line);

  std::string vaultId_;
  std::map<std::string, std::vector<VaultJob>> jobs_;
  const std::string journalPath_;
  std::mutex journalLock_;
};

}  // namespace agent::testing
