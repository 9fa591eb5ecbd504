#pragma once
// The "Identity" and "Notification" sections and the coordinator's status
// record ("Coordinator.status.cfg").

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "csl/v_date_time.h"
#include "patterns/property_set.h"
#include "patterns/secure_string.h"

namespace agent::coordinator {

struct AgentIdentity {
  std::string agentName;
  std::string agentId;
  std::string agentOsType;
  std::string agentOsVersion;
  std::string domain;
  std::string ipAddress;
};

AgentIdentity readAgentIdentity(const patterns::PropertyReaderInterface& section);
void writeAgentIdentity(const AgentIdentity& identity, patterns::PropertySetInterface& section);

enum AuthenticationMethod : std::int32_t { MethodNone = 0, MethodCredentials = 1, MethodToken = 2 };

enum AuthenticationProvider : std::int32_t {
  ProviderNone = 0,
  LocalSystem = 1,
  SQLServer = 2,
  Oracle = 3,
  NetworkShare = 4,
  VMWare = 5,
  VMWareVCenter = 6,
  SMTP = 7,
  SharePoint = 8,
  VSphere = 9,
};

// "Credentials" and "Token", case ignored; VI18NError "OSTV" 8383 otherwise.
AuthenticationMethod authenticationMethodFromString(const std::string& text);
// VI18NError "OSTV" 8383 "Invalid enumeration value" outside the table.
std::string authenticationMethodToString(std::int32_t method);
AuthenticationProvider authenticationProviderFromString(const std::string& text);
std::string authenticationProviderToString(std::int32_t provider);

struct EmailCredentials {
  AuthenticationMethod method = MethodNone;
  AuthenticationProvider provider = ProviderNone;
  std::string userName;
  patterns::SecureString password;
  std::string domain;
  std::string profile;
  // The stored form of a password stored under another machine key: written
  // back as it was while password stays empty.
  std::shared_ptr<const std::vector<patterns::SecureString>> keptPassword = nullptr;

  // The password to log in with; a kept one fails, naming the key folder.
  const patterns::SecureString& usablePassword() const;
};

struct EmailNotificationSettings {
  bool mailOnError = false;
  bool mailOnSuccess = false;
  bool mailOnFailure = false;
  std::string fromAddress;
  std::list<std::string> recipients;
  std::string mailServerAddress;
  std::int32_t mailServerPort = -1;
  EmailCredentials credentials;
  // "MailServerCAFile": a PEM file trusted beside the system's store for the
  // mail server's certificate. "AllowUnverifiedMailServer": turns the check
  // of that certificate off (logged as a warning on every connection).
  // "AllowClearTextMailServerLogin": lets the user name and password go to a
  // mail server that offers no TLS.
  std::string mailServerCaFile;
  bool allowUnverifiedMailServer = false;
  bool allowClearTextMailServerLogin = false;
};

EmailNotificationSettings readEmailNotificationSettings(
    const patterns::PropertyReaderInterface& section);
void writeEmailNotificationSettings(const EmailNotificationSettings& settings,
                                    patterns::PropertySetInterface& section);

enum OperationStatusCode : std::int32_t {
  StatusNormal = 0,
  StatusWarning = 1,
  StatusError = 2,
  StatusUnknown = 3
};

// 0 "Normal", 1 "Warning", 2 "Error", any other value "Unknown".
std::string operationStatusToString(std::int32_t status);

struct CoordinatorStatus {
  bool cleanShutdown = false;
  std::int32_t operationStatus = StatusNormal;
  bool notifyErrors = true;
  bool notifyWarnings = true;
  isotime lastNotifyTime{};
  isotime scheduleTime{};
};

// Never fails on an unknown status text or an unparsable date.
CoordinatorStatus readCoordinatorStatus(const patterns::PropertyReaderInterface& record);
void writeCoordinatorStatus(const CoordinatorStatus& status,
                            patterns::PropertySetInterface& record);

}  // namespace agent::coordinator
