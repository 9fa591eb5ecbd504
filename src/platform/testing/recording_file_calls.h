#pragma once
// A FileCalls double: records the writer's calls in order and fails, cuts
// short or interrupts the ones a test chooses. Installed with ScopedFileCalls.

#include <mutex>
#include <string>
#include <vector>

#include "platform/atomic_file.h"

namespace platform::testing {

class RecordingFileCalls : public FileCalls {
 public:
  // Kinds in `Calls`: "open", "write", "fsync", "close", "rename", "unlink",
  // "fsync-dir".
  std::vector<std::string> Calls() const;
  // The path of every "open", "rename" (its target) and "unlink".
  std::vector<std::string> Paths() const;
  // The folder of every "fsync-dir", in order.
  std::vector<std::string> SyncedFolders() const;
  // Every folder opened to read its names, in order; not among `Calls`.
  std::vector<std::string> FolderReads() const;
  // Every call of the kind from the nth on (1-based) fails with the code.
  void Fail(const std::string& kind, int code, int nth = 1);
  // Each write takes at most this many bytes, and every other one is
  // interrupted (EINTR) before taking any.
  void ChopWrites(size_t most);

  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Write(int fd, const void* data, size_t size) override;
  int Fsync(int fd) override;
  int Rename(const char* from, const char* to) override;
  int Unlink(const char* path) override;
  int Close(int fd) override;
  int SyncFolder(const char* folder) override;
  DIR* OpenFolder(const char* folder) override;

 private:
  // Records the call; false (errno set) when it is to fail.
  bool Enter(const char* kind, const char* path = nullptr);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> paths_;
  std::vector<std::string> folders_;
  std::vector<std::string> folderReads_;
  std::string failKind_;
  int failCode_ = 0;
  int failFrom_ = 0;
  int seenOfKind_ = 0;
  size_t chop_ = 0;
  bool interruptNext_ = false;
};

}  // namespace platform::testing
