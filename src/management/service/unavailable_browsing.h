#pragma once

// The browsing components (log, feature and device managers, the Exchange
// helper, the safeset and data-source managers and their caches) until they
// are built: every member raises vorm::PelmarException -7
// (AGENT_FEATURE_NOT_IMPLEMENTED) naming the component, and the handler's
// frame answers that status. Nothing else is touched.

#include "management/service/management_agent.h"

namespace vorm {

class UnavailableBrowsing : public BrowsingServices {
 public:
  LogManager& Logs() override;
  FeatureManager& Features() override;
  DeviceManager& Devices() override;
  ExchangeHelper& Exchange() override;
  DataSourceManager& DataSources() override;
  Safeset& Safesets() override;
  AgentCache& BrowserCache() override;
  AgentCache& CatalogueCache() override;
  AgentCache& LogCache() override;
  AgentCache& FeatureOptionCache() override;
};

}  // namespace vorm
