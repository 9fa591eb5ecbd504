#pragma once
// The coordinator's configuration sections as typed records with their
// built-in defaults. Each reader starts from the defaults and replaces what
// the section holds; a key of the wrong kind raises the property-set type
// error.

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "coordinator/core/vault_profile.h"
#include "patterns/configuration_interface.h"
#include "patterns/secure_string.h"

namespace agent {

struct LogSettingsSection {
  std::int32_t maxLogFileSizeInMB = 1;
  std::int32_t fileCount = 4;
  std::int32_t maxLogsFolderSizeInMB = 1024;
};

struct AdvancedSection {
  std::int32_t maximumConcurrency = 16;
  std::int32_t operationLingerPeriodInMinutes = 30;
  std::int32_t maximumBackupRetries = 2;
  std::int32_t protectedConfigurationUpdateDelayInMilliseconds = 15000;
  bool enableTraceLog = false;
  std::int32_t traceLevel = 3;
  bool enableWyvTraceLog = false;
  std::string wyvTraceFlags = "ALL";
};

struct ProtectedHost {
  std::string address;
  std::string userName;
  patterns::SecureString password;
};

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct ProtectedHostsSection {
  std::map<std::string, ProtectedHost, CaseInsensitiveLess> hosts;
  std::int64_t inventoryUploadIntervalInSeconds = 900;
};

struct NetworkSection {
  std::int32_t port = 5444;
  std::int32_t heartbeatMonitorIntervalInSeconds = 5;
  std::int32_t managementLayerHeartbeatInSeconds = 30;
  std::int32_t offlineOperationTimeoutInMinutes = 30;
  std::uint16_t minimumClientVersion = 0x0806;
  std::uint16_t maximumClientVersion = 0x0806;
};

struct BandwidthThrottlingSection {
  bool enabled = false;
  std::string daysOfWeek = "0000000";
  std::string startTime;
  std::string endTime;
  std::int32_t maxBandwidthInKilobitsPerSecond = 0;
};

struct RetentionPolicy {
  std::string policyId;
  std::int32_t vaultPolicyId = -1;
  std::string name;
  std::int32_t archiveDays = 0;
  std::int32_t onlineCopies = 0;
  std::int32_t onlineDays = 0;
};

struct RetentionPoliciesSection {
  std::int32_t lastRetentionId = -1;
  std::list<RetentionPolicy> policies;
};

struct FileTransferSection {
  enum RetainBy : std::int32_t { Version = 0, Date = 1 };
  std::int32_t uploadTimeoutInMinutes = 30;
  std::int32_t retainBy = Date;
  std::int32_t maximumFileVersions = 2;
};

LogSettingsSection ReadLogSettingsSection(patterns::ConfigurationInterface& configuration);
AdvancedSection ReadAdvancedSection(patterns::ConfigurationInterface& configuration);
std::list<VaultProfile> ReadVaultProfilesSection(patterns::ConfigurationInterface& configuration);
ProtectedHostsSection ReadProtectedHostsSection(patterns::ConfigurationInterface& configuration);
NetworkSection ReadNetworkSection(patterns::ConfigurationInterface& configuration);
BandwidthThrottlingSection ReadBandwidthThrottlingSection(
    patterns::ConfigurationInterface& configuration);
RetentionPoliciesSection ReadRetentionPoliciesSection(
    patterns::ConfigurationInterface& configuration);
FileTransferSection ReadFileTransferSection(patterns::ConfigurationInterface& configuration);
bool ReadSchedulerEnabled(patterns::ConfigurationInterface& configuration);

// "e", "w", "i", "d"/"v" (first letter, case ignored) to 0..3; a logic error
// for any other text.
std::int32_t TraceLevelFromText(const std::string& text);
// "error", "warning", "information", "debug".
std::string TraceLevelText(std::int32_t level);
// "8.6" to 0x0806; invalid-argument or out-of-range errors for bad texts.
std::uint16_t ClientVersionFromText(const std::string& text);

}  // namespace agent
