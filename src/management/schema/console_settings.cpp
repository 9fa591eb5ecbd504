// Hand-written members of the console connection settings: tunnel servers
// and reconnection steps, direct consoles, management and notification
// settings.

#include <utility>
#include <vector>

#include "management/enumerations/agent_enumerations.h"
#include "management/enumerations/configuration_enumerations.h"
#include "management/schema/base_support.h"
#include "soapH.h"

namespace console_settings_support {

constexpr hw_int32 kUnknownConnectionMode = 3;
constexpr hw_int32 kUnknownManagementMode = 1;
constexpr hw_int32 kUnknownCallType = 20;
constexpr int kDefaultConsolePort = 8021;

template <class T>
std::vector<T> LinkedCopies(struct soap* context, const std::vector<T>& source) {
  std::vector<T> copies;
  copies.reserve(source.size());
  for (const T& entry : source) {
    copies.push_back(entry);
    copies.back().soap = context;
  }
  return copies;
}

std::vector<agentdata__CustomObject> InfoCopies(
    struct soap* context, const std::vector<agentdata__CustomObject>& source) {
  std::vector<agentdata__CustomObject> copies;
  copies.reserve(source.size());
  for (const agentdata__CustomObject& entry : source) copies.emplace_back(context, entry);
  return copies;
}

}  // namespace console_settings_support

// ---- agentdata__ZADServer ---------------------------------------------------

// A mode never set reads as unknown, which the tunnel treats as TLS only.
agentdata__ZADServer::agentdata__ZADServer()
    : name(),
      address(),
      port(0),
      connectionMode(),
      certificate(),
      certificateChanged(false),
      soap(nullptr),
      connectionModeCode(console_settings_support::kUnknownConnectionMode) {}

agentdata__ZADServer::agentdata__ZADServer(const agentdata__ZADServer& other)
    : agentdata__ZADServer(other.soap, other) {}

agentdata__ZADServer::agentdata__ZADServer(struct soap* context, const agentdata__ZADServer& other)
    : agentdata__ZADServer() {
  soap_default(context);
  *this = other;
}

// The certificate's bytes are copied into the target's context.
agentdata__ZADServer& agentdata__ZADServer::operator=(const agentdata__ZADServer& other) {
  if (this == &other) return *this;
  certificate = other.certificate;
  name = other.name;
  address = other.address;
  port = other.port;
  connectionMode = other.connectionMode;
  certificateChanged = other.certificateChanged;
  connectionModeCode = other.connectionModeCode;
  return *this;
}

int agentdata__ZADServer::set(struct soap*) {
  connectionMode = vorm::ConnectionMode::to_str(connectionModeCode);
  return 0;
}

int agentdata__ZADServer::get(struct soap*) {
  connectionModeCode = vorm::ConnectionMode::from_str(connectionMode);
  return 0;
}

// ---- agentdata__ZADReconnection ---------------------------------------------

agentdata__ZADReconnection::agentdata__ZADReconnection()
    : retryAttempts(0), retryWait(0), customInfo(), soap(nullptr) {}

agentdata__ZADReconnection::agentdata__ZADReconnection(const agentdata__ZADReconnection& other)
    : retryAttempts(other.retryAttempts),
      retryWait(other.retryWait),
      customInfo(other.customInfo),
      soap(other.soap) {}

agentdata__ZADReconnection& agentdata__ZADReconnection::operator=(
    const agentdata__ZADReconnection& other) {
  if (this == &other) return *this;
  retryAttempts = other.retryAttempts;
  retryWait = other.retryWait;
  customInfo = other.customInfo;
  return *this;
}

// ---- agentdata__DirectConsoleConnection -------------------------------------

agentdata__DirectConsoleConnection::agentdata__DirectConsoleConnection()
    : port(console_settings_support::kDefaultConsolePort),
      listenerMode(),
      notifyEndpoint(),
      notifyMode(),
      soap(nullptr),
      listenerModeCode(0),
      notifyModeCode(0) {}

agentdata__DirectConsoleConnection::agentdata__DirectConsoleConnection(
    const agentdata__DirectConsoleConnection& other)
    : port(other.port),
      listenerMode(other.listenerMode),
      notifyEndpoint(other.notifyEndpoint),
      notifyMode(other.notifyMode),
      soap(other.soap),
      listenerModeCode(other.listenerModeCode),
      notifyModeCode(other.notifyModeCode) {}

