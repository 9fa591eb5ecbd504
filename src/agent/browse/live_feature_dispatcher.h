#pragma once

// Which live restore features the agent can offer now: mounting a backup
// through the callback file-system driver, Exchange restores through MAPI,
// and volume-image mounts. Each probe answers one status code.

#include <cstdint>
#include <string>
#include <vector>

class IPlugins;

namespace vorm {

class AgentInfo;
class ExchangeHelper;

class LiveFeatureDispatcher {
 public:
  static constexpr int32_t kAvailable = 0;
  static constexpr int32_t kNotAvailable = 1;
  static constexpr int32_t kNotSupported = 2;
  static constexpr int32_t kRebootRequired = 3;

  virtual ~LiveFeatureDispatcher() = default;

  static std::vector<int32_t> live_feature_cbfs_mount();
  std::vector<int32_t> live_feature_exchange_mapi_restore_to_server(const AgentInfo& info);
  std::vector<int32_t> live_feature_exchange_mapi_restore_to_file_ansi(const AgentInfo& info);
  std::vector<int32_t> live_feature_volume_image_plugin_mount();

  // The process-wide helper, made once on first use.
  virtual ExchangeHelper& getExchangeHelper();

  virtual IPlugins& getPluginHost();
  virtual std::string agentDirectory();
  // 0 registered and loadable, 1 an error, 3 not registered.
  virtual int32_t GetRostavalInstalledStatus();
  // The mount driver service: 1 missing, 3 running, 4 stopped, 5 disabled.
  virtual int32_t startMountDriverService();
  virtual bool IsVolumeImageMountDriverAvailable();
  // True only for a 32-bit registry value of 1.
  virtual bool is_registry_value(const std::string& name);

 private:
  // Probes MAPI with the Exchange MAPI plug-in code switched in and put back
  // on every exit; the version too when `version` is set (-1 otherwise).
  bool probeMapi(const AgentInfo& info, int32_t* version);
};

}  // namespace vorm
