#include "coordinator/channels/configuration_operations.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "agent/config/pair_texts.h"
#include "agent/config/status.h"
#include "agent/process/mail_server_test.h"
#include "coordinator/channels/hyperv_soap_environment_requests.h"
#include "coordinator/channels/schema_conversions.h"
#include "coordinator/channels/soap_ui_channel.h"
#include "coordinator/channels/soap_ui_notification_channel.h"
#include "coordinator/core/agent_identity.h"
#include "coordinator/core/bandwidth_throttling.h"
#include "coordinator/core/protected_hosts.h"
#include "coordinator/core/record_fields.h"
#include "coordinator/core/section_lock.h"
#include "coordinator/core/vault_profile.h"
#include "coordinator/workers/vault_retention_builder.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "management/enumerations/agent_enumerations.h"
#include "management/enumerations/configuration_enumerations.h"
#include "management/enumerations/data_source_enumerations.h"
#include "ovccl/signature.h"
#include "ovccl/string_utils.h"
#include "patterns/configuration_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/memory_stream.h"
#include "soapH.h"

namespace agent::coordinator {

namespace configuration_operations {

constexpr const char* kRetentionSection = "RetentionPolicies";
constexpr const char* kNotificationSection = "Notification";
constexpr const char* kBandwidthSection = "BandwidthThrottling";
constexpr const char* kProtectedHostsSection = "ProtectedHosts";
constexpr int kDefaultMailPort = 25;

[[noreturn]] void throwUnknown(const std::string& text) {
  throw VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError,
                   VI18NError::Parameter(text));
}

[[noreturn]] void throwBadParameter(const std::string& name) {
  throw VI18NError(facility::kOstv, vorm::statusCodeMessageId(-vorm::Status::BAD_PARAMETER_VALUE),
                   csl::kSeverityError, VI18NError::Parameter(name));
}

// Schema code of CredentialMethod against the stored authentication method.
constexpr std::pair<std::int32_t, AuthenticationMethod> kMethods[] = {
    {0, MethodCredentials}, {1, MethodToken}, {3, MethodNone}};

// Schema code of CredentialConsumer against the stored provider.
constexpr std::pair<std::int32_t, AuthenticationProvider> kConsumers[] = {
    {0, LocalSystem},   {1, SQLServer}, {2, Oracle},     {3, NetworkShare}, {4, VMWare},
    {5, VMWareVCenter}, {6, SMTP},      {7, SharePoint}, {8, VSphere},      {10, ProviderNone}};

AuthenticationMethod storedMethod(std::int32_t code) {
  for (const auto& [schema, stored] : kMethods)
    if (schema == code) return stored;
  throwUnknown("The credential method is unknown.");
}

std::int32_t schemaMethod(std::int32_t stored) {
  for (const auto& [schema, method] : kMethods)
    if (method == stored) return schema;
  throwUnknown("The authentication method is unknown.");
}

AuthenticationProvider storedProvider(std::int32_t code) {
  for (const auto& [schema, stored] : kConsumers)
    if (schema == code) return stored;
  throwUnknown("The credential consumer is unknown.");
}

std::int32_t schemaConsumer(std::int32_t stored) {
  for (const auto& [schema, provider] : kConsumers)
    if (provider == stored) return schema;
  throwUnknown("The credential consumer is unknown.");
}

// "DOMAIN\user": the part before the first backslash and the rest.
std::pair<std::string, std::string> splitUserName(const std::string& userName) {
  const std::size_t slash = userName.find('\\');
  if (slash == std::string::npos) return {"", userName};
  return {userName.substr(0, slash), userName.substr(slash + 1)};
}

std::string joinUserName(const std::string& domain, const std::string& user) {
  return domain.empty() ? user : domain + "\\" + user;
}

RetentionPolicyList readRetentions(patterns::ConfigurationInterface& configuration) {
  patterns::InMemoryPropertySet section;
  configuration.ReadSection(kRetentionSection, section);
  return readRetentionPolicies(section);
}

EmailNotificationSettings readNotification(patterns::ConfigurationInterface& configuration) {
  patterns::InMemoryPropertySet section;
  configuration.ReadSection(kNotificationSection, section);
  return readEmailNotificationSettings(section);
}

BandwidthThrottlingSettings readBandwidth(patterns::ConfigurationInterface& configuration) {
  patterns::InMemoryPropertySet section;
  const bool present = configuration.ReadSection(kBandwidthSection, section);
  return readBandwidthThrottlingSettings(present ? &section : nullptr);
}

// The signature of the three signed records. Passwords are left out of the
// signed text: the signature goes to the console, and a digest over
// otherwise known fields would let anyone who sees it test guesses.
std::string configurationSignature(const RetentionPolicyList& retentions,
                                   EmailNotificationSettings notification, ProtectedHosts hosts) {
  notification.credentials.password.clear();
  notification.credentials.keptPassword.reset();
  for (auto& [id, host] : hosts.hosts) {
    host.password.clear();
    host.keptPassword.reset();
  }
  patterns::InMemoryPropertySet set;
  writeRetentionPolicies(retentions, patterns::CreateChildPropertySet(set, "o1"));
  writeEmailNotificationSettings(notification, patterns::CreateChildPropertySet(set, "o2"));
  writeProtectedHosts(hosts, patterns::CreateChildPropertySet(set, "o3"));
  return propertySetSignature(set);
}

// A "PORT" value: 25 for an empty text, else the signed decimal number at
// its start (leading blanks allowed), 0 when it does not start with one.
std::int32_t portFromText(const std::string& text) {
  if (text.empty()) return kDefaultMailPort;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<std::int32_t>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

bool mailOnErrorFromText(const std::string& text) {
  return ovccl::string::icompare(text, "true") == 0 || ovccl::string::icompare(text, "yes") == 0;
}

// The pairs of the custom pair list applied to the record.
void applyCustomPairs(const std::vector<agentdata__CustomObject>& customInfo,
                      EmailNotificationSettings& record) {
  if (customInfo.empty()) return;
  vorm::PairTexts pairs;
  vorm::PairListFromXmlText(customInfo.back().xmlObject, pairs);
  for (const auto& [field, value] : pairs) {
    switch (vorm::MailCustomField::from_str(field)) {
      case 0:
        record.mailServerPort = portFromText(value);
        break;
      case 1:
        record.mailOnError = mailOnErrorFromText(value);
        break;
      default:
        break;
    }
  }
}

// The port a mail test connects to: the PORT pair, 25 when it gives none.
int requestedMailPort(const agentdata__NotificationSettings& settings) {
  for (const agentdata__CustomObject& object : settings.customInfo) {
    if (object.objectIdCode != vorm::CustomObjectId::from_str("PairList")) continue;
    vorm::PairTexts pairs;
    vorm::PairListFromXmlText(object.xmlObject, pairs);
    for (const auto& [field, value] : pairs)
      if (vorm::MailCustomField::from_str(field) == 0) {
        const int port = std::atoi(value.c_str());
        return port == 0 ? kDefaultMailPort : port;
      }
  }
  return kDefaultMailPort;
}

// One node credential of a save, checked before anything is written.
struct HostChange {
  std::string nodeId;
  std::string address;
  std::string domain;
  std::string user;
  bool passwordChanged = false;
  patterns::SecureString password;
};

}  // namespace configuration_operations

namespace config_ops = configuration_operations;

void BindConfigurationOperations(ZAD::VormSoapObjectWrapper& channel,
                                 std::shared_ptr<ConfigurationOperationsServices> services) {
  auto* coordinatorChannel = dynamic_cast<SoapUIChannel*>(&channel);
  if (coordinatorChannel == nullptr)
    throw std::logic_error("configuration operations need the coordinator's channel");
  coordinatorChannel->bindConfigurationOperations(std::move(services));
}

void SoapUIChannel::bindConfigurationOperations(
    std::shared_ptr<ConfigurationOperationsServices> services) {
  configurationServices_ = std::move(services);
}

ConfigurationOperationsServices& SoapUIChannel::configurationServices() {
  if (!configurationServices_)
    throw std::logic_error("the channel's configuration operations are not bound");
  return *configurationServices_;
}

int SoapUIChannel::loadCoordinatorConfiguration(
    vorm__loadCoordinatorConfigurationResponse& response) {
  response.soap_default(this);
  return runOverride("loadCoordinatorConfiguration", response.result, Logging::CallLog, [&] {
    response.result.status = 0;
    patterns::ConfigurationInterface& configuration = configurationServices().configuration;
    agentdata__CoordinatorConfiguration& config = response.coordinatorConfig;

    RetentionPolicyList retentions;
    {
      SectionLock lock(config_ops::kRetentionSection);
      retentions = config_ops::readRetentions(configuration);
    }
    config.retentions.clear();
    for (const RetentionPolicy& policy : retentions.policies) {
      agentdata__RetentionSettings entry;
      entry.soap_default(this);
      entry.id = policy.policyId;
      entry.name = policy.name;
      entry.onlineDays = policy.onlineDays;
      entry.onlineCopies = policy.onlineCopies;
      entry.archiveDays = policy.archiveDays;
      config.retentions.push_back(std::move(entry));
    }

    BandwidthThrottlingSettings bandwidth;
    {
      SectionLock lock(config_ops::kBandwidthSection);
      bandwidth = config_ops::readBandwidth(configuration);
    }
    config.bandwidthThrottling.disabled = !bandwidth.enabled;
    // As a start uses it, so that a save of the answer is accepted.
    config.bandwidthThrottling.daysOfWeek = usedDaysOfWeek(bandwidth.daysOfWeek);
    config.bandwidthThrottling.startTime = bandwidth.startTime;
    config.bandwidthThrottling.endTime = bandwidth.endTime;
    config.bandwidthThrottling.maxBandwidth = bandwidth.maxBandwidthInKilobitsPerSecond;

    EmailNotificationSettings notification;
    {
      SectionLock lock(config_ops::kNotificationSection);
      notification = config_ops::readNotification(configuration);
    }
    agentdata__NotificationSettings& mail = config.notification;
    mail.mailOnSuccess = notification.mailOnSuccess;
    mail.mailOnFailure = notification.mailOnFailure;
    mail.fromAddress = notification.fromAddress;
    mail.recipients.assign(notification.recipients.begin(), notification.recipients.end());
    mail.mailServerAddress = notification.mailServerAddress;
    mail.credentials.consumerCode = config_ops::schemaConsumer(notification.credentials.provider);
    mail.credentials.consumer = vorm::CredentialConsumer::to_str(mail.credentials.consumerCode);
    mail.credentials.methodCode = config_ops::schemaMethod(notification.credentials.method);
    mail.credentials.method = vorm::CredentialMethod::to_str(mail.credentials.methodCode);
    mail.credentials.username = notification.credentials.userName;
    mail.credentials.domain = notification.credentials.domain;
    mail.credentials.profile = notification.credentials.profile;
    mail.credentials.password.clear();
    mail.credentials.passwordChanged = false;
    mail.customInfo.emplace_back(
        vorm::CustomObjectId::from_str("PairList"),
        vorm::PairListXmlText({{"MAILONERROR", notification.mailOnError ? "true" : "false"},
                               {"PORT", std::to_string(notification.mailServerPort)}}));
    mail.customInfo.back().soap = this;

    const ProtectedHosts hosts = readProtectedHostsSection(configuration);
    config.nodeCredentials.clear();
    for (const auto& [nodeId, host] : hosts.hosts) {
      agentdata__NodeCredentials entry;
      entry.soap_default(this);
      entry.node.nodeId = nodeId;
      entry.node.dnsHostName = host.address;
      entry.credentials.methodCode = 0;
      entry.credentials.method = vorm::CredentialMethod::to_str(0);
      entry.credentials.consumerCode = 3;
      entry.credentials.consumer = vorm::CredentialConsumer::to_str(3);
      const auto [domain, user] = config_ops::splitUserName(host.userName);
      entry.credentials.username = user;
      entry.credentials.domain = domain;
      entry.credentials.passwordChanged = false;
      config.nodeCredentials.push_back(std::move(entry));
    }

    config.signature = config_ops::configurationSignature(retentions, notification, hosts);
  });
}

int SoapUIChannel::saveCoordinatorConfiguration(
    const agentdata__CoordinatorConfiguration& coordinatorConfig,
    vorm__saveCoordinatorConfigurationResponse& response) {
  response.soap_default(this);
  return runOverride("saveCoordinatorConfiguration", response.result, Logging::CallLog, [&] {
    response.result.status = 0;
    ConfigurationOperationsServices& services = configurationServices();
    patterns::ConfigurationInterface& configuration = services.configuration;

    // Everything the request can be refused for is checked before the
    // first section is written, so a refused save changes nothing.
    std::vector<RetentionPolicy> policies;
    for (const agentdata__RetentionSettings& retention : coordinatorConfig.retentions) {
      RetentionPolicy policy;
      policy.policyId = retention.id;
      policy.vaultPolicyId = -1;
      policy.name = retention.name;
      policy.archiveDays = retention.archiveDays;
      policy.onlineCopies = retention.onlineCopies;
      policy.onlineDays = retention.onlineDays;
      policies.push_back(std::move(policy));
    }

    const agentdata__BandwidthThrottlingSettings& throttling =
        coordinatorConfig.bandwidthThrottling;
    // Refused as the agent's own settings refuse it: a start reads no other.
    if (!isStorableDaysOfWeek(throttling.daysOfWeek)) config_ops::throwBadParameter("daysOfWeek");
    BandwidthThrottlingSettings bandwidth;
    bandwidth.enabled = !throttling.disabled;
    bandwidth.daysOfWeek = throttling.daysOfWeek;
    bandwidth.startTime = throttling.startTime;
    bandwidth.endTime = throttling.endTime;
    bandwidth.maxBandwidthInKilobitsPerSecond = throttling.maxBandwidth;

    const agentdata__NotificationSettings& mail = coordinatorConfig.notification;
    EmailNotificationSettings notification;
    notification.mailOnError = false;
    notification.mailServerPort = -1;
    notification.mailOnSuccess = mail.mailOnSuccess;
    notification.mailOnFailure = mail.mailOnFailure;
    notification.fromAddress = mail.fromAddress;
    notification.mailServerAddress = mail.mailServerAddress;
    notification.recipients.assign(mail.recipients.begin(), mail.recipients.end());
    config_ops::applyCustomPairs(mail.customInfo, notification);
    notification.credentials.provider = config_ops::storedProvider(mail.credentials.consumerCode);
    notification.credentials.method = config_ops::storedMethod(mail.credentials.methodCode);
    notification.credentials.userName = mail.credentials.username;
    notification.credentials.domain = mail.credentials.domain;
    notification.credentials.profile = mail.credentials.profile;

    std::vector<config_ops::HostChange> hostChanges;
    for (const agentdata__NodeCredentials& node : coordinatorConfig.nodeCredentials) {
      if (!isHostId(node.node.nodeId)) config_ops::throwBadParameter("nodeId");
      config_ops::HostChange change;
      change.nodeId = node.node.nodeId;
      change.address = node.node.dnsHostName;
      change.domain = node.credentials.domain;
      change.user = node.credentials.username;
      change.passwordChanged = node.credentials.passwordChanged;
      if (change.passwordChanged)
        change.password = patterns::SecureString(node.credentials.password);
      hostChanges.push_back(std::move(change));
    }

    // The four sections are read, changed and written as one change: what
    // cannot be read refuses the save before anything is written.
    SectionLock lock({config_ops::kRetentionSection, config_ops::kBandwidthSection,
                      config_ops::kNotificationSection, config_ops::kProtectedHostsSection});
    const RetentionPolicyList retentions =
        services.retentionBuilder.merge(policies, config_ops::readRetentions(configuration));

    const EmailNotificationSettings stored = config_ops::readNotification(configuration);
    // The console never sees these; a save keeps them.
    notification.mailServerCaFile = stored.mailServerCaFile;
    notification.allowUnverifiedMailServer = stored.allowUnverifiedMailServer;
    notification.allowClearTextMailServerLogin = stored.allowClearTextMailServerLogin;
    if (mail.credentials.passwordChanged) {
      notification.credentials.password = patterns::SecureString(mail.credentials.password);
    } else {
      notification.credentials.password = stored.credentials.password;
      notification.credentials.keptPassword = stored.credentials.keptPassword;
    }

    ProtectedHosts hosts;
    {
      patterns::InMemoryPropertySet section;
      configuration.ReadSection(config_ops::kProtectedHostsSection, section);
      hosts = readProtectedHosts(section);
    }
    bool hostChanged = false;
    for (config_ops::HostChange& change : hostChanges) {
      ProtectedHost& host = hosts.host(change.nodeId);
      const auto [domain, user] = config_ops::splitUserName(host.userName);
      if (host.address != change.address || user != change.user || domain != change.domain ||
          change.passwordChanged)
        hostChanged = true;
      host.address = change.address;
      host.userName = config_ops::joinUserName(change.domain, change.user);
      if (change.passwordChanged) host.setPassword(std::move(change.password));
    }

    patterns::InMemoryPropertySet retentionSection;
    patterns::InMemoryPropertySet bandwidthSection;
    patterns::InMemoryPropertySet notificationSection;
    patterns::InMemoryPropertySet hostsSection;
    writeRetentionPolicies(retentions, retentionSection);
    writeBandwidthThrottlingSettings(bandwidth, bandwidthSection);
    writeEmailNotificationSettings(notification, notificationSection);
    writeProtectedHosts(hosts, hostsSection);
    configuration.WriteSections({{config_ops::kRetentionSection, &retentionSection},
                                 {config_ops::kBandwidthSection, &bandwidthSection},
                                 {config_ops::kNotificationSection, &notificationSection},
                                 {config_ops::kProtectedHostsSection, &hostsSection}});
    if (hostChanged && services.uploadSystemInfo) services.uploadSystemInfo();

    response.signature = config_ops::configurationSignature(retentions, notification, hosts);
  });
}

vorm::MailServerTrust SoapUIChannel::MailTrust() {
  patterns::ConfigurationInterface& configuration = configurationServices().configuration;
  SectionLock lock(config_ops::kNotificationSection);
  const EmailNotificationSettings stored = config_ops::readNotification(configuration);
  vorm::MailServerTrust trust;
  trust.caFile = stored.mailServerCaFile;
  trust.allowUnverified = stored.allowUnverifiedMailServer;
  trust.allowClearTextLogin = stored.allowClearTextMailServerLogin;
  return trust;
}

int SoapUIChannel::MailServerTest(const agentdata__NotificationSettings& server,
                                  vorm__MailServerTestResponse& response) {
  int answer = SOAP_OK;
  runOverride("MailServerTest", response.result, Logging::CallLog, [&] {
    agentdata__NotificationSettings settings(server);
    if (!settings.credentials.passwordChanged) {
      // The stored password goes only to the server, port and user it was
      // stored for; otherwise the request's own password (empty: no log-in).
      patterns::ConfigurationInterface& configuration = configurationServices().configuration;
      EmailNotificationSettings stored;
      {
        SectionLock lock(config_ops::kNotificationSection);
        stored = config_ops::readNotification(configuration);
      }
      const int storedPort =
          stored.mailServerPort > 0 ? stored.mailServerPort : config_ops::kDefaultMailPort;
      if (settings.mailServerAddress == stored.mailServerAddress &&
          settings.credentials.username == stored.credentials.userName &&
          config_ops::requestedMailPort(settings) == storedPort)
        settings.credentials.password = std::string(stored.credentials.usablePassword().view());
      settings.credentials.passwordChanged = true;
    }
    answer = pelmar_managementService::MailServerTest(settings, response);
    std::fill(settings.credentials.password.begin(), settings.credentials.password.end(), '\0');
  });
  return answer;
}

int SoapUIChannel::VerifyDataSourceCredentials(
    const std::string& dataSourceName, const agentdata__Credentials& credentials,
    const agentdata__NamedList& options, vorm__VerifyDataSourceCredentialsResponse& response) {
  int answer = SOAP_OK;
  runOverride("VerifyDataSourceCredentials", response.result, Logging::CallLog, [&] {
    const std::int32_t type = vorm::DataSourceType::from_str(dataSourceName);
    if (type == vorm::DataSourceType::from_str("HYPERV") ||
        type == vorm::DataSourceType::from_str("VSPHERE")) {
      std::shared_ptr<SoapEnvironmentRequestsInterface> requests =
          environmentServices().requests(*this);
      answer =
          requests->verifyDataSourceCredentials(dataSourceName, credentials, options, response);
      return;
    }
    response.result.status = -vorm::Status::UNKNOWN_PLUGIN;
    response.result.messageParams = {dataSourceName};
  });
  return answer;
}

int SoapUIChannel::getFeatureOptions(const std::string& featureName,
                                     vorm__getFeatureOptionsResponse& response) {
  response.soap_default(this);
  return runOverride("getFeatureOptions", response.result, Logging::CallLog, [&] {
    const auto table = featureOptionsTable();
    const auto found = table.find(vorm::AgentFeature::from_str(featureName));
    if (found == table.end()) {
      response.result.status = -vorm::Status::AGENT_FEATURE_UNKNOWN;
      return;
    }
    response.result.status = 0;
    response.items = found->second;
  });
}

}  // namespace agent::coordinator
