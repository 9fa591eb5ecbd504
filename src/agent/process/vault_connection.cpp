#include "agent/process/vault_connection.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "agent/config/agent_info.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "agent/config/vault_settings.h"
#include "agent/process/vault_raise.h"
#include "agent/process/vault_subsystem.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "formats/synch_set.h"
#include "formats/task_data.h"
#include "platform/atomic_file.h"
#include "plugins/plugin_interface.h"
#include "plugins/plugins.h"
#include "soapH.h"
#include "vault/conninfo.h"
#include "vault/lvr/lvr_vault.h"
#include "vault/session/ss_client.h"
#include "vault/session/ss_codecs.h"
#include "vault/session/ss_procedures.h"
#include "vault/ss_session.h"
#include "vault/vault_info.h"
#include "vault/xdr_stream.h"

namespace vorm {

namespace vault_connection {

constexpr const char* kSource = "source\\vormvaultconnection";
constexpr int kVaultFacility = 100;
constexpr int kConnectMode = 4;
constexpr uint32_t kValidateTaskProcedure = 42009;
constexpr int32_t kCallReplyTimeoutMs = 90000;
constexpr int32_t kCallNotSent = 3;
constexpr int kDownloadChunk = 32000;
constexpr int kMoreData = 2;
constexpr int kListingPage = 16;
constexpr int kDefaultNameType = 8;
// Task-data keys of a job's vault task.
constexpr int kTaskVaultId = 210;
constexpr int kTaskComputerId = 211;
constexpr int kTaskId = 212;

bool Tracing() { return csl::TraceCategory::MAIN; }

std::string Cut(const std::string& text, size_t n) { return text.substr(0, n); }

void CopyCut(char* field, size_t size, const std::string& text, size_t n) {
  const std::string cut = Cut(text, std::min(n, size - 1));
  std::memset(field, 0, size);
  std::memcpy(field, cut.data(), cut.size());
}

std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) text += (i > 0 ? separator : "") + items[i];
  return text;
}

bool ConnectedKind(const SsSession* session) {
  return session->kind == kSsServerSession || session->kind == kSsExtendedServerSession;
}

// The request of procedure 42009: two texts, then the task's four.
struct ValidateTaskRequest {
  std::string vaultId;
  std::string computerId;
  RegTaskInfo task;
};

bool xdr_ValidateTaskRequest(XdrStream* xdrs, void* value) {
  auto* request = static_cast<ValidateTaskRequest*>(value);
  for (std::string* text : {&request->vaultId, &request->computerId, &request->task.m_taskIdString,
                            &request->task.m_vaultIdString, &request->task.m_computerIdString,
                            &request->task.m_taskName})
    if (!xdr_std_string(xdrs, text)) return false;
  return true;
}

bool xdr_bool_result(XdrStream* xdrs, void* value) {
  return xdr_int32(xdrs, static_cast<int32_t*>(value));
}

// -800, with what the console can do about it as the answer's parameter.
[[noreturn]] void raiseConnectFailure(const agentdata__VaultSettings& vault, int32_t attempt) {
  if (attempt == kSsAttemptUntrusted)
    VAULT_RAISE(CANNOT_CONNECT_TO_VAULT,
                {"The vault's TLS certificate could not be verified: name the file of the CA "
                 "certificate that signed it in the agent setting VaultTlsCaFile."});
  if (attempt == kSsAttemptRefused)
    VAULT_RAISE(CANNOT_CONNECT_TO_VAULT, {"The vault refused the account, user name or password."});
  if (attempt == kSsAttemptFailed || attempt == kSsAttemptRetry) {
    std::vector<std::string> ports;
    for (int32_t port : vault.ports) ports.push_back(std::to_string(port));
    // A retried attempt had its connection: the vault ended it or kept
    // silent before the session was set up.
    VAULT_RAISE(
        CANNOT_CONNECT_TO_VAULT,
        {"The vault " + Joined(vault.networkAddresses, "; ") + " on port " + Joined(ports, "; ") +
         (attempt == kSsAttemptRetry
              ? " was reached but closed the connection or did not answer in time."
              : " could not be reached.")});
  }
  VAULT_RAISE(CANNOT_CONNECT_TO_VAULT);
}

}  // namespace vault_connection

