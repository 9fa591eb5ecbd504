// Base handlers whose operations are not built yet. Each answers with the
// runtime's "method not implemented" fault, never with a made-up result; the
// issue that builds a handler moves it out of this file.

#include "soappelmar_managementService.h"

int pelmar_managementService::flushCache(vorm__flushCacheResponse&) { return SOAP_NO_METHOD; }

int pelmar_managementService::startJob(const std::string&, const std::string&,
                                       const vorm__JobStartParameters&, vorm__startJobResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::deleteJob(const std::string&, vorm__deleteJobResponse&) { return SOAP_NO_METHOD; }

int pelmar_managementService::stopProcess(int, bool, vorm__stopProcessResponse&) { return SOAP_NO_METHOD; }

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

int pelmar_managementService::loadJobList(const std::string&, vorm__loadJobListResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::browseDevices(std::vector<std::string>, agentdata__Credentials*,
                                            vorm__browseDevicesResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::browseObjects(const agentdata__ObjectBrowseInfo&,
                                            const std::string&, vorm__browseObjectsResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::loadSafesetList(const std::string&,
                                              vorm__loadSafesetListResponse&) {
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

int pelmar_managementService::getSupportedJobTypes(vorm__getSupportedJobTypesResponse&) {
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

int pelmar_managementService::APIVersion(const std::string&, unsigned int, vorm__APIVersionResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::MAPIVerify(const agentdata__MAPIVerifyOptions&,
                                         vorm__MAPIVerifyResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::deleteDataset(const std::string&, bool, vorm__deleteDatasetResponse&) {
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

int pelmar_managementService::QuerySchedulerState(vorm__QuerySchedulerStateResponse&) { return SOAP_NO_METHOD; }

int pelmar_managementService::FindMissedOrFailedJobs(const std::string&,
                                                     vorm__FindMissedOrFailedJobsResponse&) {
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

int pelmar_managementService::PrepareGranularRecovery(const agentdata__VaultSettings&,
                                                      const std::string&, const std::string&, int,
                                                      vorm__PrepareGranularRecoveryResponse&) {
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
