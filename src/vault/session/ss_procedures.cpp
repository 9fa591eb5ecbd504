#include "vault/session/ss_procedures.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cipher/crc.h"
#include "csl/disk_device.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "csl/v_progress.h"
#include "formats/catalog_stream.h"
#include "formats/synch_set.h"
#include "vault/packet_factory.h"
#include "vault/rpc_msg.h"
#include "vault/session/ss_client.h"
#include "vault/session/ss_codecs.h"
#include "vault/socket_helpers.h"
#include "vault/volume_trailer.h"

namespace ss_procedures {

using Parameter = I18NMessage::Parameter;

constexpr int kTaskPart = 4;
constexpr int kSafesetPart = 5;
constexpr int kLocalFileListingMax = 11;
// Options of the local catalogue read: every entry, with its attributes.
constexpr unsigned int kLocalReadOptions = 9;
constexpr int32_t kNoClientHandle = kRpcFailed;

const char* sset() { return GetFacilityName(facility::kSset); }

void log(int number, int severity) { I18NMessage::LogMessage(number, sset(), severity); }
void log(int number, int severity, Parameter p1) {
  I18NMessage::LogMessage(number, sset(), severity, p1);
}

void logRpcFailure(int32_t status) {
  log(msg::kStorageCallFailed, csl::kSeverityError, makeRpcStatusParameter(status));
}

// Reports progress; false when the reporter asks to stop.
bool progress(SsSession* session, int number, std::vector<Parameter> parameters = {}) {
  if (session->reporter == nullptr) return true;
  session->reporter->showMessage(number, parameters, false);
  return !session->reporter->IsCancelled();
}

bool serverKind(const SsSession* session) {
  return session->kind == kSsServerSession || session->kind == kSsExtendedServerSession;
}

int32_t call(SsSession* session, uint32_t procedure, xdrproc_t encode, void* args, xdrproc_t decode,
             void* results) {
  if (session->client == nullptr) {
    session->lastStatus = kNoClientHandle;
  } else {
    session->lastStatus =
        session->mgr.clnt_call(session->client, procedure, encode, args, decode, results,
                               session->mgr.timings.ReplyTimeoutMs(), false);
  }
  if (session->lastStatus != kRpcSuccess) logRpcFailure(session->lastStatus);
  return session->lastStatus;
}

template <typename Args, typename Result>
int32_t call(SsSession* session, uint32_t procedure, bool (*encode)(XdrStream*, Args*), Args* args,
             bool (*decode)(XdrStream*, Result*), Result* results) {
  return call(session, procedure, reinterpret_cast<xdrproc_t>(encode), args,
              reinterpret_cast<xdrproc_t>(decode), results);
}

void releaseDevice(std::unique_ptr<csl::DiskDevice>& device) {
  if (device) csl::dev_dassgn(std::move(device));
  device.reset();
}

// The part of a listing name ("" when it has none).
std::string namePart(const VSharedString& name, int part) {
  std::string out;
  if (VFileName::GetPartOfText(out, part, name.ToStdString(), csl::kNameSpaceWindows) <= 0)
    out.clear();
  return out;
}

bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

// The safeset number of a name part, or false.
bool safesetNumber(const std::string& text, uint32_t& number) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (value > 0xFFFFFFFFull) return false;
  number = static_cast<uint32_t>(value);
  return true;
}

// Forgets the server's client handle: both packet stores emptied, the
// acknowledgements resumed and the handle destroyed.
void dropClientHandle(SsSession* session) {
  if (session->mgr.sendStore) session->mgr.sendStore->reset();
  if (session->mgr.recvStore) session->mgr.recvStore->reset();
  session->mgr.ackSuspended = false;
  if (session->client != nullptr) {
    clnt_destroy(session->client);
    session->client = nullptr;
  }
}

// Closes the volume device's cached handle and releases the device.
bool closeVolumeDevice(SsSession* session) {
  if (!session->volumeDevice) return true;
  const bool closed = session->volumeDevice->closeCached();
  releaseDevice(session->volumeDevice);
  return closed;
}

