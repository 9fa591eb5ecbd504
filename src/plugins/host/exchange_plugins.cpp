#include "plugins/host/exchange_plugins.h"

#include "csl/v_error.h"
#include "plugins/plugin_interface.h"
#include "plugins/plugins.h"

namespace {

constexpr int kExchangeVssCode = 13;
constexpr int kExchange2010Code = 15;

// Runs `ask` on the loaded plug-in's services; false when the plug-in cannot
// be loaded or fails.
template <class F>
bool askPlugin(int code, F&& ask) {
  try {
    auto info = IPlugins::instance().loadPlugin(code);
    if (!info || info->services == nullptr) return false;
    ask(*info->services);
    return true;
  } catch (VError* error) {
    delete error;
  } catch (...) {
  }
  return false;
}

std::string serverNameOf(int code) {
  std::string name;
  askPlugin(code, [&](Plugins::IPluginServices& services) { name = services.serverName(); });
  return name;
}

void convertWith(int code, const std::vector<std::string>& paths, const std::string& serverName,
                 std::vector<std::string>& converted) {
  converted.clear();
  if (!askPlugin(code, [&](Plugins::IPluginServices& services) {
        services.convertSelections(paths, serverName, converted);
      }))
    converted.clear();
}

std::string taskPathOf(int code, const std::string& path, int form) {
  std::string result;
  askPlugin(code,
            [&](Plugins::IPluginServices& services) { result = services.taskPath(path, form); });
  return result;
}

bool stateIn(int code, int low, int high) {
  bool known = false;
  int state = -1;
  askPlugin(code, [&](Plugins::IPluginServices& services) { state = services.state(known); });
  return known && state >= low && state <= high;
}

}  // namespace

std::string exchangeVssServerName() { return serverNameOf(kExchangeVssCode); }
std::string exchange2010ServerName() { return serverNameOf(kExchange2010Code); }

void convertExchangeVssSelections(const std::vector<std::string>& paths,
                                  const std::string& serverName,
                                  std::vector<std::string>& converted) {
  convertWith(kExchangeVssCode, paths, serverName, converted);
}

void convertExchange2010Selections(const std::vector<std::string>& paths,
                                   const std::string& serverName,
                                   std::vector<std::string>& converted) {
  convertWith(kExchange2010Code, paths, serverName, converted);
}

std::string exchangeVssTaskPath(const std::string& path) {
  return taskPathOf(kExchangeVssCode, path, 0);
}
std::string exchange2010TaskPath(const std::string& path) {
  return taskPathOf(kExchange2010Code, path, 1);
}
std::string exchange2010RestoreDestination(const std::string& path) {
  return taskPathOf(kExchange2010Code, path, 2);
}

bool isExchangeVssUsable() { return stateIn(kExchangeVssCode, 2, 2); }
bool isExchange2010Usable() { return stateIn(kExchange2010Code, 0, 1); }
