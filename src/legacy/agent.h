#pragma once
// The older agent object: its folders and configuration ("pelmar.cfg"), the
// shared components its management requests use, the registration request
// set from the command line, and its threads: the console tunnel (runZAD),
// the direct-console listeners (runHTTP) and the notification thread, which
// has no work in this system. The automatic upgrade is never started: no
// install kit exists here.
//
// Free of gSOAP and generated headers: the coordinator includes it. The
// components are declared here and owned through pointers.
//
// Locks: the agent's own recursive lock guards the connected flag and the
// thread handles; no other lock is taken while it is held except the
// client's (ZadClient::stop takes none).

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/config/agent_info.h"
#include "console/zad_timings.h"
#include "patterns/secure_string.h"

class agentdata__PelmarConfiguration;
namespace legacy {
struct ListenerPlan;
class ConsoleConnections;
}  // namespace legacy
class AgentConfigurationContext;
class AgentNotificationWrapper;

namespace ZAD {
class ZadClient;
class VormSoapObjectWrapper;
struct ZADConfiguration;
struct ZadReconnection;

// Which road a management service object serves.
enum ConnectionType : std::int32_t {
  ZadConnection = 0,     // the console tunnel
  DirectConnection = 1,  // a direct-console listener
};
}  // namespace ZAD

// The direct-console listener modes, by the codes of "listenerMode".
namespace DirectConsoleMode {
enum values : std::int32_t {
  SSL_LOCAL = 0,
  SSL_AUTH = 1,
  SSL_LOCAL_AUTH = 2,
  PLAIN_LOCAL_AUTH = 3,
  SSL = 5,
  PLAIN = 6,
  PLAIN_AUTH = 7,
  PLAIN_LOCAL = 8,
};
}  // namespace DirectConsoleMode

namespace vorm {
class AgentLog;
class BrowsingServices;
class ProcessManager;
template <class T>
class CacheManager;
}  // namespace vorm

namespace vorn {
class NotifyQueue;
}  // namespace vorn

// Seconds a direct-console connection may spend on its handshake, on
// waiting for and reading one request, or on sending one answer, before it
// is dropped: a silent or trickling peer must not hold a serving thread.
inline constexpr int kDirectConsoleTimeoutInSeconds = 60;
// Direct-console connections served at once, over every listener; one more
// is refused.
inline constexpr std::size_t kDirectConsoleMaxConnections = 32;
// The pause of the tunnel loop between two requests.
inline constexpr std::chrono::milliseconds kZadLoopPause{20};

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

// What the agent takes from the service's "Network" settings, and the waits
// tests shorten.
struct AgentNetworkSettings {
  // Trust in the console tunnel's proxy certificate.
  std::string consoleServerCAFile;
  bool allowUnverifiedConsoleServer = false;
  // The only CA that AUTH listeners accept client certificates from.
  std::string directConsoleClientCAFile;
  // Lets "SSL" and "PLAIN" listeners bind other addresses than loopback.
  bool allowUnauthenticatedDirectConsole = false;
  // The mail server test's trust in the mail server's certificate, from the
  // "Notification" settings: a CA file beside the system store, and the
  // opt-out of the check (warned on every connection).
  std::string mailServerCAFile;
  bool allowUnverifiedMailServer = false;
  int directConsoleTimeoutInSeconds = kDirectConsoleTimeoutInSeconds;
  std::size_t directConsoleMaxConnections = kDirectConsoleMaxConnections;
  std::chrono::milliseconds zadLoopPause = kZadLoopPause;
  ZAD::ZadTimings zadTimings;
};

class AgentOs {
 public:
  enum Thread : int {
    kZadThread = 0,
    kNotificationThread = 1,
    kHttpThread = 2,
    kUpgradeThread = 3
  };
  static constexpr int kThreadCount = 4;

  virtual ~AgentOs();
  // Sets the connect flag and starts the threads that are not running.
  virtual void connect();
  // Whether the thread's body still runs; a thread that ended is joined and
  // forgotten. False for one never started.
  virtual bool IsThreadAlive(int thread);
  bool connected() const { return m_connected; }
  void clearConnected() { m_connected = false; }

  // The agent's own recursive lock.
  bool Lock() {
    m_lock.lock();
    return true;
  }
  void Unlock() { m_lock.unlock(); }

 protected:
  // Starts the body on thread `thread` unless it runs; under the lock.
  void StartThread(int thread, void (AgentOs::*body)());
  // Joins every thread; the bodies must have been told to stop.
  void JoinThreads();

  virtual void runZAD() {}
  virtual void runHTTP() {}
  virtual void runZADNotification() {}
  virtual void RunAutoUpgradeThread() {}

  bool m_connected = false;
  std::recursive_mutex m_lock;

 private:
  std::array<std::thread, kThreadCount> threads_;
  std::array<std::atomic<bool>, kThreadCount> running_{};
};

class Agent;

// A plain management service object bound to the agent: what the
// container's factory makes for each console connection.
std::shared_ptr<ZAD::VormSoapObjectWrapper> MakeVormSoapObjectWrapper(
    Agent& agent, ZAD::ConnectionType type, DirectConsoleMode::values mode);