int32_t localCatalogs(SsSession* session, const VSharedString& taskName, SsSynchListing* listing) {
  if (!taskName.IsEmpty()) {
    session->synchSet.reset();
    session->synchCursor = 0;
    auto set = std::make_shared<VSynchSet>();
    const std::string task = namePart(taskName, kTaskPart);
    if (!plainName(task) || set->Open(session->workDirectory, task, false) != 1) {
      log(msg::kLocalSynchSetUnreadable, csl::kSeverityWarning);
      return 0;
    }
    set->Close(false);
    session->synchSet = set;
    const std::string safeset = namePart(taskName, kSafesetPart);
    if (!safeset.empty()) {
      uint32_t number = 0;
      const int at = safesetNumber(safeset, number) ? set->FindEntry(number) : -1;
      if (at >= 0) listing->entries[listing->count++] = set->GetAt(at);
      session->synchSet.reset();
      return 1;
    }
  }
  VSynchSet* set = session->synchSet.get();
  if (set == nullptr) return 1;
  while (session->synchCursor < set->NumEntries() && listing->count < kSynchListingMax) {
    VSynchEntry& entry = set->GetAt(session->synchCursor++);
    if (entry.m_bActive) listing->entries[listing->count++] = entry;
  }
  if (session->synchCursor >= set->NumEntries()) session->synchSet.reset();
  return 1;
}

int32_t localFiles(SsSession* session, const VSharedString& taskName, SsFileListing* listing) {
  const auto fail = [session] {
    log(msg::kLocalCatalogUnreadable, csl::kSeverityError);
    session->catalog.reset();
    return 0;
  };
  if (!taskName.IsEmpty()) {
    const std::string task = namePart(taskName, kTaskPart);
    const std::string safeset = namePart(taskName, kSafesetPart);
    if (!plainName(task) || !plainName(safeset)) return fail();
    std::string file = session->workDirectory;
    if (!file.empty() && file.back() != '/') file += '/';
    file += task + "/" + safeset + ".CAT";
    if (session->workDevice) session->workDevice->closeCached();
    session->catalog.reset();
    std::shared_ptr<VCatalogStream> catalog(VCatalogStream::OpenExisting(file.c_str()));
    if (!catalog) return fail();
    session->catalog = catalog;
    session->catalogStarted = false;
  }
  if (!session->catalog) return 1;
  try {
    while (listing->count < kLocalFileListingMax) {
      const bool start = !session->catalogStarted;
      session->catalogStarted = true;
      if (!session->catalog->ReadEntry("*", -1, kLocalReadOptions, start,
                                       listing->entries[listing->count])) {
        session->catalog.reset();
        break;
      }
      ++listing->count;
    }
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
    return fail();
  } catch (...) {
    return fail();
  }
  return 1;
}

// One page of a listing: nothing from a null session, the local reader's
// next page, or one call to the vault; a failed call leaves the page empty.
template <typename Listing>
int32_t listingPage(SsSession* session, const VSharedString& taskName, int32_t nameType,
                    Listing* listing, int32_t (*local)(SsSession*, const VSharedString&, Listing*),
                    uint32_t procedure, bool (*decode)(XdrStream*, Listing*)) {
  listing->count = 0;
  switch (session->kind) {
    case kSsNullSession:
      return 0;
    case kSsLocalSession:
      return local(session, taskName, listing);
    case kSsServerSession:
    case kSsExtendedServerSession: {
      std::string name = taskName.ToStdString();
      SsIntTextArgs args;
      args.value = nameType;
      args.text = name.data();
      if (call(session, procedure, xdr_ss_int_text_args, &args, decode, listing) != kRpcSuccess) {
        listing->count = 0;
        return 0;
      }
      return 1;
    }
    default:
      return 1;
  }
}

}  // namespace ss_procedures

int32_t ss_assign(SsSession* session, const char* workDirectory, int32_t mode) {
  using namespace ss_procedures;
  if (!progress(session, msg::kProgressAssigning)) return 0;
  session->mode = mode;
  if (workDirectory != nullptr && workDirectory[0] != '\0') {
    session->workDirectory = workDirectory;
    releaseDevice(session->workDevice);
    session->workDevice = csl::dev_assign(session->workDirectory, 0);
    if (!session->workDevice) {
      log(msg::kDeviceAssignFailed, csl::kSeverityError, Parameter(session->workDirectory));
      return 0;
    }
  } else {
    session->workDirectory.clear();
    releaseDevice(session->workDevice);
  }
  if (!serverKind(session)) return 1;
  SsIntTextArgs args;
  char empty[1] = {'\0'};
  args.value = mode;
  args.text = empty;
  int32_t result = 0;
  if (call(session, SSASSIGN, xdr_ss_int_text_args, &args, xdr_int32, &result) != kRpcSuccess)
    return 0;
  if (result <= 0) {
    log(msg::kDeviceAssignFailed, csl::kSeverityError, Parameter(session->workDirectory));
    return 0;
  }
  return 1;
}

