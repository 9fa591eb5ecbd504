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

