#pragma once

// The agent's log manager and safeset manager, with the catalogue and log
// caches flushCache empties, in front of another set of browsing
// components, which keeps answering everything else.

#include <memory>

#include "management/service/management_agent.h"

namespace vorm {
class AgentInfo;
}  // namespace vorm

namespace legacy {

std::unique_ptr<vorm::BrowsingServices> WithSafesetAndLogBrowsing(
    std::unique_ptr<vorm::BrowsingServices> others, vorm::AgentInfo& info);

}  // namespace legacy
