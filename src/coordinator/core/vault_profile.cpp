#include "coordinator/core/vault_profile.h"

#include <sstream>

namespace agent {

namespace {

template <typename T, typename Convert>
void ReadOptional(const patterns::PropertyReaderInterface& reader, const std::string& key, T& field,
                  Convert convert) {
  if (const patterns::PropertyValue* value = reader.Find(key)) convert(key, field, *value);
}

std::list<std::string> SplitList(const std::string& text) {
  std::list<std::string> items;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

}  // namespace

VaultProfile ReadVaultProfile(const patterns::PropertyReaderInterface& reader) {
  using namespace patterns;
  VaultProfile profile;
  ReadOptional(reader, "Server0.Account", profile.account, ConvertToString);
  ReadOptional(reader, "Server0.BufferSize", profile.bufferSize, ConvertToInteger);
  ReadOptional(reader, "Server0.Encrypted", profile.encrypted, ConvertToBool);
  ReadOptional(reader, "Server0.Name", profile.name, ConvertToString);
  ReadOptional(reader, "Server0.Retry_Delay", profile.retryDelay, ConvertToInteger);
  ReadOptional(reader, "Server0.Retry_Period", profile.retryPeriod, ConvertToInteger);
  ReadOptional(reader, "Server0.Username", profile.userName, ConvertToString);
  ReadOptional(reader, "Server0.Password", profile.password, ConvertToSecureString);
  ReadOptional(reader, "Server0.VAULT_ID", profile.vaultId, ConvertToString);
  ReadOptional(reader, "Server0.COMPUTER_ID", profile.computerId, ConvertToString);
  ReadOptional(reader, "Server0.Computername", profile.computerName, ConvertToString);
  std::string addresses;
  ReadOptional(reader, "Server0.Net_Address", addresses, ConvertToString);
  profile.networkAddresses = SplitList(addresses);
  std::string numbers;
  ReadOptional(reader, "Server0.Service_Number", numbers, ConvertToString);
  profile.serviceNumbers = SplitList(numbers);
  return profile;
}

}  // namespace agent
