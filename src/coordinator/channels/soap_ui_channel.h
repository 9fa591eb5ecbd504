#pragma once
// The coordinator's management service object: the management service of
// one console connection in which the coordinator answers the operations it
// overrides. What every override shares lives here: the frame (reset,
// call log, catch-all mapped by the exception strategy, SOAP_OK), the call
// log messages and the debug scope trace. Operations it does not override
// are answered by the base handlers on the same object. Includes the
// generated service header: for the .cpp files of this folder and above.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coordinator/channels/configuration_operations.h"
#include "coordinator/channels/coordinator_recovery.h"
#include "coordinator/channels/environment_operations.h"
#include "coordinator/channels/process_log_operations.h"
#include "coordinator/channels/soap_ui_channel_factory.h"
#include "coordinator/channels/vault_operations.h"
#include "coordinator/channels/vorm_exception_strategy.h"
#include "legacy/vorm_soap_object_wrapper.h"

namespace I18NMessage {
class Message;
}  // namespace I18NMessage

namespace patterns {
class TraceWriterInterface;
class XLogWriterInterface;
}  // namespace patterns

namespace agent::coordinator {

inline constexpr const char* kSoapUIChannelScope = "agent::coordinator::SoapUIChannel::";

// The debug trace around an operation: "[VORM] <operation>: Start" now and
// the symbolic name of the result's status when it goes.
class VormCallTrace {
 public:
  VormCallTrace(patterns::TraceWriterInterface& trace, const std::string& operation,
                const agentdata__Result& result);
  ~VormCallTrace();
  VormCallTrace(const VormCallTrace&) = delete;
  VormCallTrace& operator=(const VormCallTrace&) = delete;

 private:
  patterns::TraceWriterInterface& trace_;
  std::string operation_;
  const agentdata__Result& result_;
};

void logVormCallStart(patterns::TraceWriterInterface& trace, const std::string& operation,
                      const agentdata__Result& result);
// -7 naming the operation as the console calls it.
void answerNotImplemented(agentdata__Result& result, const std::string& operation);
void logVormCallEnd(patterns::TraceWriterInterface& trace, const std::string& operation,
                    const agentdata__Result& result);

class SoapUIChannel : public ZAD::VormSoapObjectWrapper {
 public:
  enum class Logging { None, CallLog, ScopeTrace };

  // The writers are the coordinator's and outlive the channel.
  SoapUIChannel(Agent* agent, ZAD::ConnectionType type, DirectConsoleMode::values mode,
                patterns::XLogWriterInterface& log, patterns::TraceWriterInterface& trace);
  ~SoapUIChannel() override;

  // The call log's entry message (no result) or exit message, with the
  // console user of the request being served.
  std::shared_ptr<I18NMessage::Message> makeCallLogMessage(const std::string& operation,
                                                           const agentdata__Result* result) const;

  // The common frame of an override: the response's result has been reset
  // by the caller; runs the work, maps any failure into the result, logs
  // as asked, and answers SOAP_OK. Never throws.
  int runOverride(const std::string& operation, agentdata__Result& result, Logging logging,
                  const std::function<void()>& work);

  VormExceptionStrategy& exceptionStrategy() { return strategy_; }
  patterns::XLogWriterInterface& log() { return log_; }
  patterns::TraceWriterInterface& trace() { return trace_; }

  // vault operations
  int loadVaults(vorm__loadVaultsResponse& response) override;
  int savrIvavu(const agentdata__VaultSettings& vault, vorm__savrIvavuResponse& response) override;
  int deletrIvavu(const std::string& vaultComputerId, vorm__deletrIvavuResponse& response) override;
  int creatrIvavu(const agentdata__VaultSettings& vault,
                  vorm__creatrIvavuResponse& response) override;
  int restorrIvavu(const agentdata__VaultSettings& vault, const agentdata__VaultComputer& computer,
                   vorm__restorrIvavuResponse& response) override;
  int loadComputersForVault(const agentdata__VaultSettings& vault,
                            vorm__loadComputersForVaultResponse& response) override;
  int testVaultRegistration(const agentdata__VaultSettings& vault,
                            vorm__testVaultRegistrationResponse& response) override;
  // Set by the channel's maker before the channel serves a call.
  void setVaultServices(std::shared_ptr<VaultChannelServices> services) {
    vaultServices_ = std::move(services);
  }
  VaultChannelServices& vaultServices();
  std::shared_ptr<VaultChannelServices> vaultServices_;

 private:
  patterns::XLogWriterInterface& log_;
  patterns::TraceWriterInterface& trace_;
  VormExceptionStrategy strategy_;

  // environment operations
 public:
  void bindEnvironmentOperations(std::shared_ptr<EnvironmentOperationsServices> services);
  int getEnvironment(const std::string& environmentId,
                     vorm__getEnvironmentResponse& response) override;
  int getEnvironmentList(vorm__getEnvironmentListResponse& response) override;
  int getNode(const std::string& environment_id, const std::string& node_id,
              vorm__getNodeResponse& response) override;
  int getNodeList(const std::string& environment_id, vorm__getNodeListResponse& response) override;
  int getVirtualMachinesList(const agentdata__PairList& filterParams,
                             vorm__getVirtualMachinesListResponse& response) override;
  int getVolumeList(const std::string& environmentId,
                    vorm__getVolumeListResponse& response) override;
  int registerEnvironment(const agentdata__EnvironmentRegistration& registrationData,
                          vorm__RegisterEnvironmentResponse& response) override;
  int getRestorableVirtualMachinesList(
      const agentdata__PairList& filter_params,
      vorm__getRestorableVirtualMachinesListResponse& response) override;
  int loadVirtualMachineSafesetList(std::vector<agentdata__Pair> computerVmIdPairs,
                                    vorm__loadVirtualMachineSafesetListResponse& response) override;

