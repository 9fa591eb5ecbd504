#include "platform/registry.h"

#include <fcntl.h>
#include <jansson.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/configured_folder.h"

namespace platform {
namespace {

struct JsonFree {
  void operator()(json_t* json) const { json_decref(json); }
};
using JsonPtr = std::unique_ptr<json_t, JsonFree>;

// Serialises writers of this process; the lock file serialises processes.
std::mutex g_writeMutex;

std::string defaultRegistryFolder() { return ExecutableFolder() + "/Registry"; }
// Function-local: code running before main in another translation unit
// (the system state) reads it, whatever the link order.
ConfiguredFolder& registryFolder() {
  static ConfiguredFolder folder("OSTRAVEL_REGISTRY_DIR", defaultRegistryFolder);
  return folder;
}

const char* typeName(uint32_t type) {
  switch (type) {
    case kRegNone:
      return "REG_NONE";
    case kRegSz:
      return "REG_SZ";
    case kRegExpandSz:
      return "REG_EXPAND_SZ";
    case kRegBinary:
      return "REG_BINARY";
    case kRegDword:
      return "REG_DWORD";
    case kRegMultiSz:
      return "REG_MULTI_SZ";
    case kRegQword:
      return "REG_QWORD";
    default:
      return nullptr;
  }
}

bool typeFromJson(const json_t* node, uint32_t& type) {
  if (json_is_integer(node)) {
    const json_int_t v = json_integer_value(node);
    if (v < 0 || v > 0xFFFFFFFFLL) return false;
    type = static_cast<uint32_t>(v);
    return true;
  }
  if (!json_is_string(node)) return false;
  for (uint32_t t :
       {kRegNone, kRegSz, kRegExpandSz, kRegBinary, kRegDword, kRegMultiSz, kRegQword}) {
    if (strcasecmp(json_string_value(node), typeName(t)) == 0) {
      type = t;
      return true;
    }
  }
  return false;
}

bool isStringType(uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

std::string toHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool fromHex(const char* text, std::string& bytes) {
  const size_t n = std::strlen(text);
  if (n % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < n; i += 2) {
    int value = 0;
    for (size_t k = i; k < i + 2; ++k) {
      const char c = text[k];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return false;
      value = value * 16 + d;
    }
    bytes += static_cast<char>(value);
  }
  return true;
}

// {"type": ..., "value": text | dword} or {"type": ..., "hex": "..."}.
JsonPtr valueToJson(const RegistryValue& value) {
  JsonPtr node(json_object());
  const char* name = typeName(value.type);
  json_object_set_new(node.get(), "type",
                      name != nullptr ? json_string(name) : json_integer(value.type));
  if (value.type == kRegDword && value.data.size() == 4) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
      v = (v << 8) | static_cast<unsigned char>(value.data[static_cast<size_t>(i)]);
    json_object_set_new(node.get(), "value", json_integer(v));
    return node;
  }
  if (isStringType(value.type)) {
    // Not valid UTF-8: kept as bytes.
    json_t* text = json_stringn(value.data.data(), value.data.size());
    if (text != nullptr) {
      json_object_set_new(node.get(), "value", text);
      return node;
    }
  }
  json_object_set_new(node.get(), "hex", json_string(toHex(value.data).c_str()));
  return node;
}

// Null when the node is a value this registry stores, else what it lacks.
const char* valueFromJson(const json_t* node, RegistryValue& value) {
  if (!json_is_object(node)) return "is not an object with a \"type\"";
  if (!typeFromJson(json_object_get(node, "type"), value.type))
    return "has no \"type\" this registry knows (REG_SZ, REG_DWORD, ...)";
  const json_t* text = json_object_get(node, "value");
  const json_t* hex = json_object_get(node, "hex");
  if (json_is_string(text)) {
    value.data.assign(json_string_value(text), json_string_length(text));
    return nullptr;
  }
  if (json_is_integer(text) && value.type == kRegDword) {
    const json_int_t v = json_integer_value(text);
    if (v < INT32_MIN || v > 0xFFFFFFFFLL) return "has a \"value\" outside 32 bits";
    const auto u = static_cast<uint32_t>(v);
    value.data.clear();
    for (int i = 0; i < 4; ++i) value.data += static_cast<char>((u >> (8 * i)) & 0xFF);
    return nullptr;
  }
  if (json_is_string(hex) && fromHex(json_string_value(hex), value.data)) return nullptr;
  return "has neither a \"value\" of its type nor a \"hex\" of pairs of hex digits";
}

// The member of an object whose name matches without regard to ASCII case.
json_t* findMember(json_t* object, const std::string& name, const char** storedName = nullptr) {
  const char* key = nullptr;
  json_t* member = nullptr;
  json_object_foreach(object, key, member) {
    if (strcasecmp(key, name.c_str()) == 0) {
      if (storedName != nullptr) *storedName = key;
      return member;
    }
  }
  return nullptr;
}

// A JSON node's kind, in the words of the document's problems.
const char* kindText(const json_t* node) {
  switch (json_typeof(node)) {
    case JSON_OBJECT:
      return "an object";
    case JSON_ARRAY:
      return "a list";
    case JSON_STRING:
      return "a string";
    case JSON_INTEGER:
    case JSON_REAL:
      return "a number";
    case JSON_TRUE:
    case JSON_FALSE:
      return "true or false";
    default:
      return "null";
  }
}

// The registry's own documents are kilobytes; a larger one is refused by
// its size before any of it is held in memory.
constexpr off_t kDocumentLimit = off_t{16} << 20;

// The file's bytes. The parser's own descriptor reader takes one byte per
// system call, and every read and write of a value loads the whole document.
// 0, EFBIG when it holds more than kDocumentLimit (it may grow while it is
// read), else the errno value.
int readWhole(int fd, std::string& bytes) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return errno;
  if (info.st_size > kDocumentLimit) return EFBIG;
  // One read past the size sees the end, or what an editor appended.
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used > static_cast<std::size_t>(kDocumentLimit)) return EFBIG;
    if (used == bytes.size())
      bytes.resize(std::min(bytes.size() * 2, static_cast<std::size_t>(kDocumentLimit) + 1));
    const ssize_t got = read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  return 0;
}

