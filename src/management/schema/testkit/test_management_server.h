#pragma once

// Test kit: a management service on 127.0.0.1, port 0, served on its own
// thread by the guarded serve entry. Its handlers record each call and answer
// with a status the test chooses. Includes the generated service header.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "management/schema/management_service.h"

namespace vorm::testkit {

struct RecordedCall {
  std::string operation;
  std::vector<std::string> arguments;  // in request order, as text
};

// Accepts and serves the connections of `service` on 127.0.0.1, port 0, one
// at a time on its own thread, from construction to destruction. The service
// speaks TLS when it was given a server context.
class ServingThread {
 public:
  explicit ServingThread(pelmar_managementService& service);
  ~ServingThread();
  ServingThread(const ServingThread&) = delete;
  ServingThread& operator=(const ServingThread&) = delete;

  int Port() const { return port_; }
  std::string Url() const;
  int TlsHandshakeFailures() const { return handshakeFailures_.load(); }

  // Runs `command`, a client of this server in another process (curl,
  // openssl), and returns its output once the server has let go of the
  // connections it made. The race detector sees no order through another
  // process; this handshake orders what the test did before the client
  // before the handlers, and what the handlers did before what follows.
  std::string RunClient(const std::string& command);
  // The two halves of RunClient, for one client of several servers.
  void BeforeClient();
  void AfterClient();

 private:
  void Loop();
  void Connection(bool open);

  pelmar_managementService& service_;
  bool tls_ = false;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> handshakeFailures_{0};
  std::mutex connectionMutex_;
  std::condition_variable connectionClosed_;
  bool inConnection_ = false;
  std::thread thread_;
};

// A service of type Service that is served while it lives. The thread is a
// member of the most derived class: it starts once the whole service is
// built and is joined before any member of Service is destroyed, so a test's
// own service class needs no start or stop of its own.
template <class Service>
class Served : public Service {
 public:
  template <class... Args>
  explicit Served(Args&&... args) : Service(std::forward<Args>(args)...), serving_(*this) {}

  int Port() const { return serving_.Port(); }
  std::string Url() const { return serving_.Url(); }
  int TlsHandshakeFailures() const { return serving_.TlsHandshakeFailures(); }
  std::string RunClient(const std::string& command) { return serving_.RunClient(command); }
  ServingThread& Serving() { return serving_; }

 private:
  ServingThread serving_;
};

// Every handler records its call; serve it through Served (TestManagementServer).
class RecordingManagementService : public pelmar_managementService {
 public:
  // With a PEM file holding key and certificate the service speaks TLS.
  explicit RecordingManagementService(const std::string& tlsKeyAndCertificateFile = "",
                                      int ioTimeoutInSeconds = kManagementIoTimeoutInSeconds);
  RecordingManagementService(const RecordingManagementService&) = delete;
  RecordingManagementService& operator=(const RecordingManagementService&) = delete;

  // Blocks until at least `count` calls were recorded or `seconds` passed.
  bool WaitForCalls(size_t count, int seconds = 20);
  std::vector<RecordedCall> Calls();

  // Status every handler puts into its result from now on.
  std::atomic<int> answerStatus{0};
  // When set, the next handler throws std::runtime_error once.
  std::atomic<bool> throwOnce{false};