using namespace vault_connection;

void raiseVaultStatus(int32_t status, const char* function, int line,
                      const std::vector<std::string>& args) {
  PelmarException source(-status, args);
  PelmarException target(0);
  tracePelmarException(target, kSource, function, line, source);
  throw target;
}

std::string vaultVersionText(int32_t versionWord) {
  char text[40];
  std::snprintf(text, sizeof text, "%d.%d%d", (versionWord >> 16) & 0xFFFF,
                (versionWord >> 8) & 0xFF, versionWord & 0xFF);
  return text;
}

bool isSupportedVaultVersion(int32_t versionWord) {
  const int major = (versionWord >> 16) & 0xFFFF;
  const int minor = (versionWord >> 8) & 0xFF;
  const int revision = versionWord & 0xFF;
  if (major >= 6) return true;
  if (major != 5) return false;
  if (minor >= 6) return true;
  if (minor == 5) return revision >= 2;
  if (minor == 2) return revision >= 7;
  return false;
}

void fillConnectionInfo(const agentdata__VaultSettings& settings, conninfo& info) {
  std::memset(&info, 0, sizeof info);
  info.rpcProgram = kStorageServerProgram;
  std::strcpy(info.transport, "TCP");
  CopyCut(info.account, sizeof info.account, settings.account, 50);
  CopyCut(info.user, sizeof info.user, settings.username, 50);
  CopyCut(info.password, sizeof info.password, settings.password, 50);
  info.encrypted = settings.encryptionEnabled;
  const size_t ports = std::min<size_t>(settings.ports.size(), kConnInfoMaxServiceNumbers);
  for (size_t i = 0; i < ports; ++i) info.serviceNumbers[i] = settings.ports[i];
  info.serviceNumberCount = static_cast<int32_t>(ports);
  CopyCut(info.server, sizeof info.server, Joined(settings.networkAddresses, "; "), 127);
  info.value1[0] = 3;
  info.value1[1] = 3;
  // The time word; the client time-out before it stays 0 (the client's own).
  info.value2 = static_cast<int32_t>(std::time(nullptr));
  // Every attempt is short: the settings' own values only count the later
  // attempts (lvrLaterAttempts), so a console call is never held for the
  // retry period, nor does a delay of 0 loop on a vault that is down.
  info.retryPeriod = 3;
  info.retryDelay = 3;
  CopyCut(info.vaultId, sizeof info.vaultId, settings.vaultGuid, 38);
}

std::string localJobName(const VaultTaskInfo& task, const std::string& hostName) {
  return task.m_taskName + "~" + hostName + "~" + Cut(task.m_computerIdString, 8);
}

VaultConnection::VaultConnection(AgentInfo* agentInfo)
    : VaultConnection(agentInfo, defaultVaultSubsystem()) {}

VaultConnection::VaultConnection(AgentInfo* agentInfo, VaultSubsystem& subsystem)
    : m_agentInfo(agentInfo), subsystem_(&subsystem) {}

VaultConnection::~VaultConnection() {
  // The client refers to the session: it goes first.
  m_registrationClient.reset();
  if (m_session != nullptr) ss_disconnect(m_session, nullptr);
  m_session = nullptr;
  if (m_browse != nullptr) {
    try {
      m_browse->close();
      IPlugins::instance().deleteBrowse(m_browsePluginName, m_browse);
    } catch (...) {
      // A plug-in failing to close must not end the process.
    }
    m_browse = nullptr;
  }
}

agentdata__VaultSettings& VaultConnection::settings() const {
  if (m_settings == nullptr) VAULT_RAISE(INVALID_VAULT_SETTINGS);
  return *m_settings;
}

