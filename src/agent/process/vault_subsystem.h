#pragma once
// What the vault front end uses of the registration, resynchronisation and
// redirection layer, behind one interface so that the front end does not
// depend on how that layer is built. `defaultVaultSubsystem` is the one the
// agent uses.
#include <memory>
#include <string>
#include <vector>

#include "vault/lvr/registration_client.h"
#include "vault/vault_timings.h"

struct req;
struct synchreq;
struct SsSession;
class VSynchEntry;
class VSynchSet;

namespace vorm {

class VaultSubsystem {
 public:
  virtual ~VaultSubsystem() = default;

  // The redirection processor in connect mode (4): on success the request
  // holds an open session, and its connection information's forceTls what
  // the connection used. `redirected` is the processor's redirection flag.
  virtual bool processConnect(req& request, bool bypassSatellite, bool& redirected) = 0;
  // The redirection processor in job mode (5) for a downloaded job.
  virtual bool processJob(synchreq& request, const std::string& jobName) = 0;
  // synchreq::init: false when the folder cannot be stored.
  virtual bool init(synchreq& request, const std::string& configFolder, SsSession* session) = 0;
  // 1 or more success.
  virtual int RetrieveServerSynchList(synchreq& request, SsSession* session,
                                      std::vector<VSynchEntry>& list) = 0;
  virtual int SynchFileToMatchServer(synchreq& request, SsSession* session, VSynchSet& synchSet,
                                     const std::vector<VSynchEntry>& vaultList) = 0;
  virtual int SynchDeleteCatDtaDtxFilesNotActive(synchreq& request) = 0;
  // A registration client on the open session (the session outlives it).
  virtual std::unique_ptr<RegistrationInterface> newRegistrationClient(SsSession* session) = 0;
};

// Connect mode runs the redirection processor to find the vault that takes
// the task (the redirection flag is the target's blocked task backup); job
// mode runs it to resynchronise the downloaded job with every vault.
class RedirectingVaultSubsystem : public VaultSubsystem {
 public:
  explicit RedirectingVaultSubsystem(const VaultTimings& timings = VaultTimings{});
  bool processConnect(req& request, bool bypassSatellite, bool& redirected) override;
  bool processJob(synchreq& request, const std::string& jobName) override;
  bool init(synchreq& request, const std::string& configFolder, SsSession* session) override;
  int RetrieveServerSynchList(synchreq& request, SsSession* session,
                              std::vector<VSynchEntry>& list) override;
  int SynchFileToMatchServer(synchreq& request, SsSession* session, VSynchSet& synchSet,
                             const std::vector<VSynchEntry>& vaultList) override;
  int SynchDeleteCatDtaDtxFilesNotActive(synchreq& request) override;
  std::unique_ptr<RegistrationInterface> newRegistrationClient(SsSession* session) override;

 private:
  VaultTimings timings_;
};

// The process-wide subsystem with the default timings.
VaultSubsystem& defaultVaultSubsystem();

}  // namespace vorm
