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

}  // namespace vorm
