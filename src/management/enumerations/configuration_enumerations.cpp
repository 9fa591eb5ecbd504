#include "management/enumerations/configuration_enumerations.h"

#include "management/enumerations/enumeration_table.h"

namespace vorm {

constexpr enumeration::Row kLogLevelRows[] = {
    {0, "FATAL", {"fatal"}}, {1, "ERROR", {"error"}}, {2, "WARNING", {"warning"}},
    {3, "INFO", {"info"}},   {5, "DEBUG", {"debug"}},
};
constexpr enumeration::Table kLogLevel{kLogLevelRows, 3, "INFO"};

std::int32_t LogLevel::from_str(std::string text) { return enumeration::FromStr(kLogLevel, text); }
std::string LogLevel::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kLogLevel, code);
}

constexpr enumeration::Row kLogInfoRows[] = {
    {0, "EXECUTE", {"execute"}},
    {1, "CHANGE", {"change"}},
    {2, "CHANGE_EXECUTE", {"change_execute"}},
    {3, "ALL", {"all"}},
};
constexpr enumeration::Table kLogInfo{kLogInfoRows, 2, "CHANGE_EXECUTE"};

std::int32_t LogInfo::from_str(std::string text) { return enumeration::FromStr(kLogInfo, text); }
std::string LogInfo::to_str(const std::int32_t& code) { return enumeration::ToStr(kLogInfo, code); }

constexpr enumeration::Row kLogFilterRows[] = {
    {0, "NONE", {"none"}},
    {1, "ERRORS", {"errors"}},
    {2, "ERROR_WARNINGS", {"error_warnings"}},
};
constexpr enumeration::Table kLogFilter{kLogFilterRows, 0, "NONE"};

std::int32_t LogFilter::from_str(std::string text) {
  return enumeration::FromStr(kLogFilter, text);
}
std::string LogFilter::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kLogFilter, code);
}

constexpr enumeration::Row kLogFormatRows[] = {
    {0, "TEXT", {"text"}},
    {1, "XML", {"xml"}},
};
constexpr enumeration::Table kLogFormat{kLogFormatRows, 0, "TEXT"};

std::int32_t LogFormat::from_str(std::string text) {
  return enumeration::FromStr(kLogFormat, text);
}
std::string LogFormat::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kLogFormat, code);
}

constexpr enumeration::Row kLogFileTypeRows[] = {
    {0, "", {"inventory"}}, {1, "", {"agent"}},   {2, "", {"backup"}}, {3, "", {"restore"}},
    {4, "", {"synch"}},     {5, "", {"summary"}}, {6, "", {"all"}},
};
constexpr enumeration::Table kLogFileType{kLogFileTypeRows, 8, {}};

std::int32_t LogFileType::from_str(std::string text) {
  return enumeration::FromStr(kLogFileType, text);
}

constexpr enumeration::Row kLogFileFilterFieldRows[] = {
    {0, "LOGTYPE", {"logtype"}},
    {1, "JOBID", {"jobid"}},
    {2, "OBJECTNAME", {"objectname"}},
};
constexpr enumeration::Table kLogFileFilterField{kLogFileFilterFieldRows, 4, "UNKNOWN"};

std::int32_t LogFileFilterField::from_str(std::string text) {
  return enumeration::FromStr(kLogFileFilterField, text);
}
std::string LogFileFilterField::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kLogFileFilterField, code);
}

constexpr enumeration::Row kMailServerTypeRows[] = {
    {0, "SMTP", {"smtp"}},
    {1, "POP", {"pop"}},
    {2, "IMAP", {"imap"}},
};
constexpr enumeration::Table kMailServerType{kMailServerTypeRows, 0, "SMTP"};

std::int32_t MailServerType::from_str(std::string text) {
  return enumeration::FromStr(kMailServerType, text);
}
std::string MailServerType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kMailServerType, code);
}

constexpr enumeration::Row kMailConnectionModeRows[] = {
    {0, "PLAIN", {"plain"}},
    {1, "SSL", {"ssl"}},
    {2, "TLS", {"tls"}},
};
constexpr enumeration::Table kMailConnectionMode{kMailConnectionModeRows, 0, "PLAIN"};

std::int32_t MailConnectionMode::from_str(std::string text) {
  return enumeration::FromStr(kMailConnectionMode, text);
}
std::string MailConnectionMode::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kMailConnectionMode, code);
}

constexpr enumeration::Row kMailAuthenticationMethodRows[] = {
    {0, "AUTOMATIC", {"automatic"}}, {1, "NONE", {"none"}},       {2, "PLAIN", {"plain"}},
    {3, "LOGIN", {"login"}},         {4, "CRAMMD5", {"crammd5"}}, {6, "DIGESTMD5", {"digestmd5"}},
    {7, "GSSAPI", {"gssapi"}},       {8, "NTLM", {"ntlm"}},       {9, "POPSMTP", {"popsmtp"}},
};
constexpr enumeration::Table kMailAuthenticationMethod{kMailAuthenticationMethodRows, 0,
                                                       "AUTOMATIC"};