class Agent : public AgentOs {
 public:
  // (name, map from agent name to folder ending in "/" or "\"). Refreshes
  // the zone offset; builds the agent information, the call log (in the
  // configuration folder, made when missing), the browsing components, the
  // tunnel client and the notification queue. The call log's exception
  // leaves the constructor.
  Agent(std::string name, const std::map<std::string, std::string>& folders,
        AgentNetworkSettings network = {});
  ~Agent() override;
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Loads "pelmar.cfg" or creates it with the defaults. Without a console
  // server or agent id the agent runs without the console (one warning says
  // so). With a registration request set it makes this installation's key,
  // certificate and auth key when missing and registers with the console
  // through the tunnel. False on failure.
  virtual bool createAgentConfig();
  // Sets the stop flags, stops the tunnel client and ends the direct
  // console's connections' socket work; does not wait.
  virtual void stop();
  // Stops and waits for every thread, the direct console's connections'
  // too; for owners that end the agent.
  void StopAndJoin();
  // Waits for the direct console's serving threads; after stop.
  void JoinConsoleConnections();

  // A new management service object for one console connection.
  virtual std::shared_ptr<ZAD::VormSoapObjectWrapper> CreateVormSoapObjectWrapper(
      ZAD::ConnectionType type, DirectConsoleMode::values mode);

  // The tunnel's address, port and agent id from the first console server
  // and the command-line overrides; false without a server or agent id.
  bool resolveZADConfiguration(ZAD::ZADConfiguration& configuration);
  // The tunnel client's retry steps, from the configuration.
  std::vector<ZAD::ZadReconnection> reconnectionSchedule() const;
  // Connects the tunnel client with the configuration's key and
  // certificate: the client's status. vorm::PelmarException -1 when either
  // is missing or unreadable.
  int connectWithStoredCredentials();
  // Registers through the agent's own notification wrapper; logs 7461 and
  // answers false on any failure.
  bool doRegister();
  // Whether the tunnel can be opened now: 0 connected, else the status.
  int canConnectToZadServer();
  // Hands a renewed key and certificate (DER) to the tunnel client.
  void updateCertificate(const std::string& certificateDer, const std::string& privateKeyDer);
  // Writes "update.xml" when the console reports an update; nothing asks
  // here: false.
  bool checkForUpdate();
  // No automatic upgrade on this system: logs UPDT 10428, false.
  bool AdhocUpgradeRequestNotification();
  // Copies the configuration's log kinds and level into the call log.
  void setConfig();

  void setRegistrationRequest(const AgentRegistrationRequest& request);
  const AgentRegistrationRequest& registrationRequest() const { return m_registration; }
  // Made with this agent as parent, on its configuration folder.
  vorm::AgentInfo& agentInfo() { return *m_info; }
  const vorm::AgentInfo& agentInfo() const { return *m_info; }
  vorm::AgentLog& callLog() { return *m_log; }
  vorm::BrowsingServices& browsing() { return *m_browsing; }
  vorn::NotifyQueue& notifyQueue() { return *m_notifyQueue; }
  // processes (job operations): the one process manager of this agent, on
  // its agent information; the engine program is the registry's setting,
  // else the engine file in the agent's folder.
  vorm::ProcessManager& processes() { return *m_processes; }
  ZAD::ZadClient& zadClient() { return *m_zadClient; }
  agentdata__PelmarConfiguration& configuration() { return *m_configuration; }
  const agentdata__PelmarConfiguration& configuration() const { return *m_configuration; }
  const AgentNetworkSettings& network() const { return m_network; }
  // The agent's folder ending in "/", and its "Data/Configuration/" folder.
  const std::string& folder() const { return m_folder; }
  std::string configurationFolder() const { return m_info->getConfigDirectory(); }
  const std::string& name() const { return m_name; }
  // The application name of message 7470.
  const std::string& applicationName() const { return m_name; }
  std::int32_t agentMode() const { return m_agentMode; }
  bool stopped() const { return m_stopped.load(); }

  // The ports the direct-console listeners listen on now (for tests and
  // the log), by bound address.
  std::map<std::string, int> ListeningPorts() const;

 protected:
  void runZAD() override;
  void runHTTP() override;
  void runZADNotification() override {}

 private:
  // One listener: accepts and hands each connection to its own thread;
  // returns when the agent stops or its socket fails, without waiting for
  // the connections.
  void DirectConsoleThread(const legacy::ListenerPlan& plan, int port,
                           DirectConsoleMode::values mode, const std::string& serverPem);

  std::string m_name;
  std::string m_folder;
  AgentNetworkSettings m_network;
  std::int32_t m_agentMode = 0;
  // Built in this order, released in reverse.
  std::unique_ptr<vorm::AgentInfo> m_info;
  std::unique_ptr<vorm::AgentLog> m_log;
  std::unique_ptr<vorm::BrowsingServices> m_browsing;
  std::unique_ptr<vorm::ProcessManager> m_processes;
  std::unique_ptr<ZAD::ZadClient> m_zadClient;
  std::unique_ptr<vorn::NotifyQueue> m_notifyQueue;
  std::unique_ptr<AgentConfigurationContext> m_configurationContext;
  std::unique_ptr<agentdata__PelmarConfiguration> m_configuration;
  // The agent's own calls to the console (registration).
  std::unique_ptr<AgentNotificationWrapper> m_notificationWrapper;
  AgentRegistrationRequest m_registration;
  bool m_consoleConfigured = false;
  bool m_consoleWarned = false;
  std::atomic<bool> m_stopped{false};
  // The direct-console connections of every listener.
  std::unique_ptr<legacy::ConsoleConnections> m_consoleConnections;
  mutable std::mutex m_listeningLock;
  std::map<std::string, int> m_listening;
};
