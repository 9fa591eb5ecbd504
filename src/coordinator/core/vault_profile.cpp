#include "coordinator/core/vault_profile.h"

#include <cstdlib>

#include "coordinator/core/coordinator_settings.h"
#include "coordinator/core/plain_name.h"
#include "coordinator/core/record_fields.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/storage_interface.h"

namespace agent {

namespace {

using coordinator::readBool;
using coordinator::readInteger;
using coordinator::readString;

// Every piece counts, empty ones included; an empty text has none.
std::list<std::string> splitAtCommas(const std::string& text) {
  std::list<std::string> pieces;
  if (text.empty()) return pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    pieces.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return pieces;
}

template <typename List, typename Text>
std::string joinWithCommas(const List& items, Text text) {
  std::string joined;
  bool first = true;
  for (const auto& item : items) {
    if (!first) joined += ',';
    first = false;
    joined += text(item);
  }
  return joined;
}

patterns::PropertySetPtr newSet() { return std::make_shared<patterns::InMemoryPropertySet>(); }

}  // namespace

const patterns::SecureString& VaultProfile::usablePassword() const {
  if (keptPassword)
    throw coordinator::keptPasswordError("the vault profile '" + name + "' (" + computerId + ")",
                                         "save the vault profile again with its password");
  return password;
}

VaultProfile ReadVaultProfile(const patterns::PropertyReaderInterface& reader) {
  VaultProfile profile;
  readString(reader, "Server0.Name", profile.name);
  std::string addresses;
  readString(reader, "Server0.Net_Address", addresses);
  profile.networkAddresses = splitAtCommas(addresses);
  std::string numbers;
  readString(reader, "Server0.Service_Number", numbers);
  for (const std::string& piece : splitAtCommas(numbers))
    profile.serviceNumbers.push_back(static_cast<std::int32_t>(std::atoi(piece.c_str())));
  readString(reader, "Server0.Account", profile.account);
  readString(reader, "Server0.Username", profile.userName);
  coordinator::readSecretOrKept(reader, "Server0.Password", profile.password, profile.keptPassword);
  readInteger(reader, "Server0.BufferSize", profile.bufferSize);
  readBool(reader, "Server0.Encrypted", profile.encrypted);
  readInteger(reader, "Server0.Retry_Delay", profile.retryDelay);
  readInteger(reader, "Server0.Retry_Period", profile.retryPeriod);
  readString(reader, "Server0.VAULT_ID", profile.vaultId);
  readString(reader, "Server0.COMPUTER_ID", profile.computerId);
  readString(reader, "Server0.Computername", profile.computerName);
  return profile;
}

void WriteVaultProfile(const VaultProfile& p, patterns::PropertySetInterface& target) {
  using namespace patterns;
  WriteString(target, "Server0.Account", p.account);
  WriteInteger(target, "Server0.BufferSize", p.bufferSize);
  WriteBool(target, "Server0.Encrypted", p.encrypted);
  WriteString(target, "Server0.Name", p.name);
  WriteInteger(target, "Server0.Retry_Delay", p.retryDelay);
  WriteInteger(target, "Server0.Retry_Period", p.retryPeriod);
  WriteString(target, "Server0.Username", p.userName);
  target.Set("Server0.Password", coordinator::secretValue(p.password, p.keptPassword));
  WriteString(target, "Server0.VAULT_ID", p.vaultId);
  WriteString(target, "Server0.COMPUTER_ID", p.computerId);
  WriteString(target, "Server0.Computername", p.computerName);
  WriteString(target, "Server0.Net_Address",
              joinWithCommas(p.networkAddresses, [](const std::string& a) { return a; }));
  WriteString(target, "Server0.Service_Number",
              joinWithCommas(p.serviceNumbers, [](std::int32_t n) { return std::to_string(n); }));
}

std::list<VaultProfile> ReadVaultProfiles(const patterns::PropertyReaderInterface& section) {
  std::list<VaultProfile> profiles;
  if (const patterns::PropertyValue* list = section.Find("Profiles")) {
    coordinator::forEachNestedSet(*list, [&](const patterns::PropertyReaderInterface& element) {
      profiles.push_back(ReadVaultProfile(element));
    });
  }
  return profiles;
}

void WriteVaultProfiles(const std::list<VaultProfile>& profiles,
                        patterns::PropertySetInterface& section) {
  std::vector<patterns::PropertySetPtr> sets;
  for (const VaultProfile& profile : profiles) {
    sets.push_back(newSet());
    WriteVaultProfile(profile, *sets.back());
  }
  if (sets.empty())
    section.Set("Profiles", patterns::PropertyValue());
  else
    patterns::WritePropertySetList(section, "Profiles", sets.data(), sets.size());
}

std::list<VaultProfile>::const_iterator FindVaultProfile(const std::list<VaultProfile>& profiles,
                                                         const std::string& vaultId,
                                                         const std::string& computerName,
                                                         const std::string& account) {
  using coordinator::equalsIgnoringCase;
  for (auto it = profiles.begin(); it != profiles.end(); ++it) {
    if (equalsIgnoringCase(it->vaultId, vaultId) &&
        equalsIgnoringCase(it->computerName, computerName) &&
        equalsIgnoringCase(it->account, account))
      return it;
  }
  return profiles.end();
}

AlternatrIvavu ReadAlternatrIvavu(const patterns::PropertyReaderInterface& reader) {
  AlternatrIvavu address;
  address.ip = patterns::ReadString(reader, "IP");
  address.port = coordinator::checkedPort(patterns::ReadInteger(reader, "Port"));
  return address;
}

void WriteAlternatrIvavu(const AlternatrIvavu& address, patterns::PropertySetInterface& target) {
  patterns::WriteString(target, "IP", address.ip);
  patterns::WriteInteger(target, "Port", address.port);
}

AlternatrIvavus ReadAlternatrIvavus(const patterns::PropertyReaderInterface& section) {
  AlternatrIvavus vaults;
  auto entries = section.Enumerate();
  while (entries->MoveNext()) {
    const patterns::PropertyLocator& entry = entries->Current();
    std::vector<AlternatrIvavu>& list = vaults[entry.name];
    coordinator::forEachNestedSet(entry.value,
                                  [&](const patterns::PropertyReaderInterface& element) {
                                    list.push_back(ReadAlternatrIvavu(element));
                                  });
  }
  return vaults;
}

void WriteAlternatrIvavus(const AlternatrIvavus& vaults, patterns::PropertySetInterface& section) {
  for (const auto& [vaultId, addresses] : vaults) {
    if (addresses.empty()) continue;
    std::vector<patterns::PropertySetPtr> sets;
    for (const AlternatrIvavu& address : addresses) {
      sets.push_back(newSet());
      WriteAlternatrIvavu(address, *sets.back());
    }
    patterns::WritePropertySetList(section, vaultId, sets.data(), sets.size());
  }
}

std::string AlternatrIvavuFileText(const std::vector<AlternatrIvavu>& addresses) {
  std::string text;
  for (const AlternatrIvavu& address : addresses) {
    // Every line break inside the address becomes CR LF too.
    for (std::size_t i = 0; i < address.ip.size(); ++i) {
      const char c = address.ip[i];
      if (c == '\r') {
        text += "\r\n";
        if (i + 1 < address.ip.size() && address.ip[i + 1] == '\n') ++i;
      } else if (c == '\n') {
        text += "\r\n";
      } else {
        text += c;
      }
    }
    text += "," + std::to_string(address.port) + "\r\n";
  }
  return text;
}

void WriteAlternatrIvavuFiles(const AlternatrIvavus& vaults,
                              patterns::TransactionalStorageInterface& storage) {
  for (const auto& entry : vaults) coordinator::checkPlainName(entry.first, "vault id");
  for (const auto& [vaultId, addresses] : vaults) {
    const std::string text = AlternatrIvavuFileText(addresses);
    auto file = storage.CreateTransactedResource(vaultId + ".ALT");
    file->Write(text.data(), text.size());
    file->Commit();
  }
}

}  // namespace agent

