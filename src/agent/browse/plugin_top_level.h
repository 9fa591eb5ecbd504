#pragma once

// The top-level items of a plug-in's browse object, initialised with a copy
// of the agent's global configuration.

#include <cstdint>
#include <functional>
#include <string>

#include "plugins/plugin_interface.h"

namespace vorm {

class AgentInfo;

// Visits the items `pattern` yields until `visit` answers false or none is
// left; the browse object is closed and given back on every exit. False
// when the plug-in host has no browse object of that plug-in. Raises
// std::runtime_error when the global configuration cannot be loaded, and
// what the plug-in raises.
bool browsePluginTopLevel(const AgentInfo& info, const std::string& plugin, int32_t pluginCode,
                          const std::string& pattern,
                          const std::function<bool(const Plugins::BrowseItem&)>& visit);

}  // namespace vorm
