#include "vault/lvr/lvr_vault.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "csl/agent_registry.h"
#include "csl/agent_utils.h"
#include "csl/facility.h"
#include "csl/file_utils.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "formats/synch_set.h"
#include "ovccl/string_utils.h"
#include "vault/lvr/lvr_files.h"
#include "vault/lvr/lvr_helper.h"
#include "vault/lvr/lvr_log.h"
#include "vault/lvr/registration_client.h"
#include "vault/lvr/synch_run.h"
#include "vault/lvr/vault_validation.h"
#include "vault/session/prs.h"
#include "vault/session/ss_procedures.h"
#include "vault/vault_info.h"

namespace lvr_vault_detail {

bool lvrServerKind(int32_t kind) {
  return kind == kSsServerSession || kind == kSsExtendedServerSession;
}

[[noreturn]] void lvrRaisePasswordTooLong(const char* operation) {
  throw tracedI18NError(
      __FILE__, operation, __LINE__,
      VI18NError(facility::kRsyn, msg::kOperationCheckFailed, VI18NError::Parameter(operation),
                 VI18NError::Parameter("password is unexpectly longer than limitation")));
}

// The attempts the retry settings allow over their period, one per delay (at
// least 30 seconds apart as counted).
int32_t lvrRetryAttempts(int32_t period, int32_t delay) {
  return std::max(period, 0) / std::max(delay, kLvrMinReconnectDelay);
}

// The reconnection of a session.
void lvrApplyRetry(SsSession* session, int32_t period, int32_t delay) {
  session->mgr.maxReconnectAttempts = lvrRetryAttempts(period, delay);
  session->mgr.reconnectWaitMs = delay * 1000;
}

}  // namespace lvr_vault_detail

int32_t lvrLaterAttempts(int32_t period, int32_t delay) {
  return std::clamp(lvr_vault_detail::lvrRetryAttempts(period, delay), 1, kLvrLaterAttempts);
}

using namespace lvr_log;
using namespace lvr_vault_detail;

namespace {
thread_local AlternatesReportedOnce* t_reportScope = nullptr;
}  // namespace

AlternatesReportedOnce::AlternatesReportedOnce() : outermost_(t_reportScope == nullptr) {
  if (outermost_) t_reportScope = this;
}

AlternatesReportedOnce::~AlternatesReportedOnce() {
  if (outermost_) t_reportScope = nullptr;
}

bool AlternatesReportedOnce::firstReport(const std::pair<std::string, uint16_t>& entry) {
  return t_reportScope == nullptr || t_reportScope->reported_.insert(entry).second;
}

AltVaultSet usableAlternatrIvavus(const AltVaultSet& offered) {
  AltVaultSet usable;
  for (const auto& entry : offered) {
    const auto& [address, vaultPort] = entry;
    if (vaultPort != 0 && isUsableVaultAddress(address)) {
      usable.insert(entry);
    } else if (AlternatesReportedOnce::firstReport(entry)) {
      I18NMessage::LogMessage(msg::kLvrAddressRefused, lvrRsyn(), csl::kSeverityWarning,
                              LvrParameter(address));
    }
  }
  return usable;
}

LVRVault::LVRVault(std::string address, req* owner)
    : vaultId(owner->coninf.taskVaultIdString),
      vaultAddress(std::move(address)),
      password(owner->coninf.password),
      request(owner),
      preferred(true) {
  const int32_t first = owner->coninf.serviceNumberCount > 0 ? owner->coninf.serviceNumbers[0] : 0;
  port = first >= 1 && first <= 65535 ? first : kLvrDefaultPort;
}

