#include "csl/agent_registry.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "csl/client_directory.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/utf8.h"
#include "platform/registry.h"

namespace {

void logRegistryFailure(const std::string& what, int code) {
  I18NMessage::LogMessage(msg::kRegistryEntryFailed, "SYST", 3, what);
  I18NMessage::LogSystemError("SYST", static_cast<unsigned int>(code));
}

template <class T>
int readAgentNumber(const std::string& keyPath, const std::string& valueName, T& value,
                    T defaultValue) {
  uint32_t type = 0;
  std::unique_ptr<char[]> data;
  const int length = readRegistryValue(keyPath, valueName, type, data);
  if (length < 0) {
    value = 0;
    return -1;
  }
  if (length == 0) {
    value = defaultValue;
    return 0;
  }
  if (type != platform::kRegDword || length < 4) {
    I18NMessage::LogMessage(msg::kRegistryEntryFailed, "SYST", 3, keyPath + "\\" + valueName);
    value = 0;
    return -1;
  }
  uint32_t raw = 0;
  for (int i = 3; i >= 0; --i)
    raw = (raw << 8) | static_cast<unsigned char>(data[static_cast<size_t>(i)]);
  value = static_cast<T>(raw);
  return 1;
}

}  // namespace

int readRegistryValue(const std::string& keyPath, const std::string& valueName, uint32_t& type,
                      std::unique_ptr<char[]>& data) {
  data.reset();
  type = platform::kRegNone;
  const platform::Registry registry = platform::LocalMachine();
  const int keyStatus = registry.KeyExists(keyPath);
  if (keyStatus == ENOENT) return 0;
  if (keyStatus != 0) {
    logRegistryFailure(keyPath, keyStatus);
    return -1;
  }
  platform::RegistryValue value;
  const int status =
      csl::isValidUtf8(valueName) ? registry.ReadValue(keyPath, valueName, value) : EILSEQ;
  if (status == ENOENT) return 0;
  if (status != 0) {
    logRegistryFailure(keyPath + "\\" + valueName, status);
    return -1;
  }
  type = value.type;
  if (value.data.empty()) return 0;
  if (type == platform::kRegSz || type == platform::kRegExpandSz || type == platform::kRegMultiSz) {
    // Up to the first terminator: a multi-string gives its first string.
    std::string text = value.data.substr(0, value.data.find('\0'));
    if (!csl::isValidUtf8(text)) return -1;
    data.reset(new char[text.size() + 1]);
    std::memcpy(data.get(), text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
  }
  data.reset(new char[value.data.size()]);
  std::memcpy(data.get(), value.data.data(), value.data.size());
  return static_cast<int>(value.data.size());
}

int readAgentRegistryString(const std::string& valueName, VSharedString& value,
                            const char* defaultText) {
  uint32_t type = 0;
  std::unique_ptr<char[]> data;
  const int length = readRegistryValue(kAgentRegistryKey, valueName, type, data);
  if (length < 0) {
    value.Empty();
    return -1;
  }
  if (length == 0) {
    value = defaultText != nullptr ? defaultText : "";
    return 0;
  }
  if (type != platform::kRegSz) {
    I18NMessage::LogMessage(msg::kRegistryEntryFailed, "SYST", 3,
                            std::string(kAgentRegistryKey) + "\\" + valueName);
    value.Empty();
    return -1;
  }
  value = data.get();
  return 1;
}

int readAgentRegistryInt(const std::string& valueName, int32_t& value, int32_t defaultValue) {
  return readAgentNumber<int32_t>(kAgentRegistryKey, valueName, value, defaultValue);
}

int readAgentRegistryUInt(const std::string& valueName, uint32_t& value, uint32_t defaultValue) {
  return readAgentNumber<uint32_t>(kAgentRegistryKey, valueName, value, defaultValue);
}

int readVaultTimeoutSetting(int32_t& value) {
  return readAgentNumber<int32_t>(kProductRegistryKey, kVaultTimeoutValue, value,
                                  kDefaultVaultTimeout);
}

int writeAgentRegistryValue(const std::string& valueName, const void* data, size_t size) {
  platform::Registry registry = platform::LocalMachine();
  platform::RegistryValue value;
  value.type = platform::kRegSz;
  if (data != nullptr) value.data.assign(static_cast<const char*>(data), size);
  const int status = registry.WriteValue(kAgentRegistryKey, valueName, value);
  if (status != 0) {
    logRegistryFailure(std::string(kAgentRegistryKey) + "\\" + valueName, status);
    return -1;
  }
  return 1;
}

int GetAgentDirectory(const std::string& name, std::string& value, const std::string& defaultText) {
  value.clear();
  if (!csl::ResolveClientDirectoryIfSet(name, value, defaultText)) {
    value.clear();
    return -1;
  }
  return 1;
}

int GetComputerDomainName(char* buffer, size_t size) {
  uint32_t type = 0;
  std::unique_ptr<char[]> data;
  const int length = readRegistryValue(kLogonDomainKey, "DefaultDomainName", type, data);
  if (length < 0) return 0;
  if (buffer == nullptr || size == 0) return 1;
  const size_t count = length > 0 ? std::min(static_cast<size_t>(length), size - 1) : 0;
  if (count > 0) std::memcpy(buffer, data.get(), count);
  buffer[count] = '\0';
  return 1;
}