// The one reader of the hive document, for readers, writers and the check:
// 0 with the root object (an empty one when the file does not exist yet),
// else the errno value with what is wrong in `problem`. A document that
// cannot be loaded is never written over.
int loadDocument(const std::string& path, JsonPtr& root, std::string* problem = nullptr) {
  const auto fail = [problem](int code, const std::string& text) {
    if (problem != nullptr) *problem = text;
    return code;
  };
  const auto cannotRead = [&fail](int code) {
    return fail(code, std::string("cannot be read: ") + std::strerror(code));
  };
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return cannotRead(errno);
    root.reset(json_object());
    return 0;
  }
  if (S_ISDIR(info.st_mode)) return cannotRead(EISDIR);
  const auto tooLarge = [&fail] {
    return fail(EFBIG, "is not valid: it is larger than " + std::to_string(kDocumentLimit >> 20) +
                           " MiB, more than a registry document holds");
  };
  if (info.st_size > kDocumentLimit) return tooLarge();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cannotRead(errno);
  std::string bytes;
  const int readError = readWhole(fd, bytes);
  close(fd);
  if (readError == EFBIG) return tooLarge();
  if (readError != 0) return cannotRead(readError);
  if (bytes.empty()) return fail(EINVAL, "is not valid: it is empty");
  json_error_t error;
  root.reset(json_loadb(bytes.data(), bytes.size(), JSON_ALLOW_NUL, &error));
  if (!root) {
    return fail(EINVAL, std::string("is not valid: it is not JSON: ") + error.text + " on line " +
                            std::to_string(error.line) + " column " + std::to_string(error.column));
  }
  if (!json_is_object(root.get())) {
    return fail(EINVAL, std::string("is not valid: it is ") + kindText(root.get()) +
                            " where an object of keys is expected");
  }
  return 0;
}