// The mode texts follow the codes at the next write.
agentdata__DirectConsoleConnection& agentdata__DirectConsoleConnection::operator=(
    const agentdata__DirectConsoleConnection& other) {
  port = other.port;
  listenerModeCode = other.listenerModeCode;
  notifyEndpoint = other.notifyEndpoint;
  notifyModeCode = other.notifyModeCode;
  return *this;
}

int agentdata__DirectConsoleConnection::set(struct soap*) {
  listenerMode = vorm::ListenerMode::to_str(listenerModeCode);
  notifyMode = vorm::ListenerMode::to_str(notifyModeCode);
  if (port == 0) port = console_settings_support::kDefaultConsolePort;
  return 0;
}

int agentdata__DirectConsoleConnection::get(struct soap*) {
  listenerModeCode = vorm::ListenerMode::from_str(listenerMode);
  notifyModeCode = vorm::ListenerMode::from_str(notifyMode);
  if (port == 0) port = console_settings_support::kDefaultConsolePort;
  return 0;
}

// ---- agentdata__ManagementConfiguration -------------------------------------

// The configuration document gives its own defaults; elsewhere the mode
// reads as unknown.
agentdata__ManagementConfiguration::agentdata__ManagementConfiguration()
    : mode(),
      maximumJobCount(0),
      maximumVaultCount(0),
      properties(),
      customInfo(),
      soap(nullptr),
      modeCode(console_settings_support::kUnknownManagementMode) {}

agentdata__ManagementConfiguration::agentdata__ManagementConfiguration(
    const agentdata__ManagementConfiguration& other)
    : agentdata__ManagementConfiguration(other.soap, other) {}

agentdata__ManagementConfiguration::agentdata__ManagementConfiguration(
    struct soap* context, const agentdata__ManagementConfiguration& other)
    : agentdata__ManagementConfiguration() {
  soap_default(context);
  *this = other;
}

agentdata__ManagementConfiguration& agentdata__ManagementConfiguration::operator=(
    const agentdata__ManagementConfiguration& other) {
  if (this == &other) return *this;
  auto propertyCopies = console_settings_support::LinkedCopies(soap, other.properties);
  auto info = console_settings_support::InfoCopies(soap, other.customInfo);
  mode = other.mode;
  maximumJobCount = other.maximumJobCount;
  maximumVaultCount = other.maximumVaultCount;
  properties = std::move(propertyCopies);
  customInfo = std::move(info);
  modeCode = other.modeCode;
  return *this;
}

int agentdata__ManagementConfiguration::set(struct soap*) {
  mode = vorm::ManagementMode::to_str(modeCode);
  return 0;
}

int agentdata__ManagementConfiguration::get(struct soap*) {
  modeCode = vorm::ManagementMode::from_str(mode);
  return 0;
}

// ---- agentdata__NotificationConfiguration -----------------------------------

agentdata__NotificationConfiguration::agentdata__NotificationConfiguration()
    : callType(),
      retryAttempts(3),
      retryWait(5),
      refresh(12),
      customInfo(),
      soap(nullptr),
      callTypeCode(console_settings_support::kUnknownCallType) {}

agentdata__NotificationConfiguration::agentdata__NotificationConfiguration(
    const agentdata__NotificationConfiguration& other)
    : agentdata__NotificationConfiguration(other.soap, other) {}

agentdata__NotificationConfiguration::agentdata__NotificationConfiguration(
    struct soap* context, const agentdata__NotificationConfiguration& other)
    : agentdata__NotificationConfiguration() {
  soap_default(context);
  *this = other;
}

agentdata__NotificationConfiguration& agentdata__NotificationConfiguration::operator=(
    const agentdata__NotificationConfiguration& other) {
  if (this == &other) return *this;
  auto info = console_settings_support::InfoCopies(soap, other.customInfo);
  callType = other.callType;
  retryAttempts = other.retryAttempts;
  retryWait = other.retryWait;
  refresh = other.refresh;
  customInfo = std::move(info);
  callTypeCode = other.callTypeCode;
  return *this;
}

int agentdata__NotificationConfiguration::set(struct soap*) {
  callType = vorm::NotificationCallType::to_str(callTypeCode);
  return 0;
}

int agentdata__NotificationConfiguration::get(struct soap*) {
  callTypeCode = vorm::NotificationCallType::from_str(callType);
  return 0;
}
