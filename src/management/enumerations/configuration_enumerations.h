#pragma once

// Configuration, logs, mail and notification. Converters between
// names and codes; see enumeration_table.h for the rules they share.

#include <cstdint>
#include <string>

namespace vorm {

// The agent's log level.
struct LogLevel {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Which job activity the agent logs.
struct LogInfo {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The filter of a filtered log page.
struct LogFilter {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The format of a log file.
struct LogFormat {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The kind of log file to list.
struct LogFileType {
  static std::int32_t from_str(std::string text);
};

// Field names of the filter pairs of loadLogFileList2.
struct LogFileFilterField {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Carried by agentdata__MailServerSettings member type.
struct MailServerType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Carried by agentdata__MailServerSettings member connectionMode. Any other
// text reads as 0, PLAIN (no TLS): a caller that connects checks the text
// itself and refuses others.
struct MailConnectionMode {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Carried by agentdata__MailServerSettings member authenticationMethod. Any
// other text reads as 0, AUTOMATIC: a caller that authenticates checks the
// text itself and refuses others.
struct MailAuthenticationMethod {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Field names of the mail port and mail-on-error pairs of a configuration's custom information.
struct MailCustomField {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Field names of the authentication server pairs of the agent configuration.
struct AuthenticationServerField {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// Names of the agent's system properties (pair fields and system information lists).
struct SystemPropertyName {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The kinds of notification call.
struct NotificationCallType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The agent's two web-service interfaces: management (vorm) and notification (vorn).
struct ApiName {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

}  // namespace vorm
