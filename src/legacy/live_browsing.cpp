#include "legacy/live_browsing.h"

#include "agent/browse/live_browsers.h"
#include "legacy/forwarding_browsing.h"
#include "soapH.h"

namespace legacy {
namespace {

class LiveBrowsing : public ForwardingBrowsing {
 public:
  LiveBrowsing(std::unique_ptr<vorm::BrowsingServices> others, vorm::AgentInfo& info)
      : ForwardingBrowsing(std::move(others)), manager_(&info) {}

  vorm::DataSourceManager& DataSources() override { return manager_; }
  vorm::AgentCache& BrowserCache() override { return manager_.browsers(); }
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
