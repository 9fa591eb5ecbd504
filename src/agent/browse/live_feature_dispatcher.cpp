#include "agent/browse/live_feature_dispatcher.h"

#include <mutex>
#include <optional>

#include "agent/browse/exchange_helper.h"
#include "csl/agent_registry.h"
#include "csl/ov_trace.h"
#include "csl/v_error.h"
#include "platform/system_tables.h"
#include "plugins/host/cbfs_driver_status.h"
#include "plugins/plugins.h"
#include "vault/session/prs.h"

namespace vorm {
namespace {

constexpr int kVolumeImagePlugin = 19;
constexpr char kMountDriverService[] = "WyvOL";
constexpr char kError[] = "ERROR: ";

// Why a feature is missing goes to the trace only: the console sees a status.
void trace(const char* function, int line, const std::string& text) {
  if (!csl::TraceCategory::MAIN) return;
  csl::OVTrace out;
  out.Begin("source\\livefeaturedispatcher", function, line) << text;
}

std::string tracePair(const std::string& name, const std::string& value) {
  return name + "[" + value + "]";
}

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
    trace(__func__, __LINE__, "MAPI available");
    if (version != nullptr) {
      *version = helper.getExchangeVersion();
      trace(__func__, __LINE__, tracePair("exchange_version", std::to_string(*version)));
    }
    return true;
  } catch (...) {
    csl::deleteThrownErrorPointer();
    trace(__func__, __LINE__, std::string(kError) + "Failed to get MAPI information");
    return false;
  }
}

std::vector<int32_t> LiveFeatureDispatcher::live_feature_exchange_mapi_restore_to_server(
    const AgentInfo& info) {
  if (is_registry_value("RestoreToServerAvailable")) return {kAvailable};
  int32_t version = -1;
  if (probeMapi(info, &version) && version != -1 && version < 15) return {kAvailable};
  trace(__func__, __LINE__, "Live feature Exchange MAPI restore to server is not available");
  return {kNotAvailable};
}

std::vector<int32_t> LiveFeatureDispatcher::live_feature_exchange_mapi_restore_to_file_ansi(
    const AgentInfo& info) {
  if (is_registry_value("RestoreToFileAvailable") || probeMapi(info, nullptr)) return {kAvailable};
  trace(__func__, __LINE__, "Live feature Exchange MAPI restore to ansi file is not available");
  return {kNotAvailable};
}

std::vector<int32_t> LiveFeatureDispatcher::live_feature_volume_image_plugin_mount() {
  const int32_t status = GetRostavalInstalledStatus();
  switch (status) {
    case 0:
      if (IsVolumeImageMountDriverAvailable()) return {kAvailable};
      trace(__func__, __LINE__, "Live feature volume image plugin is not available.");
      break;
    case 1:
      trace(__func__, __LINE__, "Live feature volume image plugin is not installed.");
      break;
    case 3:
      trace(__func__, __LINE__, "Live feature volume image plugin is not registered.");
      break;
    default:
      trace(__func__, __LINE__,
            std::string("Live feature volume image plugin unable to get status.") +
                "Plugin status: " + tracePair("status", std::to_string(status)));
  }
  return {kNotAvailable};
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
    if (!host.isPluginRegistered(agentDirectory(), kVolumeImagePlugin)) {
      trace(__func__, __LINE__, std::string(kError) + "Volume image plugin is unregistered.");
      return 3;
    }
    host.loadPlugin(kVolumeImagePlugin);
    host.unloadPlugin(kVolumeImagePlugin);
    return 0;
  } catch (...) {
    csl::deleteThrownErrorPointer();
    trace(__func__, __LINE__,
          std::string(kError) +
              "An error occurred while registering and loading volume image plugin.");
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
  switch (state) {
    case 1:
    case 5:
      trace(__func__, __LINE__, std::string(kError) + "Wyvol driver is not available.");
      return false;
    case 2:
    case 3:
    case 4:
      trace(__func__, __LINE__, "Wyvol driver is available.");
      return true;
    default:
      // The state is read from the service table: no error text comes with it.
      trace(__func__, __LINE__,
            std::string(kError) + "Failed to query WyvOL driver" +
                tracePair("status", std::to_string(state)) + " Error=");
      return false;
  }
}

bool LiveFeatureDispatcher::is_registry_value(const std::string& name) {
  try {
    int32_t value = 0;
    if (readAgentRegistryInt(name, value, 0) < 0) {
      trace(
          __func__, __LINE__,
          std::string(kError) + tracePair("registry_key", name) + " failed to get registry entry");
      return false;
    }
    return value == 1;
  } catch (...) {
    csl::deleteThrownErrorPointer();
    trace(__func__, __LINE__,
          std::string(kError) + tracePair("registry_key", name) +
              ": an error occurred while reading from the registry");
    return false;
  }
}

}  // namespace vorm
