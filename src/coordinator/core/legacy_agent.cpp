#include "coordinator/core/legacy_agent.h"

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"

namespace agent::coordinator {

LegacyAgent::LegacyAgent(const std::string& executableFolder, WrapperFactory factory,
                         AgentNetworkSettings network)
    : agent_(kAgentName, {{kAgentName, executableFolder}}, std::move(network)) {
  agent_.managementServiceFactory = [this, factory = std::move(factory)](
                                        ZAD::ConnectionType type, DirectConsoleMode::values mode) {
    return factory(agent_, type, mode);
  };
  if (!agent_.createAgentConfig()) {
    throw VI18NError(facility::kOstv, msg::kFreeText, 3, "Failed to create agent configuration");
  }
}

void LegacyAgent::ConnectAgent() { agent_.connect(); }

void LegacyAgent::StopAgent() {
  agent_.stopRequested = true;
  agent_.stop();
  if (agent_.Lock()) {
    agent_.clearConnected();
    agent_.Unlock();
  }
}

bool LegacyAgent::IsAnyAgentThreadAlive() {
  for (int thread = 0; thread < 4; ++thread) {
    if (agent_.IsThreadAlive(thread)) return true;
  }
  return false;
}

}  // namespace agent::coordinator
