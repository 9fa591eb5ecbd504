#include "legacy/live_browsing.h"

#include "agent/browse/live_browsers.h"
#include "agent/browse/plugin_api_helper.h"
#include "legacy/forwarding_browsing.h"
#include "soapH.h"

namespace legacy {
namespace {

class HelperApi : public vorm::BrowsingServices::PluginApi {
 public:
  explicit HelperApi(std::shared_ptr<vorm::PluginAPIHelper> helper) : helper_(std::move(helper)) {}
  void VerifyCredentials(const agentdata__Credentials& credentials,
                         const agentdata__NamedList& options,
                         vorm__VerifyDataSourceCredentialsResponse& response) override {
    helper_->VerifyCredentials(credentials, options, response);
  }
  void GetLiveObjects(const std::string& queryType, const std::vector<agentdata__Pair>& options,
                      const agentdata__Credentials* credentials,
                      vorm__getDataSourceLiveObjectsResponse& response) override {
    helper_->GetLiveObjects(queryType, options, credentials, response);
  }

 private:
  std::shared_ptr<vorm::PluginAPIHelper> helper_;
};

class LiveBrowsing : public ForwardingBrowsing {
 public:
  LiveBrowsing(std::unique_ptr<vorm::BrowsingServices> others, vorm::AgentInfo& info)
      : ForwardingBrowsing(std::move(others)), manager_(&info) {}

  vorm::DataSourceManager& DataSources() override { return manager_; }
  vorm::AgentCache& BrowserCache() override { return manager_.browsers(); }
  std::shared_ptr<BrowsingServices::PluginApi> CreatePluginApi(int32_t dataSource,
                                                               vorm::AgentInfo& info) override {
    return std::make_shared<HelperApi>(vorm::PluginAPIHelper::Create(dataSource, &info));
  }
  std::shared_ptr<LiveBrowser> CreateLiveBrowser(const agentdata__ObjectBrowseInfo& browser,
                                                 const std::string& dataSourceName) override {
    return manager_.openBrowser(browser, dataSourceName);
  }

 private:
  vorm::browse::DataSourceManager manager_;
};

}  // namespace

std::unique_ptr<vorm::BrowsingServices> WithLiveBrowsing(
    std::unique_ptr<vorm::BrowsingServices> others, vorm::AgentInfo& info) {
  return std::make_unique<LiveBrowsing>(std::move(others), info);
}

}  // namespace legacy
