#pragma once
// "ovVss.dll", the snapshot library the VSS open-file manager loads by name:
// here an in-process stand-in module (platform/library_loader.h) with its
// eight entry points. Nothing on this platform makes a volume snapshot, so
// its backup object refuses to prepare a snapshot set (last error
// ERROR_NOT_SUPPORTED); everything else answers as the manager expects.
#include <cstdint>
#include <string>

namespace platform::vss {

inline constexpr const char* kLibraryName = "ovVss.dll";

// A writer component of a snapshot set.
struct Component {
  std::string path;
  bool selected = false;
};
// The name object of a volume's snapshot.
struct SnapshotName {
  std::string text;
};

// The backup object of the library; deleted through its own destructor.
class BackupObject {
 public:
  virtual ~BackupObject() = default;
  // The services stay the caller's; they may be null.
  virtual void setServices(void* progressService, void* logService, int, int, int) = 0;
  virtual bool prepareSnapshotSet(int, int) = 0;
  virtual void addVolume(const std::string& volume, int, int) = 0;
  // first: 1 for the first component, 0 for the next; null at the end.
  virtual const Component* enumerateComponents(int first) = 0;
  virtual std::string componentSnapshotPath(const Component& component) = 0;
  virtual bool volumeSnapshot(const std::string& volume, std::string& snapshotPath,
                              SnapshotName& name) = 0;
  virtual bool query(uint64_t, uint64_t, uint64_t) = 0;
};

// The entry points' types; the five the manager does not call answer
// ERROR_CALL_NOT_IMPLEMENTED (platform/stand_in_exports.h NotImplemented).
using CreateVssBackupObject = BackupObject*();
using DeleteVssBackupObject = void(BackupObject* object);

}  // namespace platform::vss
