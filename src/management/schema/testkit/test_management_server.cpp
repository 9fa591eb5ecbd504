#include "management/schema/testkit/test_management_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/soap_streams.h"

namespace vorm::testkit {

// How the recording handlers note their arguments: plain values as text,
// sequences joined by "|", a missing pointer as "nil", objects as the XML
// the runtime writes for them.
namespace server_text {

std::string Text(const std::string& value) { return value; }
std::string Text(bool value) { return value ? "true" : "false"; }
std::string Text(int value) { return std::to_string(value); }
std::string Text(unsigned int value) { return std::to_string(value); }

template <class T>
std::string Text(const T& object) {
  struct soap scratch;
  soap_init(&scratch);
  SetupManagementContext(&scratch);
  WriteOutcome out =
      WriteToString(&scratch, [&](struct soap* s) { return object.soap_put(s, "object", ""); });
  soap_destroy(&scratch);
  soap_end(&scratch);
  soap_done(&scratch);
  return out.error ? "write error " + std::to_string(out.error) : out.text;
}

template <class T>
std::string Text(const std::vector<T>& items) {
  std::string text;
  for (const T& item : items) text += (text.empty() ? "" : "|") + Text(item);
  return text;
}

template <class T>
std::string Text(T* object) {
  return object ? Text(*object) : "nil";
}

// Backup and restore options keep their own order: the restores are named by
// their safeset so a test can see that order.
std::string Text(const vorm__JobStartParameters& parameters) {
  std::string text = "backup:" + std::to_string(parameters.backup.size()) + " restore:";
  for (size_t i = 0; i < parameters.restore.size(); ++i)
    text += (i ? "," : "") + std::to_string(parameters.restore[i].safesetId);
  return text;
}

}  // namespace server_text

using server_text::Text;

ServingThread::ServingThread(pelmar_managementService& service)
    : service_(service), tls_(service.ctx != nullptr) {
  service_.bind_flags = SO_REUSEADDR;
  if (!soap_valid_socket(service_.bind("127.0.0.1", 0, 100)))
    throw std::runtime_error("test server: bind failed");
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(service_.master, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("test server: getsockname failed");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Loop(); });
}

ServingThread::~ServingThread() {
  stopping_ = true;
  // Wakes the blocked accept.
  ::shutdown(service_.master, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
}

std::string ServingThread::Url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string ServingThread::RunClient(const std::string& command) {
  BeforeClient();
  std::string out = ShellOutput(command);
  AfterClient();
  return out;
}

void ServingThread::BeforeClient() {
  // Releases the test's writes to the serving thread, which takes this lock
  // once it accepted the client's connection.
  std::lock_guard lock(connectionMutex_);
}

void ServingThread::AfterClient() {
  // The client got its answers, so the serving thread took each of its
  // connections; once none is open it has finished with them.
  std::unique_lock lock(connectionMutex_);
  if (!connectionClosed_.wait_for(lock, std::chrono::seconds(60), [&] { return !inConnection_; }))
    ADD_FAILURE() << "the test server still holds a connection a minute after its client ended";
}

void ServingThread::Connection(bool open) {
  {
    std::lock_guard lock(connectionMutex_);
    inConnection_ = open;
  }
  if (!open) connectionClosed_.notify_all();
}

void ServingThread::Loop() {
  while (!stopping_) {
    if (!soap_valid_socket(service_.accept())) {
      if (stopping_) break;
      continue;
    }
    Connection(true);
    if (tls_ && service_.ssl_accept()) {
      handshakeFailures_++;
    } else {
      ServeGuarded(service_);
    }
    service_.destroy();
    Connection(false);
  }
}

RecordingManagementService::RecordingManagementService(const std::string& tlsKeyAndCertificateFile,
                                                       int ioTimeoutInSeconds) {
  SetupManagementContext(this, ioTimeoutInSeconds);
  if (!tlsKeyAndCertificateFile.empty() &&
      soap_ssl_server_context(this, SOAP_SSL_NO_AUTHENTICATION, tlsKeyAndCertificateFile.c_str(),
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
    throw std::runtime_error("test server: TLS context refused " + tlsKeyAndCertificateFile);
}

bool RecordingManagementService::WaitForCalls(size_t count, int seconds) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(seconds),
                           [&] { return calls_.size() >= count; });
}

std::vector<RecordedCall> RecordingManagementService::Calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

void RecordingManagementService::Record(std::string operation, std::vector<std::string> arguments,
                                        agentdata__Result& result) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(operation), std::move(arguments)});
  }
  changed_.notify_all();
  if (throwOnce.exchange(false)) throw std::runtime_error("handler failure requested by the test");
  result.status = answerStatus.load();
}

