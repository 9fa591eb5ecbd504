#pragma once
// The components of the system-state set. Each finds out in Initialize
// (mode 1 browse, 2 backup, 3 restore) whether it exists here and prepares
// its temporary folder below the set's root; failures are raised as
// VI18NError of facility "SS  ".

#include <memory>
#include <string>
#include <vector>

#include "system/helpers/dll_binders.h"
#include "system/helpers/system_state.h"

// A component of the set: the owner's root gives its temporary folder.
class VSystemStateComponent : public VObj {
 public:
  explicit VSystemStateComponent(VSystemState* owner, std::string componentName)
      : owner_(owner), componentName_(std::move(componentName)) {}
  const std::string& componentName() const { return componentName_; }

 protected:
  // Sets the temporary folder (root, component name, "\") and creates it;
  // SS 5901 with the function text when it cannot be created.
  void prepareTemporaryDirectory(const std::string& functionText);
  VSystemState* owner_;  // not owned

 private:
  std::string componentName_;
};

// Components that only prepare their folder.
class VSimpleComponent : public VSystemStateComponent {
 public:
  VSimpleComponent(VSystemState* owner, std::string name, std::string functionText)
      : VSystemStateComponent(owner, std::move(name)), functionText_(std::move(functionText)) {}
  void Initialize(int mode);

 private:
  std::string functionText_;
};

class VBootFiles : public VSimpleComponent {
 public:
  explicit VBootFiles(VSystemState* owner)
      : VSimpleComponent(owner, "BOOT_FILES", "VBootFiles::Initialize() ") {}
};

class VPerformanceCounter : public VSimpleComponent {
 public:
  explicit VPerformanceCounter(VSystemState* owner)
      : VSimpleComponent(owner, "PERF_CNTR", "VPerformanceCounter::Initialize() ") {}
};

class VCOMPlus : public VSimpleComponent {
 public:
  explicit VCOMPlus(VSystemState* owner)
      : VSimpleComponent(owner, "COM_PLUS", "VCOMPlus::Initialize() ") {}
};

struct HIVE_INFO {
  std::string hiveName;  // the value name under the hive list key
  std::string hivePath;  // the hive file with its drive letter
};

class VRegistry : public VSystemStateComponent {
 public:
  explicit VRegistry(VSystemState* owner) : VSystemStateComponent(owner, "REGISTRY") {}
  void Initialize(int mode);

  std::vector<HIVE_INFO> hives;
  bool badValueWarningsOff = false;
};

class VSysFiles : public VSystemStateComponent {
 public:
  explicit VSysFiles(VSystemState* owner) : VSystemStateComponent(owner, "SYS_FILES") {}
  void Initialize(int mode);
  bool IsProtectedFile(const std::string& path, const std::string& mappingContext);

  std::string cacheDirectory;
  bool restoreFlag = true;
  int nameCount = 0;

 private:
  SfcDLL sfc_;
};

class VIISMetabase : public VSystemStateComponent {
 public:
  explicit VIISMetabase(VSystemState* owner) : VSystemStateComponent(owner, "IIS_METABASE") {}
  void Initialize(int mode);

  bool present = false;
  std::vector<std::string> patterns;
};

// Certificate Services: 0 unknown or not installed, 1 running, 2 installed
// and not running.
class VCertServ : public VSystemStateComponent {
 public:
  explicit VCertServ(VSystemState* owner) : VSystemStateComponent(owner, "CERT_SRV") {}
  void Initialize(int mode);

  std::string serverName;
  int state = 0;

 protected:
  CertAdmDLL certAdm_;
};

class VCertServBackup : public VCertServ {
 public:
  using VCertServ::VCertServ;
  void Initialize(int mode);
};

class VCertServRestore : public VCertServ {
 public:
  using VCertServ::VCertServ;
  void Initialize(int mode);
};

// The cluster service: 0 not installed or unknown, 1 running, 2 not running,
// 3 not configured.
class VClustServ : public VSystemStateComponent {
 public:
  explicit VClustServ(VSystemState* owner) : VSystemStateComponent(owner, "CLUST_SRV") {}
  void Initialize(int mode);

  int state = 0;

 private:
  ClusApiDLL clusApi_;
};

// Active Directory: 0 unknown, 1 online, 2 offline.
class VAD : public VSystemStateComponent {
 public:
  explicit VAD(VSystemState* owner) : VSystemStateComponent(owner, "AD") {}
  void Initialize(int mode);

  std::string serverName;
  int state = 0;

 protected:
  std::unique_ptr<NtDsBCliDLL> ntdsbcli_ = std::make_unique<NtDsBCliDLL>();
};

class VADBackup : public VAD {
 public:
  using VAD::VAD;
  void Initialize(int mode);
};

class VADRestore : public VAD {
 public:
  using VAD::VAD;
  void Initialize(int mode);
};

class VSysVol : public VSystemStateComponent {
 public:
  explicit VSysVol(VSystemState* owner) : VSystemStateComponent(owner, "SYSVOL") {}
  void Initialize(int mode);
  bool IsSysvolPath(const std::string& path) const;

  std::vector<std::string> directories;
  bool present = false;

 private:
  std::unique_ptr<NtFrsAPIDLL> ntfrs_;
};