RegistrationInterface& VaultConnection::client() const {
  if (m_session == nullptr || !m_registrationClient) VAULT_RAISE(CANNOT_CONNECT_TO_VAULT);
  return *m_registrationClient;
}

SsSession& VaultConnection::session() const {
  if (m_session == nullptr) VAULT_RAISE(CANNOT_CONNECT_TO_VAULT);
  return *m_session;
}

void VaultConnection::connect() {
  agentdata__VaultSettings& vault = settings();
  conninfo info;
  fillConnectionInfo(vault, info);
  if (Tracing()) {
    std::vector<std::string> ports;
    for (int32_t i = 0; i < info.serviceNumberCount; ++i)
      ports.push_back(std::to_string(info.serviceNumbers[i]));
    csl::OVTrace trace;
    trace.Begin(__FILE__, "vorm::VaultConnection::connect", __LINE__)
        << "Connecting to vault:"
        << " nodenames[" << info.server << "]"
        << " ports[" << Joined(ports, "; ") << "]"
        << " conInfo.account[" << info.account << "]"
        << " conInfo.username[" << info.user << "]"
        << " conInfo.useEncryption[" << boolToString(info.encrypted) << "]";
  }
  try {
    req request;
    copyConnectionInfo(&request.coninf, &info);
    wipeConnectionSecrets(&info);
    request.workdir = m_agentInfo != nullptr ? m_agentInfo->getConfigDirectory() : "";
    const bool askedTls = storedForceTls();
    request.coninf.forceTls = askedTls;
    request.laterAttempts = lvrLaterAttempts(vault.retryPeriod, vault.retryDelay);

    bool redirected = false;
    if (!subsystem_->processConnect(request, m_bypassSatellite, redirected)) {
      m_session = nullptr;
      raiseConnectFailure(vault, request.lastAttemptResult);
    }
    const bool usedTls = request.coninf.forceTls;
    m_session = request.session;
    request.session = nullptr;
    m_redirectionFlag = redirected;
    if (askedTls && !usedTls) {
      // A vault that was once reached over TLS is asked for it again: a
      // connection in clear never lowers the stored setting.
      vault.forceTls = true;
      VI18NError(kVaultFacility, msg::kVaultTlsSettingKept, csl::kSeverityWarning,
                 VI18NError::Parameter(vault.vaultGuid))
          .Log();
    } else {
      vault.forceTls = usedTls;
      if (usedTls != askedTls) UpdatrIvavuConfigurationWithTLS();
    }

    if (m_session != nullptr && !ConnectedKind(m_session)) {
      ss_disconnect(m_session, nullptr);
      m_session = nullptr;
    }
    if (m_session == nullptr) VAULT_RAISE(CANNOT_CONNECT_TO_VAULT);

    m_vaultIdString = m_session->params.vaultId;
    m_registrationClient.reset();
    m_registrationClient = subsystem_->newRegistrationClient(m_session);
    m_vaultVersion = vaultVersionText(m_session->statusReply.versionWord);
    if (Tracing()) {
      csl::OVTrace trace;
      trace.Begin(__FILE__, "vorm::VaultConnection::connect", __LINE__)
          << "Vault ID"
          << " m_vaultIdString[" << m_vaultIdString << "]"
          << ", Vault version"
          << " m_vaultVersion[" << m_vaultVersion << "]";
    }

    m_features.clear();
    VaultInfo vaultInfo;
    if (m_registrationClient && m_registrationClient->getSupportedFeatures(0, vaultInfo) > 0) {
      m_features = vaultInfo.features;
      for (const auto& [name, value] : m_features) {
        if (Tracing()) {
          csl::OVTrace trace;
          trace.Begin(__FILE__, "vorm::VaultConnection::connect", __LINE__) << "Vault feature"
                                                                            << " [" << name << "]"
                                                                            << " ="
                                                                            << " [" << value << "]";
        }
      }
      const auto dynamic = m_features.find("DynamicProductList");
      m_dynamicProductList = dynamic != m_features.end() && dynamic->second == "1";
    } else {
      m_features.clear();
      m_features["MaxTaskNameLength"] = "8";
      if (Tracing()) {
        csl::OVTrace trace;
        trace.Begin(__FILE__, "vorm::VaultConnection::connect", __LINE__)
            << "Vault getSupportedFeatures failed";
      }
    }
  } catch (const PelmarException&) {
    throw;
  } catch (VError* error) {
    delete error;
    VAULT_RAISE(CANNOT_CONNECT_TO_VAULT);
  } catch (const VError&) {
    VAULT_RAISE(CANNOT_CONNECT_TO_VAULT);
  }
}

