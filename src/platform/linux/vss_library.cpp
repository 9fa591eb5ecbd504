#include "platform/vss_library.h"

#include <vector>

#include "platform/linux/stand_in_modules.h"
#include "platform/service_control.h"

namespace platform::vss {
namespace {

constexpr int kErrorNotSupported = 50;

class StandInBackupObject : public BackupObject {
 public:
  void setServices(void*, void*, int, int, int) override {}
  bool prepareSnapshotSet(int, int) override {
    SetLastError(kErrorNotSupported);
    return false;
  }
  void addVolume(const std::string& volume, int, int) override { volumes_.push_back(volume); }
  const Component* enumerateComponents(int) override { return nullptr; }
  std::string componentSnapshotPath(const Component&) override { return {}; }
  bool volumeSnapshot(const std::string&, std::string& snapshotPath, SnapshotName& name) override {
    snapshotPath.clear();
    name.text.clear();
    SetLastError(kErrorNotSupported);
    return false;
  }
  bool query(uint64_t, uint64_t, uint64_t) override { return true; }

 private:
  std::vector<std::string> volumes_;
};

}  // namespace
}  // namespace platform::vss

namespace platform::standin {

vss::BackupObject* CreateVssBackupObject() { return new vss::StandInBackupObject(); }

void DeleteVssBackupObject(vss::BackupObject* object) { delete object; }

}  // namespace platform::standin