void LVRVault::copyFrom(const LVRVault& other) {
  lvrProcType = other.lvrProcType;
  vaultId = other.vaultId;
  sessionKind = other.sessionKind;
  vaultAddress = other.vaultAddress;
  port = other.port;
  password = other.password;
  request = other.request;
  preferred = other.preferred;
  synchSucceeded = other.synchSucceeded;
  loginTime = other.loginTime;
  lvrToken = other.lvrToken;
  lvrStatus = other.lvrStatus;
  forcedTarget = other.forcedTarget;
  lvrSupported = other.lvrSupported;
  deltaRecreationSupported = other.deltaRecreationSupported;
  lvrConnectDone = other.lvrConnectDone;
  connected = other.connected;
  connectResult = other.connectResult;
  conCount = other.conCount;
  altVaultSet = other.altVaultSet;
  altVaults = other.altVaults;
  taskBackupBlocked = other.taskBackupBlocked;
  bypassSatelliteSupported_ = other.bypassSatelliteSupported_;
  bypassSatellite = other.bypassSatellite;
  timings = other.timings;
}

bool LVRVault::process() {
  taskBackupBlocked = false;
  if (connect()) {
    sessionKind = request->session != nullptr ? request->session->kind : sessionKind;
    if (!lvrServerKind(sessionKind)) return true;
    if (lvrSupported) {
      if (lvrProcType != LVR_FINDTARGET && (lvrProcType != LVR_BACKUP || isTaskAllowed()))
        synchWithServer();
    } else {
      if (!preferred) {
        lvrLog(msg::kLvrAlternateWithoutRedirection, csl::kSeverityError);
        return false;
      }
      if (lvrProcType == LVR_RESTORE || lvrProcType == LVR_FINDTARGET) return true;
      synchWithServer();
    }
    const bool keep = lvrProcType == LVR_BACKUP &&
                      ((preferred && altVaultSet.empty()) || (!preferred && isTaskAllowed()));
    if (!keep) disconnect(false);
    return true;
  }
  if (conCount > 1) return false;
  lvrLog(preferred ? msg::kLvrPreferredVaultUnreachable : msg::kLvrAlternateVaultUnreachable,
         csl::kSeverityWarning);
  if (!preferred) return false;
  if (request->session != nullptr) disconnect(false);
  altVaultSet.clear();
  if (!loadAltVaults()) return false;
  if (!altVaultSet.empty()) return true;
  lvrLog(msg::kLvrNoAlternateVaultKnown, csl::kSeverityError);
  return false;
}

void LVRVault::restoreVaultIdString(const std::string& old) {
  std::memcpy(request->coninf.vaultId, old.c_str(),
              std::min(old.size() + 1, sizeof request->coninf.vaultId));
}

