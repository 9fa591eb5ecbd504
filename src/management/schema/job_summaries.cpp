// Hand-written members of the job summary, file-lock manager and system
// information classes.

#include "management/enumerations/agent_enumerations.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/system_enumerations.h"
#include "soapH.h"

// Producers set the type before writing; until then it reads as unknown.
agentdata__JobInfo::agentdata__JobInfo()
    : name(),
      description(),
      type(),
      plugins(),
      jobId(),
      nativeJob(true),
      computerName(),
      vaultComputerId(),
      customInfo(),
      soap(nullptr),
      typeCode(23) {}

int agentdata__JobInfo::set(struct soap*) {
  type = vorm::JobType::to_str(typeCode);
  return 0;
}

int agentdata__JobInfo::get(struct soap*) {
  typeCode = vorm::JobType::from_str(type);
  return 0;
}

agentdata__FileLockManager::agentdata__FileLockManager()
    : name(), description(), version(), features(), customInfo(), soap(nullptr), featureCodes() {}

int agentdata__FileLockManager::set(struct soap*) {
  features = vorm::FileLockManagerFeature::to_str_list(featureCodes);
  return 0;
}

int agentdata__FileLockManager::get(struct soap*) {
  featureCodes = vorm::FileLockManagerFeature::from_str_list(features);
  return 0;
}

agentdata__SystemInfo::agentdata__SystemInfo()
    : systemName(),
      fqdn(),
      ipAddress(),
      runningAsSystem(false),
      user(),
      osType(),
      osVersion(),
      osMajorVersion(0),
      osMinorVersion(0),
      agentVersion(),
      buildDate(),
      agentMajorVersion(8),
      agentMinorVersion(6),
      agentPatchVersion(0),
      pid(0),
      type(),
      properties(),
      customInfo(),
      soap(nullptr),
      osTypeCode(24),
      typeCode(14) {}

int agentdata__SystemInfo::set(struct soap*) {
  type = vorm::AgentType::to_str(typeCode);
  osType = vorm::OsType::to_str(osTypeCode);
  return 0;
}

int agentdata__SystemInfo::get(struct soap*) {
  typeCode = vorm::AgentType::from_str(type);
  osTypeCode = vorm::OsType::from_str(osType);
  return 0;
}
