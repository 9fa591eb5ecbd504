#include "legacy/safeset_log_browsing.h"

#include "agent/browse/log_manager.h"
#include "agent/browse/safesets.h"
#include "management/service/browsing_components.h"
#include "soapH.h"

namespace legacy {
namespace {

class SafesetAndLogBrowsing : public vorm::BrowsingServices {
 public:
  SafesetAndLogBrowsing(std::unique_ptr<vorm::BrowsingServices> others, vorm::AgentInfo& info)
      : others_(std::move(others)), logs_(&info), safesets_(&info) {}

  vorm::LogManager& Logs() override { return logs_; }
  vorm::FeatureManager& Features() override { return others_->Features(); }
  vorm::DeviceManager& Devices() override { return others_->Devices(); }
  vorm::ExchangeHelper& Exchange() override { return others_->Exchange(); }
  vorm::DataSourceManager& DataSources() override { return others_->DataSources(); }
  vorm::Safeset& Safesets() override { return safesets_; }
  vorm::AgentCache& BrowserCache() override { return others_->BrowserCache(); }
  vorm::AgentCache& CatalogueCache() override { return safesets_.cache(); }
  vorm::AgentCache& LogCache() override { return logs_.cache(); }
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
  vorm::AgentLogManager logs_;
  vorm::SafesetManager safesets_;
};

}  // namespace

std::unique_ptr<vorm::BrowsingServices> WithSafesetAndLogBrowsing(
    std::unique_ptr<vorm::BrowsingServices> others, vorm::AgentInfo& info) {
  return std::make_unique<SafesetAndLogBrowsing>(std::move(others), info);
}

}  // namespace legacy