// 0 when every key of the loaded document is an object of values this
// registry can hold, else EINVAL with the first that is not in `problem`.
int checkKeys(json_t* root, std::string* problem = nullptr) {
  const auto fail = [problem](const std::string& text) {
    if (problem != nullptr) *problem = text;
    return EINVAL;
  };
  const char* key = nullptr;
  json_t* node = nullptr;
  json_object_foreach(root, key, node) {
    if (!json_is_object(node)) {
      return fail(std::string("is not valid: the key '") + key + "' is " + kindText(node) +
                  " where an object of values is expected");
    }
    const char* name = nullptr;
    json_t* member = nullptr;
    json_object_foreach(node, name, member) {
      RegistryValue ignored;
      if (const char* lack = valueFromJson(member, ignored); lack != nullptr) {
        return fail(std::string("is not valid: the value '") + name + "' of the key '" + key +
                    "' " + lack);
      }
    }
  }
  return 0;
}

// The writers' reader: a document the start would refuse is not written
// over, whichever key the write is for.
int loadDocumentToWrite(const std::string& path, JsonPtr& root) {
  if (const int rc = loadDocument(path, root); rc != 0) return rc;
  return checkKeys(root.get());
}

int storeDocument(const std::string& path, const json_t* root) {
  char* dumped = json_dumps(root, JSON_INDENT(2) | JSON_SORT_KEYS);
  if (dumped == nullptr) return ENOMEM;
  std::string text(dumped);
  std::free(dumped);
  text += '\n';
  return WriteFileAtomically(path, text);
}

// Holds the process-wide writer lock and the hive's lock file.
class WriteLock {
 public:
  WriteLock(const std::string& folder, const std::string& path) : m_guard(g_writeMutex) {
    if (const int rc = MakeFolder(folder, 0700); rc != 0) {
      m_error = rc;
      return;
    }
    m_fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
      m_error = errno;
      return;
    }
    while (flock(m_fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        m_error = errno;
        return;
      }
    }
  }
  ~WriteLock() {
    if (m_fd >= 0) close(m_fd);
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  int Error() const { return m_error; }

 private:
  std::lock_guard<std::mutex> m_guard;
  int m_fd = -1;
  int m_error = 0;
};

}  // namespace

Registry::Registry(std::string folder, std::string hive)
    : m_folder(std::move(folder)), m_path(m_folder + "/" + hive + ".json") {
  // Temporaries of writes killed before their rename would pile up; a hive
  // is opened for every key read, so the folder is read once per process.
  SweepFolderOnce(m_folder);
}

int Registry::KeyExists(const std::string& key) const {
  JsonPtr root;
  if (const int rc = loadDocument(m_path, root); rc != 0) return rc;
  const json_t* node = findMember(root.get(), key);
  if (node == nullptr) return ENOENT;
  return json_is_object(node) ? 0 : EINVAL;
}

int Registry::ReadValue(const std::string& key, const std::string& name,
                        RegistryValue& value) const {
  JsonPtr root;
  if (const int rc = loadDocument(m_path, root); rc != 0) return rc;
  json_t* node = findMember(root.get(), key);
  if (node == nullptr) return ENOENT;
  if (!json_is_object(node)) return EINVAL;
  const json_t* member = findMember(node, name);
  if (member == nullptr) return ENOENT;
  return valueFromJson(member, value) == nullptr ? 0 : EINVAL;
}

