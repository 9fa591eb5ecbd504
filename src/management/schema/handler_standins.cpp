// Base handlers whose operations are not built yet. Each answers with the
// runtime's "method not implemented" fault, never with a made-up result; the
// issue that builds a handler moves it out of this file.

#include "soappelmar_managementService.h"

int pelmar_managementService::flushCache(vorm__flushCacheResponse&) { return SOAP_NO_METHOD; }

int pelmar_managementService::deleteJob(const std::string&, vorm__deleteJobResponse&) { return SOAP_NO_METHOD; }

int pelmar_managementService::stopProcess(int, bool, vorm__stopProcessResponse&) { return SOAP_NO_METHOD; }

int pelmar_managementService::getCatalogSystemStateInfo(const std::string&, unsigned int,
                                                         vorm__getCatalogSystemStateInfoResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::APIVersion(const std::string&, unsigned int, vorm__APIVersionResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::deleteDataset(const std::string&, bool, vorm__deleteDatasetResponse&) {
  return SOAP_NO_METHOD;
}

int pelmar_managementService::QuerySchedulerState(vorm__QuerySchedulerStateResponse&) { return SOAP_NO_METHOD; }