void VaultConnection::UpdatrIvavuConfigurationWithTLS() {
  agentdata__VaultSettings& vault = settings();
  if (m_agentInfo == nullptr) return;
  const int slot = findVaultSlot(vault.vaultComputerId, *m_agentInfo);
  if (slot < 0) return;
  std::unique_ptr<VTaskData> data = m_agentInfo->loadGlobalConfiguration();
  data->SetBool(vault_slot_keys::kForceTls + slot, vault.forceTls);
  const int saved = data->SaveToFile(data->fileName);
  if (saved == -3) VAULT_RAISE(AGENT_DISK_IS_FULL, {data->fileName, "", ""});
  if (saved < 1)
    VI18NError(kVaultFacility, msg::kVaultTlsSettingNotSaved, csl::kSeverityWarning).Log();
}

bool VaultConnection::storedForceTls() const {
  const agentdata__VaultSettings& vault = settings();
  if (m_agentInfo == nullptr) return true;
  const int slot = findVaultSlot(vault.vaultComputerId, *m_agentInfo);
  if (slot < 0) return true;
  try {
    bool value = true;
    m_agentInfo->loadGlobalConfiguration()->GetBool(vault_slot_keys::kForceTls + slot, value, true);
    return value;
  } catch (...) {
    return true;
  }
}

void VaultConnection::checkVaultVersion() const {
  if (m_session == nullptr || !isSupportedVaultVersion(m_session->statusReply.versionWord))
    VAULT_RAISE(INVALID_VAULT_SETTINGS);
}

void VaultConnection::getSupportedFeaturePairs(std::vector<agentdata__Pair>& pairs) const {
  for (const auto& [name, value] : m_features) {
    agentdata__Pair pair(name, value);
    pair.localizeField = false;
    pair.localizeValue = false;
    pairs.push_back(pair);
  }
}

bool VaultConnection::supportsTaskIpBinding() const {
  const auto found = m_features.find("SupportTaskIpBinding");
  return found != m_features.end() && found->second == "1";
}

void VaultConnection::loadComputersForVault(std::vector<agentdata__VaultComputer>& computers) {
  RegistrationInterface& registration = client();
  auto page = std::make_unique<RegComputerPage>();
  unsigned more = 0;
  int newSearch = 1;
  do {
    page->count = 0;
    more = 0;
    registration.getComputerList(newSearch, m_vaultIdString, *page, more);
    newSearch = 0;
    const uint32_t count = std::min<uint32_t>(page->count, std::size(page->entries));
    for (uint32_t i = 0; i < count; ++i) {
      const RegComputerInfo& record = page->entries[i];
      agentdata__VaultComputer computer;
      computer.computerId = record.m_compIdString;
      computer.customerLocationId = static_cast<unsigned int>(record.m_customerLocationId);
      computer.hostName = record.m_hostNameAlias;
      computer.ipAddress = record.m_networkAddress;
      computer.os = record.m_osType;
      computer.osVersion = record.m_osVersion;
      computer.domain = record.m_domain;
      computers.push_back(computer);
    }
  } while (more != 0);
}