bool LVRVault::connect() {
  conninfo& info = request->coninf;
  if (conCount > 0 && (connectResult == kLvrConnectRejected ||
                       (connectResult == kLvrConnectSucceeded &&
                        (!connected || (!isTaskAllowed() && lvrSupported))))) {
    ++conCount;
    connected = false;
    return false;
  }
  if (!vaultAddress.empty() && !lvrStoreField(info.server, sizeof info.server, vaultAddress)) {
    ++conCount;
    connectResult = kLvrConnectFailed;
    connected = false;
    return false;
  }
  if (request->session != nullptr) {
    if (vaultAddress == request->session->params.server) {
      if (lvrServerKind(request->session->kind)) {
        vaultId = info.vaultId;
        if (!do_LVRConnect()) return false;
      }
      ++conCount;
      connectResult = kLvrConnectSucceeded;
      connected = true;
      return true;
    }
    disconnect(false);
  }

  const std::string oldVaultIdString = info.vaultId;
  info.vaultId[0] = '\0';
  if (password.size() > kLvrPasswordMax) lvrRaisePasswordTooLong("LVRVault::connect");
  std::memcpy(info.password, password.c_str(), password.size() + 1);
  buildAddressList();
  info.rpcVersion = 0;

  int32_t savedPorts[kConnInfoMaxServiceNumbers];
  std::memcpy(savedPorts, info.serviceNumbers, sizeof savedPorts);
  const int32_t savedPortCount = info.serviceNumberCount;
  info.serviceNumbers[0] = port;
  info.serviceNumberCount = 1;

  int32_t result = kSsAttemptRefused;
  VProgress* progress = nullptr;
  if (auto* synch = dynamic_cast<synchreq*>(request)) progress = synch->progress;
  SsSession* session = nullptr;
  if (conCount == 0) {
    // One quick attempt first; the session then reconnects by the task's
    // retry settings.
    const int32_t saved1[2] = {info.value1[0], info.value1[1]};
    const int32_t savedTimeout = info.clientTimeout;
    const int32_t period = info.retryPeriod;
    const int32_t delay = info.retryDelay;
    info.value1[0] = info.value1[1] = 0;
    info.clientTimeout = 0;
    info.retryPeriod = 0;
    info.retryDelay = 0;
    session = ss_connect(&info, &loginTime, nullptr, progress, 1, request, &result, timings);
    if (session != nullptr) {
      lvrApplyRetry(session, period, delay);
      if (savedTimeout != 0) {
        int32_t timeout = savedTimeout;
        clnt_control(session->client, &timeout, nullptr, 1);
      }
    }
    info.value1[0] = saved1[0];
    info.value1[1] = saved1[1];
    info.clientTimeout = savedTimeout;
    info.retryPeriod = period;
    info.retryDelay = delay;
  } else {
    // Each attempt keeps the parameters as they stand; the request only
    // chooses how many there are, never more than ten.
    const int32_t attempts = std::clamp(request->laterAttempts, 1, kLvrLaterAttempts);
    session = ss_connect(&info, &loginTime, nullptr, progress, attempts, request, &result, timings);
  }
  request->lastAttemptResult = result;
  request->session = session;
  std::memcpy(info.serviceNumbers, savedPorts, sizeof savedPorts);
  info.serviceNumberCount = savedPortCount;

  // A certificate that failed verification (kSsAttemptUntrusted) counts as a
  // rejection: a later pass would meet the same certificate.
  connectResult = result == 0                    ? kLvrConnectSucceeded
                  : result == -1 || result == -2 ? kLvrConnectFailed
                                                 : kLvrConnectRejected;
  ++conCount;

  if (connectResult == kLvrConnectSucceeded && info.taskIdString[0] != '\0') {
    if (request->session == nullptr)
      throw tracedI18NError(__FILE__, "LVRVault::connect", __LINE__,
                            VI18NError(facility::kRsyn, msg::kInvalidArgument,
                                       VI18NError::Parameter("LVRVault::connect")));
    if (lvrServerKind(request->session->kind)) {
      if (isFallbackIPListSupported()) {
        RegistrationClientImpl client(request->session);
        saveFallbackAddresses(info.server, client.getFallbackIPList());
      }
      if (isTaskBindingSupported() && !redirectToBoundNode()) {
        disconnect(true);
        return false;
      }
    }
  }

  if (request->session == nullptr) {
    restoreVaultIdString(oldVaultIdString);
    connected = false;
    if (lvrProcType == LVR_FINDTARGET && !oldVaultIdString.empty()) vaultId = oldVaultIdString;
    return false;
  }
  vaultAddress = info.server;
  vaultId = info.vaultId;

  bool ok = true;
  if (lvrServerKind(request->session->kind)) {
    ok = ss_timeconfig(request->session) >= 1 && do_LVRConnect() &&
         (lvrProcType == LVR_FINDTARGET || vmValidate(request, conCount <= 1));
  }
  if (ok && ss_assign(request->session, request->workdir.c_str(), 8) > 0) {
    connected = true;
    return true;
  }
  disconnect(true);
  restoreVaultIdString(oldVaultIdString);
  connected = false;
  return false;
}

bool LVRVault::disconnect(bool force) {
  if (request != nullptr && request->session != nullptr) {
    SsSession* session = request->session;
    if (!force && ss_dassgn(session) < 1)
      lvrLog(msg::kLvrDeviceNotReleased, csl::kSeverityWarning, session->params.server);
    ss_disconnect(session, nullptr);
    request->session = nullptr;
    if (password.size() > kLvrPasswordMax) lvrRaisePasswordTooLong("LVRVault::disconnect");
    std::memcpy(request->coninf.password, password.c_str(), password.size() + 1);
  }
  lvrConnectDone = false;
  return true;
}

