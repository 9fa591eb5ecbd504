#include "vault/lvr/lvr_processor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "csl/agent_utils.h"
#include "csl/facility.h"
#include "csl/file_name_descriptor.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "csl/v_progress.h"
#include "formats/synch_set.h"
#include "ovccl/string_utils.h"
#include "vault/lvr/lvr_helper.h"
#include "vault/lvr/lvr_log.h"
#include "vault/lvr/recatalog.h"
#include "vault/lvr/vault_validation.h"
#include "vault/lvr/virtual_synch.h"

namespace lvr_processor_detail {

void lvrTrace(const char* function, int line, const std::string& text) {
  if (!csl::TraceCategory::UTIL) return;
  csl::OVTrace out;
  out.Begin(__FILE__, function, line) << text;
}

bool lvrCancelled(const req* request) {
  const auto* synch = dynamic_cast<const synchreq*>(request);
  return synch != nullptr && synch->progress != nullptr && synch->progress->IsCancelled();
}

bool lvrHasAddress(const LVRVault& vault) { return !vault.vaultAddress.empty(); }

// The safeset number of a restore request (part 5 of its vault path); 0
// for other requests or a part that is not a number.
int32_t lvrRestoreSafeset(const req* request) {
  const auto* restore = dynamic_cast<const restorereq*>(request);
  if (restore == nullptr) return 0;
  std::string part;
  VFileName::GetPartOfText(part, 5, restore->restoreSource, csl::kNameSpaceWindows);
  return std::atoi(part.c_str());
}

// Sets the quiet-failure bit of the connection options while it lives.
class QuietConnectFailures {
 public:
  explicit QuietConnectFailures(req* request) : request_(request) {
    request_->coninf.flags |= kConnInfoQuietConnectFailure;
  }
  ~QuietConnectFailures() { request_->coninf.flags &= ~kConnInfoQuietConnectFailure; }
  QuietConnectFailures(const QuietConnectFailures&) = delete;
  QuietConnectFailures& operator=(const QuietConnectFailures&) = delete;

 private:
  req* request_;
};

}  // namespace lvr_processor_detail

using namespace lvr_log;
using namespace lvr_processor_detail;

std::atomic<bool> LVRProcessor::restoreResynchDone{false};

bool LVRProcessor::process() {
  taskBackupBlocked = false;
  QuietConnectFailures quiet(request);
  bool virtualSynchDone = false;
  if (!(lvrProcType == LVR_RESTORE && restoreResynchDone && request->requestMode != 1)) {
    if (!processResynch(virtualSynchDone)) {
      lvrTrace("LVRProcessor::process", __LINE__, "processResynch failed");
      return false;
    }
  }
  if (virtualSynchDone || restoreResynchDone) {
    if (!getRstSourcrIvavu()) {
      lvrTrace("LVRProcessor::process", __LINE__, "getRstSourcrIvavu failed");
      return false;
    }
  }
  return true;
}

