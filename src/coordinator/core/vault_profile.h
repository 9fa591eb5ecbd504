#pragma once

#include <list>
#include <string>

#include "patterns/property_set.h"
#include "patterns/secure_string.h"

namespace agent {

// One vault profile of the "VaultProfiles" section.
struct VaultProfile {
  std::string account;
  std::int32_t bufferSize = 0;
  bool encrypted = false;
  std::string name;
  std::int32_t retryDelay = 0;
  std::int32_t retryPeriod = 0;
  std::string userName;
  patterns::SecureString password;
  std::string vaultId;
  std::string computerId;
  std::string computerName;
  std::list<std::string> networkAddresses;
  std::list<std::string> serviceNumbers;
};

// Reads the "Server0." keys of one nested set; absent keys stay empty.
// Raises the property-set type error for a key of another kind.
VaultProfile ReadVaultProfile(const patterns::PropertyReaderInterface& reader);

}  // namespace agent
