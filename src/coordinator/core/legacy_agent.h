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
  using ManagementServiceFactory = std::function<std::shared_ptr<ZAD::VormSoapObjectWrapper>(
      ZAD::ConnectionType, DirectConsoleMode::values)>;

  OstravelAgent(std::string name, const std::map<std::string, std::string>& folders,
                AgentNetworkSettings network = {})
      : Agent(std::move(name), folders, std::move(network)) {}
  // The threads call the overrides: they end before this object does.
  ~OstravelAgent() override { StopAndJoin(); }

  // The container's factory; throws std::bad_function_call when empty.
  std::shared_ptr<ZAD::VormSoapObjectWrapper> CreateVormSoapObjectWrapper(
      ZAD::ConnectionType type, DirectConsoleMode::values mode) override {
    return managementServiceFactory(type, mode);
  }

  // Set before the coordinator stops the agent; read by the management
  // heartbeat.
  bool stopRequested = false;
  ManagementServiceFactory managementServiceFactory;

 protected:
  // The coordinator reports to the console through its own channels.
  void runZADNotification() override {}
};

// Owns the coordinator's older agent object.
class LegacyAgent : public LegacyAgentInterface {
 public:
  static constexpr const char* kAgentName = "VirorO-Radizuredez";

  // Makes the management service object of one console connection.
  using WrapperFactory = std::function<std::shared_ptr<ZAD::VormSoapObjectWrapper>(
      Agent&, ZAD::ConnectionType, DirectConsoleMode::values)>;

  // Builds the agent over the executable's folder, its wrappers made by
  // `factory`, and creates its configuration; throws VI18NError (OSTV 8383)
  // when that fails.
  LegacyAgent(const std::string& executableFolder, WrapperFactory factory,
              AgentNetworkSettings network = {});

  void ConnectAgent() override;
  void StopAgent() override;
  bool IsAnyAgentThreadAlive() override;
  void JoinConsoleConnections() override { agent_.JoinConsoleConnections(); }
  OstravelAgent& getAgent() override { return agent_; }
  const vorm::AgentInfo& getAgentInfo() override { return agent_.agentInfo(); }

 private:
  OstravelAgent agent_;
};

}  // namespace agent::coordinator