void VaultConnection::listTasks(const std::string& computerId, std::vector<VaultTaskInfo>& tasks) {
  RegistrationInterface& registration = client();
  auto page = std::make_unique<RegTaskPage>();
  unsigned more = 0;
  int newSearch = 1;
  do {
    page->count = 0;
    more = 0;
    const int result =
        registration.getTaskList(newSearch, m_vaultIdString, computerId, *page, more);
    newSearch = 0;
    if (result > 0) {
      const uint32_t count = std::min<uint32_t>(page->count, std::size(page->entries));
      tasks.insert(tasks.end(), page->entries, page->entries + count);
    }
  } while (more != 0);
}

bool VaultConnection::tryListTasks(const std::string& computerId,
                                   std::vector<VaultTaskInfo>& tasks) {
  try {
    listTasks(computerId, tasks);
    return true;
  } catch (const PelmarException&) {
    return false;
  }
}

bool VaultConnection::downloadConfigFile(const std::string& remoteFileName,
                                         const std::string& vaultId, const std::string& computerId,
                                         const std::string& taskId, const std::string& localPath) {
  RegistrationInterface& registration = client();
  std::vector<unsigned char> buffer(kDownloadChunk);
  int length = kDownloadChunk;
  int more = 0;
  int callStatus = 0;
  int replyStatus = 0;
  const auto call = [&] {
    length = kDownloadChunk;
    more = 0;
    return registration.downloadConfigFile(vaultId, computerId, taskId, remoteFileName,
                                           buffer.data(), length, more, callStatus, replyStatus);
  };
  const int first = call();
  if (first == -1 && callStatus == kCallNotSent) {
    // Only the caller's own target goes: the vault's file name is no local
    // path.
    std::remove(localPath.c_str());
    VI18NError(kVaultFacility, msg::kVaultDownloadCallLost, csl::kSeverityError,
               VI18NError::Parameter(vaultId))
        .Log();
    VAULT_RAISE(CANNOT_CONNECT_TO_VAULT);
  }
  if (first < 1) return false;

  // The copy replaces the target only whole and synced; a kill leaves a
  // temporary the next use of the folder sweeps.
  platform::AtomicFileWriter out;
  const auto failed = [&localPath, &out] {
    out.Abort();
    std::remove(localPath.c_str());
    return false;
  };
  if (out.Open(localPath) != 0) return failed();
  for (;;) {
    if (length < 0 || length > kDownloadChunk) return failed();
    if (out.Write(buffer.data(), static_cast<size_t>(length)) != 0) return failed();
    if ((more & kMoreData) == 0 || length == 0) break;
    // A copy that breaks off is no copy.
    if (call() < 1) return failed();
  }
  if (out.Commit() != 0) return failed();
  return true;
}

int32_t VaultConnection::createJob(const std::string& jobName, VTaskData& jobTaskData,
                                   const std::string& computerId) {
  agentdata__VaultSettings& vault = settings();
  const std::string computer = computerId.empty() ? vault.vaultComputerId : computerId;
  VaultTaskInfo task;
  task.m_taskName = jobName;
  task.m_vaultIdString = m_vaultIdString;
  task.m_computerIdString = computer;
  std::string jobIdString;
  if (client().createTask(m_vaultIdString, computer, task, jobIdString) <= 0)
    VAULT_RAISE(CANNOT_REGISTER_JOB_TO_VAULT);
  task.m_taskIdString = jobIdString;
  if (Tracing()) {
    csl::OVTrace trace;
    trace.Begin(__FILE__, "vorm::VaultConnection::createJob", __LINE__)
        << "vault createTask successful using"
        << " jobInfo.m_computerIdString[" << task.m_computerIdString << "]"
        << " jobInfo.m_vaultIdString[" << task.m_vaultIdString << "]"
        << " jobInfo.m_taskName[" << task.m_taskName << "]";
    csl::OVTrace second;
    second.Begin(__FILE__, "vorm::VaultConnection::createJob", __LINE__)
        << "vault createTask successful resulting"
        << " jobInfo.m_taskIdString[" << task.m_taskIdString << "]"
        << " jobIdString[" << jobIdString << "]";
  }
  jobTaskData.SetValue(kTaskId, jobIdString);
  jobTaskData.SetValue(kTaskComputerId, computer);
  jobTaskData.SetValue(kTaskVaultId, m_vaultIdString);
  return Status::OK;
}

