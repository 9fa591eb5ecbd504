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
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/system_object_names.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "csl/v_progress.h"
#include "disk/disk_errors.h"
#include "disk/disk_search.h"
#include "disk/disk_volume.h"
#include "disk/tape_device.h"
#include "formats/file_attribute_records.h"
#include "ovccl/path_utils.h"
#include "platform/ascii_case.h"
#include "platform/network_connections.h"
#include "platform/os_error.h"
#include "platform/service_control.h"
#include "platform/system_tables.h"
#include "platform/win32_file.h"
#include "plugins/plugins.h"
#include "system/helpers/path_map.h"
#include "vault/session/ss_client.h"

namespace disk {

namespace {

constexpr const char* kFacility = "DEVC";
constexpr int kNameTypeWindows = 8;
constexpr int kPartVolume = 6;
constexpr size_t kDriveStringsSize = 8192;

std::mutex g_settingsMutex;
DeviceClientSettings g_settings;
// Tape assignments are made from one thread at a time.
int g_tapeAssignCount = 0;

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

void LogDiskSystemError(uint32_t code) { LogWin32Error("DISK", static_cast<int>(code)); }

// Looks for the drive among the remembered network connections: the first
// whose local name begins the device name is checked and, when it is not
// connected, connected again (`reconnected` set). True when it is ready.
bool ReconnectRememberedDrive(const std::string& name, DiskDeviceContext& context) {
  bool ready = false;
  int problem = 0;
  std::string remembered;
  std::string current;
  uint32_t errorCode = 0;
  bool matched = false;
  for (const auto& entry : platform::RememberedConnections()) {
    if (!StartsWithNoCase(name, entry.localName.c_str())) continue;
    matched = true;
    remembered = entry.remoteName;
    const uint32_t result = platform::GetConnection(entry.localName, &current);
    if (result == platform::kWin32Success) {
      ready = platform::EqualsIgnoringCase(current, remembered);
      if (!ready) problem = msg::kDriveConnectedElsewhere;
    } else if (result == platform::kWin32ConnectionUnavailable) {
      const uint32_t added = platform::AddConnection(entry.localName, remembered, "", "");
      if (added == platform::kWin32Success) {
        context.reconnected = true;
        ready = true;
      } else if (added == platform::kWin32AlreadyAssigned) {
        ready = true;
      } else {
        problem = msg::kRememberedConnectionFailed;
      }
    } else {
      errorCode = result;
    }
    break;
  }
  if (!matched) LogDisk(msg::kRememberedConnectionMissing, csl::kSeverityError, name);
  if (problem == msg::kDriveConnectedElsewhere)
    LogDisk(problem, csl::kSeverityError, remembered, current);
  else if (problem != 0)
    LogDisk(problem, csl::kSeverityError, remembered);
  if (errorCode != 0) LogDiskSystemError(errorCode);
  return ready;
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
    const bool raw = IPlugins::instance().isRawProcessingNeeded(name, nullptr, mode);
    context = std::move(created);
    return raw ? 2 : 1;
  }
  if (unc) {
    try {
      connectShare(created->shareConnection, name, user, domain, password);
      context = std::move(created);
      return 3;
    } catch (VError& error) {
      // An I18N or plain error logs itself with its own severity.
      try {
        error.Log();
      } catch (...) {
      }
    } catch (...) {
      LogDisk(msg::kShareConnectUnexpected, csl::kSeverityError, name);
    }
  } else if (ReconnectRememberedDrive(name, *created)) {
    context = std::move(created);
    return 1;
  }
  LogDisk(msg::kDeviceAssignFailed, csl::kSeverityError, name);
  return 0;
}

bool releaseDiskDevice(std::unique_ptr<DiskDeviceContext> context) {
  if (!context) return true;
  // A drive connection the assignment made again is given back; a share
  // connection goes with the context.
  if (context->reconnected && context->driveType != kDriveCdRom && context->name.size() >= 2) {
    const uint32_t result = platform::CancelConnection(context->name.substr(0, 2));
    if (result != platform::kWin32Success) LogDiskSystemError(result);
  }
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
  if (backEnd_ == DeviceBackEnd::Tape && tapeDrive_ >= 0) {
    closeTapeDevice(tapeDrive_);
    --g_tapeAssignCount;
  }
}

int TapeAssignCount() { return g_tapeAssignCount; }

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
  if (backEnd_ == DeviceBackEnd::Tape)
    return tapeWriteTrailer(tapeDrive_, length == 0 ? nullptr : buffer, length);
  // A trailer of nothing is written by every disk back end.
  if (length == 0 &&
      (backEnd_ == DeviceBackEnd::DiskVolume || backEnd_ == DeviceBackEnd::DiskFileset))
    return 1;
  return DiskDevice::write(buffer, length);
}

