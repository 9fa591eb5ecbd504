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

int pelmar_managementService::getFileLockManagers(vorm__getFileLockManagersResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::saveScheduleConfiguration(const std::string&,
                                                        std::vector<agentdata__ScheduleEntry>,
                                                        const std::string&,
                                                        vorm__saveScheduleConfigurationResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::removeScheduleEntries(const std::string&,
                                                    vorm__removeScheduleEntriesResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadAgentConfiguration(vorm__loadAgentConfigurationResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::saveAgentConfiguration(const agentdata__AgentConfiguration&,
                                                     vorm__saveAgentConfigurationResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadScheduleConfiguration(const std::string&,
                                                        vorm__loadScheduleConfigurationResponse&) {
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

int pelmar_managementService::vaultSupportedFeatures(const std::string&,
                                                     vorm__vaultSupportedFeaturesResponse&) {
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

int pelmar_managementService::downloadCatalogs(const std::string&, std::vector<unsigned int>,
                                               vorm__downloadCatalogsResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::loadPelmarConfiguration(vorm__loadPelmarConfigurationResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::savePelmarConfiguration(const agentdata__PelmarConfiguration&,
                                                      const std::string&,
                                                      vorm__savePelmarConfigurationResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::ActivityEvents(const std::string&, const std::string&,
                                             const std::string&, vorm__ActivityEventsResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::SetSchedulerState(const std::string&,
                                                vorm__SetSchedulerStateResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::QuerySchedulerState(vorm__QuerySchedulerStateResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::FindMissedOrFailedJobs(const std::string&,
                                                     vorm__FindMissedOrFailedJobsResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::CheckForUpdate(vorm__CheckForUpdateResponse&) {
  return StandInFault(this, __func__);
}

int pelmar_managementService::restoreCatalogFiles(const std::string&,
                                                  const agentdata__RestoreCatalogInfo&,
                                                  vorm__restoreCatalogFilesResponse&) {
  return StandInFault(this, __func__);
}

