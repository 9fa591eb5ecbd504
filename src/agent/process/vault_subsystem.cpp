#include "agent/process/vault_subsystem.h"

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "formats/synch_set.h"
#include "vault/session/ss_client.h"
#include "vault/ss_session.h"
#include "vault/vault_info.h"

namespace vorm {

namespace {

constexpr int32_t kStandInCallStatus = 3;

// Fails every call as an RPC that could not be sent: the session's status
// word says 3 and message 4104 is logged.
class UnavailableRegistrationClient : public RegistrationInterface {
 public:
  explicit UnavailableRegistrationClient(SsSession* session) : session_(session) {}
  int registerComputer(const std::string&, const RegComputerInfo&, std::string&) override {
    return failed(0);
  }
  int updateComputerRegistration(const std::string&, const RegComputerInfo&,
                                 const RegComputerInfo&) override {
    return failed(-1);
  }
  bool validateComputer(const std::string&, const RegComputerInfo&) override {
    return failed(0) != 0;
  }
  int getComputerByName(const std::string&, const std::string&, RegComputerInfo&) override {
    return failed(-1);
  }
  int updateTask(const std::string&, const std::string&, const RegTaskInfo&,
                 const RegTaskInfo&) override {
    return failed(-1);
  }
  int deleteTask(const std::string&, const std::string&, const std::string&) override {
    return failed(-1);
  }
  std::vector<std::string> getFallbackIPList() override {
    failed(0);
    return {};
  }
  int uploadConfigFile(const std::string&, const std::string&, const std::string&,
                       const std::string&, const unsigned char*, uint32_t, int) override {
    return failed(-1);
  }
  int getUploadFileList(UploadFilePage&) override { return failed(0); }
  int getLVRBackupStatus(std::string&, int&) override { return failed(0); }
  bool setAgentType(const std::string&, const std::string&, uint8_t) override {
    return failed(0) != 0;
  }
  int getComputerList(int, const std::string&, RegComputerPage&, unsigned&) override {
    return failed(-1);
  }
  int createTask(const std::string&, const std::string&, const RegTaskInfo&,
                 std::string&) override {
    return failed(-1);
  }
  bool validateTask(const std::string&, const std::string&, const RegTaskInfo&) override {
    return failed(0) != 0;
  }
  std::string getTaskBoundAddress(const std::string&, const std::string&) override {
    failed(0);
    return "";
  }
  int getTaskList(int, const std::string&, const std::string&, RegTaskPage&, unsigned&) override {
    return failed(-1);
  }
  int downloadConfigFile(const std::string&, const std::string&, const std::string&,
                         const std::string&, unsigned char*, int&, int&, int& rpcStatus,
                         int& result) override {
    rpcStatus = kStandInCallStatus;
    result = 0;
    return failed(-1);
  }
  int getSupportedFeatures(int, VaultInfo&) override { return failed(0); }
  int getAlternatrIvavuList(AltVaultSet&) override { return failed(0); }

 private:
  int failed(int value) {
    if (session_ != nullptr) session_->lastStatus = kStandInCallStatus;
    I18NMessage::LogMessage(msg::kStorageCallFailed, GetFacilityName(facility::kSset),
                            csl::kSeverityError, I18NMessage::Parameter(kStandInCallStatus));
    return value;
  }
  SsSession* session_;
};

}  // namespace

StandInVaultSubsystem::StandInVaultSubsystem(const VaultTimings& timings) : timings_(timings) {}

bool StandInVaultSubsystem::processConnect(req& request, bool, bool& redirected) {
  redirected = false;
  isotime serverTime{};
  SsSession* session =
      ss_connect(&request.connInfo, &serverTime, nullptr, nullptr, 1, &request, nullptr, timings_);
  if (session == nullptr) return false;
  // What the connection used, for the caller's bookkeeping.
  request.connInfo.forceTls = session->params.forceTls;
  request.session = session;
  return true;
}

bool StandInVaultSubsystem::processJob(synchreq&, const std::string&) { return false; }

bool StandInVaultSubsystem::init(synchreq& request, const std::string& configFolder,
                                 SsSession* session) {
  if (session == nullptr) return false;
  copyConnectionInfo(&request.connInfo, &session->params);
  request.configDirectory = configFolder;
  request.setJobName(session->params.taskName);
  return true;
}

int StandInVaultSubsystem::RetrieveServerSynchList(synchreq&, SsSession*,
                                                   std::vector<VSynchEntry>&) {
  return -1;
}

int StandInVaultSubsystem::SynchFileToMatchServer(synchreq&, SsSession*, VSynchSet&,
                                                  const std::vector<VSynchEntry>&) {
  return -1;
}

int StandInVaultSubsystem::SynchDeleteCatDtaDtxFilesNotActive(synchreq&) { return -1; }

std::unique_ptr<RegistrationInterface> StandInVaultSubsystem::newRegistrationClient(
    SsSession* session) {
  return std::make_unique<UnavailableRegistrationClient>(session);
}

VaultSubsystem& standInVaultSubsystem() {
  static StandInVaultSubsystem subsystem;
  return subsystem;
}

}  // namespace vorm