int DeviceRecord::dismount(int flag, int rewind, int noWait, VProgress* reporter) {
  if (backEnd_ == DeviceBackEnd::DiskMount) return 1;
  if (backEnd_ == DeviceBackEnd::Tape) return tapeDismount(tapeDrive_, flag, rewind);
  return DiskDevice::dismount(flag, rewind, noWait, reporter);
}

int DeviceRecord::getinfo(int code, int64_t* values, size_t count) {
  if (backEnd_ == DeviceBackEnd::DiskMount) return 1;
  if (backEnd_ == DeviceBackEnd::Tape && code != 9) {
    int32_t value = 0;
    const int result = tapeGetInfo(tapeDrive_, code, &value);
    if (result >= 1 && values != nullptr && count > 0) values[0] = value;
    return result;
  }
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

namespace {

// The exit line of dev_assign: an assignment error unless it succeeded.
struct AssignExitTrace {
  ~AssignExitTrace() {
    if (!csl::TraceCategory::EXIT) return;
    csl::OVTrace trace;
    trace.Begin(__FILE__, "dev_assign", __LINE__) << (success ? " success" : " assigned error");
  }
  bool success = false;
};

}  // namespace

std::unique_ptr<DeviceRecord> dev_assign(const std::string& name, int mode, std::string user,
                                         std::string domain, std::string password) {
  if (csl::TraceCategory::ENTER) {
    // The password is never traced, only whether one was given.
    csl::OVTrace trace;
    trace.Begin(__FILE__, "dev_assign", __LINE__)
        << " device[" << name << "] mode[" << mode << "] user[" << user << "] domain[" << domain
        << "] password[" << (password.empty() ? "none" : "given") << "]";
  }
  AssignExitTrace exitTrace;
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
      if (++g_tapeAssignCount == 1) enumerateTapeDevices();
      if (openTapeDevice(name, &record->tapeDrive_) == 0) {
        // A drive that did not open is not assigned: the count goes back.
        --g_tapeAssignCount;
        LogAssignFailed(msg::kTapeDeviceNotOpened, name);
        return nullptr;
      }
      record->backEnd_ = DeviceBackEnd::Tape;
      break;
    case DeviceNameClass::DevicePath:
    case DeviceNameClass::StName:
      break;
  }
  if (!SetShortName(record->shortName_, name, appendColon)) return nullptr;
  exitTrace.success = true;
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
  auto search = findDiskFile(record->diskContext(), nullptr, path, &found, nullptr);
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

constexpr uint32_t kFileAttributeRecord = 6;

// A file keeps its other attributes; an absent one is left alone.
void ClearHiddenAndReadOnly(const std::string& name) {
  const uint32_t attributes = platform::GetFileAttributesW(name);
  if (attributes == platform::INVALID_FILE_ATTRIBUTES) return;
  constexpr uint32_t kCleared = platform::FILE_ATTRIBUTE_HIDDEN | platform::FILE_ATTRIBUTE_READONLY;
  if ((attributes & kCleared) == 0) return;
  const uint32_t kept = attributes & ~kCleared & ~platform::FILE_ATTRIBUTE_DIRECTORY;
  platform::SetFileAttributesW(name, kept != 0 ? kept : platform::FILE_ATTRIBUTE_NORMAL);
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

int ensureDirectoryPath(const DiskDeviceContext*, const std::string& path, int flags,
                        const uint8_t* attributes) {
  if ((flags & 1) == 0 && csl::isSpecialObjectName(path, nullptr, nullptr)) return 1;
  int result = -1;
  const auto posix = platform::ToPosixPath(path);
  if (posix) {
    const size_t slash = posix->rfind('/');
    result = slash == std::string::npos ? 0 : CreateDirectoryTree(posix->substr(0, slash));
  }
  if (result >= 0 && attributes != nullptr) {
    uint32_t stored = 0;
    if (readAttributeBlock(kFileAttributeRecord, &stored, nullptr, attributes) <= 0) {
      result = -1;
    } else if (stored & kAttributeDirectory) {
      // The path names a directory of its own, made with its attributes.
      std::string folder = path;
      if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
      const std::string host = platform::HostPath(folder);
      if (host.empty()) {
        LogErrno(ENOENT);
        result = -1;
      } else if (::mkdir(host.c_str(), 0777) != 0 && errno != EEXIST) {
        LogErrno(errno);
        result = -1;
      } else if (!platform::SetFileAttributesW(folder, stored)) {
        LogWin32Error("DISK", platform::GetLastError());
        result = -1;
      } else {
        result = 1;
      }
    }
  }
  if (result < 0) LogDisk(msg::kDirectoryPathNotCreated, csl::kSeverityError, path);
  return result;
}

bool DiskDeviceSearch::JobOwner::networkErrorsAreFatal() const {
  return job_ != nullptr && (job_->searchOptions & req::kNetworkErrorsEndJob) != 0;
}

DiskDeviceSearch::~DiskDeviceSearch() = default;

struct DiskDeviceSearchAccess {
  static std::unique_ptr<DiskDeviceSearch> Make(req* job, const std::string& path) {
    auto search = std::unique_ptr<DiskDeviceSearch>(new DiskDeviceSearch(job));
    search->path_ = path;
    return search;
  }
  // The scan of a specification; false when none could be made.
  static bool Start(DiskDeviceSearch& search, const std::string& specification,
                    const std::string& objectName) {
    // The scan takes Windows names: a POSIX path goes through its drive.
    const auto windows = !specification.empty() && specification[0] == '/'
                             ? platform::ToWindowsPath(specification)
                             : std::optional<std::string>(specification);
    if (!windows) return false;
    auto scan = std::make_unique<DiskSearchContext>(windows->c_str(), 3, 0, &search.owner_,
                                                    objectName, search.path_);
    if (!scan->isValid()) return false;
    search.current_ = std::move(scan);
    return true;
  }
  static DiskSearchContext* Current(DiskDeviceSearch& search) { return search.current_.get(); }
  static void Enter(DiskDeviceSearch& search) {
    search.outer_.push_back(std::move(search.current_));
  }
  // Back to the scan that entered the directory, which leaves it.
  static bool Leave(DiskDeviceSearch& search) {
    if (search.outer_.empty()) return false;
    search.current_ = std::move(search.outer_.back());
    search.outer_.pop_back();
    return search.current_->popCurrentDirectory();
  }
  static const std::string& Path(const DiskDeviceSearch& search) { return search.path_; }
};

namespace {

std::string MapForward(const std::string& path) {
  std::string mapped;
  applyPathMapping(mapped, path, false, "");
  return mapped;
}

std::string MapBack(const std::string& name, const std::string& base) {
  std::string mapped;
  applyPathMapping(mapped, name, true, base);
  return mapped;
}

// The object name a scan of a special object reports under: its root, or
// for the system state the component below it.
std::string SpecialObjectName(const std::string& path, const std::string* outName, const req* job) {
  std::string root;
  std::string first;
  if (!csl::isSpecialObjectName(path, &root, &first) && job != nullptr &&
      (job->specialNameOptions & req::kSpecialPrefixFromOutName) && outName != nullptr)
    csl::isSpecialObjectName(*outName, &root, &first);
  return root == "$SYSST$" ? first : root;
}

}  // namespace

std::unique_ptr<DiskDeviceSearch> findDiskFile(const DiskDeviceContext*,
                                               std::unique_ptr<DiskDeviceSearch> search,
                                               const std::string& path, std::string* outName,
                                               req* job) {
  if (!search && path.empty()) return nullptr;
  if (outName == nullptr) return nullptr;  // ends the search
  using Access = DiskDeviceSearchAccess;
  if (!search) {
    search = Access::Make(job, path);
    if (!Access::Start(*search, MapForward(path), SpecialObjectName(path, outName, job)))
      return nullptr;
  }
  std::string found;
  if (!Access::Current(*search)->GetNextFile(found)) return nullptr;
  *outName = MapBack(found, Access::Path(*search));
  return search;
}

std::unique_ptr<DiskDeviceSearch> findDiskDirectory(const DiskDeviceContext* context,
                                                    std::unique_ptr<DiskDeviceSearch> search,
                                                    const std::string& path, std::string* outName,
                                                    req* job) {
  do {
    search = findDiskFile(context, std::move(search), path, outName, job);
  } while (search && (search->search().currentAttributes() & kAttributeDirectory) == 0);
  return search;
}

std::unique_ptr<DiskDeviceSearch> findDiskEntry(const DiskDeviceContext* context,
                                                std::unique_ptr<DiskDeviceSearch> search,
                                                const std::string& path, std::string* outName,
                                                csl::FileEntryInfo* entry, req* job) {
  if (!search && path.empty()) return nullptr;
  if (entry == nullptr) return nullptr;  // ends the walk, entered scans included
  using Access = DiskDeviceSearchAccess;
  std::string specification;
  if (!search) {
    search = Access::Make(job, path);
    specification = path;
  } else if (Access::Current(*search)->mountPointEntered) {
    // The scan stands in a directory to enter: a scan of its own walks it,
    // then the walk goes back to this one.
    DiskSearchContext& outer = *Access::Current(*search);
    outer.mountPointEntered = false;
    specification = ovccl::allFilesPattern(MapBack(outer.fileEntryPath(), Access::Path(*search)));
    Access::Enter(*search);
  }
  if (!specification.empty()) {
    // The system-state file lists are an empty set here: a special object
    // has nothing to walk.
    if (csl::isSpecialObjectName(specification, nullptr, nullptr)) return nullptr;
    if (job != nullptr) job->searchOptions &= ~req::kNetworkErrorsEndJob;
    if (!Access::Start(*search, MapForward(specification),
                       SpecialObjectName(specification, outName, job)))
      return nullptr;
    if (job != nullptr && context != nullptr &&
        (job->allSearches == 1 || context->shareConnection.connected))
      job->searchOptions |= req::kNetworkErrorsEndJob;
  }
  for (;;) {
    csl::initFileEntryInfo(*entry);
    if (!Access::Current(*search)->GetNextFile(*entry)) {
      if (Access::Leave(*search)) continue;
      if (job != nullptr) job->searchOptions &= ~req::kNetworkErrorsEndJob;
      return nullptr;
    }
    // Directories and files alike: no file here belongs to protected
    // system files, which exist only on Windows.
    for (auto name = entry->names.rbegin(); name != entry->names.rend(); ++name)
      name->name = MapBack(name->name, Access::Path(*search));
    if (outName != nullptr && !entry->names.empty()) *outName = entry->names.front().name;
    return search;
  }
}

bool replaceFileOnReboot(const std::string& target, const std::string& source, bool report) {
  ClearHiddenAndReadOnly(source);
  if (!target.empty()) ClearHiddenAndReadOnly(target);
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
