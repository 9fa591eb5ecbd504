#include "host/configuration_sections.h"

#include <strings.h>

#include <cctype>
#include <stdexcept>

#include "patterns/in_memory_property_set.h"
#include "patterns/number_text.h"

namespace agent {

namespace {

using patterns::ConfigurationInterface;
using patterns::InMemoryPropertySet;
using patterns::PropertyReaderInterface;

template <typename T, typename Convert>
bool ReadKey(const PropertyReaderInterface& section, const std::string& key, T& field,
             Convert convert) {
  const patterns::PropertyValue* value = section.Find(key);
  if (value == nullptr) return false;
  convert(key, field, *value);
  return true;
}

bool ReadInteger(const PropertyReaderInterface& s, const std::string& key, std::int32_t& field) {
  return ReadKey(s, key, field, patterns::ConvertToInteger);
}
bool ReadBool(const PropertyReaderInterface& s, const std::string& key, bool& field) {
  return ReadKey(s, key, field, patterns::ConvertToBool);
}
bool ReadString(const PropertyReaderInterface& s, const std::string& key, std::string& field) {
  return ReadKey(s, key, field, patterns::ConvertToString);
}

// A value of 0 or less would stall or break what it drives.
void PositiveOrDefault(std::int32_t& field, std::int32_t defaultValue) {
  if (field <= 0) field = defaultValue;
}

}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::int32_t TraceLevelFromText(const std::string& text) {
  switch (text.empty() ? '\0' : std::tolower(static_cast<unsigned char>(text[0]))) {
    case 'e':
      return 0;
    case 'w':
      return 1;
    case 'i':
      return 2;
    case 'd':
    case 'v':
      return 3;
    default:
      throw std::logic_error("The string '" + text +
                             "' does not have a corresponding trace level.");
  }
}

std::string TraceLevelText(std::int32_t level) {
  switch (level) {
    case 0:
      return "error";
    case 1:
      return "warning";
    case 2:
      return "information";
    default:
      return "debug";
  }
}

std::uint16_t ClientVersionFromText(const std::string& text) {
  std::size_t used = 0;
  const int major = patterns::StoiText(text, &used);
  int minor = 0;
  if (used < text.size()) {
    std::size_t unused = 0;
    minor = patterns::StoiText(text.substr(used + 1), &unused);
  }
  if (major < 0 || major > 255 || minor < 0 || minor > 255) {
    throw std::out_of_range("stoi argument out of range");
  }
  return static_cast<std::uint16_t>(major * 256 + minor);
}

LogSettingsSection ReadLogSettingsSection(ConfigurationInterface& configuration) {
  LogSettingsSection result;
  InMemoryPropertySet s;
  if (!configuration.ReadSection("LogSettings", s)) return result;
  ReadInteger(s, "MaxLogFileSizeInMB", result.maxLogFileSizeInMB);
  ReadInteger(s, "FileCount", result.fileCount);
  ReadInteger(s, "MaxLogsFolderSizeInMB", result.maxLogsFolderSizeInMB);
  const LogSettingsSection defaults;
  PositiveOrDefault(result.maxLogFileSizeInMB, defaults.maxLogFileSizeInMB);
  PositiveOrDefault(result.fileCount, defaults.fileCount);
  PositiveOrDefault(result.maxLogsFolderSizeInMB, defaults.maxLogsFolderSizeInMB);
  return result;
}

AdvancedSection ReadAdvancedSection(ConfigurationInterface& configuration) {
  AdvancedSection result;
  InMemoryPropertySet s;
  if (!configuration.ReadSection("Advanced", s)) return result;
  const AdvancedSection defaults;
  ReadInteger(s, "MaximumConcurrency", result.maximumConcurrency);
  ReadInteger(s, "OperationLingerPeriodInMinutes", result.operationLingerPeriodInMinutes);
  ReadInteger(s, "MaximumBackupRetries", result.maximumBackupRetries);
  ReadInteger(s, "ProtectedConfigurationUpdateDelayInMilliseconds",
              result.protectedConfigurationUpdateDelayInMilliseconds);
  ReadBool(s, "EnableTraceLog", result.enableTraceLog);
  std::string level;
  if (ReadString(s, "TraceLevel", level)) result.traceLevel = TraceLevelFromText(level);
  ReadBool(s, "EnableWyvTraceLog", result.enableWyvTraceLog);
  ReadString(s, "WyvTraceFlags", result.wyvTraceFlags);
  PositiveOrDefault(result.maximumConcurrency, defaults.maximumConcurrency);
  PositiveOrDefault(result.operationLingerPeriodInMinutes, defaults.operationLingerPeriodInMinutes);
  if (result.maximumBackupRetries < 0) result.maximumBackupRetries = defaults.maximumBackupRetries;
  if (result.protectedConfigurationUpdateDelayInMilliseconds < 0) {
    result.protectedConfigurationUpdateDelayInMilliseconds =
        defaults.protectedConfigurationUpdateDelayInMilliseconds;
  }
  return result;
}

std::list<VaultProfile> ReadVaultProfilesSection(ConfigurationInterface& configuration) {
  std::list<VaultProfile> profiles;
  InMemoryPropertySet s;
  if (!configuration.ReadSection("VaultProfiles", s) || s.Find("Profiles") == nullptr) {
    return profiles;
  }
  auto list = patterns::ReadPropertySetList(s, "Profiles");
  while (list->MoveNext()) profiles.push_back(ReadVaultProfile(list->Current()));
  return profiles;
}

ProtectedHostsSection ReadProtectedHostsSection(ConfigurationInterface& configuration) {
  static const char kIntervalKey[] = "VcenterInventoryUploadIntervalInSeconds";
  ProtectedHostsSection result;
  InMemoryPropertySet s;
  if (!configuration.ReadSection("ProtectedHosts", s)) return result;
  std::int32_t interval = 0;
  if (ReadInteger(s, kIntervalKey, interval) && interval > 0) {
    result.inventoryUploadIntervalInSeconds = interval;
  }
  auto entries = s.Enumerate();
  while (entries->MoveNext()) {
    const std::string& name = entries->Current().name;
    if (strcasecmp(name.c_str(), kIntervalKey) == 0) continue;
    patterns::PropertySetPtr nested;
    patterns::ConvertToPropertySet(name, nested, entries->Current().value);
    ProtectedHost host;
    ReadString(*nested, "Address", host.address);
    ReadString(*nested, "UserName", host.userName);
    ReadKey(*nested, "Password", host.password, patterns::ConvertToSecureString);
    // Names that differ only in case are one host; the later entry wins.
    result.hosts.erase(name);
    result.hosts.emplace(name, std::move(host));
  }
  return result;
}

NetworkSection ReadNetworkSection(ConfigurationInterface& configuration) {
  NetworkSection result;
  InMemoryPropertySet s;
  if (!configuration.ReadSection("Network", s)) return result;
  const NetworkSection defaults;
  ReadInteger(s, "Port", result.port);
  ReadInteger(s, "HeartbeatMonitorIntervalInSeconds", result.heartbeatMonitorIntervalInSeconds);
  ReadInteger(s, "ManagementLayerHeartbeatInSeconds", result.managementLayerHeartbeatInSeconds);
  ReadInteger(s, "OfflineOperationTimeoutInMinutes", result.offlineOperationTimeoutInMinutes);
  std::string minimum;
  std::string maximum;
  const bool hasMinimum = ReadString(s, "MinimumClientVersion", minimum);
  const bool hasMaximum = ReadString(s, "MaximumClientVersion", maximum);
  if (hasMinimum) result.minimumClientVersion = ClientVersionFromText(minimum);
  if (hasMaximum) result.maximumClientVersion = ClientVersionFromText(maximum);
  if (hasMinimum && !hasMaximum) result.maximumClientVersion = result.minimumClientVersion;
  if (hasMaximum && !hasMinimum) result.minimumClientVersion = result.maximumClientVersion;
  if (result.port <= 0 || result.port > 65535) result.port = defaults.port;
  PositiveOrDefault(result.heartbeatMonitorIntervalInSeconds,
                    defaults.heartbeatMonitorIntervalInSeconds);
  if (result.managementLayerHeartbeatInSeconds < 5) result.managementLayerHeartbeatInSeconds = 5;
  PositiveOrDefault(result.offlineOperationTimeoutInMinutes,
                    defaults.offlineOperationTimeoutInMinutes);
  return result;
}

BandwidthThrottlingSection ReadBandwidthThrottlingSection(ConfigurationInterface& configuration) {
  BandwidthThrottlingSection result;
  InMemoryPropertySet s;
  if (!configuration.ReadSection("BandwidthThrottling", s)) return result;
  result.daysOfWeek.clear();
  ReadBool(s, "Enabled", result.enabled);
  ReadString(s, "DaysOfWeek", result.daysOfWeek);
  ReadString(s, "StartTime", result.startTime);
  ReadString(s, "EndTime", result.endTime);
  ReadInteger(s, "MaxBandwidthInKilobitsPerSecond", result.maxBandwidthInKilobitsPerSecond);
  return result;
}

RetentionPoliciesSection ReadRetentionPoliciesSection(ConfigurationInterface& configuration) {
  RetentionPoliciesSection result;
  InMemoryPropertySet s;
  if (!configuration.ReadSection("RetentionPolicies", s) || s.Find("Policies") == nullptr) {
    return result;
  }
  result.lastRetentionId = patterns::ReadInteger(s, "LastRetentionId");
  auto list = patterns::ReadPropertySetList(s, "Policies");
  while (list->MoveNext()) {
    const PropertyReaderInterface& nested = list->Current();
    RetentionPolicy policy;
    ReadString(nested, "PolicyID", policy.policyId);
    ReadInteger(nested, "VaultPolicyID", policy.vaultPolicyId);
    ReadString(nested, "Name", policy.name);
    ReadInteger(nested, "ArchiveDays", policy.archiveDays);
    ReadInteger(nested, "OnlineCopies", policy.onlineCopies);
    ReadInteger(nested, "OnlineDays", policy.onlineDays);
    result.policies.push_back(std::move(policy));
  }
  return result;
}

FileTransferSection ReadFileTransferSection(ConfigurationInterface& configuration) {
  FileTransferSection result;
  InMemoryPropertySet s;
  if (!configuration.ReadSection("FileTransfer", s)) return result;
  const FileTransferSection defaults;
  ReadInteger(s, "UploadTimeoutInMinutes", result.uploadTimeoutInMinutes);
  std::string retainBy;
  if (ReadString(s, "RetainBy", retainBy)) {
    if (strcasecmp(retainBy.c_str(), "Version") == 0)
      result.retainBy = FileTransferSection::Version;
    if (strcasecmp(retainBy.c_str(), "Date") == 0) result.retainBy = FileTransferSection::Date;
  }
  ReadInteger(s, "MaximumFileVersions", result.maximumFileVersions);
  PositiveOrDefault(result.uploadTimeoutInMinutes, defaults.uploadTimeoutInMinutes);
  PositiveOrDefault(result.maximumFileVersions, defaults.maximumFileVersions);
  return result;
}

bool ReadSchedulerEnabled(ConfigurationInterface& configuration) {
  bool enabled = true;
  InMemoryPropertySet s;
  if (configuration.ReadSection("Scheduler", s)) ReadBool(s, "Enabled", enabled);
  return enabled;
}

}  // namespace agent
