#pragma once

// The agent's feature and device managers, its live features and the
// Exchange helper in front of another set of browsing components, which
// keeps answering everything else.

#include <memory>

#include "management/service/management_agent.h"

namespace vorm {
class AgentInfo;
}  // namespace vorm

namespace legacy {

std::unique_ptr<vorm::BrowsingServices> WithDeviceAndFeatureBrowsing(
    std::unique_ptr<vorm::BrowsingServices> others, vorm::AgentInfo& info);

}  // namespace legacy
