#pragma once
// The device client: the one entry through which older code reaches a local
// backup device (a folder, drive or share, or a tape drive). Its records are
// the csl::DiskDevice that the storage-server session and the binary stream
// already use; csl::dev_dassgn releases them by their back end.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "csl/disk_device.h"
#include "csl/disk_records.h"
#include "disk/device_entries.h"
#include "disk/disk_search.h"
#include "system/helpers/file_services.h"

class VProgress;
struct req;

namespace disk {

struct DiskDeviceRecord;
struct DiskMountContext;

enum class DeviceNameClass { DevicePath, Tape, StName, Disk };
// Case-insensitive, tested in this order: "/dev/..." (except "/dev/*.*" and
// "/dev/./*.*"), "Tape<digit>...", "ST?<digit>[<digit>][:]", else a disk.
DeviceNameClass ClassifyDeviceName(const std::string& name);

// Which back end filled a record: releasing goes by it, not by the name.
enum class DeviceBackEnd { None, DiskVolume, DiskMount, DiskFileset, DiskFolder, Tape };

// Windows drive types.
inline constexpr int kDriveUnknown = 0;
inline constexpr int kDriveNoRootDir = 1;
inline constexpr int kDriveRemovable = 2;
inline constexpr int kDriveFixed = 3;
inline constexpr int kDriveRemote = 4;
inline constexpr int kDriveCdRom = 5;

struct DiskDeviceContext {
  std::string name;
  int driveType = kDriveUnknown;
  bool reconnected = false;
  ShareConnection shareConnection;
};

class DeviceRecord : public csl::DiskDevice {
 public:
  ~DeviceRecord() override;

  DeviceBackEnd backEnd() const { return backEnd_; }
  int mode() const { return mode_; }
  const std::string& shortName() const { return shortName_; }
  const DiskDeviceContext* diskContext() const { return disk_.get(); }
  // Mode 5 keeps the caller's device name as its context.
  const std::string& mountName() const { return mountName_; }
  // The drive index of a tape record.
  int64_t tapeDrive() const { return tapeDrive_; }
  // False for a device path or "ST" record, which has no operations.
  bool hasOperations() const { return backEnd_ != DeviceBackEnd::None; }
  // The 22 operations of the record's back end, and the context their
  // first argument takes (device_entries.h).
  const DeviceEntryTable& entries() const { return entries_; }
  void* entryContext() const { return entryContext_; }
  // The safeset disk state (mode 0) and the mount context (mode 5); null
  // for other records.
  DiskDeviceRecord* volumeState() const { return volume_.get(); }
  DiskMountContext* mountContext() const { return mount_.get(); }

  int ensureFolders(const std::string& name) override;
  int write(const void* buffer, size_t length) override;
  int dismount(int flag, int rewind, int noWait, VProgress* reporter) override;
  // Code in `count` >= 1 values: values[0] receives the answer.
  int getinfo(int code, int64_t* values, size_t count) override;

 private:
  friend std::unique_ptr<DeviceRecord> dev_assign(const std::string&, int, std::string, std::string,
                                                  std::string);
  friend std::unique_ptr<DeviceRecord> dev_assign_to_disk(const std::string&);

  // The disk back ends other than the mount, which keeps a name instead.
  bool hasDiskContext() const;
  // Fills the entry table and its context for a DISK kind.
  void fillDiskEntries(DiskTableKind kind);

  DeviceBackEnd backEnd_ = DeviceBackEnd::None;
  int mode_ = 0;
  std::string shortName_;
  std::string mountName_;
  std::unique_ptr<DiskDeviceContext> disk_;
  DeviceEntryTable entries_;
  void* entryContext_ = nullptr;
  std::unique_ptr<DiskDeviceRecord> volume_;
  std::unique_ptr<DiskMountContext> mount_;
  int64_t tapeDrive_ = -1;
};

// Tape records assigned and not yet released; the first one lists the tape
// devices.
int TapeAssignCount();

// Makes the disk reachable: 0 failed, 1 ready, 2 a special object a plug-in
// processes raw, 3 a UNC share was connected. On 1..3 `context` is set.
int assignDiskDevice(const std::string& name, std::unique_ptr<DiskDeviceContext>& context, int mode,
                     const std::string& user, const std::string& domain,
                     const std::string& password);
// Destroys the context (a connected share is cancelled with it).
bool releaseDiskDevice(std::unique_ptr<DiskDeviceContext> context);
// Codes 1, 5, 7 and 10; 1 when answered, 0 (value untouched) otherwise.
int getDiskDeviceInfo(const DiskDeviceContext* context, int code, int32_t* value);

std::unique_ptr<DeviceRecord> dev_assign(const std::string& name, int mode, std::string user,
                                         std::string domain, std::string password);
// The reduced disk record: folders, searches, delete and information.
std::unique_ptr<DeviceRecord> dev_assign_to_disk(const std::string& name);
// The record's getinfo result; 0 for an empty record or one without it.
int dev_getinfo(DeviceRecord* record, int code, int32_t* value);
int dev_dismount(DeviceRecord* record, int unload, int immediate, int wait, VProgress* progress);
// Counts down the seconds, reporting each with the message and stopping at
// once when the reporter asks to cancel; runs at least once.
void dev_sleep(int seconds, VProgress* progress, int messageNumber);
// True when the path exists, as a search on its assigned disk sees it.
bool probeDiskDevice(const std::string& path);

// The drive list walk: the first call takes an empty cursor.
struct DriveListCursor {
  int32_t offset = 0;
  std::string strings;  // "X:\" entries, each ended by '\0'
};
struct DriveListEntry {
  std::string root;
  std::string other;
  int64_t first = 0;
  int64_t second = 0;
};
// The next drive that passes the filter (remote 0: removable, fixed or
// optical; else remote only; never A: or B:), or empty at the end, when the
// cursor is freed. An empty entry frees the cursor.
std::unique_ptr<DriveListCursor> dev_getdisks(std::unique_ptr<DriveListCursor> cursor,
                                              DriveListEntry* entry, int remote);

// The pause of dev_sleep and the wait after an unload (60 s).
struct DeviceClientSettings {
  std::function<void()> sleepOneSecond;  // empty: the real sleep
  int unloadWaitSeconds = 60;
};
void SetDeviceClientSettings(DeviceClientSettings settings);

// Installs the client behind csl::dev_assign and csl::dev_assign_to_disk;
// uninstall puts the plain devices back.
void InstallDeviceClient();
void UninstallDeviceClient();

}  // namespace disk

