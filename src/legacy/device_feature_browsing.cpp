#include "legacy/device_feature_browsing.h"

#include <mutex>

#include "agent/browse/device_manager.h"
#include "agent/browse/exchange_helper.h"
#include "agent/browse/feature_manager.h"
#include "agent/browse/live_feature_dispatcher.h"
#include "management/service/browsing_components.h"
#include "soapH.h"

namespace legacy {
namespace {

class Features : public vorm::FeatureManager {
 public:
  explicit Features(vorm::browse::FeatureManager& manager) : manager_(manager) {}
  int getFeatureOptions(int32_t feature, std::vector<std::string>& items) override {
    return manager_.getFeatureOptions(feature, items);
  }

 private:
  vorm::browse::FeatureManager& manager_;
};

// A device manager per call: the credentials serve that call only.
class Devices : public vorm::DeviceManager {
 public:
  explicit Devices(vorm::AgentInfo& info) : info_(info) {}
  int list(const std::vector<int32_t>& deviceTypes, const agentdata__Credentials* credentials,
           std::vector<agentdata__DeviceInfo>& entries, struct soap* soap) override {
    vorm::browse::DeviceManager manager(soap, info_);
    if (credentials != nullptr) manager.Credentials(*credentials);
    return manager.list(deviceTypes, entries);
  }

 private:
  vorm::AgentInfo& info_;
};

// The kept option lists live for the process: flushing keeps them.
class KeptOptions : public vorm::AgentCache {
 public:
  void clear() override {}
};

class DeviceAndFeatureBrowsing : public vorm::BrowsingServices {
 public:
  DeviceAndFeatureBrowsing(std::unique_ptr<vorm::BrowsingServices> others, vorm::AgentInfo& info)
      : others_(std::move(others)), manager_(info), features_(manager_), devices_(info) {}

  vorm::LogManager& Logs() override { return others_->Logs(); }
  vorm::FeatureManager& Features() override { return features_; }
  vorm::DeviceManager& Devices() override { return devices_; }
  vorm::ExchangeHelper& Exchange() override {
    return vorm::LiveFeatureDispatcher().getExchangeHelper();
  }
  vorm::DataSourceManager& DataSources() override { return others_->DataSources(); }
  vorm::Safeset& Safesets() override { return others_->Safesets(); }
  vorm::AgentCache& BrowserCache() override { return others_->BrowserCache(); }
  vorm::AgentCache& CatalogueCache() override { return others_->CatalogueCache(); }
  vorm::AgentCache& LogCache() override { return others_->LogCache(); }
  vorm::AgentCache& FeatureOptionCache() override { return keptOptions_; }

  std::shared_ptr<PluginApi> CreatePluginApi(int32_t dataSource, vorm::AgentInfo& info) override {
    return others_->CreatePluginApi(dataSource, info);
  }
  std::shared_ptr<LiveBrowser> CreateLiveBrowser(const agentdata__ObjectBrowseInfo& browser,
                                                 const std::string& dataSourceName) override {
    return others_->CreateLiveBrowser(browser, dataSourceName);
  }
  int32_t GetLiveFeatures(const vorm__LiveFeaturesRequest& request,
                          vorm__LiveFeaturesResponse& response) override {
    return manager_.getLiveFeatures(request, response);
  }
  int32_t GetLiveOptions(int32_t optionName, std::vector<std::string>& items) override {
    return manager_.getLiveOptions(optionName, items);
  }
  int32_t TestMapiPermissions(vorm::AgentInfo& info, const agentdata__Credentials& credentials,
                              std::vector<agentdata__Pair>& permissions) override {
    return vorm::LiveFeatureDispatcher().getExchangeHelper().testPermissions(info, credentials,
                                                                             permissions);
  }
  int32_t StartMapiVerification(vorm::AgentInfo& info, int32_t verifyType,
                                const agentdata__Credentials& credentials,
                                int32_t& processId) override {
    return vorm::LiveFeatureDispatcher().getExchangeHelper().runVerificationTool(
        info, verifyType, credentials, processId);
  }

 private:
  std::unique_ptr<vorm::BrowsingServices> others_;
  vorm::browse::FeatureManager manager_;
  class Features features_;
  class Devices devices_;
  KeptOptions keptOptions_;
};

}  // namespace

std::unique_ptr<vorm::BrowsingServices> WithDeviceAndFeatureBrowsing(
    std::unique_ptr<vorm::BrowsingServices> others, vorm::AgentInfo& info) {
  return std::make_unique<DeviceAndFeatureBrowsing>(std::move(others), info);
}

}  // namespace legacy
