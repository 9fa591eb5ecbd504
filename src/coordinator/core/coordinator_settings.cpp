#include "coordinator/core/coordinator_settings.h"

#include <cctype>
#include <stdexcept>

#include "coordinator/core/record_fields.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/number_text.h"

namespace agent::coordinator {

namespace {


void atLeast(std::int32_t& field, std::int32_t bound, std::int32_t replacement) {
  if (field < bound) field = replacement;
}

}  // namespace

std::string asciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) { return asciiUpper(a) == asciiUpper(b); }

TraceLevel traceLevelFromString(const std::string& text) {
  switch (text.empty() ? '\0' : std::tolower(static_cast<unsigned char>(text[0]))) {
    case 'd':
    case 'v':
      return TraceDebug;
    case 'e':
      return TraceError;
    case 'i':
      return TraceInformation;
    case 'w':
      return TraceWarning;
    default:
      throw std::logic_error("The string '" + text + "' does not have a corresponding trace level.");
  }
}

std::string traceLevelToString(std::int32_t level) {
  switch (level) {
    case TraceError:
      return "error";
    case TraceWarning:
      return "warning";
    case TraceInformation:
      return "information";
    case TraceDebug:
      return "debug";
    default:
      throw std::logic_error("The enum value '" + std::to_string(level) +
                             "' does not have a corresponding trace level.");
  }
}

std::uint16_t versionFromString(const std::string& text) {
  std::size_t used = 0;
  const unsigned major = static_cast<unsigned>(patterns::StoiText(text, &used));
  unsigned minor = 0;
  if (used < text.size()) {
    std::size_t rest = 0;
    minor = static_cast<unsigned>(patterns::StoiText(text.substr(used + 1), &rest));
  }
  return static_cast<std::uint16_t>(((major << 8) | minor) & 0xFFFFu);
}

std::string versionToString(std::uint16_t version) {
  return std::to_string(version >> 8) + "." + std::to_string(version & 0xFFu);
}

std::int32_t checkedPort(std::int32_t port) {
  if (port < 1 || port > 65535)
    throw VI18NError(facility::kOstv, msg::kFreeText,
                     VI18NError::Parameter("The port " + std::to_string(port) +
                                           " is outside the range 1 to 65535."));
  return port;
}

CoordinatorSettings readCoordinatorSettings(const patterns::PropertyReaderInterface& section) {
  CoordinatorSettings s;
  readInteger(section, "MaximumConcurrency", s.maximumConcurrency);
  readInteger(section, "OperationLingerPeriodInMinutes", s.operationLingerPeriodInMinutes);
  readInteger(section, "MaximumBackupRetries", s.maximumBackupRetries);
  readInteger(section, "ProtectedConfigurationUpdateDelayInMilliseconds",
              s.protectedConfigurationUpdateDelayInMilliseconds);
  readBool(section, "EnableTraceLog", s.enableTraceLog);
  std::string level;
  if (readString(section, "TraceLevel", level)) s.traceLevel = traceLevelFromString(level);
  readBool(section, "EnableWyvTraceLog", s.enableWyvTraceLog);
  readString(section, "WyvTraceFlags", s.wyvTraceFlags);
  return s;
}

void writeCoordinatorSettings(const CoordinatorSettings& s, patterns::PropertySetInterface& section) {
  using namespace patterns;
  WriteInteger(section, "MaximumConcurrency", s.maximumConcurrency);
  WriteInteger(section, "OperationLingerPeriodInMinutes", s.operationLingerPeriodInMinutes);
  WriteInteger(section, "MaximumBackupRetries", s.maximumBackupRetries);
  WriteInteger(section, "ProtectedConfigurationUpdateDelayInMilliseconds",
               s.protectedConfigurationUpdateDelayInMilliseconds);
  WriteBool(section, "EnableTraceLog", s.enableTraceLog);
  WriteString(section, "TraceLevel", traceLevelToString(s.traceLevel));
  WriteBool(section, "EnableWyvTraceLog", s.enableWyvTraceLog);
  WriteString(section, "WyvTraceFlags", s.wyvTraceFlags);
}

