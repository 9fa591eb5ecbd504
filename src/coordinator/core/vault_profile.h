#pragma once
// The "VaultProfiles", "AlternatrIvavus" and "RetentionPolicies" sections,
// and the alternate-vault files.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "patterns/property_set.h"
#include "patterns/secure_string.h"

namespace patterns {
class TransactionalStorageInterface;
}

namespace agent {

// One vault profile of the "VaultProfiles" section (keys "Server0.*").
struct VaultProfile {
  std::string account;
  std::int32_t bufferSize = 0;
  bool encrypted = false;
  std::string name;
  std::int32_t retryDelay = 0;
  std::int32_t retryPeriod = 0;
  std::string userName;
  patterns::SecureString password;
  // The stored form of a password stored under another machine key: it is
  // written back as it was (password stays empty) until a new one is set.
  std::shared_ptr<const std::vector<patterns::SecureString>> keptPassword = nullptr;
  std::string vaultId;
  std::string computerId;
  std::string computerName;
  std::list<std::string> networkAddresses;
  std::list<std::int32_t> serviceNumbers;

  void setPassword(patterns::SecureString value) {
    password = std::move(value);
    keptPassword.reset();
  }
  // The stored profile's password, in whichever form it has.
  void keepPasswordOf(const VaultProfile& stored) {
    password = stored.password;
    keptPassword = stored.keptPassword;
  }
  // The password to log in with; a kept one fails, naming the profile and
  // the key folder.
  const patterns::SecureString& usablePassword() const;
};

// Reads the "Server0." keys of one nested set; absent keys keep their
// defaults. A password that did not decipher is read as keptPassword.
// Raises the property-set type error for a key of another kind.
VaultProfile ReadVaultProfile(const patterns::PropertyReaderInterface& reader);
// Writes every key, the password also when empty (a kept one as stored).
void WriteVaultProfile(const VaultProfile& profile, patterns::PropertySetInterface& target);
// The "Profiles" array of the section; none when the key is absent.
std::list<VaultProfile> ReadVaultProfiles(const patterns::PropertyReaderInterface& section);
// An empty list stores a null "Profiles".
void WriteVaultProfiles(const std::list<VaultProfile>& profiles,
                        patterns::PropertySetInterface& section);
// The first profile whose vault id, computer name and account equal the
// texts, ASCII case ignored; end() when none does.
std::list<VaultProfile>::const_iterator FindVaultProfile(const std::list<VaultProfile>& profiles,
                                                         const std::string& vaultId,
                                                         const std::string& computerName,
                                                         const std::string& account);

// One further address of a vault.
struct AlternatrIvavu {
  std::string ip;
  std::int32_t port = 0;
};

using AlternatrIvavus = std::map<std::string, std::vector<AlternatrIvavu>>;

// "IP" and "Port" are required; a port outside 1..65535 is refused.
AlternatrIvavu ReadAlternatrIvavu(const patterns::PropertyReaderInterface& reader);
void WriteAlternatrIvavu(const AlternatrIvavu& address, patterns::PropertySetInterface& target);
// One entry per vault id holding an array of addresses.
AlternatrIvavus ReadAlternatrIvavus(const patterns::PropertyReaderInterface& section);
// Vaults without addresses are left out.
void WriteAlternatrIvavus(const AlternatrIvavus& vaults, patterns::PropertySetInterface& section);
// One "<vault id>.ALT" file per vault in key order, each replaced whole:
// lines "IP,port" ended by CR LF. A vault id that is not a plain name is
// refused before anything is written.
void WriteAlternatrIvavuFiles(const AlternatrIvavus& vaults,
                              patterns::TransactionalStorageInterface& storage);
// The content of one alternate-vault file.
std::string AlternatrIvavuFileText(const std::vector<AlternatrIvavu>& addresses);

}  // namespace agent

namespace agent::coordinator {

struct RetentionPolicy {
  std::string policyId;
  std::int32_t vaultPolicyId = -1;
  std::string name;
  std::int32_t archiveDays = 0;
  std::int32_t onlineCopies = 0;
  std::int32_t onlineDays = 0;
};

struct RetentionPolicyList {
  std::int32_t lastRetentionId = -1;
  std::vector<RetentionPolicy> policies;
};

RetentionPolicy readRetentionPolicy(const patterns::PropertyReaderInterface& reader);
void writeRetentionPolicy(const RetentionPolicy& policy, patterns::PropertySetInterface& target);
// "LastRetentionId" is required once "Policies" is present.
RetentionPolicyList readRetentionPolicies(const patterns::PropertyReaderInterface& section);
// Writes nothing for an empty list.
void writeRetentionPolicies(const RetentionPolicyList& list,
                            patterns::PropertySetInterface& section);
// A copy of the first policy whose id matches, case ignored; VI18NError
// "OSTV" 8383 "The retention policy '<id>' does not exist." otherwise.
RetentionPolicy findRetentionPolicy(const RetentionPolicyList& list, const std::string& policyId);

}  // namespace agent::coordinator
