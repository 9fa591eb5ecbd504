// Base handlers whose operations are not built yet. Each answers with the
// runtime's "method not implemented" fault, never with a made-up result; the
// issue that builds a handler moves it out of this file.

#include "soappelmar_managementService.h"

int pelmar_managementService::flushCache(vorm__flushCacheResponse&) { return SOAP_NO_METHOD; }

int pelmar_managementService::startJob(const std::string&, const std::string&,
                                       const vorm__JobStartParameters&, vorm__startJobResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::deleteJob(const std::string&, vorm__deleteJobResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::stopProcess(int, bool, vorm__stopProcessResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getFileLockManagers(vorm__getFileLockManagersResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::saveScheduleConfiguration(const std::string&,
                                                        std::vector<agentdata__ScheduleEntry>,
                                                        const std::string&,
                                                        vorm__saveScheduleConfigurationResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::removeScheduleEntries(const std::string&,
                                                    vorm__removeScheduleEntriesResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadAgentConfiguration(vorm__loadAgentConfigurationResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::saveAgentConfiguration(const agentdata__AgentConfiguration&,
                                                     vorm__saveAgentConfigurationResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadCoordinatorConfiguration(
    vorm__loadCoordinatorConfigurationResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::saveCoordinatorConfiguration(
    const agentdata__CoordinatorConfiguration&, vorm__saveCoordinatorConfigurationResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::saveJobConfiguration(const std::string&, bool, bool,
                                                   const agentdata__JobConfig&,
                                                   vorm__saveJobConfigurationResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadJobStatusXml(const std::string&, const std::string&,
                                               vorm__loadJobStatusXmlResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadJobStatus(const std::string&, const std::string&,
                                            vorm__loadJobStatusResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadScheduleConfiguration(const std::string&,
                                                        vorm__loadScheduleConfigurationResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadJobConfiguration(const std::string&, bool,
                                                   vorm__loadJobConfigurationResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadLogFile(const std::string&, const std::string&, bool,
                                          vorm__loadLogFileResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::setOperatorAction(int, unsigned int, const std::string&,
                                                vorm__setOperatorActionResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getOperatorAction(int, vorm__getOperatorActionResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadProgress(int, vorm__loadProgressResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadProcesses(const std::string&, vorm__loadProcessesResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadCompositeProcesses(const std::string&,
                                                     vorm__loadCompositeProcessesResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadCompositeProcess(int, vorm__loadCompositeProcessResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadJobList(const std::string&, vorm__loadJobListResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::browseDevices(std::vector<std::string>, agentdata__Credentials*,
                                            vorm__browseDevicesResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::browseObjects(const agentdata__ObjectBrowseInfo&, const std::string&,
                                            vorm__browseObjectsResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getSystemInfo(vorm__getSystemInfoResponse&) { return SOAP_NO_METHOD; }

int pelmar_managementService::getNode(const std::string&, const std::string&,
                                      vorm__getNodeResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getNodeList(const std::string&, vorm__getNodeListResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getVirtualMachinesList(const agentdata__PairList&,
                                                     vorm__getVirtualMachinesListResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getRestorableVirtualMachinesList(
    const agentdata__PairList&, vorm__getRestorableVirtualMachinesListResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadSafesetList(const std::string&, vorm__loadSafesetListResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadLogFileList(const std::string&, const std::string&,
                                              vorm__loadLogFileListResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadLogFileList2(const agentdata__PairList&,
                                               vorm__loadLogFileList2Response&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadVaults(vorm__loadVaultsResponse&) { return SOAP_NO_METHOD; }

int pelmar_managementService::savrIvavu(const agentdata__VaultSettings&, vorm__savrIvavuResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::deletrIvavu(const std::string&, vorm__deletrIvavuResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::creatrIvavu(const agentdata__VaultSettings&,
                                          vorm__creatrIvavuResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::restorrIvavu(const agentdata__VaultSettings&,
                                           const agentdata__VaultComputer&,
                                           vorm__restorrIvavuResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadComputersForVault(const agentdata__VaultSettings&,
                                                    vorm__loadComputersForVaultResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::testVaultRegistration(const agentdata__VaultSettings&,
                                                    vorm__testVaultRegistrationResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getFeatureOptions(const std::string&,
                                                vorm__getFeatureOptionsResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getSupportedJobTypes(vorm__getSupportedJobTypesResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::vaultSupportedFeatures(const std::string&,
                                                     vorm__vaultSupportedFeaturesResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getCatalogSystemStateInfo(const std::string&, unsigned int,
                                                        vorm__getCatalogSystemStateInfoResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::browseSafesetCatalog(const agentdata__ObjectBrowseInfo&,
                                                   const std::string&, std::vector<unsigned int>,
                                                   vorm__browseSafesetCatalogResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadJobsForComputer(const std::string&,
                                                  const agentdata__VaultComputer&,
                                                  vorm__loadJobsForComputerResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::downloadJobForComputer(const std::string&,
                                                     const agentdata__VaultComputer&,
                                                     const std::string&,
                                                     vorm__downloadJobForComputerResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getLogPage(const std::string&, const std::string&,
                                         const agentdata__LogBrowseInfo&,
                                         vorm__getLogPageResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getFilteredLogPage(const std::string&, const std::string&,
                                                 const agentdata__FilteredLogBrowseInfo&,
                                                 vorm__getFilteredLogPageResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getDataSourceDetails(std::vector<std::string>,
                                                   vorm__getDataSourceDetailsResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::availableVirtualServers(const std::string&,
                                                      vorm__availableVirtualServersResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::createVirtualServer(const agentdata__NewVirtualServer&,
                                                  vorm__createVirtualServerResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::forceNotify(const std::string&, std::vector<std::string>,
                                          vorm__forceNotifyResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::downloadCatalogs(const std::string&, std::vector<unsigned int>,
                                               vorm__downloadCatalogsResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getLiveOptions(const std::string&, vorm__getLiveOptionsResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getDataSourceLiveObjects(const std::string&, const std::string&,
                                                       std::vector<agentdata__Pair>,
                                                       agentdata__Credentials*,
                                                       vorm__getDataSourceLiveObjectsResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadPelmarConfiguration(vorm__loadPelmarConfigurationResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::savePelmarConfiguration(const agentdata__PelmarConfiguration&,
                                                      const std::string&,
                                                      vorm__savePelmarConfigurationResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getSubsystemState(const std::string&,
                                                vorm__getSubsystemStateResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::setAPIVersions(std::vector<agentdata__Pair>,
                                             vorm__setAPIVersionsResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::APIVersion(const std::string&, unsigned int,
                                         vorm__APIVersionResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::MAPIVerify(const agentdata__MAPIVerifyOptions&,
                                         vorm__MAPIVerifyResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::MailServerTest(const agentdata__NotificationSettings&,
                                             vorm__MailServerTestResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::Junk(const agentdata__Junk&, vorm__JunkResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::AgentPath(const std::string&, const std::string&,
                                        vorm__AgentPathResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadDatasetList(vorm__loadDatasetListResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::saveDatasetList(std::vector<agentdata__Dataset>, const std::string&,
                                              vorm__saveDatasetListResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadDataset(const std::string&, vorm__loadDatasetResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::saveDataset(const agentdata__Dataset&, const std::string&,
                                          vorm__saveDatasetResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::deleteDataset(const std::string&, bool,
                                            vorm__deleteDatasetResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadDatasetSummaryList(vorm__loadDatasetSummaryListResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::startProcess(const agentdata__StartProcessParameters&,
                                           vorm__startProcessResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::ActivityEvents(const std::string&, const std::string&,
                                             const std::string&, vorm__ActivityEventsResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::SetSchedulerState(const std::string&,
                                                vorm__SetSchedulerStateResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::QuerySchedulerState(vorm__QuerySchedulerStateResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::FindMissedOrFailedJobs(const std::string&,
                                                     vorm__FindMissedOrFailedJobsResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::CheckForUpdate(vorm__CheckForUpdateResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::VerifyDataSourceCredentials(
    const std::string&, const agentdata__Credentials&, const agentdata__NamedList&,
    vorm__VerifyDataSourceCredentialsResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::restoreCatalogFiles(const std::string&,
                                                  const agentdata__RestoreCatalogInfo&,
                                                  vorm__restoreCatalogFilesResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::GetLiveFeatures(const vorm__LiveFeaturesRequest&,
                                              vorm__LiveFeaturesResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::BrowseLiveObjects(const agentdata__ObjectBrowseInfo&,
                                                const std::string&,
                                                vorm__BrowseLiveObjectsResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::registerEnvironment(const agentdata__EnvironmentRegistration&,
                                                  vorm__RegisterEnvironmentResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::PrepareGranularRecovery(const agentdata__VaultSettings&,
                                                      const std::string&, const std::string&, int,
                                                      vorm__PrepareGranularRecoveryResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getEnvironment(const std::string&, vorm__getEnvironmentResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getEnvironmentList(vorm__getEnvironmentListResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::saveBackupPlan(const std::string&, const std::string&,
                                             const agentdata__JobConfig&,
                                             vorm__saveBackupPlanResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadVirtualMachineSafesetList(
    std::vector<agentdata__Pair>, vorm__loadVirtualMachineSafesetListResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::recoverCoordinator(std::vector<agentdata__EnvironmentRegistration>,
                                                 const agentdata__CoordinatorConfiguration&,
                                                 const agentdata__CustomObject&,
                                                 std::vector<agentdata__VaultSettings>,
                                                 std::vector<agentdata__JobConfig>,
                                                 vorm__recoverCoordinatorResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::getVolumeList(const std::string&, vorm__getVolumeListResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::catalogSearch(const agentdata__catalogSearchRequest&,
                                            vorm__catalogSearchResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::startJobsRestore(const agentdata__startJobsRestoreRequest&,
                                               vorm__startJobsRestoreResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::startAdHocAutoUpgrade(vorm__startAdHocAutoUpgradeResponse&) {
  return SOAP_NO_METHOD;
}
