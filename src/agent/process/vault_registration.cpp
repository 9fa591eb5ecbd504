// Registration of the computer with a vault and transfer of its jobs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <locale>
#include <memory>

#include "agent/config/agent_info.h"
#include "agent/config/job_files.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "agent/config/task_data_values.h"
#include "agent/config/token_list.h"
#include "agent/config/vault_settings.h"
#include "agent/process/vault_connection.h"
#include "agent/process/vault_raise.h"
#include "agent/process/vault_subsystem.h"
#include "csl/agent_utils.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/log_file.h"
#include "csl/message_ids.h"
#include "csl/name_validation.h"
#include "csl/severity.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"
#include "formats/synch_set.h"
#include "formats/task_data.h"
#include "management/schema/base_support.h"
#include "management/schema/linked_copies.h"
#include "ovccl/path_utils.h"
#include "soapH.h"
#include "vault/conninfo.h"
#include "vault/session/ss_client.h"
#include "vault/session/ss_procedures.h"
#include "vault/ss_session.h"

namespace vorm {

namespace vault_registration {

constexpr int kAssignMode = 8;
constexpr int kMessageFacility = 100;
constexpr int kJobFormatVersion = 860;
constexpr int kJobTaskComputerId = 211;
constexpr int kTaskOriginalName = 216;
constexpr int kHostOriginalName = 217;
constexpr int kAlternateComputerId = 218;
constexpr int kNotificationPassword = 607;
constexpr int kBackupDestination = 1001;
constexpr const char* kConfigurationFile = "pelmar.cfg";
constexpr const char* kConfigurationTemporary = "pelmar.tmp";
constexpr const char* kGlobalFile = "Global.wyvc";
constexpr const char* kScheduleFile = "Schedule.cfg";
constexpr const char* kRegisterLog = "register.log";
constexpr const char* kJobExtension = ".wyvc";
// Suffix of a file while it arrives; it is renamed over its target once
// complete.
constexpr const char* kArriving = ".arriving";

std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

RegComputerInfo ToRecord(const ComputerInfo& info) {
  RegComputerInfo record;
  record.m_compIdString = info.m_compIdString;
  record.m_customerLocationId = static_cast<int32_t>(info.m_customerLocationId);
  record.m_hostNameAlias = info.m_hostNameAlias;
  record.m_hostName = info.m_hostName;
  record.m_domain = info.m_domain;
  record.m_networkAddress = info.m_networkAddress;
  record.m_osType = info.m_os;
  record.m_osVersion = info.m_osVersion;
  record.m_agentVersion = info.m_clientVersion;
  return record;
}

// Routes the messages of this thread into "register.log" while it lives,
// and closes the file at the end whatever happens.
class RegisterLog : public I18NMessage::Logger {
 public:
  explicit RegisterLog(const std::string& path) : file_(log_open(path.c_str())) {
    if (file_ != nullptr) override_ = std::make_unique<I18NMessage::ThreadLoggerOverride>(this);
  }
  ~RegisterLog() override {
    override_.reset();
    log_free(file_);
  }
  int Log(const std::string& text, int severity, int flags) override {
    if (!I18NMessage::Logger::Log(text, severity, flags) || file_ == nullptr) return 0;
    std::fputs(text.c_str(), file_->file);
    std::fflush(file_->file);
    return 1;
  }

