#pragma once

#include <functional>
#include <memory>
#include <string>

#include "coordinator/core/legacy_agent_interface.h"

namespace agent::coordinator {

// The coordinator's older agent object. It reports to the console through
// the coordinator's own channels, so its notification thread has no work.
class OstravelAgent : public Agent {
 public:
  OstravelAgent(std::string name, const std::map<std::string, std::string>& folders)
      : Agent(std::move(name), folders) {}
  // Set before the coordinator stops the agent; read by the management
  // heartbeat.
  bool stopRequested = false;
};

// Owns the coordinator's older agent object.
class LegacyAgent : public LegacyAgentInterface {
 public:
  static constexpr const char* kAgentName = "VirorO-Radizuredez";

  // Builds the agent over the executable's folder and creates its
  // configuration; throws VI18NError (OSTV 8383) when that fails.
  explicit LegacyAgent(const std::string& executableFolder);

  void ConnectAgent() override;
  void StopAgent() override;
  bool IsAnyAgentThreadAlive() override;
  Agent& getAgent() override { return agent_; }
  const vorm::AgentInfo& getAgentInfo() override { return agent_.agentInfo(); }

 private:
  OstravelAgent agent_;
};

}  // namespace agent::coordinator
