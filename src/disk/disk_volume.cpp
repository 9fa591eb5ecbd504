#include "disk/disk_volume.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_file_name.h"
#include "disk/device_client.h"
#include "disk/disk_errors.h"
#include "disk/disk_search.h"
#include "platform/atomic_file.h"
#include "platform/os_error.h"
#include "platform/service_control.h"
#include "system/helpers/file_services.h"

using namespace platform;

namespace disk {

namespace {

constexpr int kErrorNotReady = 21;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kMountBlock = 32768;

void Log(int number, int severity, const char* facility = "DISK") noexcept {
  try {
    I18NMessage::LogMessage(number, facility, severity);
  } catch (...) {
  }
}

void Log(int number, int severity, const std::string& text,
         const char* facility = "DISK") noexcept {
  try {
    I18NMessage::LogMessage(number, facility, severity, text);
  } catch (...) {
  }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The root part of a path: "X:", "\\server\share", "/" or empty.
std::string RootOf(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  if (path.rfind("\\\\", 0) == 0) {
    const size_t server = path.find('\\', 2);
    if (server == std::string::npos) return path;
    const size_t share = path.find('\\', server + 1);
    return path.substr(0, share);
  }
  if (!path.empty() && path[0] == '/') return "/";
  return {};
}

char SeparatorOf(const std::string& path) { return !path.empty() && path[0] == '/' ? '/' : '\\'; }

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return IsSeparator(folder.back()) ? folder + name : folder + SeparatorOf(folder) + name;
}

std::string StripSeparators(std::string path) {
  const std::string root = RootOf(path);
  while (path.size() > root.size() && IsSeparator(path.back())) path.pop_back();
  return path;
}

// The host folder of the device's volume root; the Win32 error when the
// volume cannot be reached (a missing root is a drive without medium).
int VolumeStatus(const std::string& directory, bool* readOnly) {
  std::string root = RootOf(directory);
  if (root.empty()) root = ".";
  const std::string host = root == "/" ? root : HostPath(root + "\\");
  if (host.empty()) return kErrorNotReady;
  struct stat status;
  if (stat(host.c_str(), &status) != 0)
    return errno == ENOENT || errno == ENOTDIR ? kErrorNotReady : Win32ErrorFromErrno(errno);
  if (!S_ISDIR(status.st_mode)) return kErrorNotReady;
  if (readOnly) {
    struct statvfs volume;
    *readOnly = statvfs(host.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY);
  }
  return 0;
}

void LogCError(int error, const char* facility) {
  Log(msg::kSystemError, csl::kSeverityError, std::strerror(error), facility);
}

// The label file of the device: "VOLUME.NFO" in its label folder.
std::string LabelFileOf(const DiskDeviceRecord& state) {
  return HostPath(Join(LabelFolderOf(state.directory), kLabelFile));
}

// Reads up to n bytes of a label file into the buffer, zero-filling the
// rest; a missing or unreadable file is an empty label. False (logged) on
// a read error.
bool ReadLabelFile(const std::string& hostPath, void* buffer, size_t length) {
  std::memset(buffer, 0, length);
  FILE* file = hostPath.empty() ? nullptr : std::fopen(hostPath.c_str(), "rb");
  if (file == nullptr) {
    if (hostPath.empty() || errno == ENOENT || errno == EACCES) return true;
    LogCError(errno, "DISK");
    return false;
  }
  std::fread(buffer, 1, length, file);
  const bool failed = std::ferror(file) != 0;
  if (failed) LogCError(errno, "DISK");
  return std::fclose(file) == 0 && !failed;
}

}  // namespace

std::string LabelFolderOf(const std::string& directory) {
  const std::string path = StripSeparators(directory);
  const std::string root = RootOf(path);
  if (path.size() <= root.size()) return Join(root.empty() ? path : root, kLabelFolder);
  const size_t last = path.find_last_of("\\/");
  if (last == std::string::npos) return kLabelFolder;
  if (last < root.size()) return Join(root, kLabelFolder);
  return path.substr(0, last + 1) + kLabelFolder;
}

std::string SafesetNameOn(const DiskDeviceRecord& state, const std::string& name) {
  if (state.driveType != kDriveRemovable) return name;
  const size_t last = name.find_last_of("\\/");
  const std::string file = last == std::string::npos ? name : name.substr(last + 1);
  const std::string root = RootOf(name);
  const std::string base = root.empty() ? RootOf(state.directory) : root;
  return Join(Join(base, kLabelFolder), file);
}

namespace {

// Empties a folder but for the entry named `kept`.
int RemoveContentsBut(const std::string& folder, const std::string& kept) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    if (errno == EROFS) return -2;
    LogWin32Error("DISK", Win32ErrorFromErrno(errno));
    return -1;
  }
  int result = 1;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        LogWin32Error("DISK", Win32ErrorFromErrno(errno));
        result = -1;
      }
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == kept) continue;
    const std::string path = folder + "/" + name;
    struct stat status;
    // Links are removed as links: their targets are never touched.
    if (lstat(path.c_str(), &status) != 0) continue;
    int removed;
    if (S_ISDIR(status.st_mode)) {
      const int inner = RemoveContentsBut(path, {});
      if (inner < 0) {
        result = inner;
        break;
      }
      removed = rmdir(path.c_str());
    } else {
      removed = unlink(path.c_str());
    }
    if (removed != 0) {
      if (errno == EROFS) {
        result = -2;
      } else {
        LogWin32Error("DISK", Win32ErrorFromErrno(errno));
        result = -1;
      }
      break;
    }
  }
  if (closedir(dir) != 0 && result > 0) {
    LogWin32Error("DISK", Win32ErrorFromErrno(errno));
    result = -1;
  }
  return result;
}

}  // namespace

