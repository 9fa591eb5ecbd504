#pragma once

// The agent's data-source manager with its browser cache, for live
// browsing, and the plug-in API helpers of the data sources, in front of
// another set of browsing components, which keeps answering everything
// else.

#include <memory>

#include "management/service/management_agent.h"

namespace vorm {
class AgentInfo;
}  // namespace vorm

namespace legacy {

std::unique_ptr<vorm::BrowsingServices> WithLiveBrowsing(
    std::unique_ptr<vorm::BrowsingServices> others, vorm::AgentInfo& info);

}  // namespace legacy