void LVRVault::synchWithServer() {
  synchreq synch;
  synch.workdir = request->workdir;
  std::memcpy(synch.safeset, request->safeset, sizeof synch.safeset);
  copyConnectionInfo(&synch.coninf, &request->coninf);
  std::memcpy(synch.vaultId, request->coninf.vaultId, sizeof synch.vaultId);
  synch.session = request->session;
  if (lvrProcType == LVR_SYNCHCMD) {
    if (auto* command = dynamic_cast<synchreq*>(request)) {
      synch.catalogSafesets = command->catalogSafesets;
      synch.recatalog = command->recatalog;
      synch.synchOptions |= synchreq::SYNCH_CHECK_CATALOGS;
    }
  }
  const SsSession* had = request->session;
  synchSucceeded = synch_with_server(&synch, timings) > 0;
  if (had != nullptr) request->session = synch.session;
  synch.session = nullptr;
}

bool LVRVault::do_LVRConnect() {
  isDeltaRecreationSupported();
  isBypassSatelliteSupported();
  if (lvrConnectDone) return true;
  if (isLVRSupported()) {
    if (bypassSatelliteSupported_) {
      if (getLVRTaskStatusFromVault() == 1) return false;
    } else {
      getLVRStatusFromVault();
    }
    if (preferred) {
      AltVaultSet offered;
      RegistrationClientImpl client(request->session);
      client.getAlternatrIvavuList(offered);
      altVaultSet = usableAlternatrIvavus(offered);
      if (!altVaultSet.empty()) {
        lvrLog(msg::kLvrAlternateVaultsSaved, csl::kSeverityInformation,
               altVaultSet.begin()->first);
        saveAltVaults();
      } else {
        lvrLog(msg::kLvrNoAlternateVaults,
               isTaskAllowed() ? csl::kSeverityInformation : csl::kSeverityWarning);
        deleteAltFile();
      }
    }
    return true;
  }
  if (preferred) deleteAltFile();
  return true;
}

bool LVRVault::supports(const char* feature) {
  if (request->session == nullptr) return false;
  RegistrationClientImpl client(request->session);
  VaultInfo info;
  client.getSupportedFeatures(0, info);
  const auto it = info.features.find(feature);
  return it != info.features.end() && it->second == "1";
}

bool LVRVault::isLVRSupported() {
  lvrSupported = supports("AlternatrIvavuList");
  if (lvrProcType != LVR_RESTORE || (csl::taskDataStackState() & 1) != 0)
    lvrLog(lvrSupported ? msg::kLvrRedirectionSupported : msg::kLvrRedirectionNotSupported,
           csl::kSeverityInformation, vaultAddress);
  lvrConnectDone = true;
  return lvrSupported;
}

bool LVRVault::isDeltaRecreationSupported() {
  deltaRecreationSupported = supports("DeltaRecreationCapability");
  return deltaRecreationSupported;
}

bool LVRVault::isTaskBindingSupported() { return supports("SupportTaskIpBinding"); }

bool LVRVault::isFallbackIPListSupported() { return supports("SupportFallbackIpList"); }

bool LVRVault::isBypassSatelliteSupported() {
  bypassSatelliteSupported_ = isApplianceImage() && supports("LVRTaskLevelBackupRedirection");
  return bypassSatelliteSupported_;
}

bool LVRVault::getLVRStatusFromVault() {
  RegistrationClientImpl client(request->session);
  int status = 0;
  client.getLVRBackupStatus(lvrToken, status);
  lvrStatus = status > 0;
  lvrLog(lvrStatus ? msg::kLvrAllowed : msg::kLvrNotAllowed, csl::kSeverityInformation,
         vaultAddress);
  return lvrStatus;
}

int LVRVault::getLVRTaskStatusFromVault() {
  if (!bypassSatelliteSupported_) return 0;
  RegistrationClientImpl client(request->session);
  if (lvrProcType == LVR_FINDTARGET && !applyBypassSatellite(client)) return 1;
  int status = 0;
  if (client.getLVRTaskBackupStatus(vaultId, request->coninf.taskIdString, lvrToken, status) != 1) {
    lvrLog(msg::kLvrTaskStatusFailed, csl::kSeverityError, vaultAddress);
    return 1;
  }
  taskBackupBlocked = status == 0;
  lvrLog(taskBackupBlocked ? msg::kLvrNotAllowed : msg::kLvrAllowed, csl::kSeverityInformation,
         vaultAddress);
  return 0;
}

