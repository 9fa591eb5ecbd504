#include "legacy/agent.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "agent/browse/browsing_hooks.h"
#include "agent/browse/plugin_helpers.h"
#include "agent/config/job_parameters.h"
#include "agent/config/pelmar_exception.h"
#include "agent/process/process_manager.h"
#include "console/console_registration.h"
#include "console/notify_queue.h"
#include "console/zad_client.h"
#include "console/zad_network_status.h"
#include "console/zad_registration_mode.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/thread_safe_log.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"
#include "legacy/device_feature_browsing.h"
#include "legacy/direct_console.h"
#include "legacy/live_browsing.h"
#include "legacy/safeset_log_browsing.h"
#include "legacy/vorm_soap_object_wrapper.h"
#include "management/schema/notification_context.h"
#include "management/service/agent_log.h"
#include "management/service/unavailable_browsing.h"
#include "messaging/tls_identity.h"
#include "patterns/persistent_configuration.h"
#include "platform/atomic_file.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"
#include "vault/reconnect_hook.h"

// The agent's own calls to the console through the tunnel.
class AgentNotificationWrapper : public ZAD::SoapObjectWrapper, public pelmar_notificationProxy {
 public:
  AgentNotificationWrapper() {
    vorn::SetupNotificationContext(this);
    // No endpoint: the calls travel through the tunnel, never a socket of
    // their own.
    soap_endpoint = "";
    prepareForZad();
  }
  struct soap* getSoap() override {
    return this;
  }
};

// The context the connection configuration's members live in.
class AgentConfigurationContext : public pelmar_notificationProxy {
 public:
  AgentConfigurationContext() { vorn::SetupNotificationContext(this); }
};

namespace {

constexpr const char* kVadi = "VADI";
constexpr int kDefaultZadPort = 8087;
constexpr std::size_t kAuthKeyBytes = 32;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(BIO* bio) const { BIO_free(bio); }
};

std::string AgentFolder(const std::string& name,
                        const std::map<std::string, std::string>& folders) {
  const auto found = folders.find(name);
  std::string folder = found != folders.end() ? found->second : std::string();
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  // No folder stays relative to the current one.
  if (!folder.empty() || found != folders.end()) folder += '/';
  return folder;
}

bool HasBytes(const xsd__base64Binary& value) { return value.__ptr != nullptr && value.__size > 0; }

void SetBytes(struct soap* context, xsd__base64Binary& target, const std::string& bytes) {
  target.soap = context;
  target.__size = static_cast<int>(bytes.size());
  target.__ptr = static_cast<unsigned char*>(soap_malloc(context, bytes.size()));
  std::copy(bytes.begin(), bytes.end(), target.__ptr);
}

