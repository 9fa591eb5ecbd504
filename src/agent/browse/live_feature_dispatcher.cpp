#include "agent/browse/live_feature_dispatcher.h"

#include <mutex>
#include <optional>

#include "agent/browse/exchange_helper.h"
#include "csl/agent_registry.h"
#include "platform/system_tables.h"
#include "plugins/host/cbfs_driver_status.h"
#include "plugins/plugins.h"
#include "vault/session/prs.h"

namespace vorm {
namespace {

constexpr int kVolumeImagePlugin = 19;
constexpr char kMountDriverService[] = "WyvOL";

}  // namespace

std::vector<int32_t> LiveFeatureDispatcher::live_feature_cbfs_mount() {
  switch (getCbfsDriverStatus()) {
    case 1:
      return {kAvailable};
    case 4:
      return {kRebootRequired};
    default:
      return {kNotAvailable};
  }
}

bool LiveFeatureDispatcher::probeMapi(const AgentInfo& info, int32_t* version) {
  ExchangeHelper& helper = getExchangeHelper();
  const ExchangeHelper::MapiScope scope(helper);
  try {
    if (!helper.loadLibraries(info) || helper.isMAPIAvailable(info) == 0) return false;
    if (version != nullptr) *version = helper.getExchangeVersion();
    return true;
  } catch (...) {
    return false;
  }
}

std::vector<int32_t> LiveFeatureDispatcher::live_feature_exchange_mapi_restore_to_server(
    const AgentInfo& info) {
  if (is_registry_value("RestoreToServerAvailable")) return {kAvailable};
  int32_t version = -1;
  const bool available = probeMapi(info, &version) && version != -1 && version < 15;
  return {available ? kAvailable : kNotAvailable};
}

std::vector<int32_t> LiveFeatureDispatcher::live_feature_exchange_mapi_restore_to_file_ansi(
    const AgentInfo& info) {
  if (is_registry_value("RestoreToFileAvailable")) return {kAvailable};
  return {probeMapi(info, nullptr) ? kAvailable : kNotAvailable};
}

std::vector<int32_t> LiveFeatureDispatcher::live_feature_volume_image_plugin_mount() {
  if (GetRostavalInstalledStatus() != 0) return {kNotAvailable};
  return {IsVolumeImageMountDriverAvailable() ? kAvailable : kNotAvailable};
}

ExchangeHelper& LiveFeatureDispatcher::getExchangeHelper() {
  static std::once_flag once;
  static ExchangeHelper* helper = nullptr;
  std::call_once(once, [] {
    static ExchangeHelper instance;
    helper = &instance;
  });
  return *helper;
}

IPlugins& LiveFeatureDispatcher::getPluginHost() { return IPlugins::instance(); }

std::string LiveFeatureDispatcher::agentDirectory() {
  std::string directory;
  return getAgentDirectory(directory, false);
}

int32_t LiveFeatureDispatcher::GetRostavalInstalledStatus() {
  try {
    IPlugins& host = getPluginHost();
    if (!host.isPluginRegistered(agentDirectory(), kVolumeImagePlugin)) return 3;
    host.loadPlugin(kVolumeImagePlugin);
    host.unloadPlugin(kVolumeImagePlugin);
    return 0;
  } catch (...) {
    return 1;
  }
}

int32_t LiveFeatureDispatcher::startMountDriverService() {
  // Only the state is read: the service is never started from here.
  const std::optional<platform::ServiceEntry> service = platform::FindService(kMountDriverService);
  if (!service) return 1;
  if (service->startType == platform::kServiceDisabled) return 5;
  return service->state == platform::kServiceRunning ? 3 : 4;
}

bool LiveFeatureDispatcher::IsVolumeImageMountDriverAvailable() {
  const int32_t state = startMountDriverService();
  return state == 2 || state == 3 || state == 4;
}

bool LiveFeatureDispatcher::is_registry_value(const std::string& name) {
  try {
    int32_t value = 0;
    return readAgentRegistryInt(name, value, 0) >= 0 && value == 1;
  } catch (...) {
    return false;
  }
}

}  // namespace vorm
