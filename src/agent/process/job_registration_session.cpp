#include "agent/process/job_registration_session.h"

#include <memory>
#include <string>

#include "agent/process/vault_connection.h"
#include "agent/process/vault_subsystem.h"
#include "vault/ss_session.h"

namespace vorm {
namespace job_registration_session {

class VaultJobRegistrationSession : public JobRegistrationSession {
 public:
  VaultJobRegistrationSession(AgentInfo* agentInfo, VaultSubsystem& subsystem,
                              agentdata__VaultSettings& vault, bool bypassSatellite)
      : connection_(agentInfo, subsystem) {
    connection_.m_settings = &vault;
    connection_.m_bypassSatellite = bypassSatellite;
  }

  void connect() override { connection_.connect(); }
  int32_t createJob(const std::string& jobName, VTaskData& taskData,
                    const std::string& computerId) override {
    return connection_.createJob(jobName, taskData, computerId);
  }
  bool supportsTaskIpBinding() const override { return connection_.supportsTaskIpBinding(); }
  std::string taskBoundAddress(const std::string& computerId, const std::string& taskId) override {
    std::string address;
    return connection_.getTaskBoundAddress(address, computerId, taskId);
  }
  // The host of the transport the session reached.
  std::string nodeName() const override {
    return connection_.m_session != nullptr ? connection_.m_session->host : std::string();
  }

 private:
  VaultConnection connection_;
};

}  // namespace job_registration_session

JobRegistrationSessions vaultJobRegistrationSessions() {
  return vaultJobRegistrationSessions(defaultVaultSubsystem());
}

JobRegistrationSessions vaultJobRegistrationSessions(VaultSubsystem& subsystem) {
  return [&subsystem](AgentInfo* agentInfo, agentdata__VaultSettings& vault,
                      bool bypassSatellite) -> std::unique_ptr<JobRegistrationSession> {
    return std::make_unique<job_registration_session::VaultJobRegistrationSession>(
        agentInfo, subsystem, vault, bypassSatellite);
  };
}

}  // namespace vorm