bool LVRProcessor::processResynch(bool& virtualSynchDone) {
  virtualSynchDone = false;
  try {
    if (lvrProcType == LVR_SYNCHCMD) {
      if (auto* synch = dynamic_cast<synchreq*>(request);
          synch != nullptr && synch->logopt.handle == nullptr && !synch->logopt.filename.empty()) {
        synch->logopt.handle = std::fopen(synch->logopt.filename.c_str(), "a");
        if (synch->logopt.handle == nullptr)
          lvrLog(msg::kLvrSynchLogNotOpened, csl::kSeverityError);
      }
    }
    if (lvrProcType != LVR_FINDTARGET)
      LVRHelper::deletrIvavuSynchFiles(request->workdir, request->safeset);

    LVRVault preferredVault(request->coninf.server, request);
    preferredVault.lvrProcType = lvrProcType;
    preferredVault.bypassSatellite = bypassSatellite;
    preferredVault.timings = timings;
    std::string token;
    const int passes = [&]() -> int {
      // 1: go on to the final steps; 0: fail; 2: succeed at once.
      for (;;) {
        bool connectFailed = false;
        LVRVault fallbackVault;
        if (!preferredVault.process() && preferredVault.conCount < 1) {
          currentVault = preferredVault;
          return 0;
        }
        currentVault = preferredVault;
        connectFailed = preferredVault.connectResult == kLvrConnectFailed;
        if (lvrProcType == LVR_RESTORE && !preferredVault.lvrSupported) {
          preferredVault.disconnect(false);
          return 2;
        }
        const int32_t kind = preferredVault.sessionKind;
        if (kind != kSsNullSession && kind != kSsServerSession && kind != kSsExtendedServerSession)
          return 2;
        if (lvrCancelled(request)) return 0;
        if (lvrProcType == LVR_RESTORE) restoreResynchDone = true;
        if (preferredVault.connected) {
          if (preferredVault.getLVRStatus(token))
            targetVault = preferredVault;
          else
            fallbackVault = preferredVault;
        }
        if (preferredVault.lvrSupported) {
          std::vector<LVRVault> alternates;
          preferredVault.getAltVaultList(alternates);
          currentVault = preferredVault;
          for (LVRVault& alternate : alternates) {
            if (lvrCancelled(request)) return 0;
            alternate.lvrToken = token;
            alternate.timings = timings;
            if (alternate.process()) {
              if (alternate.connected) {
                if (alternate.getLVRStatus(token))
                  targetVault = alternate;
                else if (!lvrHasAddress(fallbackVault))
                  fallbackVault = alternate;
              }
            } else {
              alternate.disconnect(false);
            }
            if (alternate.connectResult == kLvrConnectFailed) connectFailed = true;
          }
          if (lvrProcType != LVR_BACKUP && !lvrHasAddress(targetVault)) {
            targetVault = fallbackVault;
            targetVault.forcedTarget = true;
          }
          if (!lvrHasAddress(targetVault) && alternates.empty() &&
              preferredVault.connectResult == kLvrConnectSucceeded) {
            lvrLog(msg::kLvrNoTargetVault, csl::kSeverityError);
            return 0;
          }
          if ((lvrProcType == LVR_BACKUP || lvrProcType == LVR_FINDTARGET) &&
              !lvrHasAddress(targetVault) && preferredVault.conCount > 1) {
            lvrLog(msg::kLvrNoTargetVault, csl::kSeverityError);
            return 0;
          }
          if (lvrProcType == LVR_BACKUP && lvrHasAddress(targetVault) &&
              !targetVault.synchSucceeded) {
            lvrLog(msg::kLvrTargetNotSynchronised, csl::kSeverityError);
            return 0;
          }
          if (lvrHasAddress(targetVault))
            I18NMessage::LogMessage(msg::kLvrTargetVault, lvrRsyn(), csl::kSeverityInformation,
                                    LvrParameter(targetVault.vaultAddress));
          preferredVault.altVaults = alternates;
          currentVault = preferredVault;
        }
        const bool found = foundSynchEntry(preferredVault);
        const bool retryType = lvrProcType == LVR_BACKUP || lvrProcType == LVR_FINDTARGET ||
                               (lvrProcType == LVR_RESTORE && !found);
        if (!(!lvrHasAddress(targetVault) && preferredVault.conCount < 2 && connectFailed &&
              retryType))
          return 1;
      }
    }();
    if (passes != 1) return passes == 2;

    if ((lvrProcType == LVR_BACKUP || lvrProcType == LVR_FINDTARGET) &&
        !lvrHasAddress(targetVault)) {
      lvrLog(msg::kLvrNoTargetVault, csl::kSeverityError);
      return false;
    }
    if (lvrProcType != LVR_FINDTARGET) {
      VirtualSynchProcessor merger(request->workdir, request->safeset);
      merger.lvrProcType = lvrProcType;
      merger.preferredVaultID = preferredVault.vaultId;
      merger.targetVaultID = targetVault.vaultId;
      if (!merger.process()) return false;
      virtualSynchDone = true;
      lvrTrace("LVRProcessor::processResynch", __LINE__,
               "latestsynchnum[" + std::to_string(merger.latestsynchnum) + "]");
      if (lvrProcType != LVR_RESTORE && lvrHasAddress(targetVault)) {
        auto* synch = dynamic_cast<synchreq*>(request);
        if (synch == nullptr || SynchDeleteCatDtaDtxFilesNotActive(synch) < 1) return false;
      }
      LVRHelper::deletrIvavuSynchFiles(request->workdir, request->safeset);
    }
    if (lvrProcType == LVR_BACKUP || lvrProcType == LVR_FINDTARGET) {
      if (lvrProcType == LVR_FINDTARGET) taskBackupBlocked = targetVault.taskBackupBlocked;
      if (!targetVault.connect()) return false;
      if (lvrProcType == LVR_BACKUP) vmUpload(request);
    }
    return true;
  } catch (...) {
    csl::deleteThrownErrorPointer();
    lvrLog(msg::kLvrProcessingFailed, csl::kSeverityError);
    return false;
  }
}

