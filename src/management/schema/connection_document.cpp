// Hand-written members of the agent connection document: its defaults, its
// copies, and the hooks that keep the log codes and the direct consoles in
// step with the wire form.

#include <utility>
#include <vector>

#include "management/enumerations/configuration_enumerations.h"
#include "management/schema/base_support.h"
#include "management/schema/linked_copies.h"
#include "soapH.h"

namespace connection_document_support {

constexpr hw_int32 kDefaultLogInfo = 2;   // CHANGE_EXECUTE
constexpr hw_int32 kDefaultLogLevel = 0;  // FATAL
constexpr hw_int32 kNormalManagementMode = 1;
constexpr int kDefaultMaximumVaultCount = 10;
constexpr unsigned kDefaultRetryAttempts = 3;
constexpr unsigned kDefaultRetryWait = 5;
constexpr unsigned kDefaultRefresh = 12;

// Everything but the context link and the agent information; both callers
// settle those first, so the copies land in the right context.
void CopyMembers(agentdata__PelmarConfiguration& target,
                 const agentdata__PelmarConfiguration& source) {
  struct soap* context = target.soap;
  auto servers = vorm::CopiesLinkedTo(context, source.servers);
  auto reconnectProfile = vorm::CopiesLinkedTo(context, source.reconnectProfile);
  auto consoles = vorm::CopiesLinkedTo(context, source.directConsoles);
  auto datasets = vorm::CopiesLinkedTo(context, source.datasets);
  auto notificationOptions = vorm::CopiesLinkedTo(context, source.notificationOptions);
  auto customFields = vorm::CopiesLinkedTo(context, source.customFields);
  auto customListFields = vorm::CopiesLinkedTo(context, source.customListFields);
  auto customInfo = vorm::CopiesLinkedTo(context, source.customInfo);
  target.consoleCertificate = source.consoleCertificate;
  target.agentCertificate = source.agentCertificate;
  target.privateKey = source.privateKey;
  target.authKey = source.authKey;
  target.useZADConsole = source.useZADConsole;
  target.servers = std::move(servers);
  target.reconnectProfile = std::move(reconnectProfile);
  target.useDirectConsole = source.useDirectConsole;
  target.directConsole = source.directConsole;
  target.directConsoles = std::move(consoles);
  target.consoleCertificateChanged = source.consoleCertificateChanged;
  target.agentId = source.agentId;
  target.logInfo = source.logInfo;
  target.logLevel = source.logLevel;
  target.datasets = std::move(datasets);
  target.management = source.management;
  target.notificationOptions = std::move(notificationOptions);
  target.defaultNotificationRetryAttempts = source.defaultNotificationRetryAttempts;
  target.defaultNotificationRetryWait = source.defaultNotificationRetryWait;
  target.defaultNotificationRefresh = source.defaultNotificationRefresh;
  target.customFields = std::move(customFields);
  target.customListFields = std::move(customListFields);
  target.customInfo = std::move(customInfo);
  target.logInfoCode = source.logInfoCode;
  target.logLevelCode = source.logLevelCode;
}

}  // namespace connection_document_support

agentdata__PelmarConfiguration::agentdata__PelmarConfiguration()
    : useZADConsole(false),
      servers(),
      reconnectProfile(),
      useDirectConsole(false),
      directConsole(),
      directConsoles_(),
      consoleCertificate(),
      consoleCertificateChanged(false),
      agentCertificate(),
      privateKey(),
      authKey(),
      agentId(),
      logInfo(),
      logLevel(),
      datasets(),
      management(),
      notificationOptions(),
      defaultNotificationRetryAttempts(connection_document_support::kDefaultRetryAttempts),
      defaultNotificationRetryWait(connection_document_support::kDefaultRetryWait),
      defaultNotificationRefresh(connection_document_support::kDefaultRefresh),
      customFields(),
      customListFields(),
      customInfo(),
      soap(nullptr),
      agentInfo(nullptr),
      logInfoCode(connection_document_support::kDefaultLogInfo),
      logLevelCode(connection_document_support::kDefaultLogLevel),
      directConsoles() {
  management.modeCode = connection_document_support::kNormalManagementMode;
  management.maximumJobCount = 0;
  management.maximumVaultCount = connection_document_support::kDefaultMaximumVaultCount;
}

// soap_default zeroes the ports and numbers but keeps the codes.
agentdata__PelmarConfiguration::agentdata__PelmarConfiguration(struct soap* context,
                                                               hw_agent_info info)
    : agentdata__PelmarConfiguration() {
  agentInfo = info;
  soap_default(context);
}

// The copy constructor is the configuration merge (src/agent/config).

agentdata__PelmarConfiguration& agentdata__PelmarConfiguration::operator=(
    const agentdata__PelmarConfiguration& other) {
  if (this == &other) return *this;
  soap = other.soap;
  connection_document_support::CopyMembers(*this, other);
  agentInfo = other.agentInfo;
  return *this;
}

// Leaves the console list as it is: a document written twice (a counting
// pass, then the sending pass) must be the same both times.
int agentdata__PelmarConfiguration::set(struct soap*) {
  logLevel = vorm::LogLevel::to_str(logLevelCode);
  logInfo = vorm::LogInfo::to_str(logInfoCode);
  directConsoles_.clear();
  if (directConsoles.empty()) {
    directConsole = agentdata__DirectConsoleConnection();
    return 0;
  }
  directConsole = directConsoles.front();
  directConsoles_.reserve(directConsoles.size() - 1);
  for (auto it = directConsoles.begin() + 1; it != directConsoles.end(); ++it)
    directConsoles_.push_back(*it);
  return 0;
}

// A document without a direct console still gains one: the reset one.
int agentdata__PelmarConfiguration::get(struct soap*) {
  logLevelCode = vorm::LogLevel::from_str(logLevel);
  logInfoCode = vorm::LogInfo::from_str(logInfo);
  hw_direct_console_list consoles;
  consoles.reserve(directConsoles_.size() + 1);
  consoles.push_back(directConsole);
  for (agentdata__DirectConsoleConnection& console : directConsoles_)
    consoles.push_back(std::move(console));
  directConsoles_.clear();
  directConsoles = std::move(consoles);
  return 0;
}
