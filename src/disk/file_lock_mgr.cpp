#include "disk/file_lock_mgr.h"

#include <cctype>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "platform/os_error.h"
#include "platform/service_control.h"
#include "platform/vss_library.h"
#include "system/helpers/path_map.h"

std::string VFileLockMgr::getCacheFileLocation(const std::string&, int) { return {}; }

bool VFileLockMgr::pollError(int&, std::string&) { return false; }

OvVssDll::OvVssDll() : DLL(platform::vss::kLibraryName) {
  module_ = platform::LoadLibrary(libraryFileName_);
  if (module_ == nullptr)
    throw tracedI18NError(
        __FILE__, "OvVssDll::OvVssDll", __LINE__,
        VI18NError(facility::kVss, msg::kVssLibraryNotLoaded,
                   platform::formatOSError(platform::GetLastError(), platform::kWin32MessageModule,
                                           false)));
  const std::pair<const char*, void**> slots[] = {
      {"createVssBrowseObject", createVssBrowseObject.slot()},
      {"deleteVssBrowseObject", deleteVssBrowseObject.slot()},
      {"createVssBackupObject", createVssBackupObject.slot()},
      {"CreateVssBackupNotDecoratedObject", CreateVssBackupNotDecoratedObject.slot()},
      {"deleteVssBackupObject", deleteVssBackupObject.slot()},
      {"createVssRestoreObject", createVssRestoreObject.slot()},
      {"CreateVssRestoreNotDecoratedObject", CreateVssRestoreNotDecoratedObject.slot()},
      {"deleteVssRestoreObject", deleteVssRestoreObject.slot()},
  };
  for (const auto& [name, slot] : slots) {
    *slot = platform::GetProcAddress(module_, name);
    if (*slot == nullptr) {
      platform::FreeLibrary(module_);
      module_ = nullptr;
      throw tracedI18NError(__FILE__, "OvVssDll::OvVssDll", __LINE__,
                            VI18NError(facility::kVss, msg::kVssEntryPointMissing, name));
    }
  }
}

void VFileLockMgrVSS::DeleteBackupObject::operator()(platform::vss::BackupObject* object) const {
  delete object;
}

VFileLockMgrVSS::VFileLockMgrVSS() = default;

VFileLockMgrVSS::~VFileLockMgrVSS() {
  active_ = false;
  backupObject_.reset();
}

bool VFileLockMgrVSS::prepare(uint64_t) {
  if (!library_.isLoaded()) return false;
  platform::vss::BackupObject* created = library_.createVssBackupObject();
  if (created != backupObject_.get()) backupObject_.reset(created);
  return backupObject_ != nullptr;
}

bool VFileLockMgrVSS::addVolume(const std::string& path) {
  if (!backupObject_) return false;
  VFileName name(path);
  const VSharedString root = name.GetPart(12);
  if (root.Length() != 1 || !std::isalpha(static_cast<unsigned char>(root.c_str()[0])))
    return false;
  backupObject_->addVolume(path, 0, 0);
  volumes_.push_back(path);
  return true;
}

bool VFileLockMgrVSS::startSnapshot(VProgress* progress) {
  if (active_ || !backupObject_) return false;
  progress_ = progress;
  // The progress and log services of the plug-in host do not exist here; the
  // library takes none.
  backupObject_->setServices(nullptr, nullptr, 0, 0, 0);
  if (!backupObject_->prepareSnapshotSet(1, 0)) return false;
  for (const platform::vss::Component* component = backupObject_->enumerateComponents(1);
       component != nullptr; component = backupObject_->enumerateComponents(0)) {
    if (component->selected && !component->path.empty())
      addPathMapping(component->path, backupObject_->componentSnapshotPath(*component));
  }
  for (const std::string& volume : volumes_) {
    std::string snapshotPath;
    platform::vss::SnapshotName snapshotName;
    if (!backupObject_->volumeSnapshot(volume, snapshotPath, snapshotName) ||
        snapshotPath.empty() || snapshotName.text.empty())
      continue;
    VFileName named(snapshotName.text);
    VFileName listed(volume);
    const VSharedString volumePart = listed.GetPart(6);
    named.SetPart(6, volumePart.c_str());
    addPathMapping(named.GetName().ToStdString(), snapshotPath);
  }
  active_ = true;
  return true;
}

bool VFileLockMgrVSS::stopSnapshot() {
  active_ = false;
  return true;
}

bool VFileLockMgrVSS::forwardQuery(uint64_t a, uint64_t b, uint64_t c) {
  return backupObject_ ? backupObject_->query(a, b, c) : true;
}