int RecordingManagementService::flushCache(vorm__flushCacheResponse& response) {
  Record("flushCache", {}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::startJob(const std::string& jobId, const std::string& operation,
                                         const vorm__JobStartParameters& parameters,
                                         vorm__startJobResponse& response) {
  Record("startJob", {Text(jobId), Text(operation), Text(parameters)}, response.result);
  response.processId = 4711;
  return SOAP_OK;
}

int RecordingManagementService::deleteJob(const std::string& jobId,
                                          vorm__deleteJobResponse& response) {
  Record("deleteJob", {jobId}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::stopProcess(int processId, bool terminate,
                                            vorm__stopProcessResponse& response) {
  Record("stopProcess", {std::to_string(processId), terminate ? "true" : "false"}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::saveScheduleConfiguration(
    const std::string& identifier, std::vector<agentdata__ScheduleEntry> scheduleEntries,
    const std::string& signature, vorm__saveScheduleConfigurationResponse& response) {
  Record("saveScheduleConfiguration", {Text(identifier), Text(scheduleEntries), Text(signature)},
         response.result);
  return SOAP_OK;
}

int RecordingManagementService::removeScheduleEntries(
    const std::string& identifier, vorm__removeScheduleEntriesResponse& response) {
  Record("removeScheduleEntries", {Text(identifier)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::saveJobConfiguration(const std::string& jobId, bool withSchedule,
                                                     bool newJob,
                                                     const agentdata__JobConfig& jobConfig,
                                                     vorm__saveJobConfigurationResponse& response) {
  Record("saveJobConfiguration", {Text(jobId), Text(withSchedule), Text(newJob), Text(jobConfig)},
         response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadJobStatusXml(const std::string& jobId,
                                                 const std::string& status,
                                                 vorm__loadJobStatusXmlResponse& response) {
  Record("loadJobStatusXml", {Text(jobId), Text(status)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadJobStatus(const std::string& jobId, const std::string& status,
                                              vorm__loadJobStatusResponse& response) {
  Record("loadJobStatus", {Text(jobId), Text(status)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadScheduleConfiguration(
    const std::string& identifier, vorm__loadScheduleConfigurationResponse& response) {
  Record("loadScheduleConfiguration", {Text(identifier)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadJobConfiguration(const std::string& jobId, bool withSchedule,
                                                     vorm__loadJobConfigurationResponse& response) {
  Record("loadJobConfiguration", {Text(jobId), Text(withSchedule)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadLogFile(const std::string& jobId, const std::string& logName,
                                            bool truncate, vorm__loadLogFileResponse& response) {
  Record("loadLogFile", {Text(jobId), Text(logName), Text(truncate)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadJobList(const std::string& vaultComputerId,
                                            vorm__loadJobListResponse& response) {
  Record("loadJobList", {Text(vaultComputerId)}, response.result);
  response.entries.resize(1);
  response.entries[0].name = "job of " + vaultComputerId;
  return SOAP_OK;
}

int RecordingManagementService::browseDevices(std::vector<std::string> deviceFilter,
                                              agentdata__Credentials* credentials,
                                              vorm__browseDevicesResponse& response) {
  Record("browseDevices", {Text(deviceFilter), Text(credentials)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::browseObjects(const agentdata__ObjectBrowseInfo& browser,
                                              const std::string& dataSourceName,
                                              vorm__browseObjectsResponse& response) {
  Record("browseObjects", {Text(browser), Text(dataSourceName)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadSafesetList(const std::string& jobId,
                                                vorm__loadSafesetListResponse& response) {
  Record("loadSafesetList", {Text(jobId)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadLogFileList(const std::string& logType,
                                                const std::string& jobId,
                                                vorm__loadLogFileListResponse& response) {
  Record("loadLogFileList", {Text(logType), Text(jobId)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadLogFileList2(const agentdata__PairList& filterParams,
                                                 vorm__loadLogFileList2Response& response) {
  Record("loadLogFileList2", {Text(filterParams)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getSupportedJobTypes(vorm__getSupportedJobTypesResponse& response) {
  Record("getSupportedJobTypes", {}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getCatalogSystemStateInfo(
    const std::string& jobId, unsigned int safesetId,
    vorm__getCatalogSystemStateInfoResponse& response) {
  Record("getCatalogSystemStateInfo", {jobId, std::to_string(safesetId)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::browseSafesetCatalog(const agentdata__ObjectBrowseInfo& browser,
                                                     const std::string& jobId,
                                                     std::vector<unsigned int> safesetId,
                                                     vorm__browseSafesetCatalogResponse& response) {
  Record("browseSafesetCatalog", {Text(browser), Text(jobId), Text(safesetId)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getLogPage(const std::string& jobId, const std::string& logName,
                                           const agentdata__LogBrowseInfo& browseInfo,
                                           vorm__getLogPageResponse& response) {
  Record("getLogPage", {Text(jobId), Text(logName), Text(browseInfo)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getFilteredLogPage(
    const std::string& jobId, const std::string& logName,
    const agentdata__FilteredLogBrowseInfo& browseInfo,
    vorm__getFilteredLogPageResponse& response) {
  Record("getFilteredLogPage", {Text(jobId), Text(logName), Text(browseInfo)}, response.result);
  // A filtered page holds at least one line.
  response.page.lines.resize(1);
  response.page.estimate = 5;
  response.page.more = true;
  return SOAP_OK;
}

int RecordingManagementService::getDataSourceDetails(std::vector<std::string> names,
                                                     vorm__getDataSourceDetailsResponse& response) {
  Record("getDataSourceDetails", {Text(names)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::downloadCatalogs(const std::string& jobId,
                                                 std::vector<unsigned int> safesetIds,
                                                 vorm__downloadCatalogsResponse& response) {
  Record("downloadCatalogs", {Text(jobId), Text(safesetIds)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getLiveOptions(const std::string& featureName,
                                               vorm__getLiveOptionsResponse& response) {
  Record("getLiveOptions", {Text(featureName)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getDataSourceLiveObjects(
    const std::string& dataSourceName, const std::string& queryType,
    std::vector<agentdata__Pair> options, agentdata__Credentials* credentials,
    vorm__getDataSourceLiveObjectsResponse& response) {
  Record("getDataSourceLiveObjects",
         {Text(dataSourceName), Text(queryType), Text(options), Text(credentials)},
         response.result);
  return SOAP_OK;
}

int RecordingManagementService::APIVersion(const std::string& api, unsigned int requested,
                                           vorm__APIVersionResponse& response) {
  Record("APIVersion", {api, std::to_string(requested)}, response.result);
  response.supported = requested;
  return SOAP_OK;
}

int RecordingManagementService::MAPIVerify(const agentdata__MAPIVerifyOptions& options,
                                           vorm__MAPIVerifyResponse& response) {
  Record("MAPIVerify", {Text(options)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::deleteDataset(const std::string& id, bool force,
                                              vorm__deleteDatasetResponse& response) {
  Record("deleteDataset", {id, force ? "true" : "false"}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::ActivityEvents(const std::string& eventFilter,
                                               const std::string& objectFilter,
                                               const std::string& instanceFilter,
                                               vorm__ActivityEventsResponse& response) {
  Record("ActivityEvents", {Text(eventFilter), Text(objectFilter), Text(instanceFilter)},
         response.result);
  return SOAP_OK;
}

int RecordingManagementService::SetSchedulerState(const std::string& state,
                                                  vorm__SetSchedulerStateResponse& response) {
  Record("SetSchedulerState", {Text(state)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::QuerySchedulerState(vorm__QuerySchedulerStateResponse& response) {
  Record("QuerySchedulerState", {}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::FindMissedOrFailedJobs(
    const std::string& instance, vorm__FindMissedOrFailedJobsResponse& response) {
  Record("FindMissedOrFailedJobs", {Text(instance)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::VerifyDataSourceCredentials(
    const std::string& dataSourceName, const agentdata__Credentials& credentials,
    const agentdata__NamedList& options, vorm__VerifyDataSourceCredentialsResponse& response) {
  Record("VerifyDataSourceCredentials", {Text(dataSourceName), Text(credentials), Text(options)},
         response.result);
  return SOAP_OK;
}

int RecordingManagementService::restoreCatalogFiles(
    const std::string& jobId, const agentdata__RestoreCatalogInfo& restoreCatalogInfo,
    vorm__restoreCatalogFilesResponse& response) {
  Record("restoreCatalogFiles", {Text(jobId), Text(restoreCatalogInfo)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::GetLiveFeatures(const vorm__LiveFeaturesRequest& request,
                                                vorm__LiveFeaturesResponse& response) {
  Record("GetLiveFeatures", {Text(request)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::BrowseLiveObjects(const agentdata__ObjectBrowseInfo& browser,
                                                  const std::string& dataSourceName,
                                                  vorm__BrowseLiveObjectsResponse& response) {
  Record("BrowseLiveObjects", {Text(browser), Text(dataSourceName)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::PrepareGranularRecovery(
    const agentdata__VaultSettings& vaultData, const std::string& jobName,
    const std::string& jobPassword, int safeset, vorm__PrepareGranularRecoveryResponse& response) {
  Record("PrepareGranularRecovery",
         {Text(vaultData), Text(jobName), Text(jobPassword), Text(safeset)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::catalogSearch(const agentdata__catalogSearchRequest& request,
                                              vorm__catalogSearchResponse& response) {
  Record("catalogSearch", {Text(request)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::startJobsRestore(const agentdata__startJobsRestoreRequest& request,
                                                 vorm__startJobsRestoreResponse& response) {
  Record("startJobsRestore", {Text(request)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getFileLockManagers(vorm__getFileLockManagersResponse& response) {
  Record("getFileLockManagers", {}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadAgentConfiguration(
    vorm__loadAgentConfigurationResponse& response) {
  Record("loadAgentConfiguration", {}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::saveAgentConfiguration(
    const agentdata__AgentConfiguration& agentConfig,
    vorm__saveAgentConfigurationResponse& response) {
  Record("saveAgentConfiguration", {Text(agentConfig)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadCoordinatorConfiguration(
    vorm__loadCoordinatorConfigurationResponse& response) {
  Record("loadCoordinatorConfiguration", {}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::saveCoordinatorConfiguration(
    const agentdata__CoordinatorConfiguration& coordinatorConfig,
    vorm__saveCoordinatorConfigurationResponse& response) {
  Record("saveCoordinatorConfiguration", {Text(coordinatorConfig)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::setOperatorAction(int processId, unsigned int requestId,
                                                  const std::string& action,
                                                  vorm__setOperatorActionResponse& response) {
  Record("setOperatorAction", {Text(processId), Text(requestId), Text(action)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getOperatorAction(int processId,
                                                  vorm__getOperatorActionResponse& response) {
  Record("getOperatorAction", {Text(processId)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadProgress(int processId, vorm__loadProgressResponse& response) {
  Record("loadProgress", {Text(processId)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadProcesses(const std::string& jobId,
                                              vorm__loadProcessesResponse& response) {
  Record("loadProcesses", {Text(jobId)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadCompositeProcesses(
    const std::string& jobId, vorm__loadCompositeProcessesResponse& response) {
  Record("loadCompositeProcesses", {Text(jobId)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadCompositeProcess(int processId,
                                                     vorm__loadCompositeProcessResponse& response) {
  Record("loadCompositeProcess", {Text(processId)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getSystemInfo(vorm__getSystemInfoResponse& response) {
  Record("getSystemInfo", {}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getNode(const std::string& environment_id,
                                        const std::string& node_id,
                                        vorm__getNodeResponse& response) {
  Record("getNode", {Text(environment_id), Text(node_id)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getNodeList(const std::string& environment_id,
                                            vorm__getNodeListResponse& response) {
  Record("getNodeList", {Text(environment_id)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getVirtualMachinesList(
    const agentdata__PairList& filterParams, vorm__getVirtualMachinesListResponse& response) {
  Record("getVirtualMachinesList", {Text(filterParams)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getRestorableVirtualMachinesList(
    const agentdata__PairList& filter_params,
    vorm__getRestorableVirtualMachinesListResponse& response) {
  Record("getRestorableVirtualMachinesList", {Text(filter_params)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadVaults(vorm__loadVaultsResponse& response) {
  Record("loadVaults", {}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::savrIvavu(const agentdata__VaultSettings& vault,
                                          vorm__savrIvavuResponse& response) {
  Record("savrIvavu", {Text(vault)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::deletrIvavu(const std::string& vaultComputerId,
                                            vorm__deletrIvavuResponse& response) {
  Record("deletrIvavu", {Text(vaultComputerId)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::creatrIvavu(const agentdata__VaultSettings& vault,
                                            vorm__creatrIvavuResponse& response) {
  Record("creatrIvavu", {Text(vault)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::restorrIvavu(const agentdata__VaultSettings& vault,
                                             const agentdata__VaultComputer& computer,
                                             vorm__restorrIvavuResponse& response) {
  Record("restorrIvavu", {Text(vault), Text(computer)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadComputersForVault(
    const agentdata__VaultSettings& vault, vorm__loadComputersForVaultResponse& response) {
  Record("loadComputersForVault", {Text(vault)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::testVaultRegistration(
    const agentdata__VaultSettings& vault, vorm__testVaultRegistrationResponse& response) {
  Record("testVaultRegistration", {Text(vault)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getFeatureOptions(const std::string& featureName,
                                                  vorm__getFeatureOptionsResponse& response) {
  Record("getFeatureOptions", {Text(featureName)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::vaultSupportedFeatures(
    const std::string& vaultComputerId, vorm__vaultSupportedFeaturesResponse& response) {
  Record("vaultSupportedFeatures", {Text(vaultComputerId)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadJobsForComputer(const std::string& vaultComputerId,
                                                    const agentdata__VaultComputer& computer,
                                                    vorm__loadJobsForComputerResponse& response) {
  Record("loadJobsForComputer", {Text(vaultComputerId), Text(computer)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::downloadJobForComputer(
    const std::string& vaultComputerId, const agentdata__VaultComputer& computer,
    const std::string& jobId, vorm__downloadJobForComputerResponse& response) {
  Record("downloadJobForComputer", {Text(vaultComputerId), Text(computer), Text(jobId)},
         response.result);
  return SOAP_OK;
}

int RecordingManagementService::availableVirtualServers(
    const std::string& filter, vorm__availableVirtualServersResponse& response) {
  Record("availableVirtualServers", {Text(filter)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::createVirtualServer(const agentdata__NewVirtualServer& vs,
                                                    vorm__createVirtualServerResponse& response) {
  Record("createVirtualServer", {Text(vs)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::forceNotify(const std::string& callType,
                                            std::vector<std::string> parameters,
                                            vorm__forceNotifyResponse& response) {
  Record("forceNotify", {Text(callType), Text(parameters)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadPelmarConfiguration(
    vorm__loadPelmarConfigurationResponse& response) {
  Record("loadPelmarConfiguration", {}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::savePelmarConfiguration(
    const agentdata__PelmarConfiguration& agentConfig, const std::string& signature,
    vorm__savePelmarConfigurationResponse& response) {
  Record("savePelmarConfiguration", {Text(agentConfig), Text(signature)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getSubsystemState(const std::string& subsystem,
                                                  vorm__getSubsystemStateResponse& response) {
  Record("getSubsystemState", {Text(subsystem)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::setAPIVersions(std::vector<agentdata__Pair> versions,
                                               vorm__setAPIVersionsResponse& response) {
  Record("setAPIVersions", {Text(versions)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::MailServerTest(const agentdata__NotificationSettings& server,
                                               vorm__MailServerTestResponse& response) {
  Record("MailServerTest", {Text(server)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::Junk(const agentdata__Junk& junk, vorm__JunkResponse& response) {
  Record("Junk", {Text(junk)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::AgentPath(const std::string& type, const std::string& job,
                                          vorm__AgentPathResponse& response) {
  Record("AgentPath", {Text(type), Text(job)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadDatasetList(vorm__loadDatasetListResponse& response) {
  Record("loadDatasetList", {}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::saveDatasetList(std::vector<agentdata__Dataset> datasets,
                                                const std::string& signature,
                                                vorm__saveDatasetListResponse& response) {
  Record("saveDatasetList", {Text(datasets), Text(signature)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadDataset(const std::string& id,
                                            vorm__loadDatasetResponse& response) {
  Record("loadDataset", {Text(id)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::saveDataset(const agentdata__Dataset& dataset,
                                            const std::string& signature,
                                            vorm__saveDatasetResponse& response) {
  Record("saveDataset", {Text(dataset), Text(signature)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadDatasetSummaryList(
    vorm__loadDatasetSummaryListResponse& response) {
  Record("loadDatasetSummaryList", {}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::startProcess(const agentdata__StartProcessParameters& parameters,
                                             vorm__startProcessResponse& response) {
  Record("startProcess", {Text(parameters)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::CheckForUpdate(vorm__CheckForUpdateResponse& response) {
  Record("CheckForUpdate", {}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::registerEnvironment(
    const agentdata__EnvironmentRegistration& registrationData,
    vorm__RegisterEnvironmentResponse& response) {
  Record("registerEnvironment", {Text(registrationData)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getEnvironment(const std::string& environmentId,
                                               vorm__getEnvironmentResponse& response) {
  Record("getEnvironment", {Text(environmentId)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::getEnvironmentList(vorm__getEnvironmentListResponse& response) {
  Record("getEnvironmentList", {}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::saveBackupPlan(const std::string& environmentId,
                                               const std::string& backupPlanId,
                                               const agentdata__JobConfig& planConfiguration,
                                               vorm__saveBackupPlanResponse& response) {
  Record("saveBackupPlan", {Text(environmentId), Text(backupPlanId), Text(planConfiguration)},
         response.result);
  return SOAP_OK;
}

int RecordingManagementService::loadVirtualMachineSafesetList(
    std::vector<agentdata__Pair> computerVmIdPairs,
    vorm__loadVirtualMachineSafesetListResponse& response) {
  Record("loadVirtualMachineSafesetList", {Text(computerVmIdPairs)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::recoverCoordinator(
    std::vector<agentdata__EnvironmentRegistration> environments,
    const agentdata__CoordinatorConfiguration& configuration,
    const agentdata__CustomObject& privateData, std::vector<agentdata__VaultSettings> vaults,
    std::vector<agentdata__JobConfig> jobs, vorm__recoverCoordinatorResponse& response) {
  Record("recoverCoordinator",
         {Text(environments), Text(configuration), Text(privateData), Text(vaults), Text(jobs)},
         response.result);
  return SOAP_OK;
}

int RecordingManagementService::getVolumeList(const std::string& environmentId,
                                              vorm__getVolumeListResponse& response) {
  Record("getVolumeList", {Text(environmentId)}, response.result);
  return SOAP_OK;
}

int RecordingManagementService::startAdHocAutoUpgrade(
    vorm__startAdHocAutoUpgradeResponse& response) {
  Record("startAdHocAutoUpgrade", {}, response.result);
  return SOAP_OK;
}

}  // namespace vorm::testkit
