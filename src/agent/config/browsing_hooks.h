#pragma once

// What job definitions and schedules ask of browsing: the Exchange MAPI
// server the agent works against and the scripts a schedule may run. The
// browsing layer lives above the job definitions, so it installs these at
// start; without them no server and no script is known.

#include <string>
#include <vector>

namespace vorm {

class AgentInfo;

using ExchangeMapiServerNamer = std::string (*)(const AgentInfo& info);
using ScheduleScriptLister = std::vector<std::string> (*)(const AgentInfo& info);

// Null uninstalls. Installed once at start, before jobs are loaded.
void installExchangeMapiServerNamer(ExchangeMapiServerNamer namer);
void installScheduleScriptLister(ScheduleScriptLister lister);

// Empty when none is known.
std::string exchangeMapiServerName(const AgentInfo& info);
// The script names of the "ScheduleScripts" folder, as the feature manager
// lists them.
std::vector<std::string> listScheduleScripts(const AgentInfo& info);

}  // namespace vorm