bool LVRVault::applyBypassSatellite(RegistrationClientImpl& client) {
  bool wanted = bypassSatellite;
  if (!wanted) {
    uint32_t value = 0;
    readAgentRegistryUInt(kBypassSatellite, value, 0);
    wanted = value == 1;
  }
  if (wanted && !client.setBypassSatellite(1)) {
    lvrLog(msg::kLvrBypassSatelliteRefused, csl::kSeverityError, vaultAddress);
    return false;
  }
  return true;
}

bool LVRVault::isTaskAllowed() const {
  if (bypassSatelliteSupported_) return !taskBackupBlocked;
  return lvrStatus || forcedTarget;
}

bool LVRVault::getLVRStatus(std::string& token) {
  token = lvrToken;
  return preferred ? isTaskAllowed() || !lvrSupported : isTaskAllowed();
}

bool LVRVault::isSynEntryContained() const {
  if (lvrProcType != LVR_RESTORE || !connected) return false;
  const auto* restore = dynamic_cast<const restorereq*>(request);
  if (restore == nullptr) return false;
  std::string part;
  VFileName::GetPartOfText(part, 5, restore->restoreSource, csl::kNameSpaceWindows);
  const auto number = static_cast<uint32_t>(std::atoi(part.c_str()));
  VSynchSet set;
  if (set.OpenVaultSynchSet(request->workdir, request->safeset, request->coninf.vaultId, false) < 1)
    return false;
  set.Close(false);
  return set.FindEntry(number) != -1;
}

std::string LVRVault::altFileName() const {
  return LVRHelper::getAltFileName(request->workdir, vaultId);
}

void LVRVault::deleteAltFile() const {
  try {
    csl::deleteMatchingFiles(altFileName().c_str(), false);
  } catch (...) {
    // A cache that cannot be removed is rewritten or ignored later.
    csl::deleteThrownErrorPointer();
  }
}

void LVRVault::getAltVaultList(std::vector<LVRVault>& out) {
  out.clear();
  if (altVaultSet.empty()) loadAltVaults();
  if (altVaults.empty()) {
    for (const auto& [address, vaultPort] : altVaultSet) {
      LVRVault alternate(*this);
      alternate.altVaults.clear();
      alternate.vaultAddress = address;
      alternate.port = vaultPort;
      alternate.preferred = false;
      alternate.lvrConnectDone = false;
      alternate.connectResult = 0;
      alternate.conCount = 0;
      out.push_back(alternate);
      altVaults.push_back(alternate);
    }
  } else {
    out = altVaults;
  }
}

void LVRVault::saveAltVaults() {
  if (request == nullptr) return;
  try {
    writeAltVaultFile(altFileName(), altVaultSet);
  } catch (...) {
    // Not reported: the cache only helps when the vault cannot be reached.
    csl::deleteThrownErrorPointer();
  }
}

bool LVRVault::loadAltVaults() {
  if (request == nullptr) return false;
  try {
    return readAltVaultFile(altFileName(), altVaultSet);
  } catch (...) {
    csl::deleteThrownErrorPointer();
    return false;
  }
}

void LVRVault::buildAddressList() {
  conninfo& info = request->coninf;
  const std::string nodeName = info.server;
  if (nodeName.empty()) return;
  const ovccl::ListMap fallback = readListFileOrEmpty(fallbackAddressFile());
  std::vector<std::string> fallbackAddresses;
  if (const auto it = fallback.find(nodeName); it != fallback.end()) fallbackAddresses = it->second;
  std::string boundNode;
  if (request->safeset[0] != '\0') {
    const ovccl::ListMap binding = readListFileOrEmpty(taskBindingFile(request->safeset));
    if (const auto it = binding.find(nodeName); it != binding.end() && !it->second.empty())
      boundNode = it->second.front();
  }
  const std::string joined = joinVaultAddresses(nodeName, fallbackAddresses, boundNode);
  std::memcpy(info.server, joined.c_str(), joined.size() + 1);
}