std::string PemToDer(const std::string& pem, bool key) {
  std::unique_ptr<BIO, KeyFree> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  unsigned char* der = nullptr;
  int length = -1;
  if (key) {
    std::unique_ptr<EVP_PKEY, KeyFree> k(
        PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
    if (k) length = i2d_PrivateKey(k.get(), &der);
  } else {
    std::unique_ptr<X509, KeyFree> c(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    if (c) length = i2d_X509(c.get(), &der);
  }
  if (length <= 0) throw vorm::PelmarException(-1);
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_clear_free(der, static_cast<std::size_t>(length));
  return out;
}

// This installation's key, certificate and registration key, made once.
bool EnsureIdentity(agentdata__PelmarConfiguration& configuration) {
  bool made = false;
  if (!HasBytes(configuration.privateKey) || !HasBytes(configuration.agentCertificate)) {
    tavro::TlsIdentity identity = tavro::GenerateTlsIdentity("Ostravel agent");
    std::string keyDer = PemToDer(identity.privateKeyPem, true);
    SetBytes(configuration.soap, configuration.privateKey, keyDer);
    SetBytes(configuration.soap, configuration.agentCertificate,
             PemToDer(identity.certificatePem, false));
    OPENSSL_cleanse(keyDer.data(), keyDer.size());
    OPENSSL_cleanse(identity.privateKeyPem.data(), identity.privateKeyPem.size());
    made = true;
  }
  if (!HasBytes(configuration.authKey) ||
      static_cast<std::size_t>(configuration.authKey.__size) < kAuthKeyBytes) {
    std::string key(kAuthKeyBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1)
      throw vorm::PelmarException(-1);
    SetBytes(configuration.soap, configuration.authKey, key);
    OPENSSL_cleanse(key.data(), key.size());
    made = true;
  }
  return made;
}

// The agent's key and certificate as the tunnel takes them; null when the
// configuration holds none that decodes.
struct Credentials {
  std::unique_ptr<EVP_PKEY, KeyFree> key;
  std::unique_ptr<X509, KeyFree> certificate;
};

Credentials DecodeCredentials(const agentdata__PelmarConfiguration& configuration) {
  Credentials out;
  if (HasBytes(configuration.privateKey)) {
    const unsigned char* cursor = configuration.privateKey.__ptr;
    out.key.reset(d2i_AutoPrivateKey(nullptr, &cursor, configuration.privateKey.__size));
  }
  if (HasBytes(configuration.agentCertificate)) {
    const unsigned char* cursor = configuration.agentCertificate.__ptr;
    out.certificate.reset(d2i_X509(nullptr, &cursor, configuration.agentCertificate.__size));
  }
  return out;
}

std::vector<ZAD::ZadReconnection> Schedule(const agentdata__PelmarConfiguration& configuration) {
  std::vector<ZAD::ZadReconnection> schedule;
  for (const agentdata__ZADReconnection& step : configuration.reconnectProfile)
    schedule.push_back({step.retryAttempts, step.retryWait});
  return schedule;
}

// What the configuration code reads of its parent agent.
void ReadParentFacts(const Agent& agent, vorm::ParentAgentFacts& facts) {
  facts.kind = agent.agentMode();
  if (facts.kind == 1) facts.virtualServerName = agent.name();
  facts.configuration = &agent.configuration();
}

void LogUnexpected(const char* where) {
  I18NMessage::LogMessage(msg::kUnexpectedError, kVadi, csl::kSeverityError,
                          I18NMessage::Parameter(where));
}

}  // namespace

// --- AgentOs -----------------------------------------------------------------

AgentOs::~AgentOs() { JoinThreads(); }

void AgentOs::connect() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_connected = true;
  StartThread(kZadThread, &AgentOs::runZAD);
  StartThread(kNotificationThread, &AgentOs::runZADNotification);
  StartThread(kHttpThread, &AgentOs::runHTTP);
  // No automatic upgrade here: its thread is never started.
}

void AgentOs::StartThread(int thread, void (AgentOs::*body)()) {
  const auto at = static_cast<std::size_t>(thread);
  if (running_[at].load()) return;
  if (threads_[at].joinable()) threads_[at].join();
  running_[at] = true;
  threads_[at] = std::thread([this, at, body] {
    // Nothing that a body lets escape may end the process.
    try {
      (this->*body)();
    } catch (...) {
      LogUnexpected("AgentOs::thread");
    }
    running_[at] = false;
  });
}

bool AgentOs::IsThreadAlive(int thread) {
  if (thread < 0 || thread >= kThreadCount) return false;
  const auto at = static_cast<std::size_t>(thread);
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!threads_[at].joinable()) return false;
  if (running_[at].load()) return true;
  threads_[at].join();
  return false;
}

void AgentOs::JoinThreads() {
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

// --- Agent -------------------------------------------------------------------

namespace {

// What keeps the connection document at the path from loading, in the words
// of the other settings files' errors.
std::string ConnectionDocumentProblem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int code = fd < 0 ? errno : 0;
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) code = EISDIR;
    ::close(fd);
  }
  if (code != 0) return "cannot be read: " + std::string(std::strerror(code)) + ".";
  return "is not valid: it is not a well-formed XML connection document.";
}

}  // namespace