int32_t ss_timeconfig(SsSession* session) {
  using namespace ss_procedures;
  if (!serverKind(session)) return 1;
  SsTimeConfigArgs args;
  args.reconnectAttempts = session->mgr.maxReconnectAttempts;
  args.reconnectWaitMs = session->mgr.reconnectWaitMs;
  if (call(session, SSTIMECONFIG, reinterpret_cast<xdrproc_t>(xdr_ss_timeconfig_args), &args,
           nullptr, nullptr) != kRpcSuccess)
    return -1;
  return 1;
}

int32_t ss_catalogs(SsSession* session, const VSharedString& taskName, int32_t nameType,
                    SsSynchListing* listing) {
  return ss_procedures::listingPage(session, taskName, nameType, listing,
                                    ss_procedures::localCatalogs, SSCATALOGS, xdr_ss_synch_listing);
}

int32_t ss_filesall(SsSession* session, const VSharedString& taskName, int32_t nameType,
                    SsFileListing* listing) {
  return ss_procedures::listingPage(session, taskName, nameType, listing, ss_procedures::localFiles,
                                    SSFILESALL, xdr_ss_file_listing);
}

int32_t ss_finish(SsSession* session) {
  using namespace ss_procedures;
  if (!progress(session, msg::kProgressFinishing)) return 0;
  if (session->kind == kSsNullSession) return 1;
  bool ok = true;
  if (serverKind(session)) {
    if (session->lastStatus == kRpcSuccess) {
      int32_t result = 0;
      ok = call(session, SSFINISH, xdr_ss_finish_args, &session->volume, xdr_int32, &result) ==
               kRpcSuccess &&
           result >= 1;
    }
  } else if (session->kind == kSsLocalSession && session->volumeDevice) {
    const auto failed = [session] {
      log(msg::kVolumeFinishFailed, csl::kSeverityFatal,
          Parameter(std::string(session->volumeLabel)));
      return false;
    };
    const int type = session->volumeDevice->deviceType();
    if (type == 1 && (session->volume.flags & kVolumeDismountAtFinish) != 0) {
      const int32_t dismounted = ss_dismountvolume(session, kDismountAtFinish, 0);
      ok = dismounted == 1 || (dismounted < 0 ? failed() : false);
    } else if (type == 2) {
      if ((session->volume.flags & kVolumeNoTrailer) == 0 &&
          WriteVolTrailer(session, kWriteTrailerBlock) != 1)
        ok = failed();
      if (ok) {
        const int32_t dismounted = ss_dismountvolume(session, kDismountAtFinish, 1);
        ok = dismounted == 1 || (dismounted < 0 ? failed() : false);
      }
    }
    if (ok && !closeVolumeDevice(session)) ok = failed();
  }
  session->trailerBuffer.clear();
  session->trailerBuffer.shrink_to_fit();
  if (!ok) {
    closeVolumeDevice(session);
    return 0;
  }
  return 1;
}

int32_t ss_dassgn(SsSession* session) {
  using namespace ss_procedures;
  if (!progress(session, msg::kProgressDeassigning)) return 0;
  releaseDevice(session->workDevice);
  if (!serverKind(session)) return 1;
  releaseDevice(session->volumeDevice);
  if (session->lastStatus != kRpcSuccess) return 1;
  int32_t result = 0;
  if (call(session, SSDASSGN, nullptr, nullptr, reinterpret_cast<xdrproc_t>(xdr_int32), &result) !=
      kRpcSuccess)
    return 0;
  if (result <= 0) {
    log(msg::kDeassignRefused, csl::kSeverityError, Parameter(session->workDirectory));
    return 0;
  }
  return 1;
}

