#include "patterns/win/file_stream.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "csl/message_ids.h"
#include "csl/utf8.h"
#include "patterns/plib_error.h"
#include "patterns/win/file_time.h"
#include "platform/os_error.h"

namespace patterns::win {
namespace {

// Files the program creates hold configuration, plans, keys and logs.
constexpr mode_t kFileMode = 0600;

}  // namespace

struct FileStream::OpenFile {
  dev_t device = 0;
  ino_t inode = 0;
  std::int32_t flags = 0;
  std::mutex mutex;  // guards path and remove
  std::string path;
  bool remove = false;

  ~OpenFile();
};

namespace {

// Opens of this process by file identity; lock order: registry, then OpenFile::mutex.
std::mutex registry_mutex;
std::map<std::pair<dev_t, ino_t>, std::vector<FileStream::OpenFile*>> registry;

bool Compatible(std::int32_t a, std::int32_t b) {
  if ((a & FileOpenDeleteAccess) != 0 || (b & FileOpenDeleteAccess) != 0) return false;
  if ((a & FileOpenWrite) != 0 && (b & FileOpenShareWrite) == 0) return false;
  if ((b & FileOpenWrite) != 0 && (a & FileOpenShareWrite) == 0) return false;
  return true;
}

void Unregister(FileStream::OpenFile* file) {
  std::lock_guard lock(registry_mutex);
  auto it = registry.find({file->device, file->inode});
  if (it == registry.end()) return;
  std::erase(it->second, file);
  if (it->second.empty()) registry.erase(it);
}

// 0 or the errno.
int WriteAll(int fd, const std::uint8_t* data, std::uint64_t count) {
  while (count != 0) {
    const ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    data += n;
    count -= static_cast<std::uint64_t>(n);
  }
  return 0;
}

}  // namespace

FileStream::OpenFile::~OpenFile() {
  Unregister(this);
  if (!remove) return;
  // Only the file we held: another may have taken its name since.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode)
    unlink(path.c_str());
}

std::string TranslatePath(const std::string& path) {
  if (!csl::isValidUtf8(path))
    ThrowPlibText("Failed to translate the path '" + path + "' to Unicode.");
  return path;
}

FileStream::FileStream(const std::string& path, FileOpenMode mode, std::int32_t flags)
    : FileStream(path, mode, flags, false) {}

std::shared_ptr<FileStream> FileStream::OpenIfExists(const std::string& path, std::int32_t flags) {
  try {
    return std::shared_ptr<FileStream>(new FileStream(path, OpenExisting, flags, true));
  } catch (const Missing&) {
    return nullptr;
  }
}

std::string FileStream::SourceName() const {
  std::lock_guard<std::mutex> lock(file_->mutex);
  return file_->path;
}

FileStream::FileStream(const std::string& path, FileOpenMode mode, std::int32_t flags,
                       bool missing_ok) {
  const std::string native = TranslatePath(path);
  auto fail = [&](const std::string& text) {
    ThrowPlibError(msg::kFileOpenModeFailed,
                   {path, static_cast<int>(mode), static_cast<int>(flags), text});
  };
  const int access = (flags & FileOpenWrite) != 0 ? O_RDWR : O_RDONLY;
  int fd = -1;
  bool fresh = false;
  switch (mode) {
    case CreateNew:
      fd = open(native.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
      fresh = true;
      break;
    case CreateAlways:
    case OpenAlways:
      fd = open(native.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
      fresh = fd >= 0;
      if (fd < 0 && errno == EEXIST) fd = open(native.c_str(), access | O_CLOEXEC);
      break;
    case OpenExisting:
    default:
      fd = open(native.c_str(), access | O_CLOEXEC);
      break;
  }
  if (fd < 0 && missing_ok && (errno == ENOENT || errno == ENOTDIR)) throw Missing{};
  if (fd < 0) fail(platform::formatOSError(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    fail(platform::formatOSError(code));
  }
  auto file = std::make_shared<OpenFile>();
  file->device = st.st_dev;
  file->inode = st.st_ino;
  file->flags = flags;
  file->path = native;
  {
    std::lock_guard lock(registry_mutex);
    auto& opens = registry[{st.st_dev, st.st_ino}];
    for (const OpenFile* other : opens) {
      if (!Compatible(flags, other->flags)) {
        close(fd);
        // The file object never registered; keep its destructor from looking.
        file->device = 0;
        file->inode = 0;
        fail(kSharingViolation);
      }
    }
    opens.push_back(file.get());
  }
  fd_ = fd;
  file_ = std::move(file);
  // Checked for sharing first: truncating is what CreateAlways does to an existing file.
  if (mode == CreateAlways && !fresh && st.st_size != 0 && ftruncate(fd_, 0) != 0) {
    const int code = errno;
    close(fd_);
    fail(platform::formatOSError(code));
  }
  if (mode == CreateAlways && !fresh) {
    const struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    futimens(fd_, now);
  }
}

FileStream::FileStream(const FileStream& other)
    : fd_(fcntl(other.fd_, F_DUPFD_CLOEXEC, 0)), file_(other.file_) {
  if (fd_ < 0) ThrowPlibError(msg::kFileOpenFailedReason, {platform::formatOSError(errno)});
}

FileStream::~FileStream() { close(fd_); }

std::uint64_t FileStream::Read(void* buffer, std::uint64_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint64_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd_, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowPlibError(msg::kFileReadFailedReason, {platform::formatOSError(errno)});
    if (n == 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  return done;
}

void FileStream::Write(const void* data, std::uint64_t count) {
  const int code = WriteAll(fd_, static_cast<const std::uint8_t*>(data), count);
  if (code == 0) return;
  // Named as the open errors name it, so that a full disk says which file.
  std::lock_guard lock(file_->mutex);
  ThrowPlibError(msg::kFileWriteFailedReason, {file_->path, platform::formatOSError(code)});
}

std::uint64_t FileStream::GetSize() {
  struct stat st {};
  if (fstat(fd_, &st) != 0)
    ThrowPlibError(msg::kFileAttributesUnreadable, {platform::formatOSError(errno)});
  return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t FileStream::GetPosition() {
  const off_t position = lseek(fd_, 0, SEEK_CUR);
  if (position < 0) ThrowPlibError(msg::kFilePositionUnreadable, {platform::formatOSError(errno)});
  return static_cast<std::uint64_t>(position);
}

void FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::Begin ? SEEK_SET
                     : origin == SeekOrigin::End ? SEEK_END
                                                 : SEEK_CUR;
  if (lseek(fd_, offset, whence) < 0)
    ThrowPlibError(msg::kFileSeekFailedReason, {platform::formatOSError(errno)});
}

void FileStream::SetSize(std::uint64_t size) {
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0)
    ThrowPlibError(msg::kFileResizeFailed, {platform::formatOSError(errno)});
}

void FileStream::Flush() {
  if (fsync(fd_) != 0) {
    std::lock_guard lock(file_->mutex);
    ThrowPlibText("Failed to flush the file '" + file_->path + "'; " +
                  platform::formatOSError(errno));
  }
}

void FileStream::SetDeleteOnClose(bool remove) {
  if ((file_->flags & FileOpenDeleteAccess) == 0)
    ThrowPlibError(msg::kFileNotOpenForDeletion, {platform::formatOSError(EACCES)});
  std::lock_guard lock(file_->mutex);
  file_->remove = remove;
}

// Linux has no hidden attribute; names starting with "." are the hidden ones.
void FileStream::SetHidden(bool) {}

void FileStream::Rename(const std::string& new_path, bool replace_existing) {
  if (!csl::isValidUtf8(new_path)) ThrowPlibError(msg::kNameNotUtf8, {new_path});
  if ((file_->flags & FileOpenDeleteAccess) == 0)
    ThrowPlibError(msg::kFileRenameFailed, {new_path, platform::formatOSError(EACCES)});
  std::lock_guard lock(file_->mutex);
  const unsigned flags = replace_existing ? 0 : RENAME_NOREPLACE;
  if (renameat2(AT_FDCWD, file_->path.c_str(), AT_FDCWD, new_path.c_str(), flags) != 0)
    ThrowPlibError(msg::kFileRenameFailed, {new_path, platform::formatOSError(errno)});
  file_->path = new_path;
}

namespace {

isotime ConvertFileTime(const struct statx_timestamp& t) {
  isotime result{};
  if (!IsoTimeFromTimespec(timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)},
                           &result)) {
    throw std::runtime_error("Failed to convert from SYSDATE to ISOTIME.");
  }
  return result;
}

struct timespec ConvertIsoTime(const isotime& time) {
  struct timespec result {};
  if (!TimespecFromIsoTime(time, &result))
    throw std::runtime_error("Failed to convert from ISOTIME to SYSDATE.");
  return result;
}

}  // namespace

std::optional<isotime> FileStream::GetCreationTime() {
  struct statx st {};
  if (statx(fd_, "", AT_EMPTY_PATH, STATX_MTIME | STATX_BTIME, &st) != 0)
    ThrowPlibError(msg::kFileTimesUnreadable, {platform::formatOSError(errno)});
  return ConvertFileTime((st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime : st.stx_mtime);
}

isotime FileStream::GetLastWriteTime() {
  struct statx st {};
  if (statx(fd_, "", AT_EMPTY_PATH, STATX_MTIME, &st) != 0)
    ThrowPlibError(msg::kFileTimesUnreadable, {platform::formatOSError(errno)});
  return ConvertFileTime(st.stx_mtime);
}

void FileStream::SetCreationTime(const isotime& time) {
  ConvertIsoTime(time);
  ThrowPlibError(msg::kFileTimesUnchangeable, {platform::formatOSError(ENOTSUP)});
}

void FileStream::SetLastWriteTime(const isotime& time) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, ConvertIsoTime(time)};
  if (futimens(fd_, times) != 0)
    ThrowPlibError(msg::kFileTimesUnchangeable, {platform::formatOSError(errno)});
}

std::shared_ptr<FileStreamInterface> CreateFileStream(const std::string& path, FileOpenMode mode,
                                                      std::int32_t flags) {
  return std::make_shared<FileStream>(path, mode, flags);
}

bool IsFileOpen(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  std::lock_guard lock(registry_mutex);
  return registry.count({st.st_dev, st.st_ino}) != 0;
}

}  // namespace patterns::win