bool LVRProcessor::getRstSourcrIvavu() {
  if (lvrProcType != LVR_RESTORE) return true;
  try {
    const int32_t number = lvrRestoreSafeset(request);
    if (number == 0) return true;
    std::string address;
    if (!getVaultAddrBySynNum(number, address)) return false;
    const LVRVault source = getVaultByAddr(address);
    if (!lvrStoreField(request->coninf.vaultId, sizeof request->coninf.vaultId, source.vaultId) ||
        !lvrStoreField(request->coninf.server, sizeof request->coninf.server, address))
      return false;
    if (auto* synch = dynamic_cast<synchreq*>(request))
      std::memcpy(synch->vaultId, request->coninf.vaultId, sizeof synch->vaultId);
    if ((csl::taskDataStackState() & 1) != 0)
      I18NMessage::LogMessage(msg::kLvrRestoreSourceVault, lvrRsyn(), csl::kSeverityInformation,
                              LvrParameter(address));
    return true;
  } catch (...) {
    csl::deleteThrownErrorPointer();
    lvrLog(msg::kLvrRestoreSourceNotFound, csl::kSeverityError);
    return false;
  }
}

bool LVRProcessor::getVaultAddrBySynNum(int32_t synchNumber, std::string& vaultAddr) {
  try {
    VSynchSet set;
    if (set.Open(request->workdir, request->safeset, false) < 1) return false;
    set.Close(false);
    for (int i = 0; i < set.NumEntries(); ++i) {
      VSynchEntry& entry = set.GetAt(i);
      if (entry.m_synchnum != static_cast<uint32_t>(synchNumber)) continue;
      const uint32_t kind = entry.m_entryFlags & 0xFF;
      if (kind != 4 && kind != 16) {
        // Not a vault entry: the request stays as it is.
        lvrLog(msg::kLvrRestoreSourceNotFound, csl::kSeverityError);
        return false;
      }
      const std::string node = entry.m_location.GetPart(1).c_str();
      if (node.empty()) return false;
      vaultAddr = node;
      return true;
    }
    lvrLog(msg::kLvrRestoreSourceNotFound, csl::kSeverityError);
    return false;
  } catch (...) {
    csl::deleteThrownErrorPointer();
    lvrLog(msg::kLvrRestoreSourceNotFound, csl::kSeverityError);
    return false;
  }
}

LVRVault LVRProcessor::getVaultByAddr(const std::string& vaultAddr) {
  if (ovccl::string::icompare(currentVault.vaultAddress, vaultAddr) == 0) return currentVault;
  std::vector<LVRVault> alternates;
  currentVault.getAltVaultList(alternates);
  for (const LVRVault& vault : alternates) {
    if (ovccl::string::icompare(vault.vaultAddress, vaultAddr) == 0) {
      lvrTrace("LVRProcessor::getVaultByAddr", __LINE__, "Found vault: " + vaultAddr);
      return vault;
    }
  }
  const std::string& addresses = currentVault.vaultAddress;
  size_t start = 0;
  while (start < addresses.size()) {
    const size_t end = addresses.find_first_of("; ", start);
    const std::string token = addresses.substr(start, end == std::string::npos ? end : end - start);
    if (!token.empty() && ovccl::string::icompare(token, vaultAddr) == 0) return currentVault;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  lvrTrace("LVRProcessor::getVaultByAddr", __LINE__, "Vault not found");
  return LVRVault();
}

bool LVRProcessor::foundSynchEntry(LVRVault& vault) {
  if (lvrProcType != LVR_RESTORE) return false;
  if (vault.isSynEntryContained()) return true;
  std::vector<LVRVault> alternates;
  vault.getAltVaultList(alternates);
  for (const LVRVault& alternate : alternates)
    if (alternate.isSynEntryContained()) return true;
  return false;
}
