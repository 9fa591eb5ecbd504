#pragma once
// The Windows system state: the components backed up and restored as a unit
// (COM+ database, registry hives, boot and system files, performance
// counters, IIS metabase, Active Directory, SYSVOL, Certificate Services,
// cluster database) and the process-wide set that decides which of them
// exist. Callers reach the set only on Windows Server 2003 and earlier (OS
// version code 6 or below); on this platform the components answer as on a
// machine without the libraries they need.
//
// Neither the set nor a component carries a lock: callers serialise
// Initialize, Reset and IsProtectedRestorePath.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "csl/v_error.h"
#include "platform/stand_in_exports.h"
#include "system/helpers/dll_binders.h"

class VProgress;
class VSystemState;

// An owning list of errors, in the order they were added.
using SystemStateErrorList = std::vector<std::unique_ptr<VError>>;

// Modes of Initialize.
inline constexpr int kSystemStateBrowse = 1;
inline constexpr int kSystemStateBackup = 2;
inline constexpr int kSystemStateRestore = 3;

// The base of every component.
class VObj {
 public:
  explicit VObj(std::string name = {});
  virtual ~VObj();
  VObj(const VObj&) = delete;
  VObj& operator=(const VObj&) = delete;

  SystemStateErrorList& GetErrorList() { return errors_; }
  std::vector<std::string>& GetEntryList() { return entries_; }
  void ClearErrorList() { errors_.clear(); }
  void ClearEntryList() { entries_.clear(); }

  // Takes the error; drops it while errors are suppressed or when it is not
  // an internationalised error.
  void AddError(SystemStateErrorList& list, VError* error);
  // Counts the error by its level, then keeps it unless an error with the
  // same message is already in the list.
  void AddErrorNoDuplicate(SystemStateErrorList& list, VError* error);
  // Deletes the temporary directory with everything below it; a final name
  // ending in "*" deletes the matching directories of its parent instead.
  // True with no temporary directory.
  bool DeleteTemporaryFiles();

  const std::string& name() const { return name_; }
  const std::string& temporaryDirectory() const { return temporaryDirectory_; }
  int errorCount() const { return errorCount_; }
  int warningCount() const { return warningCount_; }

  std::string temporaryDirectory_;
  VProgress* progress_ = nullptr;  // not owned
  bool suppressErrors_ = false;

 protected:
  SystemStateErrorList errors_;
  std::vector<std::string> entries_;  // no operation here fills it
  int errorCount_ = 0;
  int warningCount_ = 0;
  std::string name_;
};

class VRegistry;
class VSysFiles;
class VBootFiles;
class VSysVol;

// The component slots, in the set's order.
enum class SystemStateSlot {
  ComPlus,
  Registry,
  BootFiles,
  SysFiles,
  ActiveDirectory,
  SysVol,
  CertServ,
  ClustServ,
  PerfCounter,
  IisMetabase,
  Count
};

class VSystemState {
 public:
  static VSystemState& instance();

  // Builds the component set for the mode (1 browse, 2 backup, 3 restore);
  // path is the folder below which "$SYSST$" holds the temporary files. In
  // browse, names (when given) receives the present components' names.
  // Never raises: failures go to the error list and the failed flag.
  bool Initialize(int mode, const std::string& path, std::vector<std::string>* names);
  // Deletes the root directory and every component; swallows failures.
  void Reset();
  // Whether a restore target is a SYSVOL path or a protected system file.
  bool IsProtectedRestorePath(const std::string& path, const std::string& objectName,
                              const std::string& mappingContext);

  std::string GetRootPath() const { return root_; }
  bool DeleteRootDirectory();

  VObj* component(SystemStateSlot slot) const { return slots_[static_cast<size_t>(slot)].get(); }
  SystemStateErrorList& errors() { return errors_; }
  int machineRole() const { return domainRole_.machineRole; }
  bool failed() const { return failed_; }
  int mode() const { return mode_; }

  // No operation of this system changes these; they keep their defaults.
  bool backupSystemFiles_ = false;
  bool restoreSystemFiles_ = false;
  bool clusterOnlyRestore_ = false;
  std::string restoreStagingDirectory_;

 private:
  VSystemState();
  bool isServer() const { return domainRole_.machineRole >= 2 && domainRole_.machineRole <= 5; }
  void buildComponents(int mode);
  template <class T>
  T* create(SystemStateSlot slot, int mode);
  void drop(SystemStateSlot slot);
  void warn(int number);

  std::array<std::unique_ptr<VObj>, static_cast<size_t>(SystemStateSlot::Count)> slots_;
  int mode_ = 0;
  std::string root_;
  bool failed_ = false;
  SystemStateErrorList errors_;
  NetApi32DLL netApi_;
  platform::exports::DomainRoleInfo domainRole_;
};

// The process's system state.
inline VSystemState& systemState() { return VSystemState::instance(); }
