#pragma once
// Registry values by full textual path ("HKEY_LOCAL_MACHINE\SOFTWARE\...\Name"),
// exchanged as VARIANTs, over the file-backed registry of the platform.

#include <cstdint>
#include <optional>
#include <string>

#include "csl/v_error.h"
#include "platform/registry.h"
#include "system/helpers/ole_variant.h"

// A key opened for one operation: its hive and its path inside the hive.
struct RegistryKey {
  platform::Registry hive;
  std::string subkey;
};

// One instance belongs to one thread at a time; a key is open only during
// an operation. Reads and writes never raise: they answer false, a read
// that cannot open its key leaves lastErrorText, a failed write lastError.
class VRegManager {
 public:
  VRegManager();
  ~VRegManager();
  VRegManager(const VRegManager&) = delete;
  VRegManager& operator=(const VRegManager&) = delete;

  // One value, or the value names of the key when the value name (given or
  // of the path) is empty.
  bool GetValue(const std::string& path, VARIANT* value, const char* valueName = nullptr);
  // Creates the key when needed and writes VT_BSTR, VT_UI1, VT_I2 or VT_I4;
  // VT_EMPTY only creates the key.
  bool SetValue(const std::string& path, const VARIANT& value);
  // The subkey names of the event-log service key.
  bool GetEventLogNames(VARIANT* names);

  std::string lastErrorText;
  VI18NError lastError;

 private:
  // Closes a key still open and opens subkey; 0 or an errno value.
  int OpenKey(const std::string& root, const std::string& subkey, bool create);

  std::optional<RegistryKey> key_;
};

// The hive name of the path's root element; none for an empty root element;
// std::invalid_argument for a root element that is not one of the four
// names (letter case counts).
std::optional<std::string> registryRootKey(const std::string& path);
std::string registrySubKey(const std::string& path);
std::string registryValueName(const std::string& path);

// Whether the value exists; registryError (when given) receives 0 or the
// errno value of the failed open or read.
bool registryValueExists(const std::string& keyPath, const std::string& valueName,
                         uint32_t* registryError = nullptr);

// Reads one value of an open key into out, or with an empty name (and not
// readValueOnly) the key's value names or subkey names as an array of
// VT_BSTR. False when the value cannot be read or its array cannot be
// allocated; raises for an unreadable key list or an unsupported type.
bool readRegistryVariant(const RegistryKey& key, const std::string& name, VARIANT* out,
                         bool readValueOnly, bool subkeyNames);