bool VaultConnection::ValidateTask(const std::string& vaultId, const std::string& computerId,
                                   const VaultTaskInfo& task) {
  SsSession& open = session();
  try {
    ValidateTaskRequest request{vaultId, computerId, task};
    int32_t accepted = 0;
    open.lastStatus = kCallNotSent;
    open.lastStatus =
        open.mgr.clnt_call(open.client, kValidateTaskProcedure, xdr_ValidateTaskRequest, &request,
                           xdr_bool_result, &accepted, kCallReplyTimeoutMs, false);
    return open.lastStatus == 0 && accepted != 0;
  } catch (VError* error) {
    delete error;
    VAULT_RAISE(JOB_DOES_NOT_EXIST);
  } catch (const VError&) {
    VAULT_RAISE(JOB_DOES_NOT_EXIST);
  }
}

void VaultConnection::getAlternatrIvavuList(AltVaultSet& vaults) {
  settings();
  vaults.clear();
  std::unique_ptr<RegistrationInterface> temporary = subsystem_->newRegistrationClient(&session());
  AltVaultSet offered;
  if (temporary) temporary->getAlternatrIvavuList(offered);
  // The coordinator stores the list, hands it to every worker and writes it
  // into the alternates file line by line: what the vault named is checked
  // here as on the redirection road.
  vaults = usableAlternatrIvavus(offered);
}

std::string& VaultConnection::getTaskBoundAddress(std::string& address,
                                                  const std::string& computerId,
                                                  const std::string& taskId) {
  address = client().getTaskBoundAddress(computerId, taskId);
  return address;
}

bool VaultConnection::GetSafesetList(const std::string& computerId, const std::string& taskId,
                                     const std::string& taskName,
                                     std::vector<VSynchEntry>& entries) {
  SsSession& open = session();
  const agentdata__VaultSettings& vault = settings();
  CopyCut(open.params.computerId, sizeof open.params.computerId, computerId, 38);
  CopyCut(open.params.taskIdString, sizeof open.params.taskIdString, taskId, 38);
  CopyCut(open.params.taskName, sizeof open.params.taskName, taskName, 512);
  std::strcpy(open.params.protocol, "BRTP");
  try {
    VaultTaskInfo task;
    task.m_taskIdString = taskId;
    task.m_vaultIdString = m_vaultIdString;
    task.m_computerIdString = computerId;
    task.m_taskName = taskName;
    ValidateTask(vault.vaultGuid, computerId, task);

    const std::string taskPath = std::string(open.params.server) + "\"" + open.params.account +
                                 " " + open.params.user + " " + taskName + "\"::";
    auto page = std::make_unique<SsSynchListing>();
    if (ss_catalogs(&open, VSharedString(taskPath), kDefaultNameType, page.get()) < 1 ||
        page->count < 0)
      VAULT_RAISE(JOB_DOES_NOT_EXIST);
    for (;;) {
      const int32_t count = std::min<int32_t>(page->count, kListingPage);
      for (int32_t i = 0; i < count; ++i) {
        VSynchEntry entry = page->entries[i];
        const int nameSpace = entry.m_location.GetNameSpace();
        entry.m_location.Set(VSharedString(taskPath + entry.m_location.GetName().ToStdString()),
                             nameSpace == -1 ? kDefaultNameType : nameSpace, false);
        entries.push_back(entry);
      }
      if (page->count != kListingPage) return true;
      if (ss_catalogs(&open, VSharedString(""), kDefaultNameType, page.get()) < 1 ||
          page->count < 0)
        return false;
    }
  } catch (VError* error) {
    delete error;
    VAULT_RAISE(JOB_DOES_NOT_EXIST);
  } catch (const VError&) {
    VAULT_RAISE(JOB_DOES_NOT_EXIST);
  }
}

}  // namespace vorm
