#include "host/configuration_sections.h"

#include <strings.h>

#include "coordinator/core/record_fields.h"
#include "patterns/in_memory_property_set.h"

namespace agent {

namespace {

using patterns::ConfigurationInterface;
using patterns::InMemoryPropertySet;
using patterns::PropertyReaderInterface;

using coordinator::readBool;
using coordinator::readInteger;
using coordinator::readString;

// An absent section reads as an empty one: every key keeps its default.
template <typename Read>
auto ReadUsableSection(ConfigurationInterface& configuration, const char* name, Read read) {
  InMemoryPropertySet s;
  configuration.ReadSection(name, s);
  return read(s, coordinator::ReadPolicy::kUsable);
}

}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

LogSettingsSection ReadLogSettingsSection(ConfigurationInterface& configuration) {
  return ReadUsableSection(configuration, "LogSettings", coordinator::readLogSettings);
}

AdvancedSection ReadAdvancedSection(ConfigurationInterface& configuration) {
  return ReadUsableSection(configuration, "Advanced", coordinator::readCoordinatorSettings);
}

std::list<VaultProfile> ReadVaultProfilesSection(ConfigurationInterface& configuration) {
  InMemoryPropertySet s;
  configuration.ReadSection("VaultProfiles", s);
  return ReadVaultProfiles(s);
}

ProtectedHostsSection ReadProtectedHostsSection(ConfigurationInterface& configuration) {
  static const char kIntervalKey[] = "VcenterInventoryUploadIntervalInSeconds";
  ProtectedHostsSection result;
  InMemoryPropertySet s;
  if (!configuration.ReadSection("ProtectedHosts", s)) return result;
  std::int32_t interval = 0;
  if (readInteger(s, kIntervalKey, interval) && interval > 0) {
    result.inventoryUploadIntervalInSeconds = interval;
  }
  auto entries = s.Enumerate();
  while (entries->MoveNext()) {
    const std::string& name = entries->Current().name;
    if (strcasecmp(name.c_str(), kIntervalKey) == 0) continue;
    patterns::PropertySetPtr nested;
    patterns::ConvertToPropertySet(name, nested, entries->Current().value);
    ProtectedHost host;
    readString(*nested, "Address", host.address);
    readString(*nested, "UserName", host.userName);
    coordinator::readSecureString(*nested, "Password", host.password);
    // Names that differ only in case are one host; the later entry wins.
    result.hosts.erase(name);
    result.hosts.emplace(name, std::move(host));
  }
  return result;
}

NetworkSection ReadNetworkSection(ConfigurationInterface& configuration) {
  return ReadUsableSection(configuration, "Network", coordinator::readNetworkSettings);
}

BandwidthThrottlingSection ReadBandwidthThrottlingSection(ConfigurationInterface& configuration) {
  BandwidthThrottlingSection result;
  InMemoryPropertySet s;
  if (!configuration.ReadSection("BandwidthThrottling", s)) return result;
  result.daysOfWeek.clear();
  readBool(s, "Enabled", result.enabled);
  readString(s, "DaysOfWeek", result.daysOfWeek);
  readString(s, "StartTime", result.startTime);
  readString(s, "EndTime", result.endTime);
  readInteger(s, "MaxBandwidthInKilobitsPerSecond", result.maxBandwidthInKilobitsPerSecond);
  return result;
}

RetentionPoliciesSection ReadRetentionPoliciesSection(ConfigurationInterface& configuration) {
  InMemoryPropertySet s;
  configuration.ReadSection("RetentionPolicies", s);
  return coordinator::readRetentionPolicies(s);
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
