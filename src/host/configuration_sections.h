#pragma once
// The coordinator's configuration sections as the running service reads them
// from its configuration: an absent section or key keeps the built-in
// default; a key of the wrong kind raises the property-set type error.

#include <list>

#include "coordinator/core/bandwidth_throttling.h"
#include "coordinator/core/coordinator_settings.h"
#include "coordinator/core/protected_hosts.h"
#include "coordinator/core/vault_profile.h"
#include "patterns/configuration_interface.h"

namespace agent {

// One record type per section, shared with the coordinator's own readers
// and writers; the readers below apply coordinator::ReadPolicy::kUsable
// where the record has a policy.
using LogSettingsSection = coordinator::LogSettings;
using AdvancedSection = coordinator::CoordinatorSettings;
using NetworkSection = coordinator::NetworkSettings;
using FileTransferSection = coordinator::FileTransferSettings;
using RetentionPolicy = coordinator::RetentionPolicy;
using RetentionPoliciesSection = coordinator::RetentionPolicyList;
using ProtectedHostsSection = coordinator::ProtectedHosts;
using BandwidthThrottlingSection = coordinator::BandwidthThrottlingSettings;

LogSettingsSection ReadLogSettingsSection(patterns::ConfigurationInterface& configuration);
AdvancedSection ReadAdvancedSection(patterns::ConfigurationInterface& configuration);
std::list<VaultProfile> ReadVaultProfilesSection(patterns::ConfigurationInterface& configuration);
NetworkSection ReadNetworkSection(patterns::ConfigurationInterface& configuration);
BandwidthThrottlingSection ReadBandwidthThrottlingSection(
    patterns::ConfigurationInterface& configuration);
RetentionPoliciesSection ReadRetentionPoliciesSection(
    patterns::ConfigurationInterface& configuration);
FileTransferSection ReadFileTransferSection(patterns::ConfigurationInterface& configuration);
bool ReadSchedulerEnabled(patterns::ConfigurationInterface& configuration);

}  // namespace agent
