#pragma once

// A set of browsing components that answers everything from another set;
// a layer derives from it and overrides only the components it brings.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "management/service/management_agent.h"

namespace legacy {

class ForwardingBrowsing : public vorm::BrowsingServices {
 public:
  explicit ForwardingBrowsing(std::unique_ptr<vorm::BrowsingServices> others)
      : others_(std::move(others)) {}

  vorm::LogManager& Logs() override { return others_->Logs(); }
  vorm::FeatureManager& Features() override { return others_->Features(); }
  vorm::DeviceManager& Devices() override { return others_->Devices(); }
  vorm::ExchangeHelper& Exchange() override { return others_->Exchange(); }
  vorm::DataSourceManager& DataSources() override { return others_->DataSources(); }
  vorm::Safeset& Safesets() override { return others_->Safesets(); }
  vorm::AgentCache& BrowserCache() override { return others_->BrowserCache(); }
  vorm::AgentCache& CatalogueCache() override { return others_->CatalogueCache(); }
  vorm::AgentCache& LogCache() override { return others_->LogCache(); }
  vorm::AgentCache& FeatureOptionCache() override { return others_->FeatureOptionCache(); }

  std::shared_ptr<PluginApi> CreatePluginApi(int32_t dataSource, vorm::AgentInfo& info) override {
    return others_->CreatePluginApi(dataSource, info);
  }
  std::shared_ptr<LiveBrowser> CreateLiveBrowser(const agentdata__ObjectBrowseInfo& browser,
                                                 const std::string& dataSourceName) override {
    return others_->CreateLiveBrowser(browser, dataSourceName);
  }
  int32_t GetLiveFeatures(const vorm__LiveFeaturesRequest& request,
                          vorm__LiveFeaturesResponse& response) override {
    return others_->GetLiveFeatures(request, response);
  }
  int32_t GetLiveOptions(int32_t optionName, std::vector<std::string>& items) override {
    return others_->GetLiveOptions(optionName, items);
  }
  int32_t TestMapiPermissions(vorm::AgentInfo& info, const agentdata__Credentials& credentials,
                              std::vector<agentdata__Pair>& permissions) override {
    return others_->TestMapiPermissions(info, credentials, permissions);
  }
  int32_t StartMapiVerification(vorm::AgentInfo& info, int32_t verifyType,
                                const agentdata__Credentials& credentials,
                                int32_t& processId) override {
    return others_->StartMapiVerification(info, verifyType, credentials, processId);
  }

 private:
  std::unique_ptr<vorm::BrowsingServices> others_;
};

}  // namespace legacy