Agent::Agent(std::string name, const std::map<std::string, std::string>& folders,
             AgentNetworkSettings network)
    : m_name(std::move(name)),
      m_folder(AgentFolder(m_name, folders)),
      m_network(std::move(network)) {
  refreshLocalZoneOffset();
  vorm::installParentAgentReader(&ReadParentFacts);
  // Job definitions keep their application-awareness switches in customInfo.
  vorm::installApplicationAwarenessOperations();
  m_info = std::make_unique<vorm::AgentInfo>(this, m_folder + "Data/Configuration/");
  // The call log lives in the configuration folder: a first start makes it,
  // each new folder synced into its parent.
  platform::MakeFolders(m_info->getConfigDirectory(), 0777);
  m_log = std::make_unique<vorm::AgentLog>(m_name, m_info->getConfigDirectory());
  m_browsing = std::make_unique<vorm::UnavailableBrowsing>();
  // browsing I
  m_browsing = legacy::WithDeviceAndFeatureBrowsing(std::move(m_browsing), *m_info);
  vorm::browse::installBrowsingHooks();
  // browsing II
  m_browsing = legacy::WithSafesetAndLogBrowsing(std::move(m_browsing), *m_info);
  // browsing III
  m_browsing = legacy::WithLiveBrowsing(std::move(m_browsing), *m_info);
  vorm::installPluginJobSourceUpdates();
  m_processes = std::make_unique<vorm::ProcessManager>(m_info.get());
  ZAD::ZadTlsTrust trust;
  trust.caFile = m_network.consoleServerCAFile;
  trust.allowUnverified = m_network.allowUnverifiedConsoleServer;
  m_zadClient = std::make_unique<ZAD::ZadClient>(std::move(trust), m_network.zadTimings);
  m_notifyQueue = std::make_unique<vorn::NotifyQueue>();
  m_configurationContext = std::make_unique<AgentConfigurationContext>();
  m_configuration =
      std::make_unique<agentdata__PelmarConfiguration>(m_configurationContext.get(), m_info.get());
  m_consoleConnections =
      std::make_unique<legacy::ConsoleConnections>(m_network.directConsoleMaxConnections);
}

Agent::~Agent() {
  StopAndJoin();
  m_notificationWrapper.reset();
  m_configuration.reset();
  m_configurationContext.reset();
  m_notifyQueue.reset();
  m_zadClient.reset();
  m_processes.reset();
  m_browsing.reset();
  m_log.reset();
  m_info.reset();
}

void Agent::stop() {
  m_stopped = true;
  m_zadClient->stop();
  m_consoleConnections->Stop();
}

void Agent::StopAndJoin() {
  stop();
  JoinThreads();
  JoinConsoleConnections();
}

void Agent::JoinConsoleConnections() { m_consoleConnections->Join(); }

std::shared_ptr<ZAD::VormSoapObjectWrapper> MakeVormSoapObjectWrapper(
    Agent& agent, ZAD::ConnectionType type, DirectConsoleMode::values mode) {
  return std::make_shared<ZAD::VormSoapObjectWrapper>(&agent, type, mode);
}

std::shared_ptr<ZAD::VormSoapObjectWrapper> Agent::CreateVormSoapObjectWrapper(
    ZAD::ConnectionType type, DirectConsoleMode::values mode) {
  return MakeVormSoapObjectWrapper(*this, type, mode);
}

bool Agent::createAgentConfig() {
  try {
    platform::MakeFolders(m_info->getConfigDirectory(), 0777);
    agentdata__PelmarConfiguration& configuration = *m_configuration;
    std::string signature;
    // A missing file is made with the defaults (no console, no listener);
    // one that is there but cannot be read or parsed stays as it is and
    // stops the start and the options, as an unusable "Ostravel.cfg" does:
    // running on defaults would leave the consoles out.
    bool changed = false;
    try {
      changed = configuration.load(signature, true, "") != 0;
    } catch (const vorm::PelmarException&) {
      const std::string path = configuration.configFilePath(m_info.get(), std::string());
      I18NMessage::LogMessage(msg::kAgentConfigurationUnreadable, kVadi, csl::kSeverityError,
                              I18NMessage::Parameter(path));
      throw patterns::ConfigurationFileError("The settings file '" + path + "' " +
                                             ConnectionDocumentProblem(path));
    }
    // The key and certificate the tunnel presents are made when the agent
    // first registers, not at every first start.
    if (m_registration.IsSet()) changed = EnsureIdentity(configuration) || changed;
    if (changed) configuration.save(signature, true, "");
    setConfig();
  } catch (const patterns::ConfigurationFileError&) {
    throw;
  } catch (const vorm::PelmarException&) {
    I18NMessage::LogMessage(
        msg::kAgentConfigurationUnreadable, kVadi, csl::kSeverityError,
        I18NMessage::Parameter(m_configuration->configFilePath(m_info.get(), std::string())));
    return false;
  } catch (VI18NError& error) {
    error.Log();
    return false;
  }
  if (m_registration.IsSet()) {
    m_zadClient->shutdown();
    return doRegister();
  }
  ZAD::ZADConfiguration probe;
  m_consoleConfigured = resolveZADConfiguration(probe);
  if (!m_consoleConfigured && !m_consoleWarned) {
    m_consoleWarned = true;
    I18NMessage::LogMessage(msg::kConsoleNotConfigured, kVadi, csl::kSeverityWarning);
  }
  return true;
}

