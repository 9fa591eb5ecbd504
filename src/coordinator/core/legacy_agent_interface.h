#pragma once

#include "legacy/agent.h"

namespace agent::coordinator {

// Holder of the older agent object. The coordinator brings the older agent
// up and down through these operations. Thread-safety: called from the
// coordinator's run thread only.
class LegacyAgentInterface {
 public:
  // Connects the older agent, which starts its threads (console tunnel,
  // notification sender, HTTP listeners, automatic upgrade).
  virtual void ConnectAgent() = 0;
  // Sets the agent's stop request, stops it, and clears its connected mark
  // under the agent's own lock.
  virtual void StopAgent() = 0;
  // Whether any of the agent's four threads is still alive, asked in the
  // order console tunnel, notification, HTTP listener, automatic upgrade.
  // A thread that never started counts as ended.
  virtual bool IsAnyAgentThreadAlive() = 0;
  // Waits until every console connection's serving thread has ended, on the
  // calling thread; after StopAgent, which leaves a call in progress its
  // grace to answer.
  virtual void JoinConsoleConnections() = 0;
  // The owned older agent object; lives as long as the holder.
  virtual Agent& getAgent() = 0;
  // Its folders and file paths.
  virtual const vorm::AgentInfo& getAgentInfo() = 0;

 protected:
  ~LegacyAgentInterface() = default;
};

// An agent holder whose agent has no threads to start or end; its files go
// under `folder`.
class NullLegacyAgent : public LegacyAgentInterface {
 public:
  explicit NullLegacyAgent(const std::string& folder) : agent_("", {{"", folder}}) {}
  void ConnectAgent() override {}
  void StopAgent() override {}
  bool IsAnyAgentThreadAlive() override { return false; }
  void JoinConsoleConnections() override {}
  Agent& getAgent() override { return agent_; }
  const vorm::AgentInfo& getAgentInfo() override { return agent_.agentInfo(); }

 private:
  Agent agent_;
};

}  // namespace agent::coordinator
