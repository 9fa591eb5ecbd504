#include "disk/device_client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/system_object_names.h"
#include "csl/v_file_name.h"
#include "csl/v_progress.h"
#include "disk/disk_search.h"
#include "disk/disk_volume.h"
#include "platform/ascii_case.h"
#include "platform/os_error.h"
#include "platform/system_tables.h"

namespace disk {

namespace {

constexpr const char* kFacility = "DEVC";
constexpr int kNameTypeWindows = 8;
constexpr int kPartVolume = 6;
constexpr size_t kDriveStringsSize = 8192;

std::mutex g_settingsMutex;
DeviceClientSettings g_settings;

DeviceClientSettings Settings() {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  return g_settings;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::char_traits<char>::length(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

bool EqualsNoCase(const std::string& a, const char* b) {
  return a.size() == std::char_traits<char>::length(b) && StartsWithNoCase(a, b);
}

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

int DriveTypeOf(platform::DriveKind kind) {
  switch (kind) {
    case platform::DriveKind::Removable:
      return kDriveRemovable;
    case platform::DriveKind::Remote:
      return kDriveRemote;
    case platform::DriveKind::Optical:
      return kDriveCdRom;
    case platform::DriveKind::Fixed:
      break;
  }
  return kDriveFixed;
}

// The drive type of the name's volume root: a drive letter through the drive
// table; a POSIX path through the drive that holds it, else the fixed root.
int VolumeDriveType(const std::string& name) {
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    const auto drive = platform::FindDrive(name[0]);
    return drive ? DriveTypeOf(drive->kind) : kDriveNoRootDir;
  }
  if (!name.empty() && name[0] == '/') {
    const auto windows = platform::ToWindowsPath(name);
    if (windows) {
      const auto drive = platform::FindDrive((*windows)[0]);
      if (drive) return DriveTypeOf(drive->kind);
    }
    return kDriveFixed;
  }
  return kDriveUnknown;
}

void LogAssignFailed(int number, const std::string& name) {
  try {
    I18NMessage::LogMessage(number, kFacility, csl::kSeverityInformation, name);
  } catch (...) {
  }
}

// The remembered connection of a remote drive letter: the drive table keeps
// its share; reachable means re-established.
bool ReconnectRememberedDrive(const std::string& name, DiskDeviceContext& context) {
  if (name.size() < 2 || name[1] != ':') return false;
  const auto drive = platform::FindDrive(name[0]);
  if (!drive || drive->kind != platform::DriveKind::Remote || drive->share.empty()) return false;
  if (platform::CheckShareConnection(drive->share, "", "") != 0) return false;
  context.reconnected = true;
  return true;
}

}  // namespace

DeviceNameClass ClassifyDeviceName(const std::string& name) {
  if (StartsWithNoCase(name, "/dev/") && !EqualsNoCase(name, "/dev/./*.*") &&
      !EqualsNoCase(name, "/dev/*.*"))
    return DeviceNameClass::DevicePath;
  if (StartsWithNoCase(name, "Tape") && name.size() > 4 && IsDigit(name[4]))
    return DeviceNameClass::Tape;
  // The digit is looked for at index 3: "ST" and one more character first.
  if (StartsWithNoCase(name, "ST") && name.size() > 3 && IsDigit(name[3])) {
    size_t end = 4;
    if (end < name.size() && IsDigit(name[end])) ++end;
    if (end == name.size() || (name[end] == ':' && end + 1 == name.size()))
      return DeviceNameClass::StName;
  }
  return DeviceNameClass::Disk;
}

// --- the disk back end's assignment --------------------------------------

int assignDiskDevice(const std::string& name, std::unique_ptr<DiskDeviceContext>& context, int mode,
                     const std::string& user, const std::string& domain,
                     const std::string& password) {
  (void)mode;
  auto created = std::make_unique<DiskDeviceContext>();
  created->name = name;
  const bool unc = name.rfind("\\\\", 0) == 0;
  created->driveType = unc && !StartsWithNoCase(name, "\\\\?\\GLOBALROOT\\Device\\")
                           ? kDriveRemote
                           : VolumeDriveType(name);
  const int type = created->driveType;
  if (type != kDriveUnknown && type != kDriveNoRootDir && type != kDriveRemote) {
    context = std::move(created);
    return 1;
  }
  if (csl::isSpecialObjectName(name, nullptr, nullptr)) {
    context = std::move(created);
    return 1;
  }
  if (unc) {
    try {
      connectShare(created->shareConnection, name, user, domain, password);
      context = std::move(created);
      return 3;
    } catch (...) {
      // connectShare logged why; the assignment fails below.
    }
  } else if (ReconnectRememberedDrive(name, *created)) {
    context = std::move(created);
    return 1;
  }
  try {
    I18NMessage::LogMessage(msg::kDeviceAssignFailed, "DISK", csl::kSeverityError, name);
  } catch (...) {
  }
  return 0;
}

bool releaseDiskDevice(std::unique_ptr<DiskDeviceContext> context) {
  context.reset();
  return true;
}

int getDiskDeviceInfo(const DiskDeviceContext* context, int code, int32_t* value) {
  int32_t answer = 0;
  switch (code) {
    case 1:
      answer = context != nullptr && context->reconnected ? 1 : 0;
      break;
    case 5:
      answer = 1;
      break;
    case 7:
      answer = 8;
      break;
    case 10: {
      const int type = context != nullptr ? context->driveType : kDriveUnknown;
      answer = type == kDriveRemovable ? 1 : type == kDriveCdRom ? 7 : 2;
      break;
    }
    default:
      return 0;
  }
  if (value != nullptr) *value = answer;
  return 1;
}

// --- records ---------------------------------------------------------------

DeviceRecord::~DeviceRecord() {
  if (disk_) releaseDiskDevice(std::move(disk_));
}

bool DeviceRecord::hasDiskContext() const {
  return backEnd_ == DeviceBackEnd::DiskVolume || backEnd_ == DeviceBackEnd::DiskFileset ||
         backEnd_ == DeviceBackEnd::DiskFolder;
}

int DeviceRecord::ensureFolders(const std::string& name) {
  if (backEnd_ == DeviceBackEnd::DiskMount) return 1;
  return hasDiskContext() ? ensureDirectoryPath(disk_.get(), name, 0) : -1;
}

int DeviceRecord::write(const void* buffer, size_t length) {
  if (backEnd_ == DeviceBackEnd::DiskMount) return 1;
  // A trailer of nothing is written by every disk back end.
  if (length == 0 &&
      (backEnd_ == DeviceBackEnd::DiskVolume || backEnd_ == DeviceBackEnd::DiskFileset))
    return 1;
  return DiskDevice::write(buffer, length);
}

int DeviceRecord::dismount(int flag, int rewind, int noWait, VProgress* reporter) {
  if (backEnd_ == DeviceBackEnd::DiskMount) return 1;
  return DiskDevice::dismount(flag, rewind, noWait, reporter);
}

int DeviceRecord::getinfo(int code, int64_t* values, size_t count) {
  if (backEnd_ == DeviceBackEnd::DiskMount) return 1;
  if (!hasDiskContext()) return 0;
  int32_t value = 0;
  const int result = getDiskDeviceInfo(disk_.get(), code, &value);
  if (result >= 1 && values != nullptr && count > 0) values[0] = value;
  return result;
}

namespace {

// The volume part of the name, with ":" unless a UNC share was connected.
bool SetShortName(std::string& shortName, const std::string& name, bool appendColon) {
  std::string part;
  if (VFileName::GetPartOfText(part, kPartVolume, name, kNameTypeWindows) < 0) return false;
  shortName = part;
  if (appendColon) shortName += ':';
  return true;
}

}  // namespace

std::unique_ptr<DeviceRecord> dev_assign(const std::string& name, int mode, std::string user,
                                         std::string domain, std::string password) {
  auto record = std::unique_ptr<DeviceRecord>(new DeviceRecord());
  record->mode_ = mode;
  bool appendColon = true;
  switch (ClassifyDeviceName(name)) {
    case DeviceNameClass::Disk: {
      if (mode == 5) {
        record->backEnd_ = DeviceBackEnd::DiskMount;
        record->mountName_ = name;
        record->fillDiskEntries(DiskTableKind::Mount);
        break;
      }
      const int result = mode == 0
                             ? assignDiskDevice(name, record->disk_, 1, "", "", "")
                             : assignDiskDevice(name, record->disk_, mode, user, domain, password);
      if (result == 3 && mode != 0) appendColon = false;
      if (result < 1 || result > 3 || (mode == 0 && result != 1)) {
        record->disk_.reset();
        LogAssignFailed(msg::kDeviceNotAssigned, name);
        return nullptr;
      }
      record->backEnd_ = mode == 0 ? DeviceBackEnd::DiskVolume : DeviceBackEnd::DiskFileset;
      record->fillDiskEntries(mode == 0                  ? DiskTableKind::Volume
                              : mode == 4 && result == 2 ? DiskTableKind::FilesetPlugin
                                                         : DiskTableKind::Fileset);
      break;
    }
    case DeviceNameClass::Tape:
      // No tape back end is built yet: the drive cannot be opened.
      LogAssignFailed(msg::kTapeDeviceNotOpened, name);
      return nullptr;
    case DeviceNameClass::DevicePath:
    case DeviceNameClass::StName:
      break;
  }
  if (!SetShortName(record->shortName_, name, appendColon)) return nullptr;
  return record;
}

std::unique_ptr<DeviceRecord> dev_assign_to_disk(const std::string& name) {
  auto record = std::unique_ptr<DeviceRecord>(new DeviceRecord());
  int result = 0;
  try {
    result = assignDiskDevice(name, record->disk_, 1, "", "", "");
  } catch (...) {
    result = 0;
  }
  if (result < 1 || result > 3) {
    record->disk_.reset();
    LogAssignFailed(msg::kDeviceNotAssigned, name);
    return nullptr;
  }
  record->backEnd_ = DeviceBackEnd::DiskFolder;
  record->fillDiskEntries(DiskTableKind::Folder);
  if (!SetShortName(record->shortName_, name, true)) return nullptr;
  return record;
}

int dev_getinfo(DeviceRecord* record, int code, int32_t* value) {
  if (record == nullptr) return 0;
  int64_t wide = 0;
  const int result = record->getinfo(code, &wide, 1);
  if (result >= 1 && value != nullptr) *value = static_cast<int32_t>(wide);
  return result;
}

int dev_dismount(DeviceRecord* record, int unload, int immediate, int wait, VProgress* progress) {
  if (record == nullptr) return 0;
  const int result = record->dismount(unload, immediate, 0, progress);
  if (result > 0 && unload != 0 && wait != 0)
    dev_sleep(Settings().unloadWaitSeconds, progress, msg::kWaitingForUnload);
  return result;
}

void dev_sleep(int seconds, VProgress* progress, int messageNumber) {
  const auto settings = Settings();
  int remaining = seconds;
  do {
    if (progress != nullptr) {
      if (progress->IsCancelled()) return;
      progress->showMessage(messageNumber, {VProgress::Parameter(remaining)}, false);
    }
    if (settings.sleepOneSecond)
      settings.sleepOneSecond();
    else
      std::this_thread::sleep_for(std::chrono::seconds(1));
    --remaining;
  } while (remaining > 0);
}

bool probeDiskDevice(const std::string& path) {
  auto record = dev_assign_to_disk(path);
  if (!record) return false;
  std::string found;
  auto search = findDiskFile(record->diskContext(), nullptr, path, &found);
  const bool exists = search != nullptr;
  findDiskFile(record->diskContext(), std::move(search), "", nullptr);
  return exists;
}

std::unique_ptr<DriveListCursor> dev_getdisks(std::unique_ptr<DriveListCursor> cursor,
                                              DriveListEntry* entry, int remote) {
  if (entry == nullptr) return nullptr;
  if (!cursor) {
    cursor = std::make_unique<DriveListCursor>();
    for (const auto& drive : platform::DriveTable()) {
      if (cursor->strings.size() + 4 > kDriveStringsSize) break;
      cursor->strings += drive.letter;
      cursor->strings += ":\\";
      cursor->strings += '\0';
    }
  }
  while (static_cast<size_t>(cursor->offset) < cursor->strings.size()) {
    const std::string root(cursor->strings.c_str() + cursor->offset);
    cursor->offset += static_cast<int32_t>(root.size() + 1);
    if (root.empty()) break;
    if (EqualsNoCase(root, "A:\\") || EqualsNoCase(root, "B:\\")) continue;
    const auto drive = platform::FindDrive(root[0]);
    const int type = drive ? DriveTypeOf(drive->kind) : kDriveNoRootDir;
    const bool keep = remote == 0
                          ? (type == kDriveRemovable || type == kDriveFixed || type == kDriveCdRom)
                          : type == kDriveRemote;
    if (!keep) continue;
    entry->root = root;
    entry->other.clear();
    entry->first = 0;
    entry->second = 0;
    return cursor;
  }
  entry->root.clear();
  entry->other.clear();
  entry->first = 0;
  entry->second = 0;
  return nullptr;
}

// --- folders, searches, replace and delete -----------------------------------

namespace {

constexpr uint32_t kAttributeDirectory = 0x10;

void LogErrno(int error) {
  try {
    I18NMessage::LogMessage(msg::kSystemError, "DISK", csl::kSeverityError,
                            platform::formatOSError(error));
  } catch (...) {
  }
}

void LogDisk(int number, int severity, const std::string& first, const std::string& second = {}) {
  try {
    if (second.empty())
      I18NMessage::LogMessage(number, "DISK", severity, first);
    else
      I18NMessage::LogMessage(number, "DISK", severity, first, second);
  } catch (...) {
  }
}

// Creates the folder and its missing parents: 1 when one was created, 0
// when it existed, -1 (errno logged) on failure.
int CreateDirectoryTree(const std::string& folder) {
  const size_t slash = folder.rfind('/');
  int result = 0;
  if (slash != std::string::npos && slash > 0) {
    result = CreateDirectoryTree(folder.substr(0, slash));
    if (result < 0) return result;
  }
  if (folder.empty() || folder == "/") return result;
  if (::mkdir(folder.c_str(), 0777) == 0) return 1;
  if (errno == EEXIST) return result;
  LogErrno(errno);
  return -1;
}

}  // namespace

int ensureDirectoryPath(const DiskDeviceContext*, const std::string& path, int flags) {
  if ((flags & 1) == 0 && csl::isSpecialObjectName(path, nullptr, nullptr)) return 1;
  int result = -1;
  const auto posix = platform::ToPosixPath(path);
  if (posix) {
    const size_t slash = posix->rfind('/');
    result = slash == std::string::npos ? 0 : CreateDirectoryTree(posix->substr(0, slash));
  }
  if (result < 0) LogDisk(msg::kDirectoryPathNotCreated, csl::kSeverityError, path);
  return result;
}

std::unique_ptr<DiskSearchContext> findDiskFile(const DiskDeviceContext*,
                                                std::unique_ptr<DiskSearchContext> search,
                                                const std::string& path, std::string* outName) {
  if (!search && path.empty()) return nullptr;
  if (outName == nullptr) return nullptr;  // ends the search
  if (!search) {
    // The search takes Windows names: a POSIX path goes through its drive.
    const auto windows = !path.empty() && path[0] == '/' ? platform::ToWindowsPath(path)
                                                         : std::optional<std::string>(path);
    if (!windows) return nullptr;
    search = std::make_unique<DiskSearchContext>(windows->c_str(), 3, 0, nullptr);
    if (!search->isValid()) return nullptr;
  }
  std::string found;
  if (!search->GetNextFile(found)) return nullptr;
  *outName = found;
  return search;
}

std::unique_ptr<DiskSearchContext> findDiskDirectory(const DiskDeviceContext* context,
                                                     std::unique_ptr<DiskSearchContext> search,
                                                     const std::string& path,
                                                     std::string* outName) {
  do {
    search = findDiskFile(context, std::move(search), path, outName);
  } while (search && (search->currentAttributes() & kAttributeDirectory) == 0);
  return search;
}

bool replaceFileOnReboot(const std::string& target, const std::string& source, bool report) {
  const auto from = platform::ToPosixPath(source);
  const auto to = platform::ToPosixPath(target);
  int error = ENOENT;
  if (from && to) error = std::rename(from->c_str(), to->c_str()) == 0 ? 0 : errno;
  if (report) {
    if (error == 0) {
      const size_t cut = source.find_last_of("\\/");
      LogDisk(msg::kFileReplaced, csl::kSeverityInformation, target,
              cut == std::string::npos ? source : source.substr(cut + 1));
    } else {
      LogDisk(msg::kFileNotReplaced, csl::kSeverityError, target);
      LogErrno(error);
    }
  }
  return error == 0;
}

bool deleteDeviceFile(const std::string& name) {
  const auto posix = platform::ToPosixPath(name);
  const int error = !posix ? ENOENT : ::unlink(posix->c_str()) == 0 ? 0 : errno;
  if (error == 0) return true;
  LogDisk(msg::kDeviceFileNotDeleted, csl::kSeverityError, name);
  LogErrno(error);
  return false;
}

void SetDeviceClientSettings(DeviceClientSettings settings) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  g_settings = std::move(settings);
}

void InstallDeviceClient() {
  csl::SetDeviceAssigner([](const std::string& workDirectory, int mode) {
    return std::unique_ptr<csl::DiskDevice>(dev_assign(workDirectory, mode, "", "", ""));
  });
  csl::SetDiskAssigner([](const std::string& name) {
    return std::unique_ptr<csl::DiskDevice>(dev_assign_to_disk(name));
  });
}

void UninstallDeviceClient() {
  csl::SetDeviceAssigner(nullptr);
  csl::SetDiskAssigner(nullptr);
}

}  // namespace disk
