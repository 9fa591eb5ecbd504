#include "agent/browse/plugin_top_level.h"

#include <memory>
#include <stdexcept>

#include "agent/config/agent_info.h"
#include "agent/process/log_service.h"
#include "formats/task_data.h"
#include "plugins/host/cfg_service_agent_impl.h"
#include "plugins/plugins.h"

namespace vorm {

bool browsePluginTopLevel(const AgentInfo& info, const std::string& plugin, int32_t pluginCode,
                          const std::string& pattern,
                          const std::function<bool(const Plugins::BrowseItem&)>& visit) {
  IPlugins& host = IPlugins::instance();
  Plugins::IBrowse* browse = host.newBrowse(plugin);
  if (browse == nullptr) return false;
  struct Release {
    IPlugins& host;
    const std::string& plugin;
    Plugins::IBrowse* browse;
    ~Release() {
      browse->close();
      host.deleteBrowse(plugin, browse);
    }
  } release{host, plugin, browse};

  auto configuration = std::make_shared<CfgServiceAgentImpl>();
  const std::unique_ptr<VTaskData> global = info.loadTaskData(info.getGlobalConfigPath());
  if (!global || configuration->CopyFrom(*global) < 1)
    throw std::runtime_error("the global configuration cannot be loaded");
  auto log = std::make_shared<LogServiceImpl>(pluginCode);
  browse->initialize(configuration, log, 0);
  bool first = true;
  while (const Plugins::BrowseItem* item = browse->nextEntries(first, pattern)) {
    first = false;
    if (!visit(*item)) break;
  }
  return true;
}

}  // namespace vorm