int32_t ss_disconnect(SsSession* session, isotime* serverTime) {
  using namespace ss_procedures;
  if (session == nullptr) return 0;
  if (session->kind != kSsNullSession) ss_stopworker(session);
  releaseDevice(session->workDevice);
  if (!serverKind(session)) {
    if (serverTime != nullptr && VDateTime::SetToNowChecked(serverTime) < 1)
      log(msg::kDisconnectFailed, csl::kSeverityError);
    ss_freesession(session);
    return 0;
  }
  bool unbind = true;
  if (session->lastStatus != kRpcSuccess) {
    dropClientHandle(session);
  } else if (session->client != nullptr) {
    progress(session, msg::kProgressDisconnecting,
             {Parameter(std::string(session->params.server))});
    SsDisconnectReply reply;
    session->lastStatus =
        session->mgr.clnt_call(session->client, SSDISCONNECT, nullptr, nullptr,
                               reinterpret_cast<xdrproc_t>(xdr_ss_disconnect_reply), &reply,
                               session->mgr.timings.ReplyTimeoutMs(), false);
    if (session->lastStatus != kRpcSuccess) {
      if (session->lastStatus == kRpcCantSend || session->lastStatus == kRpcCantRecv)
        log(msg::kDisconnectCallLost, csl::kSeverityInformation);
      dropClientHandle(session);
      logRpcFailure(session->lastStatus);
      unbind = false;
    } else if (reply.result != 0) {
      log(msg::kDisconnectFailed, csl::kSeverityError);
      unbind = false;
    } else {
      if (serverTime != nullptr) *serverTime = reply.serverTime;
      uint64_t third = 0;
      if (session->hasClientSettings)
        std::memcpy(&third, session->clientSettings + 16, sizeof third);
      if (third != 0)
        log(msg::kVaultDisconnected, csl::kSeverityInformation,
            Parameter(std::string(session->params.server)));
      dropClientHandle(session);
    }
  }
  // Dial-up connections are never open here (the dial-up interface is not
  // available), so nothing is hung up.
  if (unbind && netxxx_unloadwinsock() >= 1) progress(session, msg::kProgressDisconnected);
  ss_freesession(session);
  return 0;
}

bool ss_stopworker(SsSession* session) {
  if (session == nullptr || !session->worker) return true;
  std::unique_ptr<SsWorker> worker = std::move(session->worker);
  if (worker->stop) worker->stop();
  if (worker->thread.joinable()) worker->thread.join();
  return true;
}

int32_t WriteVolTrailer(SsSession* session, int32_t flag) {
  csl::DiskDevice* device = session->volumeDevice.get();
  if (device == nullptr) return 0;
  if ((flag & kWriteTrailerBlock) == 0) return device->write(nullptr, 0) > 0 ? 1 : 0;
  if (session->volume.blockSize == 0) return 0;
  VDateTime::SetToNow(&session->volume.time);
  std::unique_ptr<CrcCalculator, decltype(&std::free)> crc(crc_create(1), &std::free);
  session->trailerBuffer.assign(session->volume.blockSize, 0);
  TaggedFieldWriter writer;
  writer.cursor = session->trailerBuffer.data();
  writer.room = session->trailerBuffer.size();
  writer.checksumState = crc.get();
  writer.trailerTime = session->volume.time;
  uint64_t used = 0;
  writeVolumeTrailer(&writer, &used);
  const uint64_t alignment = session->volumeAlignment == 0 ? 1 : session->volumeAlignment;
  uint64_t length = (used + alignment - 1) / alignment * alignment;
  if (length > session->trailerBuffer.size()) length = session->trailerBuffer.size();
  const int written = device->write(session->trailerBuffer.data(), length);
  session->trailerBuffer.clear();
  session->trailerBuffer.shrink_to_fit();
  return written > 0 ? 1 : 0;
}

int32_t ss_dismountvolume(SsSession* session, int32_t flag, int32_t rewind) {
  using namespace ss_procedures;
  if (!progress(session, flag != 0 ? msg::kProgressDismounting : msg::kProgressDismountingKept))
    return 0;
  csl::DiskDevice* device = session->volumeDevice.get();
  if (device == nullptr) return -1;
  int64_t state[4] = {};
  if (device->getinfo(1, state, 4) < 1) return -1;
  if (state[0] != 0 || flag != 0) {
    const int noWait = (session->volume.flags & kVolumeDismountWaits) != 0 ? 0 : 1;
    if (device->dismount(flag, rewind, noWait, session->reporter) < 1) return -1;
  }
  return 1;
}