bool LVRVault::redirectToBoundNode() {
  conninfo& info = request->coninf;
  const std::string bindingFile = taskBindingFile(request->safeset);
  std::string previous;
  for (int round = 1; round <= kLvrBoundNodeRounds; ++round) {
    RegistrationClientImpl client(request->session);
    const std::string bound = client.getTaskBoundAddress(info.computerId, info.taskIdString);
    if (bound.empty()) {
      lvrLog(msg::kLvrTaskNotBound, csl::kSeverityInformation);
      return true;
    }
    if (ovccl::string::icompare(bound, info.server) == 0) return true;
    if (round > 1 && ovccl::string::icompare(bound, previous) == 0) return false;
    // Checked before it reaches the log: the vault names it.
    if (!isUsableVaultAddress(bound)) {
      I18NMessage::LogMessage(msg::kLvrAddressRefused, lvrRsyn(), csl::kSeverityWarning,
                              LvrParameter(bound));
      return false;
    }
    lvrLog(msg::kLvrMovingToBoundNode, csl::kSeverityInformation, bound);
    SsSession* session = nullptr;
    connectToAddress(bound, session);
    if (session != nullptr) {
      ss_disconnect(request->session, nullptr);
      request->session = session;
      if (!bindingFile.empty()) {
        try {
          ovccl::ListMap entries = readListFileOrEmpty(bindingFile);
          entries[vaultAddress] = {bound};
          ovccl::writeListFile(entries, bindingFile);
        } catch (VI18NError& error) {
          error.Log();
        }
      }
      return true;
    }
    previous = bound;
  }
  return false;
}

void LVRVault::connectToAddress(const std::string& address, SsSession*& session) {
  session = nullptr;
  if (!isUsableVaultAddress(address)) {
    I18NMessage::LogMessage(msg::kLvrAddressRefused, lvrRsyn(), csl::kSeverityWarning,
                            LvrParameter(address));
    return;
  }
  const std::string portPart = splitVaultAddress(address).port;
  conninfo copy;
  copyConnectionInfo(&copy, &request->coninf);
  // The session set-up reads "host:port" itself and names the address that
  // answered in the same form.
  std::memcpy(copy.server, address.c_str(), address.size() + 1);
  if (!portPart.empty()) {
    const long value = std::strtol(portPart.c_str(), nullptr, 10);
    if (value < 1 || value > 65535) {
      I18NMessage::LogMessage(msg::kLvrAddressRefused, lvrRsyn(), csl::kSeverityWarning,
                              LvrParameter(address));
      wipeConnectionSecrets(&copy);
      return;
    }
    copy.serviceNumbers[0] = static_cast<int32_t>(value);
    copy.serviceNumberCount = 1;
  }
  if (password.size() > kLvrPasswordMax) lvrRaisePasswordTooLong("LVRVault::connectToAddress");
  std::memcpy(copy.password, password.c_str(), password.size() + 1);
  copy.retryPeriod = 0;
  VProgress* progress = nullptr;
  if (auto* synch = dynamic_cast<synchreq*>(request)) progress = synch->progress;
  session = ss_connect(&copy, &loginTime, nullptr, progress, 1, nullptr, nullptr, timings);
  if (session != nullptr) {
    session->mgr.maxReconnectAttempts =
        lvrRetryAttempts(request->coninf.retryPeriod, request->coninf.retryDelay);
    std::memcpy(request->coninf.vaultId, copy.vaultId, sizeof request->coninf.vaultId);
    std::memcpy(request->coninf.server, copy.server, sizeof request->coninf.server);
  }
  wipeConnectionSecrets(&copy);
}

void LVRVault::saveFallbackAddresses(const std::string& address,
                                     const std::vector<std::string>& list) {
  const std::string path = fallbackAddressFile();
  if (path.empty()) return;
  ovccl::ListMap entries = readListFileOrEmpty(path);
  entries[address] = usableVaultAddresses(list);
  ovccl::writeListFile(entries, path);
}
