#include "legacy/agent.h"

#include <filesystem>
#include <system_error>

void AgentOs::connect() { m_connected = true; }

bool AgentOs::IsThreadAlive(int) const { return false; }

namespace {

std::string AgentFolder(const std::string& name,
                        const std::map<std::string, std::string>& folders) {
  const auto found = folders.find(name);
  std::string folder = found != folders.end() ? found->second : std::string();
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  // No folder stays relative to the current one.
  if (!folder.empty() || found != folders.end()) folder += '/';
  return folder;
}

}  // namespace

Agent::Agent(std::string name, const std::map<std::string, std::string>& folders)
    : m_name(std::move(name)),
      m_folder(AgentFolder(m_name, folders)),
      m_info(this, m_folder + "Data/Configuration/") {}

bool Agent::createAgentConfig() {
  std::error_code error;
  std::filesystem::create_directories(m_info.getConfigDirectory(), error);
  if (error) return false;
  // The console registration exchange is not part of this build.
  return !m_registration.IsSet();
}

void Agent::stop() { m_stopped = true; }

void Agent::setRegistrationRequest(const AgentRegistrationRequest& request) {
  m_registration = request;
}