int removeDirectoryContents(const std::string& folder) { return RemoveContentsBut(folder, {}); }

// --- labels ---------------------------------------------------------------------

int dsk_dev_writelabel(DiskDeviceRecord* state, const void* label, size_t length) {
  if (state == nullptr) return 0;
  enum { kFailed, kWritten, kProtected } outcome = kFailed;
  [&] {
    if (state->driveType != kDriveRemovable) return;
    const std::string folder = HostPath(LabelFolderOf(state->directory));
    if (folder.empty()) return;
    bool readOnly = false;
    if (VolumeStatus(state->directory, &readOnly) != 0) return;
    if (readOnly) {
      outcome = kProtected;
      return;
    }
    if (const int code = platform::MakeFolder(folder, 0777); code != 0) {
      if (code == EROFS) outcome = kProtected;
      return;
    }
    // The old label stays until the new one replaces it whole: a medium
    // is never left without one.
    const int emptied = RemoveContentsBut(folder, kLabelFile);
    if (emptied == -2) outcome = kProtected;
    if (emptied < 0) return;
    const int code = platform::WriteFileAtomically(
        folder + "/" + kLabelFile,
        std::string_view(static_cast<const char*>(label), label == nullptr ? 0 : length),
        {.mode = 0644});
    if (code == EROFS) outcome = kProtected;
    if (code != 0) {
      LogCError(code, "BKUP");
      return;
    }
    outcome = kWritten;
  }();
  state->labelBytes = static_cast<int64_t>(length);
  if (outcome == kProtected) return 2;
  if (outcome == kWritten) return 1;
  Log(msg::kVolumeLabelNotWritten, csl::kSeverityError, state->directory);
  return 0;
}

namespace {

// The steps both label reads share: the skip flag, the volume, then the
// label file (none: the drive kind has no label and the read fails).
int ReadLabelFrom(DiskDeviceRecord* state, const std::string* file, void* buffer, size_t length) {
  if (state->skipNextLabelRead) {
    state->skipNextLabelRead = false;
    return 0;
  }
  const int volume = VolumeStatus(state->directory, nullptr);
  if (volume == kErrorNotReady || volume == ERROR_INVALID_PARAMETER) return 0;
  bool ok = false;
  if (volume != 0)
    LogWin32Error("DISK", volume);
  else if (file != nullptr)
    ok = ReadLabelFile(*file, buffer, length);
  state->labelBytes = static_cast<int64_t>(length);
  if (!ok) {
    Log(msg::kVolumeLabelNotRead, csl::kSeverityError, state->directory);
    return -1;
  }
  state->labelRead = true;
  state->skipNextLabelRead = false;
  return 1;
}

}  // namespace