 private:
  EnvironmentOperationsServices& environmentServices();
  int runEnvironmentRequest(const std::string& operation, agentdata__Result& result,
                            const std::function<void(SoapEnvironmentRequestsInterface&)>& call);
  std::shared_ptr<EnvironmentOperationsServices> environmentServices_;

  // process, log and recovery operations
 public:
  void bindProcessLogOperations(std::shared_ptr<ProcessLogServices> services);
  void bindCoordinatorRecovery(std::shared_ptr<CoordinatorRecoveryServices> services);
  int stopProcess(int processId, bool terminate, vorm__stopProcessResponse& response) override;
  int loadJobStatus(const std::string& jobId, const std::string& status,
                    vorm__loadJobStatusResponse& response) override;
  int loadProgress(int processId, vorm__loadProgressResponse& response) override;
  int loadProcesses(const std::string& jobId, vorm__loadProcessesResponse& response) override;
  int loadCompositeProcesses(const std::string& jobId,
                             vorm__loadCompositeProcessesResponse& response) override;
  int loadCompositeProcess(int processId, vorm__loadCompositeProcessResponse& response) override;
  int browseObjects(const agentdata__ObjectBrowseInfo& browser, const std::string& dataSourceName,
                    vorm__browseObjectsResponse& response) override;
  int loadLogFileList(const std::string& logType, const std::string& jobId,
                      vorm__loadLogFileListResponse& response) override;
  int loadLogFileList2(const agentdata__PairList& filterParams,
                       vorm__loadLogFileList2Response& response) override;
  int getFilteredLogPage(const std::string& jobId, const std::string& logName,
                         const agentdata__FilteredLogBrowseInfo& browseInfo,
                         vorm__getFilteredLogPageResponse& response) override;
  // The agent's browsing, with the coordinator's logs as the log manager
  // and log cache once the process and log operations are bound: the base
  // handlers of getLogPage, loadLogFile and flushCache then resolve log
  // names as the list and the filtered page do.
  vorm::BrowsingServices& Browsing() override;
  int recoverCoordinator(std::vector<agentdata__EnvironmentRegistration> environments,
                         const agentdata__CoordinatorConfiguration& configuration,
                         const agentdata__CustomObject& privateData,
                         std::vector<agentdata__VaultSettings> vaults,
                         std::vector<agentdata__JobConfig> jobs,
                         vorm__recoverCoordinatorResponse& response) override;

 private:
  ProcessLogServices& processLogServices();
  CoordinatorRecoveryServices& recoveryServices();
  std::shared_ptr<ProcessLogServices> processLogServices_;
  std::unique_ptr<vorm::BrowsingServices> browsing_;
  std::shared_ptr<CoordinatorRecoveryServices> recoveryServices_;
  // configuration, schedule, plan and job operations
 public:
  void bindConfigurationOperations(std::shared_ptr<ConfigurationOperationsServices> services);
  int loadCoordinatorConfiguration(vorm__loadCoordinatorConfigurationResponse& response) override;
  int saveCoordinatorConfiguration(const agentdata__CoordinatorConfiguration& coordinatorConfig,
                                   vorm__saveCoordinatorConfigurationResponse& response) override;
  int MailServerTest(const agentdata__NotificationSettings& server,
                     vorm__MailServerTestResponse& response) override;
  // The mail server of the coordinator's "Notification" section is checked
  // with that section's trust settings.
  vorm::MailServerTrust MailTrust() override;
  int VerifyDataSourceCredentials(const std::string& dataSourceName,
                                  const agentdata__Credentials& credentials,
                                  const agentdata__NamedList& options,
                                  vorm__VerifyDataSourceCredentialsResponse& response) override;
  int getFeatureOptions(const std::string& featureName,
                        vorm__getFeatureOptionsResponse& response) override;
  int deleteJob(const std::string& jobId, vorm__deleteJobResponse& response) override;
  int saveScheduleConfiguration(const std::string& identifier,
                                std::vector<agentdata__ScheduleEntry> scheduleEntries,
                                const std::string& signature,
                                vorm__saveScheduleConfigurationResponse& response) override;
  int removeScheduleEntries(const std::string& identifier,
                            vorm__removeScheduleEntriesResponse& response) override;
  int loadScheduleConfiguration(const std::string& identifier,
                                vorm__loadScheduleConfigurationResponse& response) override;
  int QuerySchedulerState(vorm__QuerySchedulerStateResponse& response) override;
  int SetSchedulerState(const std::string& state,
                        vorm__SetSchedulerStateResponse& response) override;
  int saveBackupPlan(const std::string& environmentId, const std::string& backupPlanId,
                     const agentdata__JobConfig& planConfiguration,
                     vorm__saveBackupPlanResponse& response) override;
  // Stores a plan and its schedules in `plans`; a failed step puts plan
  // and schedules back. Without a new password an encrypted plan keeps the
  // stored one; with none stored it is refused when `passwordRequired`.
  int SaveBackupPlan(BackupPlanInventoryInterface& plans, const std::string& environmentId,
                     const std::string& planId, const agentdata__JobConfig& planConfiguration,
                     bool passwordRequired, vorm__saveBackupPlanResponse& response);
  int startJob(const std::string& jobId, const std::string& operation,
               const vorm__JobStartParameters& parameters,
               vorm__startJobResponse& response) override;
  ConfigurationOperationsServices& configurationServices();

 private:
  std::shared_ptr<ConfigurationOperationsServices> configurationServices_;
};

}  // namespace agent::coordinator
