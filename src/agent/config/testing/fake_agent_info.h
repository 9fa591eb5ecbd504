#pragma once
// Agent information whose machine facts a test sets: the cluster plug-in,
// the appliance markers and the parent agent.
#include <optional>
#include <string>

#include "agent/config/agent_info.h"

namespace vorm::config_testing {

class FakeAgentInfo : public AgentInfo {
 public:
  explicit FakeAgentInfo(std::string folder) : AgentInfo(std::move(folder)) {}

  bool clusterPlugin = false;
  bool applianceImage = false;
  bool vSphereAppliance = false;
  std::optional<ParentAgentFacts> parent;

  bool isClusterPluginAvailable(bool* registered, bool* available) const override {
    if (registered != nullptr) *registered = clusterPlugin;
    if (available != nullptr) *available = clusterPlugin;
    return true;
  }
  bool isApplianceImage() const override { return applianceImage; }
  bool isVSphereAppliance() const override { return vSphereAppliance; }
  bool getParentFacts(ParentAgentFacts& facts) const override {
    if (!parent) return false;
    facts = *parent;
    return true;
  }
};

}  // namespace vorm::config_testing
