#include "agent/browse/browsing_hooks.h"

#include <memory>
#include <string>
#include <vector>

#include "agent/browse/device_manager.h"
#include "agent/browse/exchange_helper.h"
#include "agent/browse/feature_manager.h"
#include "agent/browse/live_feature_dispatcher.h"
#include "agent/config/browsing_hooks.h"
#include "agent/config/job_registration.h"
#include "soapH.h"

namespace vorm {
namespace browse {
namespace {

constexpr int32_t kScheduleScripts = 0;

struct SoapDeleter {
  void operator()(struct soap* soap) const {
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
  }
};

std::vector<std::string> DeviceNames(const AgentInfo& info, const std::vector<int>& kinds) {
  const std::unique_ptr<struct soap, SoapDeleter> soap(soap_new());
  std::vector<agentdata__DeviceInfo> entries;
  DeviceManager(soap.get(), info).list(std::vector<int32_t>(kinds.begin(), kinds.end()), entries);
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const agentdata__DeviceInfo& entry : entries) names.push_back(entry.name);
  return names;
}

std::string MapiServerName(const AgentInfo& info) {
  return LiveFeatureDispatcher().getExchangeHelper().exchangeMapiServerName(info);
}

std::vector<std::string> ScheduleScripts(const AgentInfo& info) {
  std::vector<std::string> names;
  FeatureManager(info).getLiveOptions(kScheduleScripts, names);
  return names;
}

}  // namespace

void installBrowsingHooks() {
  installBackupDeviceLister(&DeviceNames);
  installExchangeMapiServerNamer(&MapiServerName);
  installScheduleScriptLister(&ScheduleScripts);
}

}  // namespace browse
}  // namespace vorm
