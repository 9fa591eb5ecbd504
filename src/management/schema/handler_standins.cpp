// Base handlers whose operations are not built yet. Each answers with a
// Server fault naming the operation, never with a made-up result: the
// request was sound, so a console must not take the fault for its own. The
// issue that builds a handler moves it out of this file.

#include <string>

#include "soappelmar_managementService.h"

namespace {

int StandInFault(struct soap* soap, const char* operation) {
  const std::string text = std::string("operation not available: ") + operation;
  return soap_receiver_fault(soap, soap_strdup(soap, text.c_str()), nullptr);
}

}  // namespace

int pelmar_managementService::startJob(const std::string&, const std::string&,
                                       const vorm__JobStartParameters&, vorm__startJobResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::deleteJob(const std::string&, vorm__deleteJobResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::stopProcess(int, bool, vorm__stopProcessResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::saveJobConfiguration(const std::string&, bool, bool,
                                                   const agentdata__JobConfig&,
                                                   vorm__saveJobConfigurationResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadJobStatusXml(const std::string&, const std::string&,
                                               vorm__loadJobStatusXmlResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadJobStatus(const std::string&, const std::string&,
                                            vorm__loadJobStatusResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadJobConfiguration(const std::string&, bool,
                                                   vorm__loadJobConfigurationResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadLogFile(const std::string&, const std::string&, bool,
                                          vorm__loadLogFileResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::setOperatorAction(int, unsigned int, const std::string&,
                                                vorm__setOperatorActionResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::getOperatorAction(int, vorm__getOperatorActionResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadProgress(int, vorm__loadProgressResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadProcesses(const std::string&, vorm__loadProcessesResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadJobList(const std::string&, vorm__loadJobListResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::browseDevices(std::vector<std::string>, agentdata__Credentials*,
                                            vorm__browseDevicesResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::browseObjects(const agentdata__ObjectBrowseInfo&, const std::string&,
                                            vorm__browseObjectsResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::getSystemInfo(vorm__getSystemInfoResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadSafesetList(const std::string&, vorm__loadSafesetListResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadLogFileList(const std::string&, const std::string&,
                                              vorm__loadLogFileListResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadVaults(vorm__loadVaultsResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::savrIvavu(const agentdata__VaultSettings&, vorm__savrIvavuResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::deletrIvavu(const std::string&, vorm__deletrIvavuResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::creatrIvavu(const agentdata__VaultSettings&,
                                          vorm__creatrIvavuResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::restorrIvavu(const agentdata__VaultSettings&,
                                           const agentdata__VaultComputer&,
                                           vorm__restorrIvavuResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadComputersForVault(const agentdata__VaultSettings&,
                                                    vorm__loadComputersForVaultResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::testVaultRegistration(const agentdata__VaultSettings&,
                                                    vorm__testVaultRegistrationResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::getFeatureOptions(const std::string&,
                                                vorm__getFeatureOptionsResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::getSupportedJobTypes(vorm__getSupportedJobTypesResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::vaultSupportedFeatures(const std::string&,
                                                     vorm__vaultSupportedFeaturesResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::getCatalogSystemStateInfo(const std::string&, unsigned int,
                                                        vorm__getCatalogSystemStateInfoResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::browseSafesetCatalog(const agentdata__ObjectBrowseInfo&,
                                                   const std::string&, std::vector<unsigned int>,
                                                   vorm__browseSafesetCatalogResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadJobsForComputer(const std::string&,
                                                  const agentdata__VaultComputer&,
                                                  vorm__loadJobsForComputerResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::downloadJobForComputer(const std::string&,
                                                     const agentdata__VaultComputer&,
                                                     const std::string&,
                                                     vorm__downloadJobForComputerResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::getLogPage(const std::string&, const std::string&,
                                         const agentdata__LogBrowseInfo&,
                                         vorm__getLogPageResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::getFilteredLogPage(const std::string&, const std::string&,
                                                 const agentdata__FilteredLogBrowseInfo&,
                                                 vorm__getFilteredLogPageResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::getDataSourceDetails(std::vector<std::string>,
                                                   vorm__getDataSourceDetailsResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::availableVirtualServers(const std::string&,
                                                      vorm__availableVirtualServersResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::createVirtualServer(const agentdata__NewVirtualServer&,
                                                  vorm__createVirtualServerResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::forceNotify(const std::string&, std::vector<std::string>,
                                          vorm__forceNotifyResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::downloadCatalogs(const std::string&, std::vector<unsigned int>,
                                               vorm__downloadCatalogsResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::getLiveOptions(const std::string&, vorm__getLiveOptionsResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::getDataSourceLiveObjects(const std::string&, const std::string&,
                                                       std::vector<agentdata__Pair>,
                                                       agentdata__Credentials*,
                                                       vorm__getDataSourceLiveObjectsResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::getSubsystemState(const std::string&,
                                                vorm__getSubsystemStateResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::APIVersion(const std::string&, unsigned int,
                                         vorm__APIVersionResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::MAPIVerify(const agentdata__MAPIVerifyOptions&,
                                         vorm__MAPIVerifyResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::MailServerTest(const agentdata__NotificationSettings&,
                                             vorm__MailServerTestResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::AgentPath(const std::string&, const std::string&,
                                        vorm__AgentPathResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadDatasetList(vorm__loadDatasetListResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::saveDatasetList(std::vector<agentdata__Dataset>, const std::string&,
                                              vorm__saveDatasetListResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadDataset(const std::string&, vorm__loadDatasetResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::saveDataset(const agentdata__Dataset&, const std::string&,
                                          vorm__saveDatasetResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::deleteDataset(const std::string&, bool,
                                            vorm__deleteDatasetResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadDatasetSummaryList(vorm__loadDatasetSummaryListResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::startProcess(const agentdata__StartProcessParameters&,
                                           vorm__startProcessResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::VerifyDataSourceCredentials(
    const std::string&, const agentdata__Credentials&, const agentdata__NamedList&,
    vorm__VerifyDataSourceCredentialsResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::restoreCatalogFiles(const std::string&,
                                                  const agentdata__RestoreCatalogInfo&,
                                                  vorm__restoreCatalogFilesResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::GetLiveFeatures(const vorm__LiveFeaturesRequest&,
                                              vorm__LiveFeaturesResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::BrowseLiveObjects(const agentdata__ObjectBrowseInfo&,
                                                const std::string&,
                                                vorm__BrowseLiveObjectsResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::PrepareGranularRecovery(const agentdata__VaultSettings&,
                                                      const std::string&, const std::string&, int,
                                                      vorm__PrepareGranularRecoveryResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::catalogSearch(const agentdata__catalogSearchRequest&,
                                            vorm__catalogSearchResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::startJobsRestore(const agentdata__startJobsRestoreRequest&,
                                               vorm__startJobsRestoreResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::startAdHocAutoUpgrade(vorm__startAdHocAutoUpgradeResponse&) {
  return StandInFault(this, __func__);
}
