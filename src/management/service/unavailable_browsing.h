#pragma once

// Browsing components that answer "not available": every member raises
// vorm::PelmarException -7 (AGENT_FEATURE_NOT_IMPLEMENTED) naming the
// component, and the handler's frame answers that status. It is the bottom
// of the agent's chain of browsing layers, each of which overrides what it
// provides, so a member no layer provides answers honestly instead of
// crashing; and it is the base of the handler tests' doubles, which
// override only what a test needs.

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

  // live browsing and MAPI tests (data-source and verification handlers)
  std::shared_ptr<PluginApi> CreatePluginApi(int32_t dataSource, AgentInfo& info) override;
  std::shared_ptr<LiveBrowser> CreateLiveBrowser(const agentdata__ObjectBrowseInfo& browser,
                                                 const std::string& dataSourceName) override;
  int32_t GetLiveFeatures(const vorm__LiveFeaturesRequest& request,
                          vorm__LiveFeaturesResponse& response) override;
  int32_t GetLiveOptions(int32_t optionName, std::vector<std::string>& items) override;
  int32_t TestMapiPermissions(AgentInfo& info, const agentdata__Credentials& credentials,
                              std::vector<agentdata__Pair>& permissions) override;
  int32_t StartMapiVerification(AgentInfo& info, int32_t verifyType,
                                const agentdata__Credentials& credentials,
                                int32_t& processId) override;
};

}  // namespace vorm
