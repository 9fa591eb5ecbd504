#pragma once
// The agent's front end to one vault: connection, version check, features,
// the plain vault calls, registration of the computer and transfer of its
// jobs. Built on the stack for one management call, or held by the
// coordinator's legacy vault connection, which serialises calls on it; no
// lock of its own. Failures are raised as vorm::PelmarException.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vault/lvr/registration_client.h"

class ComputerInfo;
class VSynchEntry;
class VTaskData;
class agentdata__JobInfo;
class agentdata__Pair;
class agentdata__VaultComputer;
class agentdata__VaultSettings;
struct SsSession;
struct conninfo;

namespace Plugins {
class IBrowse;
}

namespace vorm {

class AgentInfo;
class VaultSubsystem;

// The vault version word's text, "%d.%d%d" (5.5.2 gives "5.52").
std::string vaultVersionText(int32_t versionWord);
// The versions whose registration calls this agent speaks.
bool isSupportedVaultVersion(int32_t versionWord);
// Fills the connection information from the settings (no password in any
// trace; the caller wipes the record).
void fillConnectionInfo(const agentdata__VaultSettings& settings, conninfo& info);
// "<task>~<host>~<first eight characters of the owner's computer id>".
std::string localJobName(const VaultTaskInfo& task, const std::string& hostName);

class VaultConnection {
 public:
  explicit VaultConnection(AgentInfo* agentInfo);
  // With another registration, resynchronisation and redirection layer
  // (tests; not owned, outlives the object).
  VaultConnection(AgentInfo* agentInfo, VaultSubsystem& subsystem);
  virtual ~VaultConnection();
  VaultConnection(const VaultConnection&) = delete;
  VaultConnection& operator=(const VaultConnection&) = delete;

  void connect();
  void UpdatrIvavuConfigurationWithTLS();
  bool storedForceTls() const;
  void checkVaultVersion() const;
  void getSupportedFeaturePairs(std::vector<agentdata__Pair>& pairs) const;
  bool supportsTaskIpBinding() const;
  void loadComputersForVault(std::vector<agentdata__VaultComputer>& computers);
  void listTasks(const std::string& computerId, std::vector<VaultTaskInfo>& tasks);
  bool tryListTasks(const std::string& computerId, std::vector<VaultTaskInfo>& tasks);
  bool downloadConfigFile(const std::string& remoteFileName, const std::string& vaultId,
                          const std::string& computerId, const std::string& taskId,
                          const std::string& localPath);
  int32_t createJob(const std::string& jobName, VTaskData& jobTaskData,
                    const std::string& computerId);
  bool ValidateTask(const std::string& vaultId, const std::string& computerId,
                    const VaultTaskInfo& task);
  // The vault's alternate vaults that pass `usableAlternatrIvavus`.
  void getAlternatrIvavuList(AltVaultSet& vaults);
  std::string& getTaskBoundAddress(std::string& address, const std::string& computerId,
                                   const std::string& taskId);
  bool GetSafesetList(const std::string& computerId, const std::string& taskId,
                      const std::string& taskName, std::vector<VSynchEntry>& entries);

  // Registration and job transfer. Registering raises -15 before any call
  // when the agent's own settings cannot be loaded.
  void registerComputer(const std::optional<std::string>& hostName = std::nullopt,
                        const std::optional<std::string>& osKind = std::nullopt,
                        const std::optional<std::string>& osVersion = std::nullopt,
                        const std::optional<std::string>& ipAddress = std::nullopt,
                        const std::optional<std::string>& domain = std::nullopt);
  bool testRegistration();
  void loadStoredPassword();
  void reregisterComputer(VaultComputerRecord record);
  void loadJobsForComputer(const agentdata__VaultComputer& computer,
                           std::vector<agentdata__JobInfo>& jobs);
  void downloadJobForComputer(const std::string& agentComputerId,
                              const agentdata__VaultComputer& owner, const std::string& jobName,
                              int slotIndex);
  int resynchTask(const std::string& workFolder, const std::string& computerName,
                  const std::string& taskName);
  bool resynchDownloadedJob(const std::string& agentComputerId,
                            const agentdata__VaultComputer& owner, const VaultTaskInfo& task,
                            const std::string& localJobName, const std::string& configFolder);

  agentdata__VaultSettings* m_settings = nullptr;
  std::unique_ptr<RegistrationInterface> m_registrationClient;
  SsSession* m_session = nullptr;
  std::string m_vaultIdString;
  AgentInfo* m_agentInfo = nullptr;
  std::map<std::string, std::string> m_features;
  std::string m_vaultVersion;
  bool m_dynamicProductList = false;
  std::string m_browsePluginName;
  Plugins::IBrowse* m_browse = nullptr;
  bool m_bypassSatellite = false;
  bool m_redirectionFlag = false;

 private:
  agentdata__VaultSettings& settings() const;
  RegistrationInterface& client() const;
  SsSession& session() const;
  VaultComputerRecord ownComputerRecord() const;
  void reregisterConfiguration(const std::string& folder, const VaultComputerRecord& record);
  void reregisterJobs(const std::string& folder, const VaultComputerRecord& record);
  void reregisterGlobal(const std::string& folder, const VaultComputerRecord& record);

  VaultSubsystem* subsystem_;
};

}  // namespace vorm
