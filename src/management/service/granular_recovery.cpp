#include "management/service/granular_recovery.h"

#include <cstdio>
#include <locale>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/job_file_keys.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/vault_settings.h"
#include "csl/generate_guid.h"
#include "csl/name_validation.h"
#include "csl/ov_trace.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "formats/task_key_table.h"
#include "management/service/handler_frame.h"
#include "management/service/management_agent.h"
#include "soapH.h"
#include "soappelmar_managementService.h"

namespace vorm {
namespace {

constexpr const char* kJobExtension = ".wyvc";
constexpr const char* kFunction =
    "vorm::UnregisteredVaultConnection<class vorm::VaultConnection>::downloadJobForComputer";

[[noreturn]] void Raise(int32_t status, const std::vector<std::string>& args = {}) {
  PelmarException source(-status, args);
  PelmarException target(0);
  tracePelmarException(target, "source\\calls\\preparegranularrecovery", kFunction, __LINE__,
                       source);
  throw target;
}

std::string Lowered(std::string text) {
  for (char& c : text) c = std::tolower(c, std::locale::classic());
  return text;
}

}  // namespace

std::string granularRecoveryJobName(const std::string& jobName, const std::string& computerName,
                                    const std::string& vaultComputerId, const std::string& guid) {
  return jobName + "~" + computerName + "~" + vaultComputerId.substr(0, 8) + "~" + guid;
}

template <class Base>
UnregisteredVaultConnection<Base>::UnregisteredVaultConnection(agentdata__VaultSettings& settings,
                                                               AgentInfo* info)
    : Base(info) {
  this->m_settings = &settings;
  this->m_bypassSatellite = getCustomInfoBool(settings.customInfo, "BypassSatellite");
}

template <class Base>
UnregisteredVaultConnection<Base>::~UnregisteredVaultConnection() = default;

template <class Base>
bool UnregisteredVaultConnection<Base>::findJob(const agentdata__VaultComputer& computer,
                                                const std::string& jobName, VaultTaskInfo& job) {
  std::vector<VaultTaskInfo> jobs;
  this->listTasks(computer.computerId, jobs);
  for (const VaultTaskInfo& candidate : jobs) {
    if (candidate.m_taskName == jobName) {
      job = candidate;
      return true;
    }
  }
  return false;
}

template <class Base>
void UnregisteredVaultConnection<Base>::downloadJobForComputer(
    const agentdata__VaultComputer& computer, const std::string& jobName,
    const std::string& newJobName) {
  const std::string& vault = this->m_vaultIdString;
  std::string local;
  // Until the adapted file is saved, a failure takes the file away: no job
  // is left half written.
  bool removeOnFailure = false;
  bool saving = false;
  const auto discard = [&] {
    if (removeOnFailure) std::remove(local.c_str());
    removeOnFailure = false;
  };
  try {
    VaultTaskInfo job;
    if (!findJob(computer, jobName, job))
      Raise(Status::VAULT_JOB_INVALID, {vault, computer.computerId});
    local = this->m_agentInfo->getJobFilePath(newJobName);
    std::remove(local.c_str());

    removeOnFailure = true;
    if (!this->downloadConfigFile(jobName + kJobExtension, vault, computer.computerId,
                                  job.m_taskIdString, local)) {
      Raise(Status::VAULT_JOB_DOWNLOAD_FAILURE);
    }
    if (!this->ValidateTask(vault, computer.computerId, job))
      Raise(Status::VAULT_JOB_INVALID, {vault, job.m_taskIdString});
    VTaskData data(local);
    if (data.LoadFromFile(local) < 1) Raise(Status::INCOMPATIBLE_VAULT_JOB_CONFIG);

    data.formatVersion = kTaskDataFormatVersion;
    data.SetValue(job_file::kOriginalName, jobName);
    data.SetValue(job_file::kOriginalHost, computer.hostName);
    std::string destination;
    data.GetValue(job_file::kDestination, destination);
    if (Lowered(destination).find("server") != std::string::npos)
      data.SetValue(job_file::kDestination, "Server0:");
    data.SetValue(job_file::kAlternateComputerId, computer.computerId);
    data.SetValue(job_file::kComputerId, computer.computerId);

    saving = true;
    const int saved = data.SaveToFile(local);
    removeOnFailure = false;
    if (saved == -3) Raise(Status::AGENT_DISK_IS_FULL);
    if (saved < 1) Raise(Status::CANNOT_SAVE_JOB_CONFIG);
  } catch (const PelmarException& exception) {
    discard();
    if (exception.code == -Status::AGENT_DISK_IS_FULL ||
        exception.code == -Status::VAULT_JOB_IS_MISSING ||
        exception.code == -Status::VAULT_JOB_DOWNLOAD_FAILURE) {
      Raise(-exception.code, {vault, computer.computerId, jobName});
    }
    throw;
  } catch (VError* error) {
    delete error;
    discard();
    Raise(saving ? Status::CANNOT_SAVE_JOB_CONFIG : Status::VAULT_JOB_DOWNLOAD_FAILURE,
          {vault, computer.computerId, jobName});
  } catch (...) {
    discard();
    Raise(saving ? Status::CANNOT_SAVE_JOB_CONFIG : Status::VAULT_JOB_DOWNLOAD_FAILURE,
          {vault, computer.computerId, jobName});
  }
}

template class UnregisteredVaultConnection<VaultConnection>;

bool StoreInfoToWyvc(const std::string& jobFilePath, const agentdata__VaultSettings& settings,
                     const std::string& jobPassword) {
  using namespace vault_slot_keys;
  VTaskData data(jobFilePath);
  if (data.LoadFromFile(jobFilePath) < 1) return false;
  data.SetValue(kVaultId, settings.vaultGuid);
  data.SetValue(kName, settings.serverName);
  data.SetValue(kAccount, settings.account);
  data.SetValue(kUsername, settings.username);
  data.SetEncryptedValueCString(kPassword, settings.password.c_str());
  data.SetValue(kNetAddress,
                settings.networkAddresses.empty() ? std::string() : settings.networkAddresses[0]);
  data.SetValue(kComputerName, settings.computerName);
  data.SetValue(kComputerId, settings.vaultComputerId);
  data.SetValue(kEncrypted, settings.encryptionEnabled ? "True" : "False");
  data.SetValue(kRetryPeriod, std::to_string(settings.retryPeriod));
  data.SetValue(kRetryDelay, std::to_string(settings.retryDelay));
  std::string ports;
  for (const int port : settings.ports) {
    if (!ports.empty()) ports += ",";
    ports += std::to_string(port);
  }
  data.SetValue(kServiceNumber, ports);
  data.SetEncryptedValueCString(job_file::kEncryptionPassword, jobPassword.c_str());
  return data.SaveToFile(jobFilePath) > 0;
}

}  // namespace vorm

