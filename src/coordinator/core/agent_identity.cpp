#include "coordinator/core/agent_identity.h"

#include <cstring>

#include "coordinator/core/record_fields.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/in_memory_property_set.h"

namespace agent::coordinator {

namespace {

constexpr const char* kMethods[] = {"None", "Credentials", "Token"};
constexpr const char* kProviders[] = {"None",         "LocalSystem", "SQLServer",     "Oracle",
                                      "NetworkShare", "VMWare",      "VMWareVCenter", "SMTP",
                                      "SharePoint",   "VSphere"};
constexpr const char* kNullDateText = "00-000-0000 00:00:00 +0000";

[[noreturn]] void throwText(const std::string& text) {
  throw VI18NError(facility::kOstv, msg::kFreeText, VI18NError::Parameter(text));
}

isotime readDateText(const patterns::PropertyReaderInterface& record, const std::string& key) {
  isotime value{};
  std::string text;
  if (!readString(record, key, text) || text == kNullDateText) return value;
  if (parseDateTimeText(&value, text.c_str()) != 1) value = isotime{};
  return value;
}

void writeDateText(patterns::PropertySetInterface& record, const std::string& key,
                   const isotime& value) {
  char buffer[64] = {};
  formatDateTimeText(buffer, value, true);
  patterns::WriteString(record, key, buffer);
}

}  // namespace

AgentIdentity readAgentIdentity(const patterns::PropertyReaderInterface& s) {
  AgentIdentity id;
  readString(s, "AgentId", id.agentId);
  readString(s, "AgentName", id.agentName);
  readString(s, "AgentOsType", id.agentOsType);
  readString(s, "AgentOsVersion", id.agentOsVersion);
  readString(s, "Domain", id.domain);
  readString(s, "IpAddress", id.ipAddress);
  return id;
}

void writeAgentIdentity(const AgentIdentity& id, patterns::PropertySetInterface& s) {
  patterns::WriteString(s, "AgentId", id.agentId);
  patterns::WriteString(s, "AgentName", id.agentName);
  patterns::WriteString(s, "AgentOsType", id.agentOsType);
  patterns::WriteString(s, "AgentOsVersion", id.agentOsVersion);
  patterns::WriteString(s, "Domain", id.domain);
  patterns::WriteString(s, "IpAddress", id.ipAddress);
}

AuthenticationMethod authenticationMethodFromString(const std::string& text) {
  for (int i = 1; i <= 2; ++i) {
    if (equalsIgnoringCase(text, kMethods[i])) return static_cast<AuthenticationMethod>(i);
  }
  throwText("The value '" + text + "' is not a valid authentication mode.");
}

std::string authenticationMethodToString(std::int32_t method) {
  if (method < 0 || method > 2) throwText("Invalid enumeration value");
  return kMethods[method];
}

AuthenticationProvider authenticationProviderFromString(const std::string& text) {
  for (int i = 1; i <= 9; ++i) {
    if (equalsIgnoringCase(text, kProviders[i])) return static_cast<AuthenticationProvider>(i);
  }
  throwText("The value '" + text + "' is not a valid authentication provider.");
}

std::string authenticationProviderToString(std::int32_t provider) {
  if (provider < 0 || provider > 9) throwText("Invalid enumeration value");
  return kProviders[provider];
}

const patterns::SecureString& EmailCredentials::usablePassword() const {
  if (keptPassword)
    throw keptPasswordError("the mail server log-in '" + userName + "'",
                            "save the notification settings again with the password");
  return password;
}

EmailNotificationSettings readEmailNotificationSettings(
    const patterns::PropertyReaderInterface& s) {
  EmailNotificationSettings e;
  readBool(s, "MailOnError", e.mailOnError);
  readBool(s, "MailOnSuccess", e.mailOnSuccess);
  readBool(s, "MailOnFailure", e.mailOnFailure);
  readString(s, "FromAddress", e.fromAddress);
  patterns::TryReadStringList(s, "Recipients", e.recipients);
  readString(s, "MailServerAddress", e.mailServerAddress);
  readInteger(s, "MailServerPort", e.mailServerPort);
  readString(s, "MailServerCAFile", e.mailServerCaFile);
  readBool(s, "AllowUnverifiedMailServer", e.allowUnverifiedMailServer);
  readBool(s, "AllowClearTextMailServerLogin", e.allowClearTextMailServerLogin);
  if (s.Find("Credentials") != nullptr) {
    const patterns::PropertyReaderInterface& c = patterns::ReadPropertySet(s, "Credentials");
    std::string text;
    if (readString(c, "Method", text))
      e.credentials.method =
          equalsIgnoringCase(text, "None") ? MethodNone : authenticationMethodFromString(text);
    if (readString(c, "Provider", text))
      e.credentials.provider =
          equalsIgnoringCase(text, "None") ? ProviderNone : authenticationProviderFromString(text);
    readString(c, "UserName", e.credentials.userName);
    readSecretOrKept(c, "Password", e.credentials.password, e.credentials.keptPassword);
    readString(c, "Domain", e.credentials.domain);
    readString(c, "Profile", e.credentials.profile);
  }
  return e;
}

void writeEmailNotificationSettings(const EmailNotificationSettings& e,
                                    patterns::PropertySetInterface& s) {
  using namespace patterns;
  WriteBool(s, "MailOnError", e.mailOnError);
  WriteBool(s, "MailOnSuccess", e.mailOnSuccess);
  WriteBool(s, "MailOnFailure", e.mailOnFailure);
  WriteString(s, "FromAddress", e.fromAddress);
  // An empty list has no stored form; reading treats a missing one as empty.
  if (!e.recipients.empty()) {
    const std::vector<std::string> recipients(e.recipients.begin(), e.recipients.end());
    s.Set("Recipients", PropertyValue(recipients.data(), recipients.size()));
  }
  WriteString(s, "MailServerAddress", e.mailServerAddress);
  WriteInteger(s, "MailServerPort", e.mailServerPort);
  if (!e.mailServerCaFile.empty()) WriteString(s, "MailServerCAFile", e.mailServerCaFile);
  if (e.allowUnverifiedMailServer) WriteBool(s, "AllowUnverifiedMailServer", true);
  if (e.allowClearTextMailServerLogin) WriteBool(s, "AllowClearTextMailServerLogin", true);
  auto credentials = std::make_shared<InMemoryPropertySet>();
  WriteString(*credentials, "Method", authenticationMethodToString(e.credentials.method));
  WriteString(*credentials, "Provider", authenticationProviderToString(e.credentials.provider));
  if (!e.credentials.userName.empty())
    WriteString(*credentials, "UserName", e.credentials.userName);
  if (e.credentials.keptPassword || !e.credentials.password.empty())
    credentials->Set("Password", secretValue(e.credentials.password, e.credentials.keptPassword));
  if (!e.credentials.domain.empty()) WriteString(*credentials, "Domain", e.credentials.domain);
  if (!e.credentials.profile.empty()) WriteString(*credentials, "Profile", e.credentials.profile);
  WritePropertySet(s, "Credentials", std::move(credentials));
}

std::string operationStatusToString(std::int32_t status) {
  switch (status) {
    case StatusNormal:
      return "Normal";
    case StatusWarning:
      return "Warning";
    case StatusError:
      return "Error";
    default:
      return "Unknown";
  }
}

CoordinatorStatus readCoordinatorStatus(const patterns::PropertyReaderInterface& r) {
  CoordinatorStatus status;
  readBool(r, "CleanShutdown", status.cleanShutdown);
  readBool(r, "NotifyErrors", status.notifyErrors);
  readBool(r, "NotifyWarnings", status.notifyWarnings);
  std::string text;
  readString(r, "OperatationStatus", text);
  status.operationStatus = StatusUnknown;
  for (std::int32_t code = StatusNormal; code <= StatusError; ++code) {
    if (equalsIgnoringCase(text, operationStatusToString(code))) status.operationStatus = code;
  }
  status.lastNotifyTime = readDateText(r, "LastNotifyTime");
  status.scheduleTime = readDateText(r, "ScheduleTime");
  return status;
}

void writeCoordinatorStatus(const CoordinatorStatus& status, patterns::PropertySetInterface& r) {
  writeDateText(r, "LastNotifyTime", status.lastNotifyTime);
  writeDateText(r, "ScheduleTime", status.scheduleTime);
  patterns::WriteBool(r, "CleanShutdown", status.cleanShutdown);
  patterns::WriteString(r, "OperatationStatus", operationStatusToString(status.operationStatus));
  patterns::WriteBool(r, "NotifyErrors", status.notifyErrors);
  patterns::WriteBool(r, "NotifyWarnings", status.notifyWarnings);
}

}  // namespace agent::coordinator
