#include "agent/process/restore_merging.h"

#include "agent/config/pelmar_exception.h"
#include "soapH.h"

namespace vorm {

void applyPublicOptions(const agentdata__startJobsRestoreRequest&, agentdata__jobRestoreEntry&) {
  throw PelmarException(-Status::UNKNOWN_ERROR, "restore request merging not built yet");
}

void mergePublicCustomInfo(const std::vector<agentdata__CustomObject>&,
                           std::vector<agentdata__CustomObject>&) {
  throw PelmarException(-Status::UNKNOWN_ERROR, "restore request merging not built yet");
}

void mergeEntriesOfSameJob(agentdata__startJobsRestoreRequest&) {
  throw PelmarException(-Status::UNKNOWN_ERROR, "restore request merging not built yet");
}

bool validateRestoreEntry(const agentdata__jobRestoreEntry&, agentdata__Result& result) {
  result.status = -Status::UNKNOWN_ERROR;
  throw PelmarException(-Status::UNKNOWN_ERROR, "restore request merging not built yet");
}

}  // namespace vorm