int pelmar_managementService::PrepareGranularRecovery(
    const agentdata__VaultSettings& vaultData, const std::string& jobName,
    const std::string& jobPassword, int safeset, vorm__PrepareGranularRecoveryResponse& response) {
  static const vorm::OperationFrame& frame = vorm::FrameOf("PrepareGranularRecovery");
  response.result.status = -vorm::Status::UNKNOWN_ERROR;
  return vorm::RunFramed(this, frame, response.result, [&](vorm::ManagementAgent& agent) {
    // The names become the name of a job file that is deleted and written:
    // they must keep it inside the configuration folder.
    const struct {
      const char* member;
      std::string text;
    } names[] = {{"jobName", jobName},
                 {"computerName", vaultData.computerName},
                 {"vaultComputerId", vaultData.vaultComputerId.substr(0, 8)}};
    for (const auto& name : names) {
      if (!csl::checkJobName(name.text))
        throw vorm::PelmarException(-vorm::Status::BAD_PARAMETER_VALUE, name.member);
    }
    vorm::AgentInfo& info = agent.Info();
    agentdata__VaultSettings settings(vaultData);
    settings.agentInfo = &info;
    vorm::UnregisteredVaultConnection<vorm::VaultConnection> connection(settings, &info);
    connection.connect();

    agentdata__VaultComputer computer;
    computer.soap_default(this);
    computer.computerId = settings.vaultComputerId;
    computer.hostName = settings.computerName;
    agentdata__RestoreCatalogInfo catalogue;
    catalogue.soap_default(this);
    catalogue.safesetIds.push_back(static_cast<unsigned int>(safeset));
    catalogue.password = jobPassword;

    const std::string newName = vorm::granularRecoveryJobName(
        jobName, settings.computerName, settings.vaultComputerId, csl::GenerateGuid());
    if (!csl::checkJobName(newName))
      throw vorm::PelmarException(-vorm::Status::BAD_PARAMETER_VALUE, "jobName");
    response.downloadedJobName = newName;
    connection.downloadJobForComputer(computer, jobName, newName);

    if (!vorm::StoreInfoToWyvc(info.getJobFilePath(newName), settings, jobPassword)) {
      response.result.status = -vorm::Status::CANNOT_SAVE_VAULT;
      return;
    }
    vorm__restoreCatalogFilesResponse restored;
    restored.soap_default(this);
    // Through the virtual table: a derived service's catalogue restore runs.
    const int returned = this->restoreCatalogFiles(newName, catalogue, restored);
    // The restore's own answer decides; a handler that failed without a
    // status is a failure all the same.
    response.result.status = restored.result.status;
    response.result.messageParams = restored.result.messageParams;
    response.result.result = restored.result.result;
    if (returned != SOAP_OK && response.result.status == 0)
      response.result.status = -vorm::Status::UNKNOWN_ERROR;
    if (response.result.status == 0) response.processId = restored.processId;
  });
}
