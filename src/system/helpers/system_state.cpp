#include "system/helpers/system_state.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_progress.h"
#include "system/helpers/system_state_components.h"
#include "system/helpers/system_utilities.h"
#include "system/helpers/win_version.h"

namespace {

constexpr const char* kInitializeText = "VSystemState::Initialize(): ";

std::string withoutLastCharacter(const std::string& text) {
  return text.empty() ? text : text.substr(0, text.size() - 1);
}

// Deletes, with everything below them, the directories of the parent that
// match the pattern; matching files stay. True when every deletion succeeded.
bool deleteMatchingDirectories(const std::string& directory) {
  const size_t cut = directory.find_last_of("\\/");
  const std::string parent = cut == std::string::npos ? std::string() : directory.substr(0, cut);
  const std::string pattern = directory.substr(cut == std::string::npos ? 0 : cut + 1);
  const std::string hostParent = hostPathOf(parent.empty() ? "." : parent);
  if (hostParent.empty()) return true;
  DIR* listing = opendir(hostParent.c_str());
  if (listing == nullptr) return true;  // nothing matches
  std::vector<std::string> matches;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
    struct stat status {};
    const std::string hostChild = hostParent + "/" + name;
    if (lstat(hostChild.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
      matches.push_back(parent + directory[cut] + name);
  }
  closedir(listing);
  bool ok = true;
  for (const std::string& match : matches) ok = deleteDirectoryTree(match, true) && ok;
  return ok;
}

}  // namespace

VObj::VObj(std::string name) : name_(std::move(name)) {}

VObj::~VObj() {
  ClearErrorList();
  ClearEntryList();
}

void VObj::AddError(SystemStateErrorList& list, VError* error) {
  std::unique_ptr<VError> owned(error);
  if (suppressErrors_ || dynamic_cast<VI18NError*>(error) == nullptr) return;
  AddErrorNoDuplicate(list, owned.release());
}

void VObj::AddErrorNoDuplicate(SystemStateErrorList& list, VError* error) {
  std::unique_ptr<VError> owned(error);
  auto* added = dynamic_cast<VI18NError*>(error);
  if (added == nullptr) return;
  const int level = added->GetErrVal();
  if (level == csl::kSeverityError) ++errorCount_;
  if (level == csl::kSeverityWarning) ++warningCount_;
  for (const auto& element : list) {
    const auto* present = dynamic_cast<const VI18NError*>(element.get());
    if (present == nullptr) continue;
    const I18NMessage::Message* a = present->GetMessage();
    const I18NMessage::Message* b = added->GetMessage();
    if ((a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && *a == *b)) return;
  }
  list.push_back(std::move(owned));
}

bool VObj::DeleteTemporaryFiles() {
  if (temporaryDirectory_.empty()) return true;
  bool ok = false;
  try {
    if (progress_ != nullptr) progress_->BeginObject("Deleting temporary files...", 0, 0);
    const std::string directory = withoutLastCharacter(temporaryDirectory_);
    if (!directory.empty() && directory.back() == '*')
      ok = deleteMatchingDirectories(directory);
    else
      ok = deleteDirectoryTree(directory, true);
    if (progress_ != nullptr) progress_->BeginObject(" ", 0, 0);
  } catch (...) {
    ok = false;
  }
  return ok;
}

VSystemState& VSystemState::instance() {
  static VSystemState state;
  return state;
}

namespace {
// Built before main, with the binder of the release the process starts on.
const bool kSystemStateBuilt = (VSystemState::instance(), true);
}  // namespace

VSystemState::VSystemState() { domainRole_.machineRole = 0; }

bool VSystemState::DeleteRootDirectory() {
  if (root_.empty()) return true;
  return deleteDirectoryTree(withoutLastCharacter(root_), true);
}

void VSystemState::warn(int number) {
  errors_.push_back(std::make_unique<VI18NError>(facility::kSs, number, csl::kSeverityWarning));
}

template <class T>
T* VSystemState::create(SystemStateSlot slot, int mode) {
  auto component = std::make_unique<T>(this);
  T* raw = component.get();
  slots_[static_cast<size_t>(slot)] = std::move(component);
  raw->Initialize(mode);
  return raw;
}

void VSystemState::drop(SystemStateSlot slot) { slots_[static_cast<size_t>(slot)].reset(); }

void VSystemState::buildComponents(int mode) {
  using S = SystemStateSlot;
  const bool browse = mode == kSystemStateBrowse;
  if (mode != kSystemStateRestore) {
    create<VBootFiles>(S::BootFiles, mode);
    create<VPerformanceCounter>(S::PerfCounter, mode);
    create<VRegistry>(S::Registry, mode);
    if (isServer()) {
      const int cert = create<VCertServBackup>(S::CertServ, mode)->state;
      if (browse ? (cert != 1 && cert != 2) : cert != 1) {
        if (!browse && cert == 2) warn(msg::kCertificateServerNotRunning);
        drop(S::CertServ);
      }
      const int cluster = create<VClustServ>(S::ClustServ, mode)->state;
      const bool win2003 = getOSVersionCode() == 6;
      const bool keepCluster =
          browse ? (cluster == 1 || cluster == 2 || (cluster == 3 && !win2003)) : cluster == 1;
      if (!keepCluster) {
        if (!browse && cluster == 3 && !win2003) warn(msg::kClusterNotConfigured);
        if (!browse && cluster == 2) warn(msg::kClusterNotRunning);
        drop(S::ClustServ);
      }
      const int directory = create<VADBackup>(S::ActiveDirectory, mode)->state;
      if (!browse && directory != 1) {
        if (directory == 2) warn(msg::kDirectoryServiceOffline);
        drop(S::ActiveDirectory);
      }
      if (!create<VSysVol>(S::SysVol, mode)->present) drop(S::SysVol);
      if (!create<VIISMetabase>(S::IisMetabase, mode)->present) drop(S::IisMetabase);
    }
    if (browse || backupSystemFiles_) create<VSysFiles>(S::SysFiles, mode);
    create<VCOMPlus>(S::ComPlus, mode);
    return;
  }
  create<VClustServ>(S::ClustServ, mode);
  if (clusterOnlyRestore_) return;
  create<VBootFiles>(S::BootFiles, mode);
  create<VPerformanceCounter>(S::PerfCounter, mode);
  create<VRegistry>(S::Registry, mode);
  if (isServer()) {
    if (create<VADRestore>(S::ActiveDirectory, mode)->state == 1)
      throw VI18NError(facility::kSs, msg::kDirectoryServiceOnline);
    create<VSysVol>(S::SysVol, mode);
    create<VIISMetabase>(S::IisMetabase, mode);
    if (create<VCertServRestore>(S::CertServ, mode)->state == 1)
      throw VI18NError(facility::kSs, msg::kCertificateServerRunning);
  }
  if (restoreSystemFiles_) create<VSysFiles>(S::SysFiles, mode);
  create<VCOMPlus>(S::ComPlus, mode);
}

bool VSystemState::Initialize(int mode, const std::string& path, std::vector<std::string>* names) {
  bool ok = true;
  void* roleBuffer = nullptr;
  for (auto& slot : slots_) slot.reset();
  // The list would otherwise grow with every browse of a long-running process.
  errors_.clear();
  try {
    mode_ = mode;
    const bool browse = mode == kSystemStateBrowse;
    if (!browse) {
      root_ = path + "\\$SYSST$\\";
      if (!DeleteRootDirectory()) {
        errors_.push_back(std::make_unique<VI18NError>(
            facility::kSs, msg::kSystemStateRootNotDeleted, VI18NError::Parameter(root_)));
        throw VI18NError(facility::kSs, msg::kSystemStatePreparationFailed, csl::kSeverityWarning);
      }
      if (mode == kSystemStateRestore && !restoreStagingDirectory_.empty())
        deleteDirectoryTree(withoutLastCharacter(restoreStagingDirectory_), true);
    }
    if (getOSVersionCode() < 4) throw VI18NError(facility::kSs, msg::kSystemStateUnsupported);
    enablePrivilege(mode == kSystemStateRestore ? "SeRestorePrivilege" : "SeBackupPrivilege");
    if (netApi_.module == nullptr)
      throw VI18NError(facility::kSs, msg::kComponentLibraryNotLoaded, csl::kSeverityFatal,
                       kInitializeText, std::string(netapi32ModuleName().c_str()));
    if (netApi_.DsRoleGetPrimaryDomainInformation(
            nullptr, platform::exports::kDsRolePrimaryDomainInfoBasic, &roleBuffer) != 0)
      throw VI18NError(facility::kSs, msg::kDomainRoleUnreadable, kInitializeText);
    domainRole_ = *static_cast<platform::exports::DomainRoleInfo*>(roleBuffer);
    buildComponents(mode);
    if (browse && names != nullptr) {
      using S = SystemStateSlot;
      const std::pair<S, const char*> order[] = {
          {S::ComPlus, "COM_PLUS"},      {S::Registry, "REGISTRY"},
          {S::BootFiles, "BOOT_FILES"},  {S::SysFiles, "SYS_FILES"},
          {S::PerfCounter, "PERF_CNTR"}, {S::IisMetabase, "IIS_METABASE"},
          {S::ActiveDirectory, "AD"},    {S::SysVol, "SYSVOL"},
          {S::CertServ, "CERT_SRV"},     {S::ClustServ, "CLUST_SRV"}};
      for (const auto& [slot, name] : order)
        if (component(slot) != nullptr) names->push_back(name);
    }
  } catch (const VI18NError& error) {
    errors_.push_back(std::make_unique<VI18NError>(error));
    ok = false;
  } catch (VError* error) {
    errors_.push_back(std::unique_ptr<VError>(error));
    ok = false;
  } catch (...) {
    errors_.push_back(std::make_unique<VI18NError>(facility::kSs, msg::kUnexpectedError,
                                                   VI18NError::Parameter(kInitializeText)));
    ok = false;
  }
  if (!ok && mode == kSystemStateBackup)
    errors_.push_back(std::make_unique<VI18NError>(facility::kSs, msg::kSystemStateBackupFailed));
  if (roleBuffer != nullptr && netApi_.module != nullptr) netApi_.DsRoleFreeMemory(roleBuffer);
  failed_ = !ok;
  return ok;
}

void VSystemState::Reset() {
  try {
    DeleteRootDirectory();
  } catch (...) {
  }
  domainRole_ = {};
  domainRole_.machineRole = 0;
  root_.clear();
  failed_ = false;
  mode_ = 0;
  for (auto& slot : slots_) {
    try {
      slot.reset();
    } catch (...) {
    }
  }
}

bool VSystemState::IsProtectedRestorePath(const std::string& path, const std::string& objectName,
                                          const std::string& mappingContext) {
  auto* sysvol = static_cast<VSysVol*>(component(SystemStateSlot::SysVol));
  auto* sysfiles = static_cast<VSysFiles*>(component(SystemStateSlot::SysFiles));
  if (sysvol != nullptr && objectName == "SYSVOL") return sysvol->IsSysvolPath(path);
  if (sysfiles != nullptr && objectName == "SYS_FILES")
    return sysfiles->IsProtectedFile(path, mappingContext);
  return false;
}
