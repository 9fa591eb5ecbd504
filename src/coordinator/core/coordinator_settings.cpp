#include "coordinator/core/coordinator_settings.h"

#include <cctype>
#include <stdexcept>
#include <variant>

#include "coordinator/core/record_fields.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/number_text.h"

namespace agent::coordinator {

namespace settings_keys {

// The values a component can work with; ReadPolicy::kUsable puts the key's
// default in place of any other (kAtLeastFive puts 5).
enum class Bound { kNone, kPositive, kNotNegative, kPort, kAtLeastFive };
enum class Applies { kUnderUsable, kAlways };
enum class Written { kAlways, kUnlessDefault };

template <typename Record>
using Member = std::variant<std::int32_t Record::*, bool Record::*, std::string Record::*,
                            TraceLevel Record::*, std::uint16_t Record::*, RetainBy Record::*>;

template <typename Record>
struct Key {
  const char* name;
  Member<Record> member;
  Bound bound = Bound::kNone;
  Applies applies = Applies::kUnderUsable;
  Written written = Written::kAlways;
};

bool readValue(const patterns::PropertyReaderInterface& s, const char* key, std::int32_t& field,
               ReadPolicy) {
  return readInteger(s, key, field);
}
bool readValue(const patterns::PropertyReaderInterface& s, const char* key, bool& field,
               ReadPolicy) {
  return readBool(s, key, field);
}
bool readValue(const patterns::PropertyReaderInterface& s, const char* key, std::string& field,
               ReadPolicy) {
  return readString(s, key, field);
}
bool readValue(const patterns::PropertyReaderInterface& s, const char* key, TraceLevel& field,
               ReadPolicy) {
  std::string text;
  if (!readString(s, key, text)) return false;
  field = traceLevelFromString(text);
  return true;
}
bool readValue(const patterns::PropertyReaderInterface& s, const char* key, std::uint16_t& field,
               ReadPolicy policy) {
  std::string text;
  if (!readString(s, key, text)) return false;
  field = versionFromString(text, policy);
  return true;
}
// Any text but "Version" and "Date" keeps the value.
bool readValue(const patterns::PropertyReaderInterface& s, const char* key, RetainBy& field,
               ReadPolicy) {
  std::string text;
  if (!readString(s, key, text)) return false;
  if (equalsIgnoringCase(text, "Version")) field = RetainByVersion;
  if (equalsIgnoringCase(text, "Date")) field = RetainByDate;
  return true;
}

void writeValue(patterns::PropertySetInterface& s, const char* key, std::int32_t value) {
  patterns::WriteInteger(s, key, value);
}
void writeValue(patterns::PropertySetInterface& s, const char* key, bool value) {
  patterns::WriteBool(s, key, value);
}
void writeValue(patterns::PropertySetInterface& s, const char* key, const std::string& value) {
  patterns::WriteString(s, key, value);
}
void writeValue(patterns::PropertySetInterface& s, const char* key, TraceLevel value) {
  patterns::WriteString(s, key, traceLevelToString(value));
}
void writeValue(patterns::PropertySetInterface& s, const char* key, std::uint16_t value) {
  patterns::WriteString(s, key, versionToString(value));
}
void writeValue(patterns::PropertySetInterface& s, const char* key, RetainBy value) {
  patterns::WriteString(s, key, value == RetainByVersion ? "Version" : "Date");
}

bool withinBound(Bound bound, std::int32_t value) {
  switch (bound) {
    case Bound::kPositive:
      return value > 0;
    case Bound::kNotNegative:
      return value >= 0;
    case Bound::kPort:
      return value > 0 && value <= 65535;
    case Bound::kAtLeastFive:
      return value >= 5;
    case Bound::kNone:
      break;
  }
  return true;
}

template <typename Record, std::size_t Count>
Record readRecord(const patterns::PropertyReaderInterface& section,
                  const Key<Record> (&keys)[Count], ReadPolicy policy) {
  Record record;
  for (const Key<Record>& key : keys) {
    std::visit([&](auto member) { readValue(section, key.name, record.*member, policy); },
               key.member);
  }
  const Record defaults;
  for (const Key<Record>& key : keys) {
    const auto* member = std::get_if<std::int32_t Record::*>(&key.member);
    if (member == nullptr || withinBound(key.bound, record.**member)) continue;
    if (key.applies == Applies::kUnderUsable && policy != ReadPolicy::kUsable) continue;
    record.** member = key.bound == Bound::kAtLeastFive ? 5 : defaults.**member;
  }
  return record;
}

template <typename Record, std::size_t Count>
void writeRecord(const Record& record, const Key<Record> (&keys)[Count],
                 patterns::PropertySetInterface& section) {
  // Static: GCC's optimiser otherwise takes the member-pointer reads of a
  // local for reads of uninitialised memory (-Wmaybe-uninitialized).
  static const Record defaults;
  for (const Key<Record>& key : keys) {
    std::visit(
        [&](auto member) {
          if (key.written == Written::kUnlessDefault && record.*member == defaults.*member) return;
          writeValue(section, key.name, record.*member);
        },
        key.member);
  }
}

const Key<CoordinatorSettings> kAdvanced[] = {
    {"MaximumConcurrency", &CoordinatorSettings::maximumConcurrency, Bound::kPositive},
    {"OperationLingerPeriodInMinutes", &CoordinatorSettings::operationLingerPeriodInMinutes,
     Bound::kPositive},
    {"MaximumBackupRetries", &CoordinatorSettings::maximumBackupRetries, Bound::kNotNegative},
    {"ProtectedConfigurationUpdateDelayInMilliseconds",
     &CoordinatorSettings::protectedConfigurationUpdateDelayInMilliseconds, Bound::kNotNegative},
    {"EnableTraceLog", &CoordinatorSettings::enableTraceLog},
    {"TraceLevel", &CoordinatorSettings::traceLevel},
    {"EnableWyvTraceLog", &CoordinatorSettings::enableWyvTraceLog},
    {"WyvTraceFlags", &CoordinatorSettings::wyvTraceFlags},
};

const Key<NetworkSettings> kNetwork[] = {
    {"Port", &NetworkSettings::port, Bound::kPort},
    {"HeartbeatMonitorIntervalInSeconds", &NetworkSettings::heartbeatMonitorIntervalInSeconds,
     Bound::kPositive},
    {"ManagementLayerHeartbeatInSeconds", &NetworkSettings::managementLayerHeartbeatInSeconds,
     Bound::kAtLeastFive, Applies::kAlways},
    {"OfflineOperationTimeoutInMinutes", &NetworkSettings::offlineOperationTimeoutInMinutes,
     Bound::kPositive},
    {"MinimumClientVersion", &NetworkSettings::minimumClientVersion, Bound::kNone,
     Applies::kUnderUsable, Written::kUnlessDefault},
    {"MaximumClientVersion", &NetworkSettings::maximumClientVersion, Bound::kNone,
     Applies::kUnderUsable, Written::kUnlessDefault},
    {"HandshakeTimeoutInSeconds", &NetworkSettings::handshakeTimeoutInSeconds, Bound::kPositive,
     Applies::kAlways, Written::kUnlessDefault},
    {"ClientBacklogLimitInMB", &NetworkSettings::clientBacklogLimitInMB, Bound::kPositive,
     Applies::kAlways, Written::kUnlessDefault},
    {"ManagementTimeoutInSeconds", &NetworkSettings::managementTimeoutInSeconds, Bound::kPositive,
     Applies::kAlways, Written::kUnlessDefault},
    {"ConsoleServerCAFile", &NetworkSettings::consoleServerCAFile, Bound::kNone,
     Applies::kUnderUsable, Written::kUnlessDefault},
    {"AllowUnverifiedConsoleServer", &NetworkSettings::allowUnverifiedConsoleServer, Bound::kNone,
     Applies::kUnderUsable, Written::kUnlessDefault},
    {"DirectConsoleClientCAFile", &NetworkSettings::directConsoleClientCAFile, Bound::kNone,
     Applies::kUnderUsable, Written::kUnlessDefault},
    {"AllowUnauthenticatedDirectConsole", &NetworkSettings::allowUnauthenticatedDirectConsole,
     Bound::kNone, Applies::kUnderUsable, Written::kUnlessDefault},
};

const Key<LogSettings> kLog[] = {
    {"MaxLogFileSizeInMB", &LogSettings::maxLogFileSizeInMB, Bound::kPositive, Applies::kAlways},
    {"FileCount", &LogSettings::fileCount, Bound::kPositive, Applies::kAlways},
    {"MaxLogsFolderSizeInMB", &LogSettings::maxLogsFolderSizeInMB, Bound::kPositive,
     Applies::kAlways},
};

const Key<FileTransferSettings> kFileTransfer[] = {
    {"UploadTimeoutInMinutes", &FileTransferSettings::uploadTimeoutInMinutes, Bound::kPositive,
     Applies::kUnderUsable, Written::kUnlessDefault},
    {"RetainBy", &FileTransferSettings::retainBy, Bound::kNone, Applies::kUnderUsable,
     Written::kUnlessDefault},
    {"MaximumFileVersions", &FileTransferSettings::maximumFileVersions, Bound::kPositive,
     Applies::kUnderUsable, Written::kUnlessDefault},
};

}  // namespace settings_keys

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
      throw std::logic_error("The string '" + text +
                             "' does not have a corresponding trace level.");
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

std::uint16_t versionFromString(const std::string& text, ReadPolicy policy) {
  std::size_t used = 0;
  const int major = patterns::StoiText(text, &used);
  int minor = 0;
  if (used < text.size()) {
    std::size_t rest = 0;
    minor = patterns::StoiText(text.substr(used + 1), &rest);
  }
  if (policy == ReadPolicy::kUsable && (major < 0 || major > 255 || minor < 0 || minor > 255)) {
    throw std::out_of_range("stoi argument out of range");
  }
  return static_cast<std::uint16_t>(
      ((static_cast<unsigned>(major) << 8) | static_cast<unsigned>(minor)) & 0xFFFFu);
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

CoordinatorSettings readCoordinatorSettings(const patterns::PropertyReaderInterface& section,
                                            ReadPolicy policy) {
  return settings_keys::readRecord(section, settings_keys::kAdvanced, policy);
}

void writeCoordinatorSettings(const CoordinatorSettings& settings,
                              patterns::PropertySetInterface& section) {
  settings_keys::writeRecord(settings, settings_keys::kAdvanced, section);
}

NetworkSettings readNetworkSettings(const patterns::PropertyReaderInterface& section,
                                    ReadPolicy policy) {
  NetworkSettings s = settings_keys::readRecord(section, settings_keys::kNetwork, policy);
  const bool minimumGiven = section.Find("MinimumClientVersion") != nullptr;
  const bool maximumGiven = section.Find("MaximumClientVersion") != nullptr;
  if (minimumGiven && !maximumGiven) s.maximumClientVersion = s.minimumClientVersion;
  if (maximumGiven && !minimumGiven) s.minimumClientVersion = s.maximumClientVersion;
  return s;
}

void writeNetworkSettings(const NetworkSettings& settings,
                          patterns::PropertySetInterface& section) {
  settings_keys::writeRecord(settings, settings_keys::kNetwork, section);
}

LogSettings readLogSettings(const patterns::PropertyReaderInterface& section, ReadPolicy policy) {
  return settings_keys::readRecord(section, settings_keys::kLog, policy);
}

void writeLogSettings(const LogSettings& settings, patterns::PropertySetInterface& section) {
  settings_keys::writeRecord(settings, settings_keys::kLog, section);
}

FileTransferSettings readFileTransferSettings(const patterns::PropertyReaderInterface& section,
                                              ReadPolicy policy) {
  return settings_keys::readRecord(section, settings_keys::kFileTransfer, policy);
}

void writeFileTransferSettings(const FileTransferSettings& settings,
                               patterns::PropertySetInterface& section) {
  settings_keys::writeRecord(settings, settings_keys::kFileTransfer, section);
}

}  // namespace agent::coordinator
