#include "legacy/direct_console.h"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "legacy/vorm_soap_object_wrapper.h"
#include "messaging/tls_identity.h"
#include "platform/atomic_file.h"
#include "soapH.h"

namespace {

constexpr const char* kListenerFacility = "VADI";
constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kServerPem = "server.pem";
constexpr int kBacklog = 100;

void Log(int number, int severity, I18NMessage::Parameter p1, I18NMessage::Parameter p2) {
  I18NMessage::LogMessage(number, kListenerFacility, severity, p1, p2);
}

bool IsLoopback(const std::string& address) { return address.rfind("127.", 0) == 0; }

}  // namespace

namespace legacy {

std::vector<ListenerPlan> PlanListeners(const std::vector<std::string>& addresses, int port,
                                        int mode, const AgentNetworkSettings& network) {
  bool loopbackOnly = false;
  ListenerPlan shape;
  switch (mode) {
    case DirectConsoleMode::SSL_LOCAL:
      loopbackOnly = true;
      break;
    case DirectConsoleMode::SSL_LOCAL_AUTH:
      loopbackOnly = true;
      shape.clientCertificate = true;
      break;
    case DirectConsoleMode::SSL_AUTH:
      shape.clientCertificate = true;
      break;
    case DirectConsoleMode::PLAIN_LOCAL:
      loopbackOnly = true;
      shape.tls = false;
      break;
    case DirectConsoleMode::SSL:
    case DirectConsoleMode::PLAIN:
      shape.tls = mode == DirectConsoleMode::SSL;
      if (!network.allowUnauthenticatedDirectConsole) {
        Log(msg::kDirectConsoleLoopbackOnly, csl::kSeverityWarning, I18NMessage::Parameter(mode),
            I18NMessage::Parameter(port));
        loopbackOnly = true;
      }
      break;
    case DirectConsoleMode::PLAIN_LOCAL_AUTH:
    case DirectConsoleMode::PLAIN_AUTH:
      // Plain HTTP carries no client certificate, and no other credential
      // is defined for these modes.
      Log(msg::kDirectConsolePlainAuthRefused, csl::kSeverityError, I18NMessage::Parameter(mode),
          I18NMessage::Parameter(port));
      return {};
    default:
      Log(msg::kDirectConsoleModeUnknown, csl::kSeverityWarning, I18NMessage::Parameter(mode),
          I18NMessage::Parameter(port));
      loopbackOnly = true;
      break;
  }
  if (shape.clientCertificate && network.directConsoleClientCAFile.empty()) {
    Log(msg::kDirectConsoleAuthWithoutCa, csl::kSeverityError, I18NMessage::Parameter(mode),
        I18NMessage::Parameter(port));
    return {};
  }

  std::set<std::string> hosts;
  for (const std::string& address : addresses) {
    const std::string host = address == "0.0.0.0" ? std::string() : address;
    if (!loopbackOnly) {
      hosts.insert(host);
    } else if (host.empty() || IsLoopback(host)) {
      hosts.insert(host.empty() ? kLoopback : host);
    }
  }
  // Every interface covers loopback, and Linux refuses the second bind.
  if (hosts.count("") != 0) hosts = {""};
  std::vector<ListenerPlan> plans;
  for (const std::string& host : hosts) {
    ListenerPlan plan = shape;
    plan.host = host;
    plans.push_back(plan);
  }
  return plans;
}

std::string EnsureServerPem(const std::string& agentFolder) {
  const std::string path = agentFolder + kServerPem;
  // A kill between writing the identity and its rename leaves a temporary.
  platform::SweepFolderOnceOf(path);
  std::ifstream existing(path);
  if (existing) return path;
  // The names a local console connects by.
  tavro::TlsIdentity identity =
      tavro::GenerateTlsIdentity("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1");
  std::string both = identity.privateKeyPem + identity.certificatePem;
  const int error = platform::WriteFileAtomically(path, both);
  OPENSSL_cleanse(both.data(), both.size());
  OPENSSL_cleanse(identity.privateKeyPem.data(), identity.privateKeyPem.size());
  if (error != 0) {
    throw VI18NError(3, msg::kDirectConsoleCertificateFailed, csl::kSeverityError,
                     I18NMessage::Parameter(path),
                     I18NMessage::Parameter(std::string(std::strerror(error))));
  }
  return path;
}

}  // namespace legacy