bool Agent::resolveZADConfiguration(ZAD::ZADConfiguration& configuration) {
  const agentdata__PelmarConfiguration& stored = *m_configuration;
  std::string address;
  std::int32_t port = -1;
  if (!stored.servers.empty()) {
    address = stored.servers.front().address;
    port = static_cast<std::int32_t>(stored.servers.front().port);
  }
  if (m_registration.serverSet && !m_registration.server.empty()) address = m_registration.server;
  if (m_registration.portSet) port = m_registration.port;
  if (port == -1) port = kDefaultZadPort;
  configuration = ZAD::ZADConfiguration(address, port, stored.agentId);
  return !address.empty() && !stored.agentId.empty();
}

void Agent::setConfig() {
  m_log->SetAllowedKinds(m_configuration->logInfoCode);
  m_log->SetAllowedLevel(m_configuration->logLevelCode);
}

void Agent::runZAD() {
  try {
    ZAD::ZADConfiguration configuration;
    // Without a console the thread has nothing to do; createAgentConfig
    // said so once.
    if (!resolveZADConfiguration(configuration)) return;
    std::shared_ptr<ZAD::VormSoapObjectWrapper> wrapper =
        CreateVormSoapObjectWrapper(ZAD::ZadConnection, DirectConsoleMode::SSL_LOCAL);
    wrapper->prepareForZad();
    m_zadClient->addClient(configuration, *wrapper, Schedule(*m_configuration));
    I18NMessage::LogMessage(msg::kZadClientStarting, kVadi, csl::kSeverityInformation,
                            I18NMessage::Parameter(configuration.address),
                            I18NMessage::Parameter(configuration.port));
    I18NMessage::LogMessage(msg::kZadThreadRunning, kVadi, csl::kSeverityInformation);
    const Credentials credentials = DecodeCredentials(*m_configuration);
    // The service's stop reaches the vault sockets, the tunnel's among them,
    // before it reaches this agent: from then on every attempt would fail at
    // once, and the loop would spin until the agent's own stop.
    const auto leaving = [this] { return stopped() || vaultStopRequested(); };
    while (!leaving()) {
      try {
        const int status =
            m_zadClient->connecttoampserver(credentials.key.get(), credentials.certificate.get());
        if (status == ZAD::Ok) {
          while (!leaving()) {
            std::this_thread::sleep_for(m_network.zadLoopPause);
            if (m_zadClient->handleIncoming(*wrapper) != 0) break;
          }
        } else if (status <= ZAD::VersionMismatchFailure && status >= ZAD::AlreadyConnected) {
          // Refused for good: the connection manager logged why.
          m_zadClient->shutdown();
          return;
        }
      } catch (VI18NError& error) {
        if (!leaving()) error.Log();
      } catch (const std::exception& error) {
        if (!leaving())
          I18NMessage::LogMessage(msg::kZadTunnelFailed, kVadi, csl::kSeverityError,
                                  I18NMessage::Parameter(error.what()));
      } catch (...) {
        // NetworkStatus values and anything else.
        if (!leaving()) LogUnexpected("Agent::runZAD");
      }
      m_zadClient->shutdown();
    }
  } catch (VI18NError& error) {
    error.Log();
  } catch (...) {
    LogUnexpected("Agent::runZAD");
  }
}

std::vector<ZAD::ZadReconnection> Agent::reconnectionSchedule() const {
  return Schedule(*m_configuration);
}