NetworkSettings readNetworkSettings(const patterns::PropertyReaderInterface& section) {
  NetworkSettings s;
  readInteger(section, "Port", s.port);
  readInteger(section, "HeartbeatMonitorIntervalInSeconds", s.heartbeatMonitorIntervalInSeconds);
  readInteger(section, "ManagementLayerHeartbeatInSeconds", s.managementLayerHeartbeatInSeconds);
  readInteger(section, "OfflineOperationTimeoutInMinutes", s.offlineOperationTimeoutInMinutes);
  std::string text;
  const bool minimumGiven = readString(section, "MinimumClientVersion", text);
  if (minimumGiven) s.minimumClientVersion = versionFromString(text);
  if (readString(section, "MaximumClientVersion", text))
    s.maximumClientVersion = versionFromString(text);
  else
    s.maximumClientVersion = s.minimumClientVersion;
  if (!minimumGiven) s.minimumClientVersion = s.maximumClientVersion;
  atLeast(s.managementLayerHeartbeatInSeconds, 5, 5);
  return s;
}

void writeNetworkSettings(const NetworkSettings& s, patterns::PropertySetInterface& section) {
  using namespace patterns;
  WriteInteger(section, "Port", s.port);
  WriteInteger(section, "HeartbeatMonitorIntervalInSeconds", s.heartbeatMonitorIntervalInSeconds);
  WriteInteger(section, "ManagementLayerHeartbeatInSeconds", s.managementLayerHeartbeatInSeconds);
  WriteInteger(section, "OfflineOperationTimeoutInMinutes", s.offlineOperationTimeoutInMinutes);
  if (s.minimumClientVersion != NetworkSettings::kDefaultClientVersion)
    WriteString(section, "MinimumClientVersion", versionToString(s.minimumClientVersion));
  if (s.maximumClientVersion != NetworkSettings::kDefaultClientVersion)
    WriteString(section, "MaximumClientVersion", versionToString(s.maximumClientVersion));
}

LogSettings readLogSettings(const patterns::PropertyReaderInterface& section) {
  LogSettings s;
  const LogSettings defaults;
  readInteger(section, "MaxLogFileSizeInMB", s.maxLogFileSizeInMB);
  readInteger(section, "FileCount", s.fileCount);
  readInteger(section, "MaxLogsFolderSizeInMB", s.maxLogsFolderSizeInMB);
  atLeast(s.maxLogFileSizeInMB, 1, defaults.maxLogFileSizeInMB);
  atLeast(s.fileCount, 1, defaults.fileCount);
  atLeast(s.maxLogsFolderSizeInMB, 1, defaults.maxLogsFolderSizeInMB);
  return s;
}

void writeLogSettings(const LogSettings& s, patterns::PropertySetInterface& section) {
  patterns::WriteInteger(section, "MaxLogFileSizeInMB", s.maxLogFileSizeInMB);
  patterns::WriteInteger(section, "FileCount", s.fileCount);
  patterns::WriteInteger(section, "MaxLogsFolderSizeInMB", s.maxLogsFolderSizeInMB);
}

FileTransferSettings readFileTransferSettings(const patterns::PropertyReaderInterface& section) {
  FileTransferSettings s;
  readInteger(section, "UploadTimeoutInMinutes", s.uploadTimeoutInMinutes);
  readInteger(section, "MaximumFileVersions", s.maximumFileVersions);
  std::string retainBy;
  if (readString(section, "RetainBy", retainBy)) {
    if (equalsIgnoringCase(retainBy, "Version")) s.retainBy = RetainByVersion;
    if (equalsIgnoringCase(retainBy, "Date")) s.retainBy = RetainByDate;
  }
  return s;
}

void writeFileTransferSettings(const FileTransferSettings& s, patterns::PropertySetInterface& section) {
  if (s.uploadTimeoutInMinutes != 30) patterns::WriteInteger(section, "UploadTimeoutInMinutes", s.uploadTimeoutInMinutes);
  if (s.retainBy == RetainByVersion) patterns::WriteString(section, "RetainBy", "Version");
  if (s.maximumFileVersions != 2) patterns::WriteInteger(section, "MaximumFileVersions", s.maximumFileVersions);
}

}  // namespace agent::coordinator