std::int32_t MailAuthenticationMethod::from_str(std::string text) {
  return enumeration::FromStr(kMailAuthenticationMethod, text);
}
std::string MailAuthenticationMethod::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kMailAuthenticationMethod, code);
}

constexpr enumeration::Row kMailCustomFieldRows[] = {
    {0, "PORT", {"port"}},
    {1, "MAILONERROR", {"mailonerror"}},
};
constexpr enumeration::Table kMailCustomField{kMailCustomFieldRows, 3, "UNKNOWN"};

std::int32_t MailCustomField::from_str(std::string text) {
  return enumeration::FromStr(kMailCustomField, text);
}
std::string MailCustomField::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kMailCustomField, code);
}

constexpr enumeration::Row kAuthenticationServerFieldRows[] = {
    {0, "AUTHENTICATION_SERVER_ADDRESS", {"authentication_server_address"}},
    {2,
     "AUTHENTICATION_SERVER_ADDRESS_CONFIGURABLE",
     {"authentication_server_address_configurable"}},
};
constexpr enumeration::Table kAuthenticationServerField{kAuthenticationServerFieldRows, 3,
                                                        "UNKNOWN"};

std::int32_t AuthenticationServerField::from_str(std::string text) {
  return enumeration::FromStr(kAuthenticationServerField, text);
}
std::string AuthenticationServerField::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kAuthenticationServerField, code);
}

constexpr enumeration::Row kSystemPropertyNameRows[] = {
    {0, "AgentManagementMode", {"agentmanagementmode"}},
    {1, "MaximumJobCount", {"maximumjobcount"}},
    {2, "MaximumVaultCount", {"maximumvaultcount"}},
    {3, "SystemArchitecture", {"systemarchitecture"}},
    {4, "ApplianceManagementConsoleURL", {"appliancemanagementconsoleurl"}},
};
constexpr enumeration::Table kSystemPropertyName{kSystemPropertyNameRows, 6, "UNKNOWN"};

std::int32_t SystemPropertyName::from_str(std::string text) {
  return enumeration::FromStr(kSystemPropertyName, text);
}
std::string SystemPropertyName::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kSystemPropertyName, code);
}

constexpr enumeration::Row kNotificationCallTypeRows[] = {
    {0, "SYSTEM_INFO", {"system_info"}},
    {1, "JOB_LIST", {"job_list"}},
    {2, "FEATURE_OPTIONS", {"feature_options"}},
    {3, "JOB_TYPES", {"job_types"}},
    {4, "GET_ZAD_SERVERS", {"get_zad_servers"}},
    {5, "SET_API_VERSIONS", {"set_api_versions"}},
    {6, "JOB_STATUS", {"job_status"}},
    {7, "GLOBAL_DATASETS", {"global_datasets"}},
    {8, "GLOBAL_DATASETS_FOLDERS", {"global_datasets_folders"}},
    {9, "SET_OFFLINE", {"set_offline"}},
    {10, "SET_ONLINE", {"set_online"}},
    {11, "CHECK_FOR_UPDATE", {"check_for_update"}},
    {12, "EVENT_STATUS", {"event_status"}},
    {13, "REQUEST_VAULT_INFO", {"request_vault_info"}},
    {14, "UPDATE_CERTIFICATE", {"update_certificate"}},
    {15, "REMOVE_EXPIRED_PROCESSES", {"remove_expired_processes"}},
    {16, "CHECK_FOR_AUTO_UPGRADE", {"check_for_auto_upgrade"}},
    {18, "JOB_STATUS_XML", {"job_status_xml"}},
    {19, "SCHEDULE", {"schedule"}},
};
constexpr enumeration::Table kNotificationCallType{kNotificationCallTypeRows, 20, "UNKNOWN"};

std::int32_t NotificationCallType::from_str(std::string text) {
  return enumeration::FromStr(kNotificationCallType, text);
}
std::string NotificationCallType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kNotificationCallType, code);
}

constexpr enumeration::Row kApiNameRows[] = {
    {0, "VORM", {"vorm"}},
    {1, "VORN", {"vorn"}},
};
constexpr enumeration::Table kApiName{kApiNameRows, 3, "UNKNOWN"};

std::int32_t ApiName::from_str(std::string text) { return enumeration::FromStr(kApiName, text); }
std::string ApiName::to_str(const std::int32_t& code) { return enumeration::ToStr(kApiName, code); }

}  // namespace vorm
