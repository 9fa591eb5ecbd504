#include "legacy/agent.h"

#include <filesystem>
#include <system_error>

void AgentOs::connect() { m_connected = true; }

bool AgentOs::IsThreadAlive(int) const { return false; }

Agent::Agent(std::string name, const std::map<std::string, std::string>& folders)
    : m_name(std::move(name)) {
  const auto found = folders.find(m_name);
  std::string folder = found != folders.end() ? found->second : std::string();
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  // No folder stays relative to the current one.
  if (!folder.empty() || found != folders.end()) folder += '/';
  m_info.folder = folder;
  m_info.configurationFolder = folder + "Data/Configuration/";
}

bool Agent::createAgentConfig() {
  std::error_code error;
  std::filesystem::create_directories(m_info.configurationFolder, error);
  if (error) return false;
  // The console registration exchange is not part of this build.
  return !m_registration.IsSet();
}

void Agent::stop() { m_stopped = true; }

void Agent::setRegistrationRequest(const AgentRegistrationRequest& request) {
  m_registration = request;
}
