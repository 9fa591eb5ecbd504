#pragma once
// Open-file managers: a manager snapshots the volumes of a backup so that
// files other programs hold open can be read, and maps the live paths to
// the snapshot through the process-wide path map. Nothing in this system
// starts a snapshot; the managers are created to be listed and to name the
// default manager. One thread uses a manager.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vss_library.h"
#include "system/helpers/dll_binders.h"

class VProgress;

class VFileLockMgr {
 public:
  virtual ~VFileLockMgr() = default;
  virtual bool isAvailable() { return false; }
  virtual bool isActive() { return active_; }
  virtual std::string getTypeName() = 0;
  virtual std::string getVendorName() = 0;
  virtual std::string getVersion() = 0;
  virtual std::string getCacheFileLocation(const std::string& location, int cacheSize);
  virtual void setTimings(int, int) {}
  virtual bool pollError(int& code, std::string& text);
  virtual bool prepare(uint64_t value) = 0;
  virtual bool addVolume(const std::string& path) = 0;
  // The reporter stays the caller's.
  virtual bool startSnapshot(VProgress* progress) = 0;
  virtual bool stopSnapshot() = 0;
  virtual int getFeatures() = 0;
  virtual bool forwardQuery(uint64_t, uint64_t, uint64_t) { return true; }

 protected:
  bool active_ = false;
  VProgress* progress_ = nullptr;
};

// The binder of "ovVss.dll"; construction throws VI18NError "VSS " 8378
// (the library cannot be loaded) or 8379 (an entry point is missing).
class OvVssDll : public DLL {
 public:
  OvVssDll();

  EntryPoint<platform::exports::NotImplemented> createVssBrowseObject, deleteVssBrowseObject;
  EntryPoint<platform::vss::CreateVssBackupObject> createVssBackupObject;
  EntryPoint<platform::exports::NotImplemented> CreateVssBackupNotDecoratedObject;
  EntryPoint<platform::vss::DeleteVssBackupObject> deleteVssBackupObject;
  EntryPoint<platform::exports::NotImplemented> createVssRestoreObject,
      CreateVssRestoreNotDecoratedObject, deleteVssRestoreObject;
};

class VFileLockMgrVSS : public VFileLockMgr {
 public:
  // Throws as OvVssDll does.
  VFileLockMgrVSS();
  ~VFileLockMgrVSS() override;

  bool isAvailable() override { return true; }
  std::string getTypeName() override { return "VSS"; }
  std::string getVendorName() override { return "Volume Shadow Copy Service"; }
  std::string getVersion() override { return {}; }
  bool prepare(uint64_t value) override;
  // Drive-letter paths only.
  bool addVolume(const std::string& path) override;
  bool startSnapshot(VProgress* progress) override;
  bool stopSnapshot() override;
  int getFeatures() override { return 0; }
  bool forwardQuery(uint64_t a, uint64_t b, uint64_t c) override;

  const std::vector<std::string>& volumes() const { return volumes_; }

 private:
  struct DeleteBackupObject {
    void operator()(platform::vss::BackupObject* object) const;
  };

  OvVssDll library_;
  std::unique_ptr<platform::vss::BackupObject, DeleteBackupObject> backupObject_;
  std::vector<std::string> volumes_;
};