int Registry::WriteValue(const std::string& key, const std::string& name,
                         const RegistryValue& value) {
  WriteLock lock(m_folder, m_path);
  if (lock.Error() != 0) return lock.Error();
  JsonPtr root;
  if (const int rc = loadDocumentToWrite(m_path, root); rc != 0) return rc;
  const char* storedKey = nullptr;
  json_t* node = findMember(root.get(), key, &storedKey);
  if (node == nullptr) {
    json_object_set_new(root.get(), key.c_str(), json_object());
    node = json_object_get(root.get(), key.c_str());
  }
  if (!json_is_object(node)) return EINVAL;
  const char* storedName = nullptr;
  if (findMember(node, name, &storedName) != nullptr) {
    const std::string kept(storedName);
    json_object_set_new(node, kept.c_str(), valueToJson(value).release());
  } else {
    json_object_set_new(node, name.c_str(), valueToJson(value).release());
  }
  return storeDocument(m_path, root.get());
}

int Registry::DeleteValue(const std::string& key, const std::string& name) {
  WriteLock lock(m_folder, m_path);
  if (lock.Error() != 0) return lock.Error();
  JsonPtr root;
  if (const int rc = loadDocumentToWrite(m_path, root); rc != 0) return rc;
  json_t* node = findMember(root.get(), key);
  if (node == nullptr) return ENOENT;
  if (!json_is_object(node)) return EINVAL;
  const char* storedName = nullptr;
  if (findMember(node, name, &storedName) == nullptr) return ENOENT;
  const std::string kept(storedName);
  json_object_del(node, kept.c_str());
  return storeDocument(m_path, root.get());
}

int Registry::CreateKey(const std::string& key) {
  WriteLock lock(m_folder, m_path);
  if (lock.Error() != 0) return lock.Error();
  JsonPtr root;
  if (const int rc = loadDocumentToWrite(m_path, root); rc != 0) return rc;
  if (json_t* node = findMember(root.get(), key); node != nullptr) {
    return json_is_object(node) ? 0 : EINVAL;
  }
  json_object_set_new(root.get(), key.c_str(), json_object());
  return storeDocument(m_path, root.get());
}

int Registry::EnumerateValues(const std::string& key, std::vector<std::string>& names) const {
  JsonPtr root;
  if (const int rc = loadDocument(m_path, root); rc != 0) return rc;
  json_t* node = findMember(root.get(), key);
  if (node == nullptr) return ENOENT;
  if (!json_is_object(node)) return EINVAL;
  names.clear();
  const char* name = nullptr;
  json_t* member = nullptr;
  json_object_foreach(node, name, member) { names.emplace_back(name); }
  return 0;
}

int Registry::EnumerateSubKeys(const std::string& key, std::vector<std::string>& names) const {
  JsonPtr root;
  if (const int rc = loadDocument(m_path, root); rc != 0) return rc;
  const std::string prefix = key.empty() ? std::string() : key + "\\";
  bool exists = key.empty() || findMember(root.get(), key) != nullptr;
  names.clear();
  const char* stored = nullptr;
  json_t* member = nullptr;
  json_object_foreach(root.get(), stored, member) {
    const std::string path(stored);
    if (path.size() <= prefix.size() ||
        strncasecmp(path.c_str(), prefix.c_str(), prefix.size()) != 0)
      continue;
    exists = true;
    const std::string child =
        path.substr(prefix.size(), path.find('\\', prefix.size()) - prefix.size());
    if (child.empty()) continue;
    bool seen = false;
    for (const std::string& name : names)
      seen = seen || strcasecmp(name.c_str(), child.c_str()) == 0;
    if (!seen) names.push_back(child);
  }
  return exists ? 0 : ENOENT;
}

int Registry::CheckDocument(std::string& problem) const {
  JsonPtr root;
  if (const int rc = loadDocument(m_path, root, &problem); rc != 0) return rc;
  return checkKeys(root.get(), &problem);
}

void SetRegistryFolder(const std::string& folder) { registryFolder().Set(folder); }

std::string RegistryFolder() { return registryFolder().Get(); }

Registry LocalMachine() { return Registry(RegistryFolder()); }

}  // namespace platform
