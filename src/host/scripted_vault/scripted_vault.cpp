#include "host/scripted_vault/scripted_vault.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace agent::testing {

ScriptedVault::ScriptedVault(const std::string& scriptPath, std::string journalPath)
    : journalPath_(std::move(journalPath)) {
  std::ifstream script(scriptPath);
  if (!script) throw std::runtime_error("Cannot read the vault script " + scriptPath);
  std::string line;
  int number = 0;
  while (std::getline(script, line)) {
    ++number;
    std::istringstream fields(line);
    std::string kind;
    if (!(fields >> kind)) continue;
    if (kind == "vault-id" && (fields >> vaultId_)) continue;
    VaultJob job;
    std::string computerId;
    if (kind == "job" && (fields >> computerId >> job.name >> job.id)) {
      jobs_[computerId].push_back(job);
      continue;
    }
    throw std::runtime_error("Vault script " + scriptPath + " line " + std::to_string(number) +
                             " is neither \"vault-id <id>\" nor \"job <computer> <name> <id>\"");
  }
}

void ScriptedVault::Record(const std::string& line) {
  std::lock_guard<std::mutex> lock(journalLock_);
  std::ofstream(journalPath_, std::ios::app) << line << '\n';
}

std::vector<AlternatrIvavu> ScriptedVault::getAlternatrIvavus() {
  Record("getAlternatrIvavus");
  return {};
}

std::vector<VaultJob> ScriptedVault::listJobs(const std::string& computerId) {
  Record("listJobs " + computerId);
  auto found = jobs_.find(computerId);
  return found == jobs_.end() ? std::vector<VaultJob>() : found->second;
}

std::string ScriptedVault::getVaultId() {
  Record("getVaultId");
  return vaultId_;
}

std::string ScriptedVault::registerJob(const std::string& computerId, const std::string& jobName) {
  Record("registerJob " + computerId + " " + jobName);
  throw std::runtime_error("The scripted vault has no answer for registering a job");
}

std::vector<ComputerRegistration> ScriptedVault::getComputers() {
  Record("getComputers");
  throw std::runtime_error("The scripted vault has no answer for listing computers");
}

std::string ScriptedVault::registerComputer(const std::optional<std::string>& computerName,
                                            const std::optional<std::string>&,
                                            const std::optional<std::string>&,
                                            const std::optional<std::string>&,
                                            const std::optional<std::string>&) {
  Record("registerComputer " + computerName.value_or(""));
  throw std::runtime_error("The scripted vault has no answer for registering a computer");
}

std::vector<VSynchEntry> ScriptedVault::getSafesets(const std::string& jobId,
                                                    const std::string& jobName) {
  Record("getSafesets " + jobId + " " + jobName);
  throw std::runtime_error("The scripted vault has no answer for listing safesets");
}

bool ScriptedVault::validateJob(const std::string& jobId, const std::string& jobName) {
  Record("validateJob " + jobId + " " + jobName);
  throw std::runtime_error("The scripted vault has no answer for validating a job");
}

}  // namespace agent::testing
