#include "agent/process/vault_subsystem.h"

#include "formats/synch_set.h"
#include "vault/lvr/recatalog.h"
#include "vault/lvr/synch_list.h"
#include "vault/lvr/synch_match.h"
#include "vault/session/ss_client.h"
#include "vault/ss_session.h"

namespace vorm {

StandInVaultSubsystem::StandInVaultSubsystem(const VaultTimings& timings) : timings_(timings) {}

bool StandInVaultSubsystem::processConnect(req& request, bool, bool& redirected) {
  redirected = false;
  isotime serverTime{};
  SsSession* session =
      ss_connect(&request.coninf, &serverTime, nullptr, nullptr, 1, &request, nullptr, timings_);
  if (session == nullptr) return false;
  // What the connection used, for the caller's bookkeeping.
  request.coninf.forceTls = session->params.forceTls;
  request.session = session;
  return true;
}

bool StandInVaultSubsystem::processJob(synchreq&, const std::string&) { return false; }

bool StandInVaultSubsystem::init(synchreq& request, const std::string& configFolder,
                                 SsSession* session) {
  if (session == nullptr) return false;
  return request.init(configFolder, *session);
}

int StandInVaultSubsystem::RetrieveServerSynchList(synchreq& request, SsSession* session,
                                                   std::vector<VSynchEntry>& list) {
  return ::RetrieveServerSynchList(&request, session, list);
}

int StandInVaultSubsystem::SynchFileToMatchServer(synchreq& request, SsSession* session,
                                                  VSynchSet& synchSet,
                                                  const std::vector<VSynchEntry>& vaultList) {
  // A re-registration matches the task's own synch files.
  return ::SynchFileToMatchServer(&request, &session, synchSet, vaultList, false);
}

int StandInVaultSubsystem::SynchDeleteCatDtaDtxFilesNotActive(synchreq& request) {
  return ::SynchDeleteCatDtaDtxFilesNotActive(&request);
}

std::unique_ptr<RegistrationInterface> StandInVaultSubsystem::newRegistrationClient(
    SsSession* session) {
  return std::make_unique<RegistrationClientImpl>(session);
}

VaultSubsystem& standInVaultSubsystem() {
  static StandInVaultSubsystem subsystem;
  return subsystem;
}

}  // namespace vorm
