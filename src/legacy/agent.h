#pragma once
// The least of the older agent object that the coordinator needs: its
// folders, the registration request set from the command line, the
// console-connection configuration step, and the connect/stop bookkeeping
// of its threads. The console tunnel, notification sender, HTTP listener
// and automatic upgrade do not exist in this build, so no thread is
// started and none is ever alive.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "agent/config/agent_info.h"
#include "patterns/secure_string.h"

// The console registration asked for on the command line; each part with
// its own mark that it was given.
struct AgentRegistrationRequest {
  std::string userName;
  patterns::SecureString password;
  std::string server;
  std::int32_t port = 0;
  bool userNameSet = false;
  bool passwordSet = false;
  bool serverSet = false;
  bool portSet = false;
  bool IsSet() const { return userNameSet || passwordSet || serverSet || portSet; }
};

class AgentOs {
 public:
  virtual ~AgentOs() = default;
  // Starts the agent's threads (none exist here) and sets the connect flag.
  virtual void connect();
  // False: no thread of the agent ever runs in this build.
  virtual bool IsThreadAlive(int thread) const;
  bool connected() const { return m_connected; }
  void clearConnected() { m_connected = false; }

 protected:
  bool m_connected = false;
};

class Agent : public AgentOs {
 public:
  // (name, map from agent name to folder ending in "/" or "\")
  Agent(std::string name, const std::map<std::string, std::string>& folders);

  // Creates the agent's configuration folder when it is missing. With a
  // registration request set it must also register with the management
  // service, which this build cannot do: false.
  virtual bool createAgentConfig();
  // Sets the stop flags; returns without waiting.
  virtual void stop();

  void setRegistrationRequest(const AgentRegistrationRequest& request);
  const AgentRegistrationRequest& registrationRequest() const { return m_registration; }
  // Made with this agent as parent, on its configuration folder.
  const vorm::AgentInfo& agentInfo() const { return m_info; }
  // The agent's folder ending in "/", and its "Data/Configuration/" folder.
  const std::string& folder() const { return m_folder; }
  std::string configurationFolder() const { return m_info.getConfigDirectory(); }
  const std::string& name() const { return m_name; }
  bool stopped() const { return m_stopped; }

  // The agent's own recursive lock.
  bool Lock() {
    m_lock.lock();
    return true;
  }
  void Unlock() { m_lock.unlock(); }

 private:
  std::string m_name;
  std::string m_folder;
  vorm::AgentInfo m_info;
  AgentRegistrationRequest m_registration;
  bool m_stopped = false;
  std::recursive_mutex m_lock;
};
