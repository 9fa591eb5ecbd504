#include "agent/process/vault_subsystem.h"

#include "formats/synch_set.h"
#include "vault/lvr/lvr_processor.h"
#include "vault/lvr/recatalog.h"
#include "vault/lvr/synch_list.h"
#include "vault/lvr/synch_match.h"
#include "vault/session/ss_client.h"
#include "vault/ss_session.h"

namespace vorm {

RedirectingVaultSubsystem::RedirectingVaultSubsystem(const VaultTimings& timings)
    : timings_(timings) {}

bool RedirectingVaultSubsystem::processConnect(req& request, bool bypassSatellite,
                                               bool& redirected) {
  LVRProcessor processor;
  processor.lvrProcType = LVR_FINDTARGET;
  processor.request = &request;
  processor.bypassSatellite = bypassSatellite;
  processor.timings = timings_;
  const bool found = processor.process();
  redirected = processor.taskBackupBlocked;
  if (!found || request.session == nullptr) return false;
  // What the connection used, for the caller's bookkeeping.
  request.coninf.forceTls = request.session->params.forceTls;
  return true;
}

bool RedirectingVaultSubsystem::processJob(synchreq& request, const std::string&) {
  // init named the task of the request after the job.
  LVRProcessor processor;
  processor.lvrProcType = LVR_JOBDOWNLOAD;
  processor.request = &request;
  processor.timings = timings_;
  return processor.process();
}

bool RedirectingVaultSubsystem::init(synchreq& request, const std::string& configFolder,
                                     SsSession* session) {
  if (session == nullptr) return false;
  return request.init(configFolder, *session);
}

int RedirectingVaultSubsystem::RetrieveServerSynchList(synchreq& request, SsSession* session,
                                                       std::vector<VSynchEntry>& list) {
  return ::RetrieveServerSynchList(&request, session, list);
}

int RedirectingVaultSubsystem::SynchFileToMatchServer(synchreq& request, SsSession* session,
                                                      VSynchSet& synchSet,
                                                      const std::vector<VSynchEntry>& vaultList) {
  // A re-registration matches the task's own synch files.
  return ::SynchFileToMatchServer(&request, &session, synchSet, vaultList, false);
}

int RedirectingVaultSubsystem::SynchDeleteCatDtaDtxFilesNotActive(synchreq& request) {
  return ::SynchDeleteCatDtaDtxFilesNotActive(&request);
}

std::unique_ptr<RegistrationInterface> RedirectingVaultSubsystem::newRegistrationClient(
    SsSession* session) {
  return std::make_unique<RegistrationClientImpl>(session);
}

VaultSubsystem& defaultVaultSubsystem() {
  static RedirectingVaultSubsystem subsystem;
  return subsystem;
}

}  // namespace vorm
