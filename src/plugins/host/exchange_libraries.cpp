#include "plugins/host/exchange_libraries.h"

#include <map>
#include <mutex>
#include <sstream>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "platform/configured_folder.h"
#include "platform/os_error.h"
#include "platform/registry.h"
#include "platform/service_control.h"

namespace {

constexpr const char* kEntryPoints[] = {
    "get_plugin_version_impl",
    "is_exchange_object_created_impl",
    "dispatch_impl",
    "isvalidcontext_impl",
    "raw_dsk_error_impl",
    "raw_sidf_search_impl",
    "raw_bck_access_impl",
    "raw_bck_opensubstream_impl",
    "raw_bck_read_impl",
    "set_backup_options_impl",
    "set_restore_options_impl",
    "create_object_impl",
    "delete_object_impl",
    "info_refresh_impl",
    "get_version_impl",
    "browse_structure_impl",
    "verify_profile_impl",
    "browse_servers_impl",
    "free_excllist_impl",
    "get_log_objects_impl",
    "clear_log_objects_impl",
};

struct Library {
  PLUGIN_INFO_OLD record;
  std::map<std::string, void*> entries;
};

std::mutex tableMutex;
std::map<std::string, Library> table;
std::map<std::string, bool> checked;  // the outcomes kept for a reuse
std::string folderOverride;

// The entry point names of a library, in binding order.
std::vector<std::string> entryNames(const std::string& fileName) {
  const bool mapi = fileName == kExchangeMapiLibrary;
  std::vector<std::string> names;
  for (const char* entry : kEntryPoints) {
    const std::string name = entry;
    if (!mapi && name == "verify_profile_impl") continue;
    names.push_back((mapi ? "exchmapi_" : "exch_") + name);
    if (!mapi && name == "get_version_impl") names.push_back("exch_get_full_version_impl");
  }
  return names;
}

// The Exchange binaries folder, for the record only: the libraries are
// opened by absolute path, so the search path is never changed.
void traceExchangeBinFolder() {
  if (!csl::TraceCategory::UTIL) return;
  platform::RegistryValue value;
  if (platform::LocalMachine().ReadValue("Software\\Microsoft\\Exchange\\Setup", "Services",
                                         value) != 0)
    return;
  std::string folder = value.data;
  folder += (!folder.empty() && folder.back() == '\\') ? "bin" : "\\bin";
  csl::OVTrace t(1);
  t.Begin(__FILE__, __func__, __LINE__) << "Exchange binaries folder: " << folder;
}

Library bind(const std::string& fileName) {
  Library library;
  library.record.fileName = fileName;
  const std::string folder = folderOverride.empty() ? platform::ExecutableFolder() : folderOverride;
  library.record.handle = platform::LoadLibrary(folder + "/" + fileName);
  if (library.record.handle == nullptr) {
    library.record.status = 1;
    library.record.error = platform::formatOSError(platform::GetLastError());
    return library;
  }
  for (const std::string& name : entryNames(fileName)) {
    void* entry = platform::GetProcAddress(library.record.handle, name);
    if (entry == nullptr) {
      library.record.status = 2;
      library.record.error =
          I18NMessage::Message(msg::kExchangeEntryPointMissing, GetFacilityName(facility::kPlgn), 3,
                               I18NMessage::Parameter(fileName), I18NMessage::Parameter(name))
              .GetText();
      library.entries.clear();
      return library;
    }
    library.entries[name] = entry;
  }
  auto version = reinterpret_cast<const char* (*)()>(
      library.entries[(fileName == kExchangeMapiLibrary ? "exchmapi_" : "exch_") +
                      std::string("get_plugin_version_impl")]);
  const char* text = version();
  library.record.version = text != nullptr ? text : "";
  library.record.status = 0;
  return library;
}

std::vector<int> versionNumbers(const std::string& text, bool& valid) {
  std::vector<int> numbers;
  std::stringstream in(text);
  std::string part;
  valid = !text.empty();
  while (std::getline(in, part, '.')) {
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) valid = false;
    numbers.push_back(valid ? std::stoi(part.substr(0, 9)) : 0);
  }
  return numbers;
}

void logOutcome(const std::string& severity, int number, const std::string& p1,
                const std::string& p2 = {}, const std::string& p3 = {}) {
  if (severity.empty()) return;
  I18NMessage::Message message(number, GetFacilityName(facility::kPlgn),
                               severityFromText(severity.c_str()), I18NMessage::Parameter(p1),
                               I18NMessage::Parameter(p2), I18NMessage::Parameter(p3));
  message.Log();
}

}  // namespace

void setExchangeLibraryFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(tableMutex);
  folderOverride = folder;
}

void bindExchangeLibraries(const std::vector<std::string>* names) {
  const std::vector<std::string> both = {kExchangeLibrary, kExchangeMapiLibrary};
  traceExchangeBinFolder();
  std::lock_guard<std::mutex> lock(tableMutex);
  for (const std::string& name : names != nullptr ? *names : both) {
    if (name != kExchangeLibrary && name != kExchangeMapiLibrary) continue;
    if (table.count(name) != 0) continue;
    table.emplace(name, bind(name));
  }
}

std::optional<PLUGIN_INFO_OLD> findExchangeLibrary(const std::string& fileName) {
  std::lock_guard<std::mutex> lock(tableMutex);
  auto found = table.find(fileName);
  if (found == table.end()) return std::nullopt;
  return found->second.record;
}

bool checkExchangeLibrary(const std::string& fileName, const char* requiredVersion, bool reuse,
                          const std::string& severity) {
  {
    std::lock_guard<std::mutex> lock(tableMutex);
    auto earlier = checked.find(fileName);
    if (reuse && earlier != checked.end()) return earlier->second;
  }
  const std::vector<std::string> names = {fileName};
  bindExchangeLibraries(&names);
  bool outcome = false;
  auto record = findExchangeLibrary(fileName);
  if (!record) {
    logOutcome(severity, msg::kExchangeLibraryUnknown, fileName);
  } else if (record->status == 1) {
    logOutcome(severity, msg::kExchangeLibraryNotLoadable, fileName, record->error);
  } else if (record->status == 2) {
    logOutcome(severity, msg::kExchangeLibraryEntryPointMissing, fileName);
  } else if (requiredVersion == nullptr || *requiredVersion == '\0') {
    outcome = true;
    logOutcome(severity, msg::kExchangeLibraryPassed, fileName);
  } else {
    bool haveValid = false, requiredValid = false;
    const auto have = versionNumbers(record->version, haveValid);
    const auto required = versionNumbers(requiredVersion, requiredValid);
    if (!haveValid || !requiredValid) {
      logOutcome(severity, msg::kExchangeVersionUnreadable, fileName, record->version,
                 requiredVersion);
    } else {
      outcome = !(have < required);
      logOutcome(severity, outcome ? msg::kExchangeVersionMet : msg::kExchangeVersionOlder,
                 fileName, record->version, requiredVersion);
    }
  }
  std::lock_guard<std::mutex> lock(tableMutex);
  checked[fileName] = outcome;
  return outcome;
}

void releaseExchangeLibraries() {
  std::lock_guard<std::mutex> lock(tableMutex);
  for (auto& [name, library] : table) {
    library.entries.clear();
    platform::FreeLibrary(library.record.handle);
  }
  table.clear();
  checked.clear();
}

int flushExchangeLogObjects(void* object, int kind) {
  using GetLogObjects = int (*)(void*, int, const ExchangeLogObject**, int*);
  using ClearLogObjects = void (*)(void*, int);
  GetLogObjects getLogObjects = nullptr;
  ClearLogObjects clearLogObjects = nullptr;
  {
    std::lock_guard<std::mutex> lock(tableMutex);
    auto found = table.find(kExchangeMapiLibrary);
    if (found == table.end() || found->second.record.status != 0) return 0;
    getLogObjects =
        reinterpret_cast<GetLogObjects>(found->second.entries["exchmapi_get_log_objects_impl"]);
    clearLogObjects =
        reinterpret_cast<ClearLogObjects>(found->second.entries["exchmapi_clear_log_objects_impl"]);
  }
  const ExchangeLogObject* objects = nullptr;
  int count = 0;
  getLogObjects(object, kind, &objects, &count);
  int result = 0;
  for (int i = 0; i < count && objects != nullptr; ++i) {
    const ExchangeLogObject& entry = objects[i];
    I18NMessage::Message message(entry.number, GetFacilityName(entry.facility), entry.severity,
                                 I18NMessage::Parameter(entry.text != nullptr ? entry.text : ""));
    message.Log();
    if (entry.severity == 2) result |= 1;
    if (entry.severity == 3) result |= 2;
  }
  if (count > 0) clearLogObjects(object, kind);
  return result;
}
