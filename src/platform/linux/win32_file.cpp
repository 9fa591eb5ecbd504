#include "platform/win32_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/backup_stream.h"
#include "platform/service_control.h"
#include "platform/system_tables.h"

namespace platform {
namespace {

constexpr int64_t kEpochDifferenceSeconds = 11644473600LL;
constexpr uint32_t kReadAccess = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr uint32_t kWriteAccess = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;
constexpr size_t kAttributeXattrSize = 12;

bool Fail(int code) {
  SetLastError(code);
  return false;
}
bool FailErrno() { return Fail(Win32ErrorFromErrno(errno)); }

struct FileKey {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FileKey&) const = default;
};

struct FileObject {
  int fd = -1;
  std::string path;
  FileKey key{};
  uint32_t access = 0;
  uint32_t share = 0;
};

struct FindObject {
  DIR* dir = nullptr;
  std::string folder;  // host path of the listed folder, '/' ended
  std::string pattern;
  dev_t device = 0;
  bool namesOnly = false;
};

// Live handles, so that a stale or foreign handle is refused, not followed.
// Lock order: handlesMutex only, never held across a system call that waits.
std::mutex handlesMutex;
std::set<void*> liveFiles;
std::set<void*> liveFinds;
std::multimap<FileKey, const FileObject*> openByFile;

FileObject* FileOf(HANDLE handle) {
  std::lock_guard lock(handlesMutex);
  return liveFiles.count(handle) ? static_cast<FileObject*>(handle) : nullptr;
}

FindObject* FindOf(HANDLE handle) {
  std::lock_guard lock(handlesMutex);
  return liveFinds.count(handle) ? static_cast<FindObject*>(handle) : nullptr;
}

void PutLe(uint8_t* out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint64_t GetLe(const uint8_t* in, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value |= uint64_t{in[i]} << (8 * i);
  return value;
}

struct StoredAttributes {
  uint32_t bits = 0;
  uint64_t creation = 0;
};

StoredAttributes ParseStored(const uint8_t* bytes, ssize_t length) {
  StoredAttributes stored;
  if (length >= 4) stored.bits = static_cast<uint32_t>(GetLe(bytes, 4)) & kStoredAttributes;
  if (length >= static_cast<ssize_t>(kAttributeXattrSize)) stored.creation = GetLe(bytes + 4, 8);
  return stored;
}

StoredAttributes ReadStored(const std::string& path) {
  uint8_t bytes[kAttributeXattrSize] = {};
  return ParseStored(bytes, lgetxattr(path.c_str(), kAttributeXattr, bytes, sizeof bytes));
}

StoredAttributes ReadStoredFd(int fd) {
  uint8_t bytes[kAttributeXattrSize] = {};
  return ParseStored(bytes, fgetxattr(fd, kAttributeXattr, bytes, sizeof bytes));
}

// Writes the record; without user xattrs only an empty record succeeds.
bool WriteStored(const std::string& path, int fd, const StoredAttributes& stored) {
  uint8_t bytes[kAttributeXattrSize];
  PutLe(bytes, stored.bits & kStoredAttributes, 4);
  PutLe(bytes + 4, stored.creation, 8);
  const int result = fd >= 0 ? fsetxattr(fd, kAttributeXattr, bytes, sizeof bytes, 0)
                             : lsetxattr(path.c_str(), kAttributeXattr, bytes, sizeof bytes, 0);
  if (result == 0) return true;
  if ((errno == ENOTSUP || errno == EPERM) && stored.bits == 0 && stored.creation == 0) return true;
  return FailErrno();
}

uint64_t ToFileTime64(const FILETIME& time) {
  return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}
FILETIME FromFileTime64(uint64_t value) {
  return FILETIME{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
}

uint32_t AttributesOf(const struct stat& status, const StoredAttributes& stored) {
  uint32_t attributes = stored.bits;
  if (S_ISDIR(status.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(status.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  if (S_ISREG(status.st_mode) && status.st_blocks * 512 < status.st_size)
    attributes |= FILE_ATTRIBUTE_SPARSE_FILE;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

FILETIME CreationOf(const struct stat& status, const StoredAttributes& stored) {
  if (stored.creation != 0) return FromFileTime64(stored.creation);
  return FileTimeFromTimespec(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
}

void FillFindData(const struct stat& status, const StoredAttributes& stored, uint32_t extra,
                  uint32_t reparseTag, WIN32_FIND_DATAW* data) {
  data->dwFileAttributes = AttributesOf(status, stored) | extra;
  if (extra != 0) data->dwFileAttributes &= ~FILE_ATTRIBUTE_NORMAL;
  data->ftCreationTime = CreationOf(status, stored);
  data->ftLastAccessTime = FileTimeFromTimespec(status.st_atim.tv_sec, status.st_atim.tv_nsec);
  data->ftLastWriteTime = FileTimeFromTimespec(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
  const uint64_t size = S_ISDIR(status.st_mode) ? 0 : static_cast<uint64_t>(status.st_size);
  data->nFileSizeHigh = static_cast<uint32_t>(size >> 32);
  data->nFileSizeLow = static_cast<uint32_t>(size);
  data->dwReserved0 = reparseTag;
  data->dwReserved1 = 0;
  data->cAlternateFileName.clear();
}

// The find data of one entry of a folder whose device is folderDevice.
bool DescribeEntry(const std::string& path, dev_t folderDevice, WIN32_FIND_DATAW* data) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return false;
  uint32_t extra = 0;
  uint32_t tag = 0;
  if (S_ISLNK(status.st_mode)) {
    extra = FILE_ATTRIBUTE_REPARSE_POINT;
    tag = IO_REPARSE_TAG_SYMLINK;
    struct stat target;
    // A link to a directory lists as a directory, as a Windows directory link does.
    if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
      extra |= FILE_ATTRIBUTE_DIRECTORY;
    status.st_mode = (status.st_mode & ~S_IFMT) | S_IFREG;
    status.st_mode |= S_IWUSR;
    status.st_size = 0;
  } else if (S_ISDIR(status.st_mode) && status.st_dev != folderDevice) {
    extra = FILE_ATTRIBUTE_REPARSE_POINT;
    tag = IO_REPARSE_TAG_MOUNT_POINT;
  }
  FillFindData(status, ReadStored(path), extra, tag, data);
  return true;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ENOENT as Windows tells it: the file, or a folder on its way, is missing.
int MissingCode(const std::string& path) {
  struct stat status;
  return stat(ParentOf(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode)
             ? ERROR_FILE_NOT_FOUND
             : ERROR_PATH_NOT_FOUND;
}

// Only opens with data access take part in sharing, as on Windows.
bool SharingConflicts(uint32_t access, uint32_t share, const FileObject& other) {
  if (!(access & (kReadAccess | kWriteAccess)) || !(other.access & (kReadAccess | kWriteAccess)))
    return false;
  const bool reads = access & kReadAccess, writes = access & kWriteAccess;
  const bool otherReads = other.access & kReadAccess, otherWrites = other.access & kWriteAccess;
  return (reads && !(other.share & FILE_SHARE_READ)) ||
         (writes && !(other.share & FILE_SHARE_WRITE)) ||
         (otherReads && !(share & FILE_SHARE_READ)) || (otherWrites && !(share & FILE_SHARE_WRITE));
}

// Whether another process holds a deny-write or exclusive sharing lock.
bool OtherDeniesWrite(const std::string& path) {
  const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (probe < 0) return false;
  const bool denied = flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(probe);
  return denied;
}

// Whether anything but this descriptor has the file open: a write lease
// can be taken only by the file's sole opener. Where leases are refused
// (not the owner, a file system without them) nothing is known.
bool OpenElsewhere(int fd) {
  if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN || errno == EBUSY;
}

int OpenFlags(uint32_t access, uint32_t disposition, bool directory) {
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const bool writes = access & kWriteAccess;
  if (directory) return flags | O_RDONLY | O_DIRECTORY;
  flags |= writes ? O_RDWR : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW:
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT;  // truncated once the sharing checks pass
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    default:
      break;
  }
  return flags;
}

}  // namespace

int Win32ErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EAGAIN:
    case EDEADLK:
    case ENOLCK:
      return ERROR_LOCK_VIOLATION;
    case ENOTSUP:
      return ERROR_NOT_SUPPORTED;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ECONNREFUSED:
    case EHOSTDOWN:
      return ERROR_BAD_NETPATH;
    case ENETDOWN:
    case ETIMEDOUT:
    case ECONNABORTED:
      return ERROR_UNEXP_NET_ERR;
    case ECONNRESET:
    case ESTALE:
    case ENOTCONN:
      return ERROR_NETNAME_DELETED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case ERANGE:
    case E2BIG:
      return ERROR_INSUFFICIENT_BUFFER;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EILSEQ:
      return ERROR_NO_UNICODE_TRANSLATION;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

std::string HostPath(const std::string& windowsPath) {
  std::string path = windowsPath;
  if (StartsWithIgnoringCase(path, "\\\\?\\UNC\\"))
    path = "\\\\" + path.substr(8);
  else if (path.starts_with("\\\\?\\"))
    path = path.substr(4);
  if (path.empty()) return path;
  std::optional<std::string> host = ToPosixPath(path);
  if (!host) {
    // A share that cannot be reached is a network name that is not there.
    SetLastError(path.starts_with("\\\\") ? static_cast<int>(kWin32BadNetName)
                                          : ERROR_PATH_NOT_FOUND);
    return {};
  }
  // A relative Windows path names the same folders with '/'.
  if (!host->empty() && (*host)[0] != '/')
    for (char& c : *host)
      if (c == '\\') c = '/';
  return *host;
}

FILETIME FileTimeFromTimespec(int64_t seconds, int64_t nanoseconds) {
  const int64_t ticks = (seconds + kEpochDifferenceSeconds) * 10000000LL + nanoseconds / 100;
  return FromFileTime64(ticks < 0 ? 0 : static_cast<uint64_t>(ticks));
}

void TimespecFromFileTime(const FILETIME& time, int64_t& seconds, int64_t& nanoseconds) {
  const auto ticks = static_cast<int64_t>(ToFileTime64(time));
  seconds = ticks / 10000000LL - kEpochDifferenceSeconds;
  nanoseconds = (ticks % 10000000LL) * 100;
}

HANDLE CreateFileW(const std::string& fileName, uint32_t desiredAccess, uint32_t shareMode, void*,
                   uint32_t creationDisposition, uint32_t flagsAndAttributes, HANDLE) {
  if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string path = HostPath(fileName);
  if (path.empty()) {
    if (fileName.empty()) SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  struct stat before;
  const bool exists = lstat(path.c_str(), &before) == 0;
  const bool link = exists && S_ISLNK(before.st_mode);
  bool directory = false;
  if (exists) {
    struct stat target;
    directory =
        S_ISDIR(before.st_mode) || (!(flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) &&
                                    stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode));
    if (directory && !(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    if (creationDisposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
  } else if (creationDisposition == OPEN_EXISTING || creationDisposition == TRUNCATE_EXISTING) {
    SetLastError(errno == ENOENT ? MissingCode(path) : Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }

  int fd;
  if (link && (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT)) {
    fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  } else {
    fd = open(path.c_str(), OpenFlags(desiredAccess, creationDisposition, directory), 0666);
    // Attribute-only access needs no read permission, as on Windows.
    if (fd < 0 && errno == EACCES && !(desiredAccess & (kReadAccess | kWriteAccess)))
      fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  }
  if (fd < 0) {
    SetLastError(errno == ENOENT ? MissingCode(path) : Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  struct stat status;
  fstat(fd, &status);
  auto file = std::make_unique<FileObject>();
  file->fd = fd;
  file->path = path;
  file->key = FileKey{status.st_dev, status.st_ino};
  file->access = desiredAccess;
  file->share = shareMode;

  int refusal = 0;
  bool ownOthers = false;
  {
    std::lock_guard lock(handlesMutex);
    auto [first, last] = openByFile.equal_range(file->key);
    ownOthers = first != last;
    for (auto it = first; it != last && refusal == 0; ++it)
      if (SharingConflicts(desiredAccess, shareMode, *it->second))
        refusal = ERROR_SHARING_VIOLATION;
    if (refusal == 0) {
      openByFile.emplace(file->key, file.get());
      liveFiles.insert(file.get());
    }
  }
  const bool plainFile = S_ISREG(status.st_mode) && !(flags >= 0 && (flags & O_PATH));
  if (refusal == 0 && plainFile && (desiredAccess & (kReadAccess | kWriteAccess))) {
    const uint32_t denied = ~shareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE);
    // The probe first: its lock would meet this handle's own.
    if ((desiredAccess & kWriteAccess) && OtherDeniesWrite(path))
      refusal = ERROR_SHARING_VIOLATION;
    else if (denied != 0 &&
             flock(fd, (denied & FILE_SHARE_READ ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
      refusal = ERROR_SHARING_VIOLATION;
    else if ((denied & FILE_SHARE_WRITE) && !ownOthers && OpenElsewhere(fd))
      refusal = ERROR_SHARING_VIOLATION;
  }
  if (refusal == 0 && plainFile &&
      (creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING) &&
      ftruncate(fd, 0) != 0)
    refusal = Win32ErrorFromErrno(errno);
  if (refusal != 0) {
    {
      std::lock_guard lock(handlesMutex);
      liveFiles.erase(file.get());
      auto [first, last] = openByFile.equal_range(file->key);
      for (auto it = first; it != last; ++it)
        if (it->second == file.get()) {
          openByFile.erase(it);
          break;
        }
    }
    close(fd);
    if (!exists) unlink(path.c_str());
    SetLastError(refusal);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(exists &&
                       (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : 0);
  return file.release();
}

bool CloseHandle(HANDLE handle) {
  std::unique_ptr<FileObject> file;
  std::unique_ptr<FindObject> find;
  {
    std::lock_guard lock(handlesMutex);
    if (liveFiles.erase(handle)) {
      file.reset(static_cast<FileObject*>(handle));
      auto [first, last] = openByFile.equal_range(file->key);
      for (auto it = first; it != last; ++it)
        if (it->second == file.get()) {
          openByFile.erase(it);
          break;
        }
    } else if (liveFinds.erase(handle)) {
      find.reset(static_cast<FindObject*>(handle));
    }
  }
  if (file) return close(file->fd) == 0 || FailErrno();
  if (find) {
    if (find->dir != nullptr) closedir(find->dir);
    return true;
  }
  return Fail(ERROR_INVALID_HANDLE);
}

int FileDescriptorOf(HANDLE handle) {
  const FileObject* file = FileOf(handle);
  return file ? file->fd : -1;
}

std::string HostPathOf(HANDLE handle) {
  const FileObject* file = FileOf(handle);
  return file ? file->path : std::string();
}

bool ReadFile(HANDLE handle, void* buffer, uint32_t toRead, uint32_t* read,
              OVERLAPPED* overlapped) {
  if (read) *read = 0;
  const FileObject* file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  auto* bytes = static_cast<char*>(buffer);
  uint32_t done = 0;
  const off_t offset =
      overlapped ? static_cast<off_t>((uint64_t{overlapped->OffsetHigh} << 32) | overlapped->Offset)
                 : 0;
  while (done < toRead) {
    const ssize_t n = overlapped ? pread(file->fd, bytes + done, toRead - done, offset + done)
                                 : ::read(file->fd, bytes + done, toRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno();
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  if (read) *read = done;
  SetLastError(0);
  return true;
}

bool WriteFile(HANDLE handle, const void* buffer, uint32_t toWrite, uint32_t* written,
               OVERLAPPED* overlapped) {
  if (written) *written = 0;
  const FileObject* file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  if (!(file->access & kWriteAccess)) return Fail(ERROR_ACCESS_DENIED);
  const auto* bytes = static_cast<const char*>(buffer);
  uint32_t done = 0;
  const off_t offset =
      overlapped ? static_cast<off_t>((uint64_t{overlapped->OffsetHigh} << 32) | overlapped->Offset)
                 : 0;
  while (done < toWrite) {
    const ssize_t n = overlapped ? pwrite(file->fd, bytes + done, toWrite - done, offset + done)
                                 : ::write(file->fd, bytes + done, toWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written) *written = done;
      return FailErrno();
    }
    done += static_cast<uint32_t>(n);
  }
  if (written) *written = done;
  SetLastError(0);
  return true;
}

bool SetFilePointerEx(HANDLE handle, int64_t distance, int64_t* newPosition, uint32_t method) {
  const FileObject* file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  const int whence = method == FILE_BEGIN     ? SEEK_SET
                     : method == FILE_CURRENT ? SEEK_CUR
                     : method == FILE_END     ? SEEK_END
                                              : -1;
  if (whence < 0) return Fail(ERROR_INVALID_PARAMETER);
  const off_t position = lseek(file->fd, distance, whence);
  if (position < 0) return Fail(errno == EINVAL ? 131 : Win32ErrorFromErrno(errno));
  if (newPosition) *newPosition = position;
  return true;
}

bool SetEndOfFile(HANDLE handle) {
  const FileObject* file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  const off_t position = lseek(file->fd, 0, SEEK_CUR);
  return (position >= 0 && ftruncate(file->fd, position) == 0) || FailErrno();
}

bool GetFileSizeEx(HANDLE handle, int64_t* size) {
  const FileObject* file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  struct stat status;
  if (fstat(file->fd, &status) != 0) return FailErrno();
  if (size) *size = status.st_size;
  return true;
}

bool GetFileInformationByHandle(HANDLE handle, BY_HANDLE_FILE_INFORMATION* information) {
  const FileObject* file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  struct stat status;
  if (fstat(file->fd, &status) != 0) return FailErrno();
  WIN32_FIND_DATAW data;
  uint32_t extra = 0;
  StoredAttributes stored;
  if (S_ISLNK(status.st_mode)) {
    extra = FILE_ATTRIBUTE_REPARSE_POINT;
    status.st_mode = (status.st_mode & ~S_IFMT) | S_IFREG | S_IWUSR;
  } else {
    stored = ReadStoredFd(file->fd);
  }
  FillFindData(status, stored, extra, 0, &data);
  information->dwFileAttributes = data.dwFileAttributes;
  information->ftCreationTime = data.ftCreationTime;
  information->ftLastAccessTime = data.ftLastAccessTime;
  information->ftLastWriteTime = data.ftLastWriteTime;
  information->dwVolumeSerialNumber = static_cast<uint32_t>(status.st_dev);
  information->nFileSizeHigh = data.nFileSizeHigh;
  information->nFileSizeLow = data.nFileSizeLow;
  information->nNumberOfLinks = static_cast<uint32_t>(status.st_nlink);
  information->nFileIndexHigh = static_cast<uint32_t>(uint64_t{status.st_ino} >> 32);
  information->nFileIndexLow = static_cast<uint32_t>(status.st_ino);
  return true;
}

bool SetFileTime(HANDLE handle, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
  const FileObject* file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  if (lastAccess || lastWrite) {
    struct timespec times[2];
    for (int i = 0; i < 2; ++i) {
      const FILETIME* time = i == 0 ? lastAccess : lastWrite;
      if (time == nullptr) {
        times[i].tv_sec = 0;
        times[i].tv_nsec = UTIME_OMIT;
        continue;
      }
      int64_t seconds, nanoseconds;
      TimespecFromFileTime(*time, seconds, nanoseconds);
      times[i].tv_sec = seconds;
      times[i].tv_nsec = nanoseconds;
    }
    if (futimens(file->fd, times) != 0) return FailErrno();
  }
  if (creation) {
    StoredAttributes stored = ReadStoredFd(file->fd);
    // A creation time that equals the last-write time needs no record: it
    // is what the file reports without one.
    struct stat status;
    if (stored.creation == 0 && fstat(file->fd, &status) == 0 &&
        ToFileTime64(*creation) ==
            ToFileTime64(FileTimeFromTimespec(status.st_mtim.tv_sec, status.st_mtim.tv_nsec)))
      return true;
    stored.creation = ToFileTime64(*creation);
    if (!WriteStored(file->path, file->fd, stored)) return false;
  }
  return true;
}

bool LockFileEx(HANDLE handle, uint32_t flags, uint32_t, uint32_t lengthLow, uint32_t lengthHigh,
                OVERLAPPED* overlapped) {
  const FileObject* file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  if (!overlapped) return Fail(ERROR_INVALID_PARAMETER);
  const uint64_t length = (uint64_t{lengthHigh} << 32) | lengthLow;
  if (length == 0) return true;  // an empty range locks nothing
  struct flock range {};
  range.l_type = (flags & LOCKFILE_EXCLUSIVE_LOCK) ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>((uint64_t{overlapped->OffsetHigh} << 32) | overlapped->Offset);
  range.l_len = static_cast<off_t>(length);
  const int command = (flags & LOCKFILE_FAIL_IMMEDIATELY) ? F_OFD_SETLK : F_OFD_SETLKW;
  while (fcntl(file->fd, command, &range) != 0) {
    if (errno == EINTR) continue;
    return Fail(errno == EACCES || errno == EAGAIN ? ERROR_LOCK_VIOLATION
                                                   : Win32ErrorFromErrno(errno));
  }
  return true;
}

bool UnlockFileEx(HANDLE handle, uint32_t, uint32_t lengthLow, uint32_t lengthHigh,
                  OVERLAPPED* overlapped) {
  const FileObject* file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  if (!overlapped) return Fail(ERROR_INVALID_PARAMETER);
  const uint64_t length = (uint64_t{lengthHigh} << 32) | lengthLow;
  if (length == 0) return true;
  struct flock range {};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>((uint64_t{overlapped->OffsetHigh} << 32) | overlapped->Offset);
  range.l_len = static_cast<off_t>(length);
  return fcntl(file->fd, F_OFD_SETLK, &range) == 0 || FailErrno();
}

uint32_t GetFileAttributesW(const std::string& fileName) {
  const std::string path = HostPath(fileName);
  if (path.empty()) {
    if (fileName.empty()) SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  WIN32_FIND_DATAW data;
  struct stat parent;
  const dev_t device = stat(ParentOf(path).c_str(), &parent) == 0 ? parent.st_dev : 0;
  if (!DescribeEntry(path, device, &data)) {
    SetLastError(errno == ENOENT ? MissingCode(path) : Win32ErrorFromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return data.dwFileAttributes;
}

bool SetFileAttributesW(const std::string& fileName, uint32_t attributes) {
  const std::string path = HostPath(fileName);
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat status;
  if (lstat(path.c_str(), &status) != 0)
    return Fail(errno == ENOENT ? MissingCode(path) : Win32ErrorFromErrno(errno));
  if (S_ISLNK(status.st_mode)) return true;  // a link has no attributes of its own
  mode_t mode = status.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY)
    mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  if (mode != (status.st_mode & 07777) && chmod(path.c_str(), mode) != 0) return FailErrno();
  StoredAttributes stored = ReadStored(path);
  const uint32_t bits = attributes & kStoredAttributes;
  if (bits == stored.bits) return true;
  stored.bits = bits;
  return WriteStored(path, -1, stored);
}

bool DeleteFileW(const std::string& fileName) {
  const std::string path = HostPath(fileName);
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (unlink(path.c_str()) == 0) return true;
  return Fail(errno == ENOENT ? MissingCode(path) : Win32ErrorFromErrno(errno));
}

bool DeviceIoControl(HANDLE handle, uint32_t controlCode, const void* input, uint32_t inputSize,
                     void* output, uint32_t outputSize, uint32_t* returned, OVERLAPPED*) {
  if (returned) *returned = 0;
  const FileObject* file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  switch (controlCode) {
    case FSCTL_SET_SPARSE:
      return true;
    case FSCTL_SET_COMPRESSION: {
      if (input == nullptr || inputSize < 2) return Fail(ERROR_INVALID_PARAMETER);
      const auto format = static_cast<uint16_t>(GetLe(static_cast<const uint8_t*>(input), 2));
      if (format > COMPRESSION_FORMAT_LZNT1) return Fail(ERROR_INVALID_PARAMETER);
      StoredAttributes stored = ReadStoredFd(file->fd);
      if (format == COMPRESSION_FORMAT_NONE)
        stored.bits &= ~FILE_ATTRIBUTE_COMPRESSED;
      else
        stored.bits |= FILE_ATTRIBUTE_COMPRESSED;
      return WriteStored(file->path, file->fd, stored);
    }
    case FSCTL_GET_OBJECT_ID: {
      if (output == nullptr || outputSize < kObjectIdSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
      const ssize_t length = fgetxattr(file->fd, kObjectIdXattr, output, outputSize);
      if (length < 0)
        return Fail(errno == ENODATA || errno == ENOTSUP ? ERROR_FILE_NOT_FOUND
                                                         : Win32ErrorFromErrno(errno));
      if (returned) *returned = static_cast<uint32_t>(length);
      return true;
    }
    case FSCTL_SET_OBJECT_ID:
      if (input == nullptr || inputSize == 0 || inputSize > kObjectIdSize)
        return Fail(ERROR_INVALID_PARAMETER);
      if (fsetxattr(file->fd, kObjectIdXattr, input, inputSize, XATTR_CREATE) == 0) return true;
      return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : Win32ErrorFromErrno(errno));
    case FSCTL_DELETE_OBJECT_ID:
      if (fremovexattr(file->fd, kObjectIdXattr) == 0 || errno == ENODATA) return true;
      return FailErrno();
    default:
      return Fail(ERROR_INVALID_FUNCTION);
  }
}

uint32_t GetShortPathNameW(const std::string& longPath, std::string& shortPath) {
  shortPath.clear();
  const std::string path = HostPath(longPath);
  if (path.empty()) {
    if (longPath.empty()) SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    SetLastError(errno == ENOENT ? MissingCode(path) : Win32ErrorFromErrno(errno));
    return 0;
  }
  // Without 8.3 names every name is its own short form, as on a volume
  // where they are switched off.
  shortPath = longPath;
  return static_cast<uint32_t>(shortPath.size());
}

bool SetFileShortNameW(HANDLE handle, const std::string&) {
  if (!FileOf(handle)) return Fail(ERROR_INVALID_HANDLE);
  return Fail(ERROR_SHORT_NAMES_NOT_ENABLED_ON_VOLUME);
}

bool MatchesWildcard(const std::string& name, const std::string& pattern) {
  if (pattern == "*" || pattern == "*.*") return true;
  // Iterative '*' backtracking; ASCII case folded.
  size_t n = 0, p = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
  // "name." matches a name without an extension, as on Windows.
  if (p + 1 == pattern.size() && pattern[p] == '.' && name.find('.') == std::string::npos)
    return true;
  return p == pattern.size();
}

namespace {

HANDLE FindFirst(const std::string& fileName, WIN32_FIND_DATAW* findData, bool namesOnly) {
  const std::string path = HostPath(fileName);
  if (path.empty()) {
    if (fileName.empty()) SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  const std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  struct stat folderStatus;
  if (stat(folder.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_unique<FindObject>();
  find->folder = folder;
  find->pattern = pattern;
  find->device = folderStatus.st_dev;
  find->namesOnly = namesOnly;
  if (pattern.find_first_of("*?") == std::string::npos) {
    // One named entry: no listing of the folder is needed.
    if (!DescribeEntry(path, folderStatus.st_dev, findData)) {
      SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(errno));
      return INVALID_HANDLE_VALUE;
    }
    findData->cFileName = pattern;
  } else {
    find->dir = opendir(folder.c_str());
    if (find->dir == nullptr) {
      SetLastError(Win32ErrorFromErrno(errno));
      return INVALID_HANDLE_VALUE;
    }
    {
      std::lock_guard lock(handlesMutex);
      liveFinds.insert(find.get());
    }
    HANDLE handle = find.release();
    if (!FindNextFileW(handle, findData)) {
      const int error = GetLastError();
      FindClose(handle);
      SetLastError(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
      return INVALID_HANDLE_VALUE;
    }
    return handle;
  }
  {
    std::lock_guard lock(handlesMutex);
    liveFinds.insert(find.get());
  }
  return find.release();
}

// A regular file as a names-only listing gives it.
void DescribeNameOnly(WIN32_FIND_DATAW* data) {
  data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  data->ftCreationTime = data->ftLastAccessTime = data->ftLastWriteTime = FILETIME{};
  data->nFileSizeHigh = data->nFileSizeLow = 0;
  data->dwReserved0 = data->dwReserved1 = 0;
  data->cAlternateFileName.clear();
}

}  // namespace

HANDLE FindFirstFileW(const std::string& fileName, WIN32_FIND_DATAW* findData) {
  return FindFirst(fileName, findData, false);
}

HANDLE FindFirstFileNamesW(const std::string& fileName, WIN32_FIND_DATAW* findData) {
  return FindFirst(fileName, findData, true);
}

bool FindNextFileW(HANDLE findHandle, WIN32_FIND_DATAW* findData) {
  FindObject* find = FindOf(findHandle);
  if (!find) return Fail(ERROR_INVALID_HANDLE);
  if (find->dir == nullptr) return Fail(ERROR_NO_MORE_FILES);
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(find->dir);
    if (entry == nullptr)
      return Fail(errno == 0 ? ERROR_NO_MORE_FILES : Win32ErrorFromErrno(errno));
    const std::string name = entry->d_name;
    if (!MatchesWildcard(name, find->pattern)) continue;
    if (find->namesOnly && entry->d_type == DT_REG) {
      DescribeNameOnly(findData);
    } else if (!DescribeEntry(find->folder + name, find->device, findData)) {
      continue;  // vanished
    }
    findData->cFileName = name;
    return true;
  }
}

bool FindClose(HANDLE findHandle) {
  std::unique_ptr<FindObject> find;
  {
    std::lock_guard lock(handlesMutex);
    if (!liveFinds.erase(findHandle)) return Fail(ERROR_INVALID_HANDLE);
    find.reset(static_cast<FindObject*>(findHandle));
  }
  if (find->dir != nullptr) closedir(find->dir);
  return true;
}

}  // namespace platform