namespace agent::coordinator {

RetentionPolicy readRetentionPolicy(const patterns::PropertyReaderInterface& reader) {
  RetentionPolicy p;
  readString(reader, "PolicyID", p.policyId);
  readInteger(reader, "VaultPolicyID", p.vaultPolicyId);
  readString(reader, "Name", p.name);
  readInteger(reader, "ArchiveDays", p.archiveDays);
  readInteger(reader, "OnlineCopies", p.onlineCopies);
  readInteger(reader, "OnlineDays", p.onlineDays);
  return p;
}

void writeRetentionPolicy(const RetentionPolicy& p, patterns::PropertySetInterface& target) {
  using namespace patterns;
  WriteString(target, "PolicyID", p.policyId);
  WriteInteger(target, "VaultPolicyID", p.vaultPolicyId);
  WriteString(target, "Name", p.name);
  WriteInteger(target, "ArchiveDays", p.archiveDays);
  WriteInteger(target, "OnlineCopies", p.onlineCopies);
  WriteInteger(target, "OnlineDays", p.onlineDays);
}

RetentionPolicyList readRetentionPolicies(const patterns::PropertyReaderInterface& section) {
  RetentionPolicyList list;
  const patterns::PropertyValue* policies = section.Find("Policies");
  if (policies == nullptr) return list;
  forEachNestedSet(*policies, [&](const patterns::PropertyReaderInterface& element) {
    list.policies.push_back(readRetentionPolicy(element));
  });
  list.lastRetentionId = patterns::ReadInteger(section, "LastRetentionId");
  return list;
}

void writeRetentionPolicies(const RetentionPolicyList& list,
                            patterns::PropertySetInterface& section) {
  if (list.policies.empty()) return;
  std::vector<patterns::PropertySetPtr> sets;
  for (const RetentionPolicy& policy : list.policies) {
    sets.push_back(newSet());
    writeRetentionPolicy(policy, *sets.back());
  }
  patterns::WritePropertySetList(section, "Policies", sets.data(), sets.size());
  patterns::WriteInteger(section, "LastRetentionId", list.lastRetentionId);
}

RetentionPolicy findRetentionPolicy(const RetentionPolicyList& list, const std::string& policyId) {
  for (const RetentionPolicy& policy : list.policies) {
    if (equalsIgnoringCase(policy.policyId, policyId)) return policy;
  }
  throw VI18NError(
      facility::kOstv, msg::kFreeText,
      VI18NError::Parameter("The retention policy '" + policyId + "' does not exist."));
}

}  // namespace agent::coordinator
