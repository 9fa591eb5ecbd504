#include "management/service/unavailable_browsing.h"

#include "agent/config/pelmar_exception.h"

namespace vorm {

namespace {

[[noreturn]] void NotAvailable(const char* component) {
  throw PelmarException(-Status::AGENT_FEATURE_NOT_IMPLEMENTED, component);
}

}  // namespace

LogManager& UnavailableBrowsing::Logs() { NotAvailable("log manager"); }
FeatureManager& UnavailableBrowsing::Features() { NotAvailable("feature manager"); }
DeviceManager& UnavailableBrowsing::Devices() { NotAvailable("device manager"); }
ExchangeHelper& UnavailableBrowsing::Exchange() { NotAvailable("Exchange helper"); }
DataSourceManager& UnavailableBrowsing::DataSources() { NotAvailable("data-source manager"); }
Safeset& UnavailableBrowsing::Safesets() { NotAvailable("safeset manager"); }
AgentCache& UnavailableBrowsing::BrowserCache() { NotAvailable("data-source browser cache"); }
AgentCache& UnavailableBrowsing::CatalogueCache() { NotAvailable("safeset catalogue cache"); }
AgentCache& UnavailableBrowsing::LogCache() { NotAvailable("log cache"); }
AgentCache& UnavailableBrowsing::FeatureOptionCache() { NotAvailable("feature option cache"); }

// live browsing and MAPI tests (data-source and verification handlers)
std::shared_ptr<BrowsingServices::PluginApi> UnavailableBrowsing::CreatePluginApi(int32_t,
                                                                                  AgentInfo&) {
  NotAvailable("plug-in API helper");
}
std::shared_ptr<BrowsingServices::LiveBrowser> UnavailableBrowsing::CreateLiveBrowser(
    const agentdata__ObjectBrowseInfo&, const std::string&) {
  NotAvailable("data-source manager");
}
int32_t UnavailableBrowsing::GetLiveFeatures(const vorm__LiveFeaturesRequest&,
                                             vorm__LiveFeaturesResponse&) {
  NotAvailable("feature manager");
}
int32_t UnavailableBrowsing::GetLiveOptions(int32_t, std::vector<std::string>&) {
  NotAvailable("feature manager");
}
int32_t UnavailableBrowsing::TestMapiPermissions(AgentInfo&, const agentdata__Credentials&,
                                                 std::vector<agentdata__Pair>&) {
  NotAvailable("Exchange helper");
}
int32_t UnavailableBrowsing::StartMapiVerification(AgentInfo&, int32_t,
                                                   const agentdata__Credentials&, int32_t&) {
  NotAvailable("Exchange helper");
}

}  // namespace vorm
