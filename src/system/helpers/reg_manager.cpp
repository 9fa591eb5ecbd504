#include "system/helpers/reg_manager.h"

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "csl/message_ids.h"
#include "platform/os_error.h"

namespace {

constexpr int kFacilityNone = 0;
constexpr const char* kRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                  "HKEY_USERS"};
constexpr const char* kEventLogPath =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\EventLog\\";
constexpr const char* kSetValue = "VRegManager::SetValue";

// A key exists when it is stored, when a key below it is, or when it is the
// hive's root.
int keyExists(const platform::Registry& hive, const std::string& subkey) {
  if (subkey.empty()) return 0;
  const int rc = hive.KeyExists(subkey);
  if (rc != ENOENT) return rc;
  std::vector<std::string> below;
  return hive.EnumerateSubKeys(subkey, below);
}

std::unique_ptr<SAFEARRAY> textArray(const std::vector<std::string>& texts) {
  std::unique_ptr<SAFEARRAY> array =
      SafeArrayCreateVector(VT_VARIANT, 0, static_cast<uint32_t>(texts.size()));
  if (!array) return nullptr;
  for (size_t i = 0; i < texts.size(); ++i) {
    array->elements[i].vt = VT_BSTR;
    array->elements[i].bstrVal = texts[i];
  }
  return array;
}

void putArray(VARIANT* out, std::unique_ptr<SAFEARRAY> array) {
  VariantClear(out);
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = std::move(array);
}

// Texts end at their first terminator.
std::string textOf(const std::string& data) { return data.substr(0, data.find('\0')); }

std::vector<std::string> multiTextOf(const std::string& data) {
  std::vector<std::string> texts;
  size_t start = 0;
  while (start < data.size()) {
    const size_t end = data.find('\0', start);
    std::string text = data.substr(start, end == std::string::npos ? end : end - start);
    if (text.empty()) break;  // the empty string ends the list
    texts.push_back(std::move(text));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return texts;
}

}  // namespace

std::optional<std::string> registryRootKey(const std::string& path) {
  const std::string root = path.substr(0, path.find('\\'));
  if (root.empty()) return std::nullopt;
  for (const char* name : kRoots) {
    if (root == name) return root;
  }
  throw std::invalid_argument("unknown registry root " + root);
}

std::string registrySubKey(const std::string& path) {
  const size_t first = path.find('\\');
  const size_t last = path.rfind('\\');
  if (first == std::string::npos) return {};
  bool rooted = false;
  for (const char* name : kRoots) rooted = rooted || path.compare(0, first, name) == 0;
  if (!rooted) return path.substr(0, last);
  return first == last ? std::string() : path.substr(first + 1, last - first - 1);
}

std::string registryValueName(const std::string& path) {
  const size_t last = path.rfind('\\');
  return last == std::string::npos ? path : path.substr(last + 1);
}

bool readRegistryVariant(const RegistryKey& key, const std::string& name, VARIANT* out,
                         bool readValueOnly, bool subkeyNames) {
  if (out == nullptr) return false;
  if (name.empty() && !readValueOnly) {
    std::vector<std::string> names;
    const int rc = subkeyNames ? key.hive.EnumerateSubKeys(key.subkey, names)
                               : key.hive.EnumerateValues(key.subkey, names);
    // A key that exists only through its subkeys has no values.
    if (rc == ENOENT && !subkeyNames && keyExists(key.hive, key.subkey) == 0)
      names.clear();
    else if (rc != 0)
      throw std::runtime_error("registry key list: " + platform::formatOSError(rc));
    std::unique_ptr<SAFEARRAY> array = textArray(names);
    // An array that cannot be allocated is a failed read, not an untouched value.
    if (!array) return false;
    putArray(out, std::move(array));
    return true;
  }
  platform::RegistryValue value;
  if (key.hive.ReadValue(key.subkey, name, value) != 0) return false;
  if (value.data.empty()) return true;
  switch (value.type) {
    case platform::kRegSz:
    case platform::kRegExpandSz:
      VariantClear(out);
      out->vt = VT_BSTR;
      out->bstrVal = textOf(value.data);
      return true;
    case platform::kRegDword: {
      if (value.data.size() < 4) throw std::runtime_error("short REG_DWORD value " + name);
      uint32_t number = 0;
      for (int i = 3; i >= 0; --i)
        number = (number << 8) | static_cast<unsigned char>(value.data[static_cast<size_t>(i)]);
      if (out->vt == VT_I4 || out->vt == VT_ERROR) {
        out->lVal = static_cast<int32_t>(number);
      } else if (out->vt == VT_BOOL) {
        out->boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      } else {
        VariantClear(out);
        out->vt = VT_I4;
        out->lVal = static_cast<int32_t>(number);
      }
      return true;
    }
    case platform::kRegBinary: {
      std::unique_ptr<SAFEARRAY> array =
          SafeArrayCreateVector(VT_VARIANT, 0, static_cast<uint32_t>(value.data.size()));
      if (!array) return false;
      for (size_t i = 0; i < value.data.size(); ++i) {
        array->elements[i].vt = VT_UI1;
        array->elements[i].bVal = static_cast<uint8_t>(value.data[i]);
      }
      putArray(out, std::move(array));
      return true;
    }
    case platform::kRegMultiSz: {
      std::unique_ptr<SAFEARRAY> array = textArray(multiTextOf(value.data));
      if (!array) return false;
      putArray(out, std::move(array));
      return true;
    }
    default:
      throw std::runtime_error("registry value " + name + " has type " +
                               std::to_string(value.type));
  }
}