  int flushCache(vorm__flushCacheResponse& response) override;
  int startJob(const std::string& jobId, const std::string& operation,
               const vorm__JobStartParameters& parameters,
               vorm__startJobResponse& response) override;
  int deleteJob(const std::string& jobId, vorm__deleteJobResponse& response) override;
  int stopProcess(int processId, bool terminate, vorm__stopProcessResponse& response) override;
  int saveScheduleConfiguration(const std::string& identifier,
                                std::vector<agentdata__ScheduleEntry> scheduleEntries,
                                const std::string& signature,
                                vorm__saveScheduleConfigurationResponse& response) override;
  int removeScheduleEntries(const std::string& identifier,
                            vorm__removeScheduleEntriesResponse& response) override;
  int saveJobConfiguration(const std::string& jobId, bool withSchedule, bool newJob,
                           const agentdata__JobConfig& jobConfig,
                           vorm__saveJobConfigurationResponse& response) override;
  int loadJobStatusXml(const std::string& jobId, const std::string& status,
                       vorm__loadJobStatusXmlResponse& response) override;
  int loadJobStatus(const std::string& jobId, const std::string& status,
                    vorm__loadJobStatusResponse& response) override;
  int loadScheduleConfiguration(const std::string& identifier,
                                vorm__loadScheduleConfigurationResponse& response) override;
  int loadJobConfiguration(const std::string& jobId, bool withSchedule,
                           vorm__loadJobConfigurationResponse& response) override;
  int loadLogFile(const std::string& jobId, const std::string& logName, bool truncate,
                  vorm__loadLogFileResponse& response) override;
  int loadJobList(const std::string& vaultComputerId, vorm__loadJobListResponse& response) override;
  int browseDevices(std::vector<std::string> deviceFilter, agentdata__Credentials* credentials,
                    vorm__browseDevicesResponse& response) override;
  int browseObjects(const agentdata__ObjectBrowseInfo& browser, const std::string& dataSourceName,
                    vorm__browseObjectsResponse& response) override;
  int loadSafesetList(const std::string& jobId, vorm__loadSafesetListResponse& response) override;
  int loadLogFileList(const std::string& logType, const std::string& jobId,
                      vorm__loadLogFileListResponse& response) override;
  int loadLogFileList2(const agentdata__PairList& filterParams,
                       vorm__loadLogFileList2Response& response) override;
  int getSupportedJobTypes(vorm__getSupportedJobTypesResponse& response) override;
  int getCatalogSystemStateInfo(const std::string& jobId, unsigned int safesetId,
                                vorm__getCatalogSystemStateInfoResponse& response) override;
  int browseSafesetCatalog(const agentdata__ObjectBrowseInfo& browser, const std::string& jobId,
                           std::vector<unsigned int> safesetId,
                           vorm__browseSafesetCatalogResponse& response) override;
  int getLogPage(const std::string& jobId, const std::string& logName,
                 const agentdata__LogBrowseInfo& browseInfo,
                 vorm__getLogPageResponse& response) override;
  int getFilteredLogPage(const std::string& jobId, const std::string& logName,
                         const agentdata__FilteredLogBrowseInfo& browseInfo,
                         vorm__getFilteredLogPageResponse& response) override;
  int getDataSourceDetails(std::vector<std::string> names,
                           vorm__getDataSourceDetailsResponse& response) override;
  int downloadCatalogs(const std::string& jobId, std::vector<unsigned int> safesetIds,
                       vorm__downloadCatalogsResponse& response) override;
  int getLiveOptions(const std::string& featureName,
                     vorm__getLiveOptionsResponse& response) override;
  int getDataSourceLiveObjects(const std::string& dataSourceName, const std::string& queryType,
                               std::vector<agentdata__Pair> options,
                               agentdata__Credentials* credentials,
                               vorm__getDataSourceLiveObjectsResponse& response) override;
  int APIVersion(const std::string& api, unsigned int requested,
                 vorm__APIVersionResponse& response) override;
  int MAPIVerify(const agentdata__MAPIVerifyOptions& options,
                 vorm__MAPIVerifyResponse& response) override;
  int deleteDataset(const std::string& id, bool force,
                    vorm__deleteDatasetResponse& response) override;
  int ActivityEvents(const std::string& eventFilter, const std::string& objectFilter,
                     const std::string& instanceFilter,
                     vorm__ActivityEventsResponse& response) override;
  int SetSchedulerState(const std::string& state,
                        vorm__SetSchedulerStateResponse& response) override;
  int QuerySchedulerState(vorm__QuerySchedulerStateResponse& response) override;
  int FindMissedOrFailedJobs(const std::string& instance,
                             vorm__FindMissedOrFailedJobsResponse& response) override;
  int VerifyDataSourceCredentials(const std::string& dataSourceName,
                                  const agentdata__Credentials& credentials,
                                  const agentdata__NamedList& options,
                                  vorm__VerifyDataSourceCredentialsResponse& response) override;
  int restoreCatalogFiles(const std::string& jobId,
                          const agentdata__RestoreCatalogInfo& restoreCatalogInfo,
                          vorm__restoreCatalogFilesResponse& response) override;
  int GetLiveFeatures(const vorm__LiveFeaturesRequest& request,
                      vorm__LiveFeaturesResponse& response) override;
  int BrowseLiveObjects(const agentdata__ObjectBrowseInfo& browser,
                        const std::string& dataSourceName,
                        vorm__BrowseLiveObjectsResponse& response) override;
  int PrepareGranularRecovery(const agentdata__VaultSettings& vaultData, const std::string& jobName,
                              const std::string& jobPassword, int safeset,
                              vorm__PrepareGranularRecoveryResponse& response) override;
  int catalogSearch(const agentdata__catalogSearchRequest& request,
                    vorm__catalogSearchResponse& response) override;
  int startJobsRestore(const agentdata__startJobsRestoreRequest& request,
                       vorm__startJobsRestoreResponse& response) override;
  // The other operations, in table order: each records its arguments.
  int getFileLockManagers(vorm__getFileLockManagersResponse& response) override;
  int loadAgentConfiguration(vorm__loadAgentConfigurationResponse& response) override;
  int saveAgentConfiguration(const agentdata__AgentConfiguration& agentConfig,
                             vorm__saveAgentConfigurationResponse& response) override;
  int loadCoordinatorConfiguration(vorm__loadCoordinatorConfigurationResponse& response) override;
  int saveCoordinatorConfiguration(const agentdata__CoordinatorConfiguration& coordinatorConfig,
                                   vorm__saveCoordinatorConfigurationResponse& response) override;
  int setOperatorAction(int processId, unsigned int requestId, const std::string& action,
                        vorm__setOperatorActionResponse& response) override;
  int getOperatorAction(int processId, vorm__getOperatorActionResponse& response) override;
  int loadProgress(int processId, vorm__loadProgressResponse& response) override;
  int loadProcesses(const std::string& jobId, vorm__loadProcessesResponse& response) override;
  int loadCompositeProcesses(const std::string& jobId,
                             vorm__loadCompositeProcessesResponse& response) override;
  int loadCompositeProcess(int processId, vorm__loadCompositeProcessResponse& response) override;
  int getSystemInfo(vorm__getSystemInfoResponse& response) override;
  int getNode(const std::string& environment_id, const std::string& node_id,
              vorm__getNodeResponse& response) override;
  int getNodeList(const std::string& environment_id, vorm__getNodeListResponse& response) override;
  int getVirtualMachinesList(const agentdata__PairList& filterParams,
                             vorm__getVirtualMachinesListResponse& response) override;
  int getRestorableVirtualMachinesList(
      const agentdata__PairList& filter_params,
      vorm__getRestorableVirtualMachinesListResponse& response) override;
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
  int getFeatureOptions(const std::string& featureName,
                        vorm__getFeatureOptionsResponse& response) override;
  int vaultSupportedFeatures(const std::string& vaultComputerId,
                             vorm__vaultSupportedFeaturesResponse& response) override;
  int loadJobsForComputer(const std::string& vaultComputerId,
                          const agentdata__VaultComputer& computer,
                          vorm__loadJobsForComputerResponse& response) override;
  int downloadJobForComputer(const std::string& vaultComputerId,
                             const agentdata__VaultComputer& computer, const std::string& jobId,
                             vorm__downloadJobForComputerResponse& response) override;
  int availableVirtualServers(const std::string& filter,
                              vorm__availableVirtualServersResponse& response) override;
  int createVirtualServer(const agentdata__NewVirtualServer& vs,
                          vorm__createVirtualServerResponse& response) override;
  int forceNotify(const std::string& callType, std::vector<std::string> parameters,
                  vorm__forceNotifyResponse& response) override;
  int loadPelmarConfiguration(vorm__loadPelmarConfigurationResponse& response) override;
  int savePelmarConfiguration(const agentdata__PelmarConfiguration& agentConfig,
                              const std::string& signature,
                              vorm__savePelmarConfigurationResponse& response) override;
  int getSubsystemState(const std::string& subsystem,
                        vorm__getSubsystemStateResponse& response) override;
  int setAPIVersions(std::vector<agentdata__Pair> versions,
                     vorm__setAPIVersionsResponse& response) override;
  int MailServerTest(const agentdata__NotificationSettings& server,
                     vorm__MailServerTestResponse& response) override;
  int Junk(const agentdata__Junk& junk, vorm__JunkResponse& response) override;
  int AgentPath(const std::string& type, const std::string& job,
                vorm__AgentPathResponse& response) override;
  int loadDatasetList(vorm__loadDatasetListResponse& response) override;
  int saveDatasetList(std::vector<agentdata__Dataset> datasets, const std::string& signature,
                      vorm__saveDatasetListResponse& response) override;
  int loadDataset(const std::string& id, vorm__loadDatasetResponse& response) override;
  int saveDataset(const agentdata__Dataset& dataset, const std::string& signature,
                  vorm__saveDatasetResponse& response) override;
  int loadDatasetSummaryList(vorm__loadDatasetSummaryListResponse& response) override;
  int startProcess(const agentdata__StartProcessParameters& parameters,
                   vorm__startProcessResponse& response) override;
  int CheckForUpdate(vorm__CheckForUpdateResponse& response) override;
  int registerEnvironment(const agentdata__EnvironmentRegistration& registrationData,
                          vorm__RegisterEnvironmentResponse& response) override;
  int getEnvironment(const std::string& environmentId,
                     vorm__getEnvironmentResponse& response) override;
  int getEnvironmentList(vorm__getEnvironmentListResponse& response) override;
  int saveBackupPlan(const std::string& environmentId, const std::string& backupPlanId,
                     const agentdata__JobConfig& planConfiguration,
                     vorm__saveBackupPlanResponse& response) override;
  int loadVirtualMachineSafesetList(std::vector<agentdata__Pair> computerVmIdPairs,
                                    vorm__loadVirtualMachineSafesetListResponse& response) override;
  int recoverCoordinator(std::vector<agentdata__EnvironmentRegistration> environments,
                         const agentdata__CoordinatorConfiguration& configuration,
                         const agentdata__CustomObject& privateData,
                         std::vector<agentdata__VaultSettings> vaults,
                         std::vector<agentdata__JobConfig> jobs,
                         vorm__recoverCoordinatorResponse& response) override;
  int getVolumeList(const std::string& environmentId,
                    vorm__getVolumeListResponse& response) override;
  int startAdHocAutoUpgrade(vorm__startAdHocAutoUpgradeResponse& response) override;

 private:
  void Record(std::string operation, std::vector<std::string> arguments, agentdata__Result& result);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedCall> calls_;
};

using TestManagementServer = Served<RecordingManagementService>;

}  // namespace vorm::testkit
