#pragma once
// The management service object of one console connection, bound to the
// older agent: the handlers reach the agent's shared components through it.
// Includes the generated service header: for the .cpp files of this folder
// and above only.

#include <optional>
#include <string>

#include "console/zad_vorm_wrapper.h"
#include "legacy/agent.h"
#include "management/service/management_agent.h"

namespace ZAD {

class VormSoapObjectWrapper : public ManagementServiceWrapper, public vorm::ManagementAgent {
 public:
  // The management context (its namespace table, UTF-8 both ways, no strict
  // mode), bound to `agent`, which outlives the object.
  VormSoapObjectWrapper(Agent* agent, ConnectionType type, DirectConsoleMode::values mode);
  ~VormSoapObjectWrapper() override;

  Agent* agent() const { return agent_; }
  ConnectionType connectionType() const { return type_; }
  DirectConsoleMode::values mode() const { return mode_; }

  // vorm::ManagementAgent
  vorm::AgentLog& CallLog() override;
  vorm::AgentInfo& Info() override;
  vorm::BrowsingServices& Browsing() override;
  vorm::NotificationQueue& Notifications() override;
  agentdata__PelmarConfiguration& ConnectionConfiguration() override;
  std::string JobFolder(const std::string& jobId) override;
  bool IsCluster() override;
  // The user and time of a tunnelled request; none on a direct connection.
  std::optional<vorm::CallerFields> Caller() override;

  // processes (job operations)
  vorm::ProcessManager& Processes() override;

 private:
  Agent* agent_;
  ConnectionType type_;
  DirectConsoleMode::values mode_;
};

}  // namespace ZAD