VRegManager::VRegManager() = default;

VRegManager::~VRegManager() { key_.reset(); }

int VRegManager::OpenKey(const std::string& root, const std::string& subkey, bool create) {
  key_.reset();
  RegistryKey key{platform::Registry(platform::RegistryFolder(), root), subkey};
  const int rc =
      create && !subkey.empty() ? key.hive.CreateKey(subkey) : keyExists(key.hive, subkey);
  if (rc == 0) key_.emplace(std::move(key));
  return rc;
}

bool VRegManager::GetValue(const std::string& path, VARIANT* value, const char* valueName) {
  lastErrorText.clear();
  if (value == nullptr) return false;
  bool result = false;
  try {
    const std::optional<std::string> root = registryRootKey(path);
    if (root) {
      const std::string subkey = registrySubKey(path);
      if (const int rc = OpenKey(*root, subkey, false); rc != 0) {
        lastErrorText = "RegOpenKeyEx() failed to open key " + subkey +
                        " (O/S error: " + platform::formatOSError(rc) + ")";
      }
    }
    // Without a root no key is open, and the read fails.
    if (key_) {
      const std::string name = valueName != nullptr ? valueName : registryValueName(path);
      VariantClear(value);
      VARIANT read;
      result = readRegistryVariant(*key_, name, &read, false, false);
      if (result) *value = std::move(read);
    }
  } catch (...) {
    result = false;
  }
  key_.reset();
  return result;
}

bool VRegManager::SetValue(const std::string& path, const VARIANT& value) {
  bool result = false;
  try {
    const std::optional<std::string> root = registryRootKey(path);
    if (root) {
      const std::string subkey = registrySubKey(path);
      if (const int rc = OpenKey(*root, subkey, true); rc != 0) {
        throw VI18NError(kFacilityNone, msg::kSystemCallFailed, VI18NError::Parameter(kSetValue),
                         VI18NError::Parameter("RegCreateKeyEx()"),
                         VI18NError::Parameter(platform::formatOSError(rc, "", true)));
      }
    }
    if (!key_) throw std::invalid_argument("no registry key");
    const std::string name = registryValueName(path);
    platform::RegistryValue data;
    const char* call = "RegSetValueEx2()";
    switch (value.vt) {
      case VT_EMPTY:
        break;
      case VT_BSTR:
        data.type = platform::kRegSz;
        data.data = value.bstrVal + '\0';
        call = "RegSetValueEx()";
        break;
      case VT_UI1:
      case VT_I2:
      case VT_I4: {
        const uint32_t number = value.vt == VT_UI1  ? value.bVal
                                : value.vt == VT_I2 ? static_cast<uint32_t>(int32_t{value.iVal})
                                                    : static_cast<uint32_t>(value.lVal);
        data.type = platform::kRegDword;
        for (int i = 0; i < 4; ++i) data.data += static_cast<char>((number >> (8 * i)) & 0xFF);
        break;
      }
      default:
        throw std::invalid_argument("VARIANT type " + std::to_string(value.vt));
    }
    if (value.vt != VT_EMPTY) {
      if (const int rc = key_->hive.WriteValue(key_->subkey, name, data); rc != 0) {
        throw VI18NError(kFacilityNone, msg::kSystemCallFailed, VI18NError::Parameter(kSetValue),
                         VI18NError::Parameter(call),
                         VI18NError::Parameter(platform::formatOSError(rc, "", true)));
      }
    }
    result = true;
  } catch (const VI18NError& error) {
    lastError = error;
  } catch (...) {
    lastError =
        VI18NError(kFacilityNone, msg::kUnexpectedFailure, VI18NError::Parameter(kSetValue));
  }
  key_.reset();
  return result;
}

bool VRegManager::GetEventLogNames(VARIANT* names) {
  if (names == nullptr) return false;
  bool result = false;
  try {
    if (OpenKey("HKEY_LOCAL_MACHINE", registrySubKey(kEventLogPath), false) == 0) {
      VARIANT read;
      result = readRegistryVariant(*key_, "", &read, false, true);
      if (result) *names = std::move(read);
    }
  } catch (...) {
    result = false;
  }
  key_.reset();
  return result;
}

bool registryValueExists(const std::string& keyPath, const std::string& valueName,
                         uint32_t* registryError) {
  int error = 0;
  bool exists = false;
  try {
    const std::optional<std::string> root = registryRootKey(keyPath);
    if (root) {
      const std::string path = keyPath.ends_with('\\') ? keyPath : keyPath + "\\";
      const RegistryKey key{platform::Registry(platform::RegistryFolder(), *root),
                            registrySubKey(path)};
      error = keyExists(key.hive, key.subkey);
      if (error == 0) {
        platform::RegistryValue value;
        error = key.hive.ReadValue(key.subkey, valueName, value);
        exists = error == 0;
      }
    }
  } catch (...) {
    error = 0;  // an unknown root element
  }
  if (registryError != nullptr) *registryError = static_cast<uint32_t>(error);
  return exists;
}