 private:
  LogFileRecord* file_;
  std::unique_ptr<I18NMessage::ThreadLoggerOverride> override_;
};

bool ValidName(const std::string& name) { return csl::checkJobName(name); }

}  // namespace vault_registration

using namespace vault_registration;

void VaultConnection::registerComputer(const std::optional<std::string>& hostName,
                                       const std::optional<std::string>& osKind,
                                       const std::optional<std::string>& osVersion,
                                       const std::optional<std::string>& ipAddress,
                                       const std::optional<std::string>& domain) {
  agentdata__VaultSettings& vault = settings();
  checkVaultVersion();
  // The registration is kept in the agent's settings: settings that cannot
  // be loaded (-15) would leave the vault with a computer this agent forgets.
  if (m_agentInfo != nullptr) m_agentInfo->loadGlobalConfiguration();
  try {
    ComputerInfo& own = *m_agentInfo->getComputerInfo(m_session->client);
    if (hostName) own.m_hostName = *hostName;
    if (osKind) own.m_os = *osKind;
    if (osVersion) own.m_osVersion = *osVersion;
    if (ipAddress) own.m_networkAddress = *ipAddress;
    if (domain) own.m_domain = *domain;
    own.m_hostNameAlias = vault.computerName.empty() ? own.m_hostName : vault.computerName;
    RegComputerInfo record = ToRecord(own);
    std::string computerId;
    if (client().registerComputer(m_vaultIdString, record, computerId) != 1)
      VAULT_RAISE(CANNOT_REGISTER_AGENT_TO_VAULT);
    if (!client().setAgentType(m_vaultIdString, computerId,
                               static_cast<uint8_t>(m_agentInfo->getAgentType())))
      VAULT_RAISE(CANNOT_REGISTER_AGENT_TO_VAULT);
    vault.vaultComputerId = computerId;
    vault.vaultGuid = m_vaultIdString;
  } catch (const PelmarException&) {
    throw;
  } catch (VError* error) {
    delete error;
    VAULT_RAISE(CANNOT_REGISTER_AGENT_TO_VAULT);
  } catch (...) {
    VAULT_RAISE(CANNOT_REGISTER_AGENT_TO_VAULT);
  }
}

bool VaultConnection::testRegistration() {
  agentdata__VaultSettings& vault = settings();
  try {
    RegComputerInfo record =
        ToRecord(*m_agentInfo->getComputerInfo(m_session != nullptr ? m_session->client : nullptr));
    record.m_compIdString = vault.vaultComputerId;
    record.m_hostNameAlias = vault.computerName.empty() ? record.m_hostName : vault.computerName;
    return client().validateComputer(m_vaultIdString, record);
  } catch (const PelmarException&) {
    throw;
  } catch (VError* error) {
    delete error;
    VAULT_RAISE(INVALID_VAULT_SETTINGS);
  } catch (...) {
    VAULT_RAISE(INVALID_VAULT_SETTINGS);
  }
}

void VaultConnection::loadStoredPassword() {
  agentdata__VaultSettings& vault = settings();
  if (vault.passwordChanged || m_agentInfo == nullptr) return;
  const int slot = findVaultSlot(vault.vaultComputerId, *m_agentInfo);
  if (slot < 0) return;
  agentdata__VaultSettings stored;
  stored.agentInfo = m_agentInfo;
  stored.loadFromTaskData(slot, true);
  // The stored secret goes only to the vault it was stored for.
  const bool sameVault = stored.networkAddresses == vault.networkAddresses &&
                         stored.ports == vault.ports && stored.account == vault.account &&
                         stored.username == vault.username;
  if (!sameVault) {
    std::fill(stored.password.begin(), stored.password.end(), '\0');
    VAULT_RAISE(INVALID_CREDENTIALS);
  }
  vault.password.swap(stored.password);
  std::fill(stored.password.begin(), stored.password.end(), '\0');
}

void VaultConnection::reregisterComputer(VaultComputerRecord record) {
  checkVaultVersion();
  record.m_hostNameAlias = record.m_hostName;
  const std::string folder = m_agentInfo->getConfigDirectory();
  if (!ensureDirectory(folder)) VAULT_RAISE(CANNOT_REREGISTER_AGENT_TO_VAULT);

  ComputerInfo& own = *m_agentInfo->getComputerInfo(m_session->client);
  record.m_hostName = own.m_hostName;
  own.m_hostNameAlias = record.m_hostNameAlias;
  own.m_customerLocationId = static_cast<uint32_t>(record.m_customerLocationId);
  own.m_compIdString = record.m_compIdString;
  RegComputerInfo local = ToRecord(own);

  if (!client().validateComputer(m_vaultIdString, record))
    VAULT_RAISE(CANNOT_REREGISTER_AGENT_TO_VAULT);
  if (ss_assign(m_session, folder.c_str(), kAssignMode) > 0) {
    if (client().updateComputerRegistration(m_vaultIdString, record, local) < 1)
      VAULT_RAISE(CANNOT_REREGISTER_AGENT_TO_VAULT);
    client().setAgentType(m_vaultIdString, local.m_compIdString,
                          static_cast<uint8_t>(m_agentInfo->getAgentType()));
  }

  RegisterLog log(InFolder(folder, kRegisterLog));
  reregisterConfiguration(folder, record);
  reregisterJobs(folder, record);
  reregisterGlobal(folder, record);
  const std::string schedule = InFolder(folder, kScheduleFile);
  const std::string arriving = schedule + kArriving;
  if (downloadConfigFile(kScheduleFile, m_vaultIdString, record.m_compIdString, "", arriving)) {
    csl::replaceFile(schedule.c_str(), arriving.c_str());
  } else {
    I18NMessage::LogMessage(msg::kVaultFileKept, GetFacilityName(kMessageFacility),
                            csl::kSeverityWarning, I18NMessage::Parameter(schedule));
  }
}

void VaultConnection::reregisterConfiguration(const std::string& folder,
                                              const VaultComputerRecord& record) {
  AgentConfigurationContext localContext(folder);
  agentdata__PelmarConfiguration* local = localContext.loadConfiguration("");
  const std::string temporary = InFolder(folder, kConfigurationTemporary);
  if (!downloadConfigFile(kConfigurationFile, m_vaultIdString, record.m_compIdString, "",
                          temporary)) {
    I18NMessage::LogMessage(msg::kVaultFileKept, GetFacilityName(kMessageFacility),
                            csl::kSeverityWarning,
                            I18NMessage::Parameter(InFolder(folder, kConfigurationFile)));
    return;
  }
  const auto discard = [&temporary] { std::remove(temporary.c_str()); };
  AgentConfigurationContext downloadedContext(folder);
  agentdata__PelmarConfiguration* downloaded = nullptr;
  try {
    downloaded = downloadedContext.loadConfiguration(kConfigurationTemporary);
  } catch (...) {
    discard();
    throw;
  }
  if (local->management.modeCode != downloaded->management.modeCode) {
    discard();
    VAULT_RAISE(CANNOT_REREGISTER_AS_DIFFERENT_AGENT_TYPE,
                {local->management.mode, downloaded->management.mode});
  }
  struct soap* context = downloaded->soap;
  downloaded->useZADConsole = local->useZADConsole;
  downloaded->servers = CopiesLinkedTo(context, local->servers);
  if (local->reconnectProfile.empty())
    downloaded->setDefaultReconnectProfile();
  else
    downloaded->reconnectProfile = CopiesLinkedTo(context, local->reconnectProfile);
  downloaded->useDirectConsole = local->useDirectConsole;
  downloaded->directConsole.port = local->directConsole.port;
  downloaded->directConsole.listenerModeCode = local->directConsole.listenerModeCode;
  downloaded->directConsole.notifyEndpoint = local->directConsole.notifyEndpoint;
  downloaded->directConsole.notifyModeCode = local->directConsole.notifyModeCode;
  downloaded->directConsoles = CopiesLinkedTo(context, local->directConsoles);
  for (auto [target, source] :
       {std::pair{&downloaded->consoleCertificate, &local->consoleCertificate},
        std::pair{&downloaded->agentCertificate, &local->agentCertificate},
        std::pair{&downloaded->privateKey, &local->privateKey},
        std::pair{&downloaded->authKey, &local->authKey}}) {
    target->soap = context;
    copyBase64Binary(target, source);
  }
  downloaded->agentId = local->agentId;
  std::string signature;
  try {
    downloaded->save(signature, true, kConfigurationTemporary);
  } catch (...) {
    discard();
    throw;
  }
  // Renamed over the old file, which stays whole until then.
  if (csl::replaceFile(InFolder(folder, kConfigurationFile).c_str(), temporary.c_str()) < 1) {
    discard();
    VAULT_RAISE(CANNOT_REREGISTER_AGENT_TO_VAULT);
  }
}

void VaultConnection::reregisterJobs(const std::string& folder, const VaultComputerRecord& record) {
  std::vector<VaultTaskInfo> tasks;
  listTasks(record.m_compIdString, tasks);
  for (VaultTaskInfo& task : tasks) {
    if (!ValidName(task.m_taskName)) {
      I18NMessage::LogMessage(msg::kVaultTaskNameRefused, GetFacilityName(kMessageFacility),
                              csl::kSeverityWarning, I18NMessage::Parameter(task.m_taskName),
                              I18NMessage::Parameter(record.m_compIdString));
      continue;
    }
    const std::string name = task.m_taskName + kJobExtension;
    const std::string path = InFolder(folder, name);
    const std::string arriving = path + kArriving;
    if (!downloadConfigFile(name, m_vaultIdString, record.m_compIdString, task.m_taskIdString,
                            arriving))
      continue;
    if (csl::replaceFile(path.c_str(), arriving.c_str()) < 1) {
      std::remove(arriving.c_str());
      continue;
    }
    VTaskData job(path);
    if (job.LoadFromFile(path) >= 1 && job.HasMissingCredentials()) job.LogMissingCredentials();
    client().validateTask(m_vaultIdString, task.m_computerIdString, task);
    resynchTask(folder, record.m_hostNameAlias, task.m_taskName);
  }
}

void VaultConnection::reregisterGlobal(const std::string& folder,
                                       const VaultComputerRecord& record) {
  using namespace vault_slot_keys;
  const std::string path = InFolder(folder, kGlobalFile);
  const std::string arriving = path + kArriving;
  const bool existed = ovccl::fileExists(path);
  VTaskData old(path);
  if (existed && old.LoadFromFile(path) < 1) VAULT_RAISE(CANNOT_LOAD_AGENT_CONFIGURATION, {path});

  bool downloaded =
      downloadConfigFile(kGlobalFile, m_vaultIdString, record.m_compIdString, "", arriving);
  auto fresh = std::make_unique<VTaskData>(path);
  int loaded = 0;
  if (downloaded) {
    loaded = fresh->LoadFromFile(arriving);
    if (loaded < 1) {
      // Not a task-data file: the old one stays.
      downloaded = false;
      fresh = std::make_unique<VTaskData>(path);
    }
  }
  std::remove(arriving.c_str());
  bool changed = false;
  if (downloaded) {
    fresh->fileName = path;
    if (fresh->HasMissingCredentials()) fresh->LogMissingCredentials();
    // The downloaded text is written back whole below.
    changed = true;
  } else {
    I18NMessage::LogMessage(msg::kVaultFileKept, GetFacilityName(kMessageFacility),
                            csl::kSeverityWarning, I18NMessage::Parameter(path));
    // The settings of this machine stay as they are.
    if (existed) return;
    loaded = fresh->LoadFromFile(path);
    if (loaded != 0) {
      agentdata__VaultSettings& vault = settings();
      const int slot = findFreeSlotByNetAddress(*fresh);
      if (slot < 0) VAULT_RAISE(CANNOT_REREGISTER_AGENT_TO_VAULT);
      fresh->SetValue(kVaultId + slot, m_vaultIdString);
      fresh->SetValue(kName + slot,
                      vault.networkAddresses.empty() ? "" : vault.networkAddresses.front());
      fresh->SetValue(kAccount + slot, vault.account);
      fresh->SetValue(kUsername + slot, vault.username);
      fresh->SetEncryptedValueCString(kPassword + slot, vault.password.c_str());
      fresh->SetInt(kRetryDelay + slot, vault.retryDelay);
      fresh->SetInt(kRetryPeriod + slot, vault.retryPeriod);
      fresh->SetBool(kEncrypted + slot, vault.encryptionEnabled);
      if (vault.forceTls) fresh->SetBool(kForceTls + slot, true);
      fresh->SetValue(kNetAddress + slot,
                      TokenList(";").assign(vault.networkAddresses).join(false));
      std::vector<std::string> ports;
      for (const int port : vault.ports) ports.push_back(std::to_string(port));
      fresh->SetValue(kServiceNumber + slot, TokenList(",").assign(ports).join(false));
      fresh->SetValue(kComputerId + slot, record.m_compIdString);
      fresh->SetValue(kComputerName + slot, record.m_hostNameAlias);
      changed = true;
    }
  }
  if (existed) {
    fresh->MergeCarriedOverEntries(old);
    changed = true;
  }
  if (fresh->findEntry(kNotificationPassword) != nullptr) {
    fresh->RemoveKey(kNotificationPassword);
    changed = true;
  }
  if (!changed) return;
  // Written whole to a temporary beside the file and renamed over it.
  const int saved = fresh->SaveToFile(path);
  if (saved == -3) VAULT_RAISE(AGENT_DISK_IS_FULL, {path, "", ""});
  if (saved < 1) VAULT_RAISE(CANNOT_REREGISTER_AGENT_TO_VAULT);
}

int VaultConnection::resynchTask(const std::string& workFolder, const std::string& computerName,
                                 const std::string& taskName) {
  agentdata__VaultSettings& vault = settings();
  auto request = std::make_unique<synchreq>();
  conninfo& info = request->coninf;
  const auto put = [](char* field, size_t size, const std::string& text, size_t n) {
    const std::string cut = text.substr(0, std::min(n, size - 1));
    std::fill(field, field + size, '\0');
    std::copy(cut.begin(), cut.end(), field);
  };
  put(info.taskName, sizeof info.taskName, taskName, 512);
  // The synch list and the match read the task's path on the vault from here.
  put(info.vaultTaskName, sizeof info.vaultTaskName, taskName, 512);
  put(info.server, sizeof info.server, computerName, 50);
  put(info.account, sizeof info.account, vault.account, 50);
  put(info.user, sizeof info.user, vault.username, 50);
  put(info.password, sizeof info.password, vault.password, 50);
  request->setJobName(taskName);
  request->workdir = workFolder;
  try {
    VSynchSet synchSet;
    if (synchSet.Open(workFolder, taskName, false) >= 1) synchSet.Close(false);
    std::vector<VSynchEntry> vaultList;
    if (subsystem_->RetrieveServerSynchList(*request, m_session, vaultList) < 1) return -1;
    if (subsystem_->SynchFileToMatchServer(*request, m_session, synchSet, vaultList) < 1) return -1;
    if (subsystem_->SynchDeleteCatDtaDtxFilesNotActive(*request) < 1) return -1;
    return 1;
  } catch (VError* error) {
    delete error;
    return -1;
  } catch (...) {
    return -1;
  }
}

void VaultConnection::loadJobsForComputer(const agentdata__VaultComputer& computer,
                                          std::vector<agentdata__JobInfo>& jobs) {
  settings();
  std::vector<VaultTaskInfo> tasks;
  listTasks(computer.computerId, tasks);
  for (const VaultTaskInfo& task : tasks) {
    agentdata__JobInfo job;
    job.name = task.m_taskName;
    job.description = task.m_taskName;
    job.vaultComputerId = task.m_computerIdString;
    job.computerName = computer.hostName;
    job.nativeJob = false;
    job.jobId = localJobName(task, computer.hostName) + ":" + task.m_taskIdString;
    jobs.push_back(job);
  }
}

void VaultConnection::downloadJobForComputer(const std::string& agentComputerId,
                                             const agentdata__VaultComputer& owner,
                                             const std::string& jobName, int slotIndex) {
  const std::vector<std::string> failure{m_vaultIdString, owner.computerId, jobName};
  std::string file;
  bool received = false;
  const auto discard = [&] {
    if (received) std::remove(file.c_str());
    received = false;
  };
  try {
    std::vector<VaultTaskInfo> tasks;
    listTasks(owner.computerId, tasks);
    const auto found = std::find_if(tasks.begin(), tasks.end(), [&](const VaultTaskInfo& task) {
      return task.m_taskName == jobName;
    });
    if (found == tasks.end()) return;
    VaultTaskInfo task = *found;
    const std::string local = localJobName(task, owner.hostName);
    // Names from the vault become file names only when they are plain.
    if (!ValidName(task.m_taskName) || !ValidName(owner.hostName) || !ValidName(local))
      VAULT_RAISE(VAULT_JOB_INVALID, {m_vaultIdString, task.m_computerIdString});
    file = m_agentInfo->getJobFilePath(local);
    if (jobFileExists(local, *m_agentInfo)) VAULT_RAISE(JOB_ALREADY_EXISTS);

    received = true;
    if (!downloadConfigFile(jobName + kJobExtension, m_vaultIdString, owner.computerId,
                            task.m_taskIdString, file)) {
      discard();
      VAULT_RAISE(VAULT_JOB_DOWNLOAD_FAILURE);
    }
    if (!client().validateTask(m_vaultIdString, task.m_computerIdString, task)) {
      discard();
      VAULT_RAISE(VAULT_JOB_INVALID, {m_vaultIdString, task.m_computerIdString});
    }
    VTaskData data(file);
    if (data.LoadFromFile(file) < 1) {
      discard();
      VAULT_RAISE(INCOMPATIBLE_VAULT_JOB_CONFIG, failure);
    }
    data.formatVersion = kJobFormatVersion;
    data.SetValue(kTaskOriginalName, jobName);
    data.SetValue(kHostOriginalName, owner.hostName);
    std::string destination;
    data.GetValue(kBackupDestination, destination);
    std::string lowered = destination;
    for (char& c : lowered) c = std::tolower(c, std::locale::classic());
    if (lowered.find("server") != std::string::npos) {
      destination = "Server" + std::to_string(slotIndex) + ":";
      data.SetValue(kBackupDestination, destination);
    }
    if (!destinationMatchesVault(destination, owner.computerId, *m_agentInfo)) {
      agentdata__VaultSettings slot;
      slot.agentInfo = m_agentInfo;
      slot.loadFromTaskData(slotIndex, false);
      data.SetValue(kAlternateComputerId, owner.computerId);
      data.SetValue(kJobTaskComputerId, slot.vaultComputerId);
    }
    const int saved = data.SaveToFile(file);
    if (saved == -3) VAULT_RAISE(AGENT_DISK_IS_FULL, {file, "", ""});
    if (saved < 1) VAULT_RAISE(CANNOT_SAVE_JOB_CONFIG, {local});
    received = false;  // from here on the job file stays
    if (!resynchDownloadedJob(agentComputerId, owner, task, local,
                              m_agentInfo->getConfigDirectory()))
      VAULT_RAISE(VAULT_JOB_DOWNLOAD_FAILURE);
  } catch (const PelmarException& e) {
    discard();
    if (e.code == -Status::VAULT_JOB_DOWNLOAD_FAILURE)
      VAULT_RAISE(VAULT_JOB_DOWNLOAD_FAILURE, failure);
    throw;
  } catch (VError* error) {
    delete error;
    discard();
    VAULT_RAISE(VAULT_JOB_DOWNLOAD_FAILURE, failure);
  } catch (...) {
    discard();
    VAULT_RAISE(VAULT_JOB_DOWNLOAD_FAILURE, failure);
  }
}

bool VaultConnection::resynchDownloadedJob(const std::string& agentComputerId,
                                           const agentdata__VaultComputer& owner,
                                           const VaultTaskInfo& task, const std::string& localJob,
                                           const std::string& configFolder) {
  if (m_session == nullptr) return false;
  conninfo& params = m_session->params;
  const auto put = [](char* field, size_t size, const std::string& text) {
    const std::string cut = text.substr(0, size - 1);
    std::fill(field, field + size, '\0');
    std::copy(cut.begin(), cut.end(), field);
  };
  const std::string vaultId = params.vaultId;
  bool answer = false;
  try {
    auto request = std::make_unique<synchreq>();
    put(params.taskName, sizeof params.taskName, localJob);
    put(params.vaultTaskName, sizeof params.vaultTaskName, task.m_taskName);
    put(params.taskIdString, sizeof params.taskIdString, task.m_taskIdString);
    put(params.computerId, sizeof params.computerId, agentComputerId);
    put(params.taskComputerIdString, sizeof params.taskComputerIdString, agentComputerId);
    put(params.vaultId, sizeof params.vaultId, task.m_vaultIdString);
    put(params.taskVaultIdString, sizeof params.taskVaultIdString, task.m_vaultIdString);
    put(params.computerName, sizeof params.computerName, owner.computerId);
    isotime stamp{};
    if (subsystem_->init(*request, configFolder, m_session) &&
        VDateTime::SetToNowChecked(&stamp) >= 1) {
      // The session's login left the enciphered password block in its
      // parameters: the processor's own sessions log in with the clear one.
      conninfo clear;
      fillConnectionInfo(settings(), clear);
      std::memcpy(request->coninf.password, clear.password, sizeof clear.password);
      wipeConnectionSecrets(&clear);
      answer = subsystem_->processJob(*request, localJob);
    }
  } catch (VError* error) {
    delete error;
    answer = false;
  } catch (...) {
    answer = false;
  }
  for (char* field : {params.taskName, params.vaultTaskName, params.taskIdString, params.computerId,
                      params.taskComputerIdString, params.taskVaultIdString, params.computerName})
    field[0] = '\0';
  put(params.vaultId, sizeof params.vaultId, vaultId);
  return answer;
}

}  // namespace vorm