int dsk_dev_readlabel(DiskDeviceRecord* state, int, void* buffer, size_t length) {
  if (state == nullptr) return -1;
  const std::string file = LabelFileOf(*state);
  return ReadLabelFrom(state, state->driveType == kDriveRemovable ? &file : nullptr, buffer,
                       length);
}

int dsk_dev_readmedialabel(DeviceRecord* record, int unused, void* buffer, size_t length) {
  DiskDeviceRecord* state = record != nullptr ? record->volumeState() : nullptr;
  if (state == nullptr || state->driveType != kDriveCdRom)
    return dsk_dev_readlabel(state, unused, buffer, length);
  // A volume or read error is a failed read, as for other media.
  const std::string file = HostPath(record->shortName());
  return ReadLabelFrom(state, &file, buffer, length);
}

int dsk_dev_resetlabel(DiskDeviceRecord* state, int skip) {
  if (state == nullptr) return 1;
  state->labelRead = false;
  if (skip != 0) state->skipNextLabelRead = true;
  return 1;
}

// --- searches -------------------------------------------------------------------

namespace {

DiskSearchContext* NextEntry(DiskDeviceRecord* state, DiskSearchContext* search,
                             const char* pattern, std::string* name, bool directoriesOnly) {
  std::unique_ptr<DiskSearchContext> owned(search);
  const std::string specification =
      pattern != nullptr && state != nullptr ? SafesetNameOn(*state, pattern) : std::string();
  if (!owned && specification.empty()) return nullptr;
  if (name == nullptr) return nullptr;  // ends the search
  if (!owned) {
    owned.reset(new (std::nothrow) DiskSearchContext(specification.c_str(), 3, 0));
    if (!owned) {
      try {
        I18NMessage::LogMessage(msg::kOutOfMemory, "DISK", csl::kSeverityFatal,
                                I18NMessage::Parameter(888L));
      } catch (...) {
      }
      return nullptr;
    }
  }
  while (owned->GetNextFile(*name)) {
    if (!directoriesOnly || (owned->currentAttributes() & FILE_ATTRIBUTE_DIRECTORY))
      return owned.release();
  }
  return nullptr;
}

}  // namespace

DiskSearchContext* dsk_dev_findentry(DiskDeviceRecord* state, DiskSearchContext* search,
                                     const char* pattern, std::string* name) {
  return NextEntry(state, search, pattern, name, false);
}

DiskSearchContext* dsk_dev_findnextdir(DiskDeviceRecord* state, DiskSearchContext* search,
                                       const char* pattern, std::string* name) {
  return NextEntry(state, search, pattern, name, true);
}

// --- safeset files ------------------------------------------------------------------

