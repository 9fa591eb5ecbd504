// Hand-written members of the agent settings classes and of the agent and
// coordinator configuration documents.

#include "management/enumerations/configuration_enumerations.h"
#include "management/enumerations/data_source_enumerations.h"
#include "soapH.h"

agentdata__BandwidthThrottlingSettings::agentdata__BandwidthThrottlingSettings()
    : disabled(true),
      daysOfWeek(),
      startTime(),
      endTime(),
      maxBandwidth(0),
      customInfo(),
      soap(nullptr) {}

// soap_default gives port 0; only a constructed object starts at 25.
agentdata__MailServerSettings::agentdata__MailServerSettings()
    : type(),
      connectionMode(),
      authenticationMethod(),
      address(),
      port(25),
      credentials(),
      customInfo(),
      soap(nullptr),
      typeCode(0),
      connectionModeCode(0),
      authenticationMethodCode(0) {}

int agentdata__MailServerSettings::set(struct soap*) {
  type = vorm::MailServerType::to_str(typeCode);
  connectionMode = vorm::MailConnectionMode::to_str(connectionModeCode);
  authenticationMethod = vorm::MailAuthenticationMethod::to_str(authenticationMethodCode);
  return 0;
}

int agentdata__MailServerSettings::get(struct soap*) {
  typeCode = vorm::MailServerType::from_str(type);
  connectionModeCode = vorm::MailConnectionMode::from_str(connectionMode);
  authenticationMethodCode = vorm::MailAuthenticationMethod::from_str(authenticationMethod);
  return 0;
}

agentdata__FileLockManagerSettings::agentdata__FileLockManagerSettings()
    : name(),
      activityTimeout(0),
      cacheSize(0),
      quiescentWaitPeriod(0),
      cacheFileLocation(),
      abortOptions(),
      customInfo(),
      soap(nullptr),
      cacheFileLocationCode(3),
      abortOptionsCode(3) {}

int agentdata__FileLockManagerSettings::set(struct soap*) {
  cacheFileLocation = vorm::CacheFileLocation::to_str(cacheFileLocationCode);
  abortOptions = vorm::FileLockAbortOption::to_str(abortOptionsCode);
  return 0;
}

int agentdata__FileLockManagerSettings::get(struct soap*) {
  cacheFileLocationCode = vorm::CacheFileLocation::from_str(cacheFileLocation);
  abortOptionsCode = vorm::FileLockAbortOption::from_str(abortOptions);
  return 0;
}

agentdata__AgentConfigurationLocal::agentdata__AgentConfigurationLocal()
    : agentType(0), buildVersion(), customInfo(), soap(nullptr) {}

agentdata__AgentConfiguration::agentdata__AgentConfiguration()
    : retentions(),
      plugins(),
      notification(),
      fileLockManager(),
      agentBehavior(),
      bandwidthThrottling(),
      autoUpgradeSettings(),
      servicePriority(0),
      local(),
      customInfo(),
      signature(),
      type(),
      soap(nullptr),
      agentInfo(nullptr),
      m_signature() {}

// Saving compares m_signature with the stored one, so the wire always
// carries what was loaded.
int agentdata__AgentConfiguration::set(struct soap*) {
  signature = m_signature;
  return 0;
}

int agentdata__AgentConfiguration::get(struct soap*) {
  m_signature = signature;
  return 0;
}