namespace disk {

// The handle of the find walkers: the scan, what it reports to the job, and
// for an entry walk the scans it left to walk an entered directory, so that
// walks are independent of each other. Created and freed by the walkers.
class DiskDeviceSearch {
 public:
  DiskDeviceSearch(const DiskDeviceSearch&) = delete;
  DiskDeviceSearch& operator=(const DiskDeviceSearch&) = delete;
  ~DiskDeviceSearch();

  // The scan that produced the last entry.
  DiskSearchContext& search() { return *current_; }
  // Scans waiting for the one over an entered directory to end.
  size_t outerSearches() const { return outer_.size(); }

 private:
  friend struct DiskDeviceSearchAccess;

  // Network errors end the job while its option bit is set.
  class JobOwner : public DiskSearchOwner {
   public:
    explicit JobOwner(req* job) : job_(job) {}
    const VSelectionList* selectionList() const override { return nullptr; }
    uint32_t searchOptions() const override { return 0; }
    bool networkErrorsAreFatal() const override;
    std::string mapDisplayPath(const std::string& path) const override { return path; }

   private:
    req* job_;
  };

  explicit DiskDeviceSearch(req* job) : owner_(job) {}

  JobOwner owner_;
  std::unique_ptr<DiskSearchContext> current_;
  std::vector<std::unique_ptr<DiskSearchContext>> outer_;
  std::string path_;  // the caller's path: the base of the reverse mapping
};

// Creates the missing folders of the path's directory (the path itself is a
// file name): 1 when one was created, 0 when all existed, -1 with DISK 4341
// logged on failure. Names of special objects are left alone (1) unless bit
// 0 of the flags is set. With an attribute block whose file attributes say
// directory, the path itself is created and given those attributes (1). The
// context is not used.
int ensureDirectoryPath(const DiskDeviceContext* context, const std::string& path, int flags,
                        const uint8_t* attributes = nullptr);
// One file per call: the search while a file was produced (its name in
// `outName`), null at the end. Without an out name the search ends. The job
// (may be null) decides whether network errors end it.
std::unique_ptr<DiskDeviceSearch> findDiskFile(const DiskDeviceContext* context,
                                               std::unique_ptr<DiskDeviceSearch> search,
                                               const std::string& path, std::string* outName,
                                               req* job = nullptr);
// As findDiskFile, directories only.
std::unique_ptr<DiskDeviceSearch> findDiskDirectory(const DiskDeviceContext* context,
                                                    std::unique_ptr<DiskDeviceSearch> search,
                                                    const std::string& path, std::string* outName,
                                                    req* job = nullptr);
// Walks a tree for a job, one entry per call into `entry` (its first name,
// mapped back, also into `outName` when given): the search while an entry
// was produced, null at the end. A directory the scan marks to be entered
// is walked by a scan of its own before the walk goes on. Without an entry
// record the walk ends. While the walk runs, network errors end the job
// when the job asks that of every search or the device is a share.
std::unique_ptr<DiskDeviceSearch> findDiskEntry(const DiskDeviceContext* context,
                                                std::unique_ptr<DiskDeviceSearch> search,
                                                const std::string& path, std::string* outName,
                                                csl::FileEntryInfo* entry, req* job);
// Replaces the target with the source at once (hidden and read-only cleared
// on both first): Linux lets a file in use be replaced, its holders keep the
// old content.
bool replaceFileOnReboot(const std::string& target, const std::string& source, bool report);
bool deleteDeviceFile(const std::string& name);

}  // namespace disk