DiskItem* dsk_dev_create(DiskDeviceRecord* state, const std::string& path, const fhdr* header,
                         std::string* outPath) {
  auto item = std::make_unique<DiskItem>();
  if (header != nullptr) item->volumeHeader = *header;
  item->restoreFlag = true;
  item->volumePath = state != nullptr ? SafesetNameOn(*state, path) : path;
  int error = 0;
  if (ensureDirectoryPath(nullptr, item->volumePath, 0) < 0) {
    error = ERROR_PATH_NOT_FOUND;
  } else {
    SetFileAttributesW(item->volumePath, FILE_ATTRIBUTE_NORMAL);
    HANDLE handle = CreateFileW(item->volumePath, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
      item->volume.Take(handle, item->volumePath);
    else
      error = GetLastError();
  }
  if (error != 0 && error != ERROR_ALREADY_EXISTS) {
    Log(msg::kFileCreateFailed, csl::kSeverityFatal, item->volumePath);
    LogWin32Error("DISK", error);
    return nullptr;
  }
  if (outPath) *outPath = item->volumePath;
  return item.release();
}

DiskItem* dsk_dev_open(DiskSearchContext* entry) {
  if (entry == nullptr) return nullptr;
  auto item = std::make_unique<DiskItem>();
  item->volumePath = entry->fileEntryPath();
  HANDLE handle = CreateFileW(item->volumePath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = GetLastError();
    Log(msg::kFileOpenFailed, csl::kSeverityFatal, item->volumePath);
    LogWin32Error("DISK", error);
    return nullptr;
  }
  item->volume.Take(handle, item->volumePath);
  return item.release();
}

int dsk_dev_read(DiskItem* item, void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  if (item == nullptr) return 0;
  item->error = false;
  if (buffer != nullptr && count > 0) static_cast<uint8_t*>(buffer)[0] = 0;
  if (count % kBlock != 0) {
    Log(msg::kReadCountNotBlockMultiple, csl::kSeverityError);
    item->error = true;
    return 0;
  }
  uint32_t read = 0;
  if (!ReadFile(item->volume.handle(), buffer, count, &read, nullptr)) {
    const int error = GetLastError();
    Log(msg::kFileReadFailed, csl::kSeverityFatal, item->volumePath);
    LogWin32Error("DISK", error);
    item->error = true;
    return 0;
  }
  if (done) *done = read;
  return 1;
}

int dsk_dev_write(DiskItem* item, const void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  if (item == nullptr) return 0;
  item->error = false;
  uint32_t written = 0;
  if (WriteFile(item->volume.handle(), buffer, count, &written, nullptr)) {
    if (done) *done = written;
    return 1;
  }
  const int error = GetLastError();
  if (error == ERROR_DISK_FULL) {
    // Not an error of the write: the engine asks the disk-full flag.
    item->diskFull = true;
    if (done) *done = written == count ? written : 0;
    return 1;
  }
  Log(msg::kFileWriteFailed, csl::kSeverityFatal, item->volumePath);
  LogWin32Error("DISK", error);
  item->error = true;
  return 0;
}

int dsk_dev_seek(DiskItem* item, int32_t distance, int origin) {
  if (item == nullptr) return -1;
  item->error = false;
  if (origin < 0 || origin > 2) {
    Log(msg::kSeekOriginInvalid, csl::kSeverityFatal);
    item->error = true;
    return -1;
  }
  if (!SetFilePointerEx(item->volume.handle(), distance, nullptr, static_cast<uint32_t>(origin))) {
    LogWin32Error("DISK", GetLastError());
    item->error = true;
    return -1;
  }
  return 1;
}

int dsk_dev_close(DiskItem* item) {
  if (item == nullptr) return 0;
  item->error = false;
  if (!item->volume.isOpen()) {
    delete item;
    return 1;
  }
  int error = 0;
  if (item->restoreFlag) {
    const int fd = FileDescriptorOf(item->volume.handle());
    if (fd >= 0 && fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
      error = Win32ErrorFromErrno(errno);
  }
  if (error == 0 && !item->volume.Close()) error = GetLastError();
  if (error == 0) {
    delete item;
    return 1;
  }
  Log(msg::kFileCloseFailed, csl::kSeverityFatal, item->volumePath);
  LogWin32Error("DISK", error);
  item->error = true;
  return 0;
}

int dsk_mount_write(DiskMountContext* mount, const void* data, uint32_t count, uint32_t* done) {
  if (mount == nullptr) return 0;
  const uint32_t skip = mount->skipCount % kMountBlock;
  if (skip < count) {
    const size_t room = mount->capacity > mount->used ? mount->capacity - mount->used : 0;
    const size_t copied = std::min<size_t>(count - skip, room);
    if (mount->buffer != nullptr && copied > 0) {
      std::memcpy(mount->buffer + mount->used, static_cast<const uint8_t*>(data) + skip, copied);
      mount->used += copied;
    }
    mount->skipCount = mount->blockCount * kMountBlock;
  } else {
    mount->skipCount -= count;
  }
  if (done) *done = count;
  return 1;
}

}  // namespace disk
