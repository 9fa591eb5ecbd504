#include "host/configuration_sections.h"

#include "coordinator/core/record_fields.h"
#include "patterns/in_memory_property_set.h"

namespace agent {

namespace {

using patterns::ConfigurationInterface;
using patterns::InMemoryPropertySet;

using coordinator::readBool;

// An absent section reads as an empty one: every key keeps its default.
template <typename Read>
auto ReadSection(ConfigurationInterface& configuration, const char* name, Read read) {
  InMemoryPropertySet s;
  configuration.ReadSection(name, s);
  return read(s);
}

template <typename Read>
auto ReadUsableSection(ConfigurationInterface& configuration, const char* name, Read read) {
  return ReadSection(configuration, name, [&read](const InMemoryPropertySet& s) {
    return read(s, coordinator::ReadPolicy::kUsable);
  });
}

}  // namespace

LogSettingsSection ReadLogSettingsSection(ConfigurationInterface& configuration) {
  return ReadUsableSection(configuration, "LogSettings", coordinator::readLogSettings);
}

AdvancedSection ReadAdvancedSection(ConfigurationInterface& configuration) {
  return ReadUsableSection(configuration, "Advanced", coordinator::readCoordinatorSettings);
}

std::list<VaultProfile> ReadVaultProfilesSection(ConfigurationInterface& configuration) {
  return ReadSection(configuration, "VaultProfiles",
                     [](const InMemoryPropertySet& s) { return ReadVaultProfiles(s); });
}

NetworkSection ReadNetworkSection(ConfigurationInterface& configuration) {
  return ReadUsableSection(configuration, "Network", coordinator::readNetworkSettings);
}

BandwidthThrottlingSection ReadBandwidthThrottlingSection(ConfigurationInterface& configuration) {
  InMemoryPropertySet s;
  const bool present = configuration.ReadSection("BandwidthThrottling", s);
  return coordinator::readBandwidthThrottlingSettings(present ? &s : nullptr);
}

RetentionPoliciesSection ReadRetentionPoliciesSection(ConfigurationInterface& configuration) {
  return ReadSection(configuration, "RetentionPolicies", coordinator::readRetentionPolicies);
}

FileTransferSection ReadFileTransferSection(ConfigurationInterface& configuration) {
  return ReadUsableSection(configuration, "FileTransfer", coordinator::readFileTransferSettings);
}

bool ReadSchedulerEnabled(ConfigurationInterface& configuration) {
  bool enabled = true;
  InMemoryPropertySet s;
  if (configuration.ReadSection("Scheduler", s)) readBool(s, "Enabled", enabled);
  return enabled;
}

}  // namespace agent
