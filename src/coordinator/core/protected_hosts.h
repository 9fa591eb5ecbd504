#pragma once
// The "ProtectedHosts" section: credentials of the protected hosts and the
// inventory upload interval. The one reader of the section: the start-up
// check, the Hyper-V environments and the management side all read it here.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "patterns/property_set.h"
#include "patterns/secure_string.h"

namespace patterns {
class ConfigurationInterface;
}  // namespace patterns

namespace agent::coordinator {

// The section's one key that is not a host.
inline constexpr const char* kInventoryUploadIntervalKey =
    "VcenterInventoryUploadIntervalInSeconds";

// Whether a console's id can name a host entry: not empty, and not the
// interval's key (stored as a host, it would stop the section, and with it
// the start, from being read).
bool isHostId(const std::string& id);

struct ProtectedHost {
  std::string address;
  std::string userName;
  patterns::SecureString password;
  // The stored form of a password stored under another machine key: it is
  // written back as it was (password stays empty) until a new one is set.
  std::shared_ptr<const std::vector<patterns::SecureString>> keptPassword = nullptr;

  void setPassword(patterns::SecureString value) {
    password = std::move(value);
    keptPassword.reset();
  }
  // The password to log in with; a kept one fails, naming the host.
  const patterns::SecureString& usablePassword(const std::string& hostName) const;
};

struct AsciiCaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct ProtectedHosts {
  static constexpr std::int64_t kDefaultInventoryUploadIntervalInSeconds = 15 * 60;
  std::int64_t inventoryUploadIntervalInSeconds = kDefaultInventoryUploadIntervalInSeconds;
  std::map<std::string, ProtectedHost, AsciiCaseInsensitiveLess> hosts;

  // The host of that name (case ignored), created empty when missing.
  ProtectedHost& host(const std::string& name) { return hosts[name]; }
};

// An interval of 0 or less keeps the default. A password that did not
// decipher is read as keptPassword. Of two entries whose names
// differ only in case the later one replaces the earlier, name and all
// three fields. A host entry that is no nested set fails the element check
// (std::logic_error); a key of another kind the type error.
ProtectedHosts readProtectedHosts(const patterns::PropertyReaderInterface& section);
void writeProtectedHosts(const ProtectedHosts& hosts, patterns::PropertySetInterface& section);

// The section of a configuration, each call under the section's lock
// (SectionLock): the caller must not hold it. An absent section reads as an
// empty one.
ProtectedHosts readProtectedHostsSection(patterns::ConfigurationInterface& configuration);
// Replaces the section as a whole; failures of the write propagate.
void writeProtectedHostsSection(patterns::ConfigurationInterface& configuration,
                                const ProtectedHosts& hosts);
// Reads, changes and writes the section as one step, so that concurrent
// changes of different entries all survive. Nothing is written when
// `change` throws.
void updateProtectedHostsSection(patterns::ConfigurationInterface& configuration,
                                 const std::function<void(ProtectedHosts&)>& change);

}  // namespace agent::coordinator
