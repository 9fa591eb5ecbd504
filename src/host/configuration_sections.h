#pragma once
// The coordinator's configuration sections as the running service reads them
// from its configuration: an absent section or key keeps the built-in
// default; a key of the wrong kind raises the property-set type error.

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "coordinator/core/coordinator_settings.h"
#include "coordinator/core/vault_profile.h"
#include "patterns/configuration_interface.h"
#include "patterns/secure_string.h"

namespace agent {

// One record type per section, shared with the coordinator's own readers
// and writers; the readers below apply coordinator::ReadPolicy::kUsable.
using LogSettingsSection = coordinator::LogSettings;
using AdvancedSection = coordinator::CoordinatorSettings;
using NetworkSection = coordinator::NetworkSettings;
using FileTransferSection = coordinator::FileTransferSettings;
using RetentionPolicy = coordinator::RetentionPolicy;
using RetentionPoliciesSection = coordinator::RetentionPolicyList;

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

struct BandwidthThrottlingSection {
  bool enabled = false;
  std::string daysOfWeek = "0000000";
  std::string startTime;
  std::string endTime;
  std::int32_t maxBandwidthInKilobitsPerSecond = 0;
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

}  // namespace agent
