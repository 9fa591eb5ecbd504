#include "system/helpers/system_state_components.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "platform/service_control.h"
#include "platform/system_tables.h"
#include "system/helpers/file_services.h"
#include "system/helpers/library_errors.h"
#include "system/helpers/path_map.h"
#include "system/helpers/reg_manager.h"
#include "system/helpers/system_utilities.h"
#include "system/helpers/win_version.h"

namespace {

using Parameter = VI18NError::Parameter;

constexpr const char* kHiveListKey =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\hivelist\\";
constexpr const char* kAgentKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Tessaline\\Agent";

// Runs an Initialize body with the component's generic error.
template <class Body>
void guarded(const std::string& functionText, int genericNumber, Body body) {
  passLibraryErrors(
      body, [&] { return VI18NError(facility::kSs, genericNumber, Parameter(functionText)); });
}

bool readText(const std::string& path, std::string& out) {
  VRegManager registry;
  VARIANT value;
  if (!registry.GetValue(path, &value)) return false;
  out = variantToText(value);
  return true;
}

// The local computer's NetBIOS name with a leading "\\".
std::string serverName(const std::string& functionText) {
  std::string name;
  if (getComputerName(name, ComputerNameNetBIOS, true) != 0)
    throw VI18NError(facility::kSs, msg::kComputerNameMissing, Parameter(functionText));
  return name;
}

bool startsWithCaseless(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

}  // namespace

void VSystemStateComponent::prepareTemporaryDirectory(const std::string& functionText) {
  temporaryDirectory_ = owner_->GetRootPath() + componentName_ + "\\";
  if (CreateDir(temporaryDirectory_) < 0)
    throw VI18NError(facility::kSs, msg::kSystemStateComponentFolderNotCreated,
                     Parameter(functionText));
}

void VSimpleComponent::Initialize(int mode) {
  guarded(functionText_, msg::kSystemStateComponentFailed, [&] {
    if (mode != kSystemStateBrowse) prepareTemporaryDirectory(functionText_);
  });
}

void VRegistry::Initialize(int mode) {
  static const std::string kFunction = "VRegistry::Initialize";
  guarded(kFunction, msg::kUnexpectedError, [&] {
    if (mode == kSystemStateBrowse) return;
    if (mode == kSystemStateRestore) {
      VRegManager registry;
      VARIANT value;
      if (registry.GetValue(std::string(kAgentKey) + "\\registryBadValueWarning", &value) &&
          value.vt == VT_I4 && value.lVal == 0)
        badValueWarningsOff = true;
      // Leftover hives of an earlier restore; "*.*" of the Windows pattern
      // matches every name.
      const std::string windows = getSystemRoot();
      const std::string hostWindows = hostPathOf(windows);
      if (DIR* listing = hostWindows.empty() ? nullptr : opendir(hostWindows.c_str())) {
        std::vector<std::string> leftovers;
        while (const dirent* entry = readdir(listing)) {
          const std::string name = entry->d_name;
          if (name == "." || name == "..") continue;
          if (fnmatch("$WyvREG* (wyv tmp file)*", name.c_str(), FNM_CASEFOLD) == 0)
            leftovers.push_back(name);
        }
        closedir(listing);
        for (const std::string& name : leftovers) {
          const std::string host = hostWindows + "/" + name;
          chmod(host.c_str(), 0666);
          if (unlink(host.c_str()) != 0) {
            owner_->errors().push_back(std::make_unique<VI18NError>(
                facility::kSs, msg::kTemporaryHiveNotDeleted, csl::kSeverityWarning,
                Parameter("System State: "), Parameter(windows + "\\" + name)));
            throw VI18NError(facility::kSs, msg::kTemporaryHivesRemain, csl::kSeverityFatal,
                             Parameter("System State: "));
          }
        }
      }
    }
    hives.clear();
    temporaryDirectory_ = owner_->GetRootPath() + "REGISTRY\\";
    const Kernel32DLL& kernel32 = Kernel32DLL::instance();
    if (kernel32.module == nullptr)
      throw VI18NError(facility::kSs, msg::kComponentLibraryNotLoaded, Parameter(kFunction),
                       Parameter(std::string(kernel32ModuleName().c_str())));
    VRegManager registry;
    VARIANT names;
    if (!registry.GetValue(kHiveListKey, &names))
      throw VI18NError(facility::kSs, msg::kHiveListUnreadable, Parameter(kFunction),
                       Parameter(kHiveListKey), Parameter(registry.lastErrorText));
    if (names.vt != (VT_ARRAY | VT_VARIANT))
      throw VI18NError(facility::kSs, msg::kHiveListNotArray, Parameter(kFunction),
                       Parameter(kHiveListKey));
    if (!names.parray)
      throw VI18NError(facility::kSs, msg::kHiveValueUnreadable, Parameter(kFunction),
                       Parameter(kHiveListKey));
    // The drives in letter order; the process's current drive stays as it is.
    std::vector<platform::DriveEntry> drives = platform::DriveTable();
    std::sort(drives.begin(), drives.end(),
              [](const auto& a, const auto& b) { return a.letter < b.letter; });
    for (const VARIANT& element : names.parray->elements) {
      const std::string name = variantToText(element);
      VARIANT value;
      if (!registry.GetValue(kHiveListKey, &value, name.c_str())) {
        uint32_t error = 0;
        if (!registryValueExists(kHiveListKey, name, &error) && error == ENOENT) continue;
        throw VI18NError(facility::kSs, msg::kHiveValueUnreadable, Parameter(kFunction),
                         Parameter("<" + std::string(kHiveListKey) + "><" + name + ">"));
      }
      const std::string file = variantToText(value);
      if (name.empty() || file.empty()) continue;
      char letter = 0;
      size_t prefix = 0;
      for (const platform::DriveEntry& drive : drives) {
        char target[1000];
        const std::string device = std::string(1, drive.letter) + ":";
        if (kernel32.QueryDosDeviceW(device.c_str(), target, sizeof target) == 0) {
          owner_->errors().push_back(std::make_unique<VI18NSystemError>(
              facility::kSs, static_cast<unsigned>(platform::GetLastError())));
          throw VI18NError(facility::kSs, msg::kHiveDriveUnreadable, Parameter(kFunction));
        }
        const std::string text = target;
        // The device must end where a path element ends: Volume1 is no
        // prefix of Volume10.
        if (startsWithCaseless(file, text) &&
            (file.size() == text.size() || file[text.size()] == '\\')) {
          letter = drive.letter;
          prefix = text.size();
          break;
        }
      }
      // A volume without a letter is never given one while browsing.
      if (letter == 0)
        throw VI18NError(facility::kSs, msg::kHiveDriveUnknown, Parameter(kFunction),
                         Parameter(file));
      hives.push_back({name, std::string(1, letter) + ":" + file.substr(prefix)});
    }
    if (!temporaryDirectory_.empty() && CreateDir(temporaryDirectory_) < 0)
      throw VI18NError(facility::kSs, msg::kSystemStateFolderNotCreated, Parameter(kFunction),
                       Parameter(temporaryDirectory_));
  });
}

void VSysFiles::Initialize(int mode) {
  static const std::string kFunction = "VSysFiles::Initialize() ";
  guarded(kFunction, msg::kSystemStateComponentFailed, [&] {
    if (sfc_.module == nullptr)
      throw VI18NError(facility::kSs, msg::kComponentLibraryNotLoaded, Parameter(kFunction),
                       Parameter(std::string(sfcModuleName().c_str())));
    if (mode != kSystemStateBrowse) {
      temporaryDirectory_ = owner_->GetRootPath() + "SYS_FILES\\";
      if (CreateDir(temporaryDirectory_) < 0)
        throw VI18NError(facility::kSs, msg::kSystemStateFolderNotCreated, Parameter(kFunction),
                         Parameter(temporaryDirectory_));
      if (!readText(
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\"
              "SFCDllCacheDir",
              cacheDirectory))
        cacheDirectory = getSystemRoot() + "\\System32\\dllcache";
      if (cacheDirectory.empty() || cacheDirectory.back() != '\\') cacheDirectory += "\\";
    }
    if (mode == kSystemStateRestore) restoreFlag = false;
    nameCount = 0;
  });
}

bool VSysFiles::IsProtectedFile(const std::string& path, const std::string& mappingContext) {
  if (sfc_.module == nullptr) return false;
  std::string mapped;
  applyPathMapping(mapped, path, true, mappingContext);
  return sfc_.SfcIsFileProtected(nullptr, mapped.c_str()) != 0;
}

void VIISMetabase::Initialize(int mode) {
  static const std::string kFunction = "VIISMetabase::Initialize() ";
  present = false;
  guarded(kFunction, msg::kUnexpectedError, [&] {
    if (mode != kSystemStateBrowse) prepareTemporaryDirectory(kFunction);
    if (mode == kSystemStateRestore) {
      present = true;
      return;
    }
    const std::string windows = getSystemRoot();
    patterns.clear();
    if (getOSVersionCode() == 6) {
      patterns.push_back(windows + "\\system32\\inetsrv\\metabase.xml");
      patterns.push_back(windows + "\\system32\\inetsrv\\mbschema.xml");
    } else {
      patterns.push_back(windows + "\\system32\\inetsrv\\metabase.bin");
    }
    patterns.push_back(windows + "\\system32\\microsoft\\protect\\*");
    const std::string drive = windows.size() >= 2 && windows[1] == ':' ? windows.substr(0, 1) : "C";
    patterns.push_back(drive +
                       ":\\Documents and Settings\\All Users\\Application Data\\Microsoft\\Crypto\\"
                       "RSA\\MachineKeys\\*");
    for (const std::string& pattern : patterns) {
      if (present) break;
      present = fileExistsUtf8(pattern);
    }
  });
}

void VCertServ::Initialize(int mode) {
  static const std::string kFunction = "VCertServ::Initialize() ";
  guarded(kFunction, msg::kSystemStateComponentFailed, [&] {
    if (mode != kSystemStateBrowse) prepareTemporaryDirectory(kFunction);
    serverName = ::serverName(kFunction);
    if (certAdm_.module == nullptr) return;
    int online = 0;
    if (certAdm_.CertSrvIsServerOnlineW(serverName.c_str(), &online) < 0) return;
    if (online != 0) {
      state = 1;
      return;
    }
    // Installed but not running, as the service table tells; the server is
    // never sent a shutdown request to find out.
    const int service = startService("CertSvc", false, nullptr, nullptr);
    if (service == kServiceNotRunning || service == kServiceIsDisabled) state = 2;
  });
}

void VCertServBackup::Initialize(int mode) {
  guarded("VCertServBackup::Initialize() ", msg::kSystemStateComponentFailed,
          [&] { VCertServ::Initialize(mode); });
}

void VCertServRestore::Initialize(int mode) {
  guarded("VCertServRestore::Initialize() ", msg::kSystemStateComponentFailed,
          [&] { VCertServ::Initialize(mode); });
}

void VClustServ::Initialize(int mode) {
  static const std::string kFunction = "VClustServ::Initialize() ";
  guarded(kFunction, msg::kSystemStateComponentFailed, [&] {
    if (mode != kSystemStateBrowse) prepareTemporaryDirectory(kFunction);
    if (!clusApi_.isLoaded()) return;
    uint32_t nodeState = 0;
    const uint32_t result = clusApi_.GetNodeClusterState(nullptr, &nodeState);
    if (result != 0) {
      owner_->errors().push_back(std::make_unique<VI18NSystemError>(facility::kSs, result));
      owner_->errors().push_back(
          std::make_unique<VI18NError>(facility::kSs, msg::kClusterStateUnreadable,
                                       csl::kSeverityWarning, Parameter(kFunction)));
      owner_->errors().push_back(
          std::make_unique<VI18NError>(facility::kSs, msg::kClusterDatabaseSkipped,
                                       csl::kSeverityWarning, Parameter(kFunction)));
      return;
    }
    if (nodeState == 0x13) state = 1;
    if (nodeState == 3) state = 2;
    if (nodeState == 1) state = 3;
  });
}

void VAD::Initialize(int mode) {
  static const std::string kFunction = "VAD::Initialize() ";
  guarded(kFunction, msg::kSystemStateComponentFailed, [&] {
    if (mode != kSystemStateBrowse) prepareTemporaryDirectory(kFunction);
    serverName = ::serverName(kFunction);
    if (!ntdsbcli_->isLoaded()) return;
    int online = 0;
    if (ntdsbcli_->DsIsNTDSOnlineW(serverName.c_str(), &online) == 0) state = online == 1 ? 1 : 2;
  });
}

void VADBackup::Initialize(int mode) {
  guarded("Error in VADBackup::Initialize(): ", msg::kUnexpectedError,
          [&] { VAD::Initialize(mode); });
}

void VADRestore::Initialize(int mode) {
  guarded("VADRestore::Initialize()", msg::kClusterOperationFailed, [&] { VAD::Initialize(mode); });
}

void VSysVol::Initialize(int mode) {
  static const std::string kFunction = "VSysVol::Initialize(): ";
  guarded(kFunction, msg::kUnexpectedError, [&] {
    if (mode != kSystemStateBrowse) prepareTemporaryDirectory(kFunction);
    const int role = owner_->machineRole();
    const bool candidate =
        role == 4 || role == 5 || ((role == 2 || role == 3) && mode != kSystemStateBackup);
    if (!candidate) {
      present = false;
      return;
    }
    present = true;
    ntfrs_ = std::make_unique<NtFrsAPIDLL>();
    if (ntfrs_->module == nullptr)
      throw VI18NError(facility::kSs, msg::kComponentLibraryNotLoaded, csl::kSeverityFatal,
                       Parameter(kFunction), Parameter(std::string(ntfrsapiModuleName().c_str())));
    void* context = nullptr;
    uint32_t last = 0;
    const auto fail = [&](const char* call) {
      return VI18NError(facility::kSs, msg::kUnexpectedError, csl::kSeverityFatal,
                        Parameter(kFunction + call));
    };
    try {
      last = ntfrs_->NtFrsApiInitializeBackupRestore(nullptr, 0x120, &context);
      if (last != 0) throw fail("NtFrsApiInitializeBackupRestore()");
      if (ntfrs_->NtFrsApiGetBackupRestoreSets(context) != 0) {
        present = false;
      } else {
        for (uint32_t index = 0;; ++index) {
          void* set = nullptr;
          last = ntfrs_->NtFrsApiEnumBackupRestoreSets(context, index, &set);
          if (last == 259) break;
          if (last != 0) throw fail("NtFrsApiEnumBackupRestoreSets()");
          int isSysvol = 0;
          last = ntfrs_->NtFrsApiIsBackupRestoreSetASysvol(context, set, &isSysvol);
          if (last != 0) throw fail("NtFrsApiIsBackupRestoreSetASysvol()");
          if (!isSysvol) continue;
          char buffer[1026] = {};
          uint32_t length = sizeof buffer;
          last = ntfrs_->NtFrsApiGetBackupRestoreSetDirectory(context, set, &length, buffer);
          if (last != 0) throw fail("NtFrsApiGetBackupRestoreSetDirectory()");
          std::string directory(buffer, strnlen(buffer, sizeof buffer));
          if (directory.rfind("\\\\?\\", 0) == 0) directory.erase(0, 4);
          directories.push_back(directory);
          directories.push_back(directory + "\\.\\*");
        }
        if (directories.empty()) present = false;
      }
    } catch (...) {
      if (context != nullptr)
        ntfrs_->NtFrsApiDestroyBackupRestore(&context, 0, nullptr, nullptr, nullptr);
      if (last != 0)
        owner_->errors().push_back(std::make_unique<VI18NSystemError>(facility::kSs, last));
      throw;
    }
    if (context != nullptr)
      ntfrs_->NtFrsApiDestroyBackupRestore(&context, 0, nullptr, nullptr, nullptr);
  });
}

bool VSysVol::IsSysvolPath(const std::string& path) const {
  for (const std::string& directory : directories) {
    // Part selection 16 compares the whole path; a pattern entry matches what lies below.
    if (strcasecmp(directory.c_str(), path.c_str()) == 0) return true;
    const size_t star = directory.find("\\.\\*");
    if (star != std::string::npos && startsWithCaseless(path, directory.substr(0, star) + "\\"))
      return true;
  }
  return false;
}
