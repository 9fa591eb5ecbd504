#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The registry of the Windows product, kept as file-backed hives: one JSON
// document per hive ("<folder>/<hive>.json"), replaced atomically on every
// write. Key paths use "\" and, like value names, compare without regard to
// ASCII letter case.
namespace platform {

// Value types, numbered as the registry numbers them.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

// A value's type and its raw bytes. String types hold UTF-8 bytes (the
// "wide" text of this platform), with whatever terminators the writer gave.
struct RegistryValue {
  uint32_t type = kRegNone;
  std::string data;
};

// One hive. Results are 0 on success or an errno value: ENOENT when the key
// (or value) does not exist, EINVAL for a damaged hive document, other values
// for file-system failures. Thread-safe; writers in several processes are
// serialised by a lock file beside the hive.
class Registry {
 public:
  explicit Registry(std::string folder, std::string hive = "HKEY_LOCAL_MACHINE");

  int KeyExists(const std::string& key) const;
  int ReadValue(const std::string& key, const std::string& name, RegistryValue& value) const;
  // Creates the key when needed.
  int WriteValue(const std::string& key, const std::string& name, const RegistryValue& value);
  int DeleteValue(const std::string& key, const std::string& name);
  // Creates the key (without values) when it does not exist.
  int CreateKey(const std::string& key);
  // The key's value names, in the document's (sorted) order; ENOENT without
  // the key.
  int EnumerateValues(const std::string& key, std::vector<std::string>& names) const;
  // The names of the key's direct subkeys, in the document's (sorted)
  // order, each once; a subkey exists when it or a key below it is stored. ENOENT when
  // neither the key nor a key below it exists; the empty key (the hive's
  // root) always exists.
  int EnumerateSubKeys(const std::string& key, std::vector<std::string>& names) const;

  // 0 when the whole document can be used (or does not exist yet), else
  // the errno value with what is wrong in `problem`, to follow the
  // document's name: "cannot be read: Is a directory", "is not valid: it is
  // empty", "is not valid: the value 'V' of the key 'K' has no ...". Every
  // writer refuses (EINVAL or the read's errno) while this refuses.
  int CheckDocument(std::string& problem) const;

  const std::string& DocumentPath() const { return m_path; }

 private:
  std::string m_folder;
  std::string m_path;
};

// The folder of the hives: the one set here, else $OSTRAVEL_REGISTRY_DIR,
// else "Registry" beside the executable.
void SetRegistryFolder(const std::string& folder);
std::string RegistryFolder();
// HKEY_LOCAL_MACHINE in the current folder.
Registry LocalMachine();

}  // namespace platform
