#include "coordinator/core/protected_hosts.h"

#include "coordinator/core/record_fields.h"
#include "coordinator/core/section_lock.h"
#include "patterns/configuration_interface.h"
#include "patterns/in_memory_property_set.h"

namespace agent::coordinator {

namespace {
constexpr const char* kIntervalKey = kInventoryUploadIntervalKey;
constexpr const char* kProtectedHostsSection = "ProtectedHosts";
}  // namespace

const patterns::SecureString& ProtectedHost::usablePassword(const std::string& hostName) const {
  if (keptPassword)
    throw keptPasswordError("the protected host '" + hostName + "'",
                            "register the host again with its password");
  return password;
}

bool isHostId(const std::string& id) {
  return !id.empty() && !equalsIgnoringCase(id, kIntervalKey);
}

bool AsciiCaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return asciiUpper(a) < asciiUpper(b);
}

ProtectedHosts readProtectedHosts(const patterns::PropertyReaderInterface& section) {
  ProtectedHosts result;
  std::int32_t interval = 0;
  if (readInteger(section, kIntervalKey, interval) && interval > 0)
    result.inventoryUploadIntervalInSeconds = interval;
  auto entries = section.Enumerate();
  while (entries->MoveNext()) {
    const patterns::PropertyLocator& entry = entries->Current();
    if (equalsIgnoringCase(entry.name, kIntervalKey)) continue;
    entry.value.CheckElement(patterns::PropertySetValue, 0);
    const patterns::PropertyReaderInterface& set = *entry.value.GetPropertySet(0);
    ProtectedHost host;
    readString(set, "Address", host.address);
    readString(set, "UserName", host.userName);
    readSecretOrKept(set, "Password", host.password, host.keptPassword);
    result.hosts.erase(entry.name);
    result.hosts.emplace(entry.name, std::move(host));
  }
  return result;
}

void writeProtectedHosts(const ProtectedHosts& hosts, patterns::PropertySetInterface& section) {
  patterns::WriteInteger(section, kIntervalKey,
                         static_cast<std::int32_t>(hosts.inventoryUploadIntervalInSeconds));
  for (const auto& [name, host] : hosts.hosts) {
    patterns::PropertySetInterface& set = patterns::CreateChildPropertySet(section, name);
    patterns::WriteString(set, "Address", host.address);
    patterns::WriteString(set, "UserName", host.userName);
    set.Set("Password", secretValue(host.password, host.keptPassword));
  }
}

namespace {

ProtectedHosts ReadSection(patterns::ConfigurationInterface& configuration) {
  patterns::InMemoryPropertySet section;
  configuration.ReadSection(kProtectedHostsSection, section);
  return readProtectedHosts(section);
}

void WriteSection(patterns::ConfigurationInterface& configuration, const ProtectedHosts& hosts) {
  patterns::InMemoryPropertySet section;
  writeProtectedHosts(hosts, section);
  configuration.WriteSection(kProtectedHostsSection, section);
}

}  // namespace

ProtectedHosts readProtectedHostsSection(patterns::ConfigurationInterface& configuration) {
  SectionLock lock(kProtectedHostsSection);
  return ReadSection(configuration);
}

void writeProtectedHostsSection(patterns::ConfigurationInterface& configuration,
                                const ProtectedHosts& hosts) {
  SectionLock lock(kProtectedHostsSection);
  WriteSection(configuration, hosts);
}

void updateProtectedHostsSection(patterns::ConfigurationInterface& configuration,
                                 const std::function<void(ProtectedHosts&)>& change) {
  SectionLock lock(kProtectedHostsSection);
  ProtectedHosts hosts = ReadSection(configuration);
  change(hosts);
  WriteSection(configuration, hosts);
}

}  // namespace agent::coordinator
