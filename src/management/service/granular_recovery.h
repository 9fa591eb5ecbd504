#pragma once

// Preparing the granular recovery of a job another computer backed up: the
// job's definition is fetched from a vault this agent is not registered to,
// under a new and unique job name, and made to point at that vault.

#include <string>

#include "agent/process/vault_connection.h"

class agentdata__VaultComputer;
class agentdata__VaultSettings;

namespace vorm {

class AgentInfo;

// "<job>~<computer>~<first eight characters of the vault computer id>~<guid>".
std::string granularRecoveryJobName(const std::string& jobName, const std::string& computerName,
                                    const std::string& vaultComputerId, const std::string& guid);

// A vault connection over settings that no vault slot of the agent holds.
// Built for one request; the settings outlive it.
template <class Base>
class UnregisteredVaultConnection : public Base {
 public:
  // Takes "BypassSatellite" from the settings' custom information.
  UnregisteredVaultConnection(agentdata__VaultSettings& settings, AgentInfo* info);
  ~UnregisteredVaultConnection() override;

  // The job `jobName` of `computer` exactly as named (same bytes); false
  // when the vault lists none.
  bool findJob(const agentdata__VaultComputer& computer, const std::string& jobName,
               VaultTaskInfo& job);
  // Downloads the job's file into the configuration folder as
  // "<newJobName>.wyvc" and adapts it to the computer record. The caller has
  // checked both names. Every failure is a vorm::PelmarException, and a
  // failure before the file was saved removes it.
  void downloadJobForComputer(const agentdata__VaultComputer& computer, const std::string& jobName,
                              const std::string& newJobName);
};

extern template class UnregisteredVaultConnection<VaultConnection>;

// Writes the vault's connection settings into slot 0 of the job file and the
// job's encryption password; false when the file cannot be read or saved.
bool StoreInfoToWyvc(const std::string& jobFilePath, const agentdata__VaultSettings& settings,
                     const std::string& jobPassword);

}  // namespace vorm
