#pragma once
// Replacing a state file so that a crash or a power cut leaves either its old
// or its new content, and nothing else behind: the bytes go to a temporary
// beside the target, ".<name>.<n>.<pid>.tmp", which is synced, renamed over
// the target, and the folder synced. A failure removes the temporary; the
// temporaries of writers that died are removed by SweepFolderOnce, which
// each owner calls when it opens its folder.

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The system calls of the writer. Tests install their own to record the
// order of the calls or to fail one; each returns what the system call
// returns and sets errno.
class FileCalls {
 public:
  virtual ~FileCalls() = default;
  virtual int Open(const char* path, int flags, mode_t mode);
  virtual ssize_t Write(int fd, const void* data, size_t size);
  virtual int Fsync(int fd);
  virtual int Rename(const char* from, const char* to);
  virtual int Unlink(const char* path);
  virtual int Close(int fd);
  // Opens the folder, syncs and closes it.
  virtual int SyncFolder(const char* folder);
  // Opens the folder for reading its names (the sweep of temporaries).
  virtual DIR* OpenFolder(const char* folder);
};

// The calls in use: the system's unless a test installed others.
FileCalls& CurrentFileCalls();
// Null puts the system's back. Not to be changed while a writer runs.
void SetFileCalls(FileCalls* calls);

struct AtomicWriteOptions {
  // Permission bits of the file, regardless of the umask.
  mode_t mode = 0600;
  // An existing target's permission bits are kept instead.
  bool keepExistingMode = false;
};

// Writes all the bytes, retrying interrupted and short writes; 0 or the
// errno (ENOSPC for a write that takes nothing).
int WriteFully(int fd, const void* data, size_t size);

// "<folder>/.<name>.<n>.<pid>.tmp" for "<folder>/<name>"; unique in the process.
std::string TemporaryPathFor(const std::string& target);
// True for a name TemporaryPathFor makes (or ".<name>.<pid>.tmp"); owner gets
// the writer's process id.
bool IsTemporaryName(std::string_view name, pid_t* owner = nullptr);
// For the open paths of readers and writers: removes the temporaries in the
// folder whose writer is gone (its process no longer runs, or it carries this
// process's id but predates this process), the first time this process uses
// the folder (and again after SweepFolderAgain), and otherwise reads nothing.
// A forked child sweeps afresh. Thread-safe. Returns how many were removed.
int SweepFolderOnce(const std::string& folder);
// The same for the folder that holds the path.
int SweepFolderOnceOf(const std::string& path);
// The next SweepFolderOnce of the folder sweeps it; a failed write of the
// shared writer calls it.
void SweepFolderAgain(const std::string& folder);

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);
// Syncs the folder that holds the path; 0 or the errno.
int SyncFolderOf(const std::string& path);
// Makes the folder (its parent must be there) and syncs the new entry into
// the parent, so that a file saved in it is not lost with its folder by a
// power cut. 0 when it was made or was there, else the errno.
int MakeFolder(const std::string& folder, mode_t mode);
// The same for each missing folder of the path, outermost first.
int MakeFolders(const std::string& folder, mode_t mode);
// "'<path>': <system text>", for the callers' messages.
std::string DescribeFileError(const std::string& path, int code);

// Streams a new content for a target. Not thread-safe; one writer per save.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  // Removes the temporary of a save that was not committed.
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Creates the temporary (read-write, close-on-exec); 0 or the errno.
  int Open(const std::string& target, const AtomicWriteOptions& options = {});
  // Writes all bytes, retrying interrupted and short writes; 0 or the errno.
  // After a failure the writer only aborts.
  int Write(const void* data, size_t size);
  // Syncs and closes the temporary, renames it over the target and syncs
  // the folder; 0 or the errno of the first failure. When the rename did
  // not happen the temporary is removed and the target is untouched.
  int Commit();
  // Closes and removes the temporary; the target is untouched.
  void Abort() noexcept;

  bool IsOpen() const { return fd_ >= 0; }
  // The target holds the new content (a failing Commit may still have
  // renamed, and failed to sync the folder).
  bool Replaced() const { return replaced_; }
  // The temporary's descriptor, for code that reads back what it wrote.
  int Descriptor() const { return fd_; }
  const std::string& Target() const { return target_; }
  const std::string& TemporaryPath() const { return temporary_; }

 private:
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  int error_ = 0;
  bool replaced_ = false;
};

// Replaces the file with the bytes; 0 or the errno of the failing step, and
// then the old content stands and no temporary is left.
int WriteFileAtomically(const std::string& path, std::string_view bytes,
                        const AtomicWriteOptions& options = {});

}  // namespace platform
