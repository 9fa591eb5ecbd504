#include "platform/testing/recording_file_calls.h"

#include <cerrno>

namespace platform::testing {

std::vector<std::string> RecordingFileCalls::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> RecordingFileCalls::Paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

std::vector<std::string> RecordingFileCalls::SyncedFolders() const {
  std::lock_guard lock(mutex_);
  return folders_;
}

std::vector<std::string> RecordingFileCalls::FolderReads() const {
  std::lock_guard lock(mutex_);
  return folderReads_;
}

DIR* RecordingFileCalls::OpenFolder(const char* folder) {
  {
    std::lock_guard lock(mutex_);
    folderReads_.emplace_back(folder);
  }
  return FileCalls::OpenFolder(folder);
}

void RecordingFileCalls::Fail(const std::string& kind, int code, int nth) {
  std::lock_guard lock(mutex_);
  failKind_ = kind;
  failCode_ = code;
  failFrom_ = nth;
  seenOfKind_ = 0;
}

void RecordingFileCalls::ChopWrites(size_t most) {
  std::lock_guard lock(mutex_);
  chop_ = most;
}

bool RecordingFileCalls::Enter(const char* kind, const char* path) {
  std::lock_guard lock(mutex_);
  calls_.emplace_back(kind);
  if (path != nullptr) paths_.emplace_back(path);
  if (failKind_ != kind || ++seenOfKind_ < failFrom_) return true;
  errno = failCode_;
  return false;
}

int RecordingFileCalls::Open(const char* path, int flags, mode_t mode) {
  return Enter("open", path) ? FileCalls::Open(path, flags, mode) : -1;
}

ssize_t RecordingFileCalls::Write(int fd, const void* data, size_t size) {
  if (!Enter("write")) return -1;
  {
    std::lock_guard lock(mutex_);
    if (chop_ != 0) {
      interruptNext_ = !interruptNext_;
      if (interruptNext_) {
        errno = EINTR;
        return -1;
      }
      if (size > chop_) size = chop_;
    }
  }
  return FileCalls::Write(fd, data, size);
}

int RecordingFileCalls::Fsync(int fd) { return Enter("fsync") ? FileCalls::Fsync(fd) : -1; }

int RecordingFileCalls::Rename(const char* from, const char* to) {
  return Enter("rename", to) ? FileCalls::Rename(from, to) : -1;
}

int RecordingFileCalls::Unlink(const char* path) {
  return Enter("unlink", path) ? FileCalls::Unlink(path) : -1;
}

int RecordingFileCalls::Close(int fd) {
  if (Enter("close")) return FileCalls::Close(fd);
  // The descriptor goes anyway, as a failed close(2) leaves it closed.
  const int code = errno;
  FileCalls::Close(fd);
  errno = code;
  return -1;
}

int RecordingFileCalls::SyncFolder(const char* folder) {
  {
    std::lock_guard lock(mutex_);
    folders_.emplace_back(folder);
  }
  return Enter("fsync-dir") ? FileCalls::SyncFolder(folder) : -1;
}

}  // namespace platform::testing