int Agent::connectWithStoredCredentials() {
  const Credentials credentials = DecodeCredentials(*m_configuration);
  if (!credentials.key || !credentials.certificate) throw vorm::PelmarException(-1);
  return m_zadClient->connecttoampserver(credentials.key.get(), credentials.certificate.get());
}

bool Agent::doRegister() {
  std::string reason;
  try {
    ZAD::setRegistrationMode();
    ZAD::ZADConfiguration configuration;
    resolveZADConfiguration(configuration);
    if (configuration.address.empty()) throw std::runtime_error("no console server was given");
    if (!m_notificationWrapper)
      m_notificationWrapper = std::make_unique<AgentNotificationWrapper>();
    // One attempt: the operator waits for the answer.
    m_zadClient->addClient(configuration, *m_notificationWrapper, {{1, 0}});
    const Credentials credentials = DecodeCredentials(*m_configuration);
    const int status =
        m_zadClient->connecttoampserver(credentials.key.get(), credentials.certificate.get());
    if (status != ZAD::Ok) throw std::runtime_error(ZAD::toString(status));
    agentdata__SystemInfo systemInfo;
    const int result = vorn::RegisterAgentWithConsole(
        *m_notificationWrapper, *m_configuration, m_registration.userName,
        std::string(m_registration.password.view()), systemInfo);
    m_notificationWrapper->destroy();
    if (result != 0) throw std::runtime_error("the console's answer cannot be used");
    std::string signature;
    m_configuration->save(signature, true, "");
    m_zadClient->shutdown();
    return true;
  } catch (VI18NError& error) {
    error.Log();
    reason = "the registration exchange failed";
  } catch (const vorm::PelmarException&) {
    reason = "the agent configuration cannot be saved";
  } catch (const std::exception& error) {
    reason = error.what();
  } catch (...) {
    reason = "unknown error";
  }
  I18NMessage::LogMessage(msg::kConsoleRegistrationFailed, kVadi, csl::kSeverityError,
                          I18NMessage::Parameter(reason));
  m_zadClient->shutdown();
  return false;
}

int Agent::canConnectToZadServer() {
  ZAD::ZADConfiguration configuration;
  if (!resolveZADConfiguration(configuration)) return ZAD::Failed;
  try {
    if (!m_notificationWrapper)
      m_notificationWrapper = std::make_unique<AgentNotificationWrapper>();
    m_zadClient->addClient(configuration, *m_notificationWrapper, Schedule(*m_configuration));
    const Credentials credentials = DecodeCredentials(*m_configuration);
    return m_zadClient->connecttoampserver(credentials.key.get(), credentials.certificate.get());
  } catch (VI18NError& error) {
    error.Log();
  } catch (...) {
    LogUnexpected("Agent::canConnectToZadServer");
  }
  return ZAD::Failed;
}

void Agent::updateCertificate(const std::string& certificateDer, const std::string& privateKeyDer) {
  const auto* certificateBytes = reinterpret_cast<const unsigned char*>(certificateDer.data());
  const auto* keyBytes = reinterpret_cast<const unsigned char*>(privateKeyDer.data());
  std::unique_ptr<X509, KeyFree> certificate(
      d2i_X509(nullptr, &certificateBytes, static_cast<long>(certificateDer.size())));
  std::unique_ptr<EVP_PKEY, KeyFree> key(
      d2i_AutoPrivateKey(nullptr, &keyBytes, static_cast<long>(privateKeyDer.size())));
  if (!certificate || !key) throw vorm::PelmarException(-1);
  m_zadClient->initialize(key.get(), certificate.get());
}

bool Agent::checkForUpdate() {
  // Only the notification thread learns of updates, and it has no work here.
  return false;
}

bool Agent::AdhocUpgradeRequestNotification() {
  // The upgrade's own log, under its facility.
  csl::ThreadSafeLog::instance()->logError(
      csl::ThreadSafeLog::kFacility,
      VI18NError(csl::ThreadSafeLog::kFacility, msg::kAutoUpgradeNotSupported),
      csl::kSeverityWarning);
  return false;
}

void Agent::setRegistrationRequest(const AgentRegistrationRequest& request) {
  m_registration = request;
}