void Agent::runHTTP() {
  std::vector<std::thread> listeners;
  try {
    const agentdata__PelmarConfiguration& configuration = *m_configuration;
    if (!configuration.useDirectConsole) return;
    const agentdata__DirectConsoleConnection& console = configuration.directConsoles.empty()
                                                            ? configuration.directConsole
                                                            : configuration.directConsoles.front();
    const auto mode = static_cast<DirectConsoleMode::values>(console.listenerModeCode);
    // 0 on the wire means the default port; tests give it in memory for a
    // port of the system's choice, which is logged.
    const int port = console.port;
    std::set<std::string> addressSet;
    vorm::GetBindingAddresses(*m_info, addressSet);
    const std::vector<std::string> addresses(addressSet.begin(), addressSet.end());
    const std::vector<legacy::ListenerPlan> plans =
        legacy::PlanListeners(addresses, port, mode, m_network);
    std::string serverPem;
    if (std::any_of(plans.begin(), plans.end(), [](const auto& p) { return p.tls; }))
      serverPem = legacy::EnsureServerPem(m_folder);
    for (const legacy::ListenerPlan& plan : plans) {
      listeners.emplace_back([this, plan, port, mode, serverPem] {
        DirectConsoleThread(plan, port, mode, serverPem);
      });
    }
  } catch (VI18NError& error) {
    error.Log();
  } catch (...) {
    I18NMessage::LogMessage(msg::kUnexpectedError, kListenerFacility, csl::kSeverityError,
                            I18NMessage::Parameter("Agent::runHTTP"));
  }
  for (std::thread& listener : listeners) listener.join();
}

void Agent::DirectConsoleThread(const legacy::ListenerPlan& plan, int port,
                                DirectConsoleMode::values mode, const std::string& serverPem) {
  const std::string shownHost = plan.host.empty() ? "*" : plan.host;
  try {
    std::shared_ptr<ZAD::VormSoapObjectWrapper> wrapper =
        CreateVormSoapObjectWrapper(ZAD::DirectConnection, mode);
    struct soap* soap = wrapper.get();
    vorm::SetupManagementContext(soap, m_network.directConsoleTimeoutInSeconds);
    if (plan.tls) {
      // Only the configured CA admits a client: the system's store would
      // admit any publicly issued certificate.
      const int flags = SOAP_SSL_NO_DEFAULT_CA_PATH |
                        (plan.clientCertificate ? SOAP_SSL_REQUIRE_CLIENT_AUTHENTICATION
                                                : SOAP_SSL_NO_AUTHENTICATION);
      const char* caFile =
          plan.clientCertificate ? m_network.directConsoleClientCAFile.c_str() : nullptr;
      if (soap_ssl_server_context(soap, static_cast<unsigned short>(flags), serverPem.c_str(),
                                  nullptr, caFile, nullptr, nullptr, nullptr, nullptr) != SOAP_OK ||
          SSL_CTX_set_min_proto_version(soap->ctx, TLS1_2_VERSION) != 1) {
        const char** fault = soap_faultstring(soap);
        I18NMessage::LogMessage(
            msg::kDirectConsoleCertificateFailed, kListenerFacility, csl::kSeverityError,
            I18NMessage::Parameter(serverPem),
            I18NMessage::Parameter(std::string(fault && *fault ? *fault : "TLS set-up failed")));
        return;
      }
    }
    soap->bind_flags = SO_REUSEADDR;
    // Negative: microseconds.
    soap->accept_timeout = -static_cast<int>(
        std::chrono::duration_cast<std::chrono::microseconds>(m_network.acceptTimeout).count());
    if (!soap_valid_socket(
            soap_bind(soap, plan.host.empty() ? nullptr : plan.host.c_str(), port, kBacklog))) {
      I18NMessage::LogMessage(msg::kDirectConsoleBindFailed, kListenerFacility, csl::kSeverityError,
                              I18NMessage::Parameter(shownHost), I18NMessage::Parameter(port),
                              I18NMessage::Parameter(std::string(std::strerror(soap->errnum))));
      return;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    int boundPort = port;
    if (::getsockname(soap->master, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
      boundPort = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    {
      std::lock_guard<std::mutex> lock(m_listeningLock);
      m_listening[plan.host] = boundPort;
    }
    while (!stopped()) {
      if (!soap_valid_socket(soap_accept(soap))) {
        if (soap->errnum == 0) continue;  // the accept time-out: look at the stop flag
        if (!stopped()) {
          I18NMessage::LogMessage(msg::kDirectConsoleBindFailed, kListenerFacility,
                                  csl::kSeverityError, I18NMessage::Parameter(shownHost),
                                  I18NMessage::Parameter(boundPort),
                                  I18NMessage::Parameter(std::string(std::strerror(soap->errnum))));
        }
        break;
      }
      if (plan.tls && soap_ssl_accept(soap) != SOAP_OK) {
        // A refused handshake (no client certificate, an old protocol) ends
        // this connection only.
        wrapper->destroy();
        soap_closesock(soap);
        continue;
      }
      vorm::ServeGuarded(*wrapper);
      wrapper->destroy();
      soap_closesock(soap);
    }
    {
      std::lock_guard<std::mutex> lock(m_listeningLock);
      m_listening.erase(plan.host);
    }
  } catch (VI18NError& error) {
    error.Log();
  } catch (...) {
    I18NMessage::LogMessage(msg::kUnexpectedError, kListenerFacility, csl::kSeverityError,
                            I18NMessage::Parameter("Agent::DirectConsoleThread"));
  }
}

std::map<std::string, int> Agent::ListeningPorts() const {
  std::lock_guard<std::mutex> lock(m_listeningLock);
  return m_listening;
}
