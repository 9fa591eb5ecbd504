#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/linux/stale_temporaries.h"
#include "platform/os_error.h"

namespace platform {
namespace {

FileCalls g_systemCalls;
std::atomic<FileCalls*> g_calls{&g_systemCalls};
std::atomic<unsigned long> g_sequence{0};

constexpr std::string_view kSuffix = ".tmp";

// A temporary written before this time with our own process id was left by
// an earlier process that had the same id.
const timespec kLoadedAt = [] {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

bool BeforeThisProcess(const timespec& t) {
  return t.tv_sec < kLoadedAt.tv_sec ||
         (t.tv_sec == kLoadedAt.tv_sec && t.tv_nsec < kLoadedAt.tv_nsec);
}

bool AllDigits(std::string_view text) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool ParsePid(std::string_view digits, pid_t& owner) {
  if (!AllDigits(digits)) return false;
  long pid = 0;
  for (char c : digits) pid = pid * 10 + (c - '0');
  if (pid <= 0 || pid > 0x7FFFFFFF) return false;
  owner = static_cast<pid_t>(pid);
  return true;
}

// Splits ".<name>.<n>.<pid>.tmp" (or ".<name>.<pid>.tmp", the form of earlier
// writers) into "<name>.<n>" and the pid; false for any other name.
bool SplitTemporaryName(std::string_view name, std::string_view& stem, pid_t& owner) {
  if (name.size() <= kSuffix.size() + 1 || name[0] != '.' ||
      name.substr(name.size() - kSuffix.size()) != kSuffix)
    return false;
  const std::string_view rest = name.substr(1, name.size() - 1 - kSuffix.size());
  const size_t pidDot = rest.rfind('.');
  if (pidDot == std::string_view::npos || pidDot == 0 || !ParsePid(rest.substr(pidDot + 1), owner))
    return false;
  stem = rest.substr(0, pidDot);
  return true;
}

// Whether a stem belongs to the target: "<target>.<n>" or the target itself.
bool StemOf(std::string_view stem, std::string_view target) {
  if (stem == target) return true;
  return stem.size() > target.size() + 1 && stem.substr(0, target.size()) == target &&
         stem[target.size()] == '.' && AllDigits(stem.substr(target.size() + 1));
}

bool ProcessRuns(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Temporaries of earlier writers: the alternate vault cache's
// "<name>.ALT.tmp<pid>" (stem "<name>.ALT"), and the machine key's
// ".machine.key.XXXXXX", which names no owner (owner 0).
bool SplitEarlierTemporaryName(std::string_view name, std::string_view& stem, pid_t& owner) {
  constexpr std::string_view kAlt = ".ALT.tmp";
  const size_t alt = name.rfind(kAlt);
  if (alt != std::string_view::npos && alt > 0) {
    stem = name.substr(0, alt + 4);
    return ParsePid(name.substr(alt + kAlt.size()), owner);
  }
  constexpr std::string_view kKey = ".machine.key.";
  if (name.size() == kKey.size() + 6 && name.substr(0, kKey.size()) == kKey) {
    for (char c : name.substr(kKey.size()))
      if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    stem = "machine.key";
    owner = 0;
    return true;
  }
  return false;
}

// Removes the stale temporaries; false when the folder cannot be read.
bool Sweep(const std::string& folder, std::string_view targetName, int& removed) {
  removed = 0;
  DIR* dir = CurrentFileCalls().OpenFolder(folder.c_str());
  if (dir == nullptr) return false;
  std::vector<std::string> stale;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(dir)) {
    std::string_view stem;
    pid_t owner = 0;
    if (!SplitTemporaryName(entry->d_name, stem, owner) &&
        !SplitEarlierTemporaryName(entry->d_name, stem, owner))
      continue;
    if (!targetName.empty() && !StemOf(stem, targetName)) continue;
    const std::string path = folder + "/" + entry->d_name;
    if (owner == self || owner == 0) {
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !BeforeThisProcess(st.st_mtim))
        continue;
    } else if (ProcessRuns(owner)) {
      continue;
    }
    stale.push_back(path);
  }
  closedir(dir);
  for (const std::string& path : stale)
    if (CurrentFileCalls().Unlink(path.c_str()) == 0) ++removed;
  return true;
}

// The folders this process has swept. Reading a whole folder on every load
// made a listing of n files cost n folder reads; a forked child is a new
// process and starts afresh.
class SweptFolders {
 public:
  static SweptFolders& Get() {
    static SweptFolders* folders = [] {
      auto* made = new SweptFolders;
      pthread_atfork([] { Get().mutex_.lock(); }, [] { Get().mutex_.unlock(); },
                     [] {
                       Get().folders_.clear();
                       Get().mutex_.unlock();
                     });
      return made;
    }();
    return *folders;
  }
  // True the first time the folder is claimed.
  bool Claim(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return folders_.insert(key).second;
  }
  void Forget(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    folders_.erase(key);
  }

 private:
  std::mutex mutex_;
  std::unordered_set<std::string> folders_;
};

// Whether the folder is in normal form but for final slashes: no "." or
// ".." part and no doubled slash. A load of each job file asks for its key.
bool IsNormalFolder(std::string_view folder) {
  if (folder.empty() || folder.find("//") != std::string_view::npos) return false;
  for (size_t start = 0; start <= folder.size();) {
    size_t end = folder.find('/', start);
    if (end == std::string_view::npos) end = folder.size();
    const std::string_view part = folder.substr(start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string FolderKey(const std::string& folder) {
  std::string key =
      IsNormalFolder(folder)
          ? folder
          : std::filesystem::path(folder.empty() ? "." : folder).lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace

int FileCalls::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t FileCalls::Write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int FileCalls::Fsync(int fd) { return ::fsync(fd); }
int FileCalls::Rename(const char* from, const char* to) { return ::rename(from, to); }
int FileCalls::Unlink(const char* path) { return ::unlink(path); }
int FileCalls::Close(int fd) { return ::close(fd); }

int FileCalls::SyncFolder(const char* folder) {
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int rc = ::fsync(fd);
  const int code = errno;
  ::close(fd);
  errno = code;
  return rc;
}

DIR* FileCalls::OpenFolder(const char* folder) { return ::opendir(folder); }

FileCalls& CurrentFileCalls() { return *g_calls.load(); }
void SetFileCalls(FileCalls* calls) { g_calls = calls != nullptr ? calls : &g_systemCalls; }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int SyncFolderOf(const std::string& path) {
  if (CurrentFileCalls().SyncFolder(FolderOf(path).c_str()) == 0) return 0;
  // Some file systems cannot sync a folder; the rename is as durable as they make it.
  return errno == EINVAL ? 0 : errno;
}

int MakeFolder(const std::string& folder, mode_t mode) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (::mkdir(path.c_str(), mode) == 0) return SyncFolderOf(path);
  if (errno != EEXIST) return errno;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int MakeFolders(const std::string& folder, mode_t mode) {
  for (size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    if (folder[slash - 1] == '/') continue;
    if (const int rc = MakeFolder(folder.substr(0, slash), mode); rc != 0) return rc;
  }
  return MakeFolder(folder, mode);
}

std::string DescribeFileError(const std::string& path, int code) {
  return "'" + path + "': " + formatOSError(code);
}

std::string TemporaryPathFor(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return prefix + "." + name + "." + std::to_string(g_sequence++) + "." + std::to_string(getpid()) +
         std::string(kSuffix);
}

bool IsTemporaryName(std::string_view name, pid_t* owner) {
  std::string_view stem;
  pid_t pid = 0;
  if (!SplitTemporaryName(name, stem, pid)) return false;
  if (owner != nullptr) *owner = pid;
  return true;
}

namespace internal {

int SweepStaleTemporaries(const std::string& folder, std::string_view targetName) {
  int removed = 0;
  Sweep(folder, targetName, removed);
  return removed;
}

int SweepStaleTemporariesOf(const std::string& target) {
  if (target.empty() || target.back() == '/') return 0;
  const size_t slash = target.rfind('/');
  return SweepStaleTemporaries(FolderOf(target),
                               slash == std::string::npos ? target : target.substr(slash + 1));
}

}  // namespace internal

int SweepFolderOnce(const std::string& folder) {
  const std::string key = FolderKey(folder);
  if (!SweptFolders::Get().Claim(key)) return 0;
  int removed = 0;
  // A folder that is not there yet is swept when it is.
  if (!Sweep(key, {}, removed)) SweptFolders::Get().Forget(key);
  return removed;
}

int SweepFolderOnceOf(const std::string& path) { return SweepFolderOnce(FolderOf(path)); }

void SweepFolderAgain(const std::string& folder) { SweptFolders::Get().Forget(FolderKey(folder)); }

AtomicFileWriter::~AtomicFileWriter() { Abort(); }

int AtomicFileWriter::Open(const std::string& target, const AtomicWriteOptions& options) {
  Abort();
  error_ = 0;
  replaced_ = false;
  target_ = target;
  if (target.empty()) return error_ = ENOENT;
  mode_t mode = options.mode;
  struct stat existing {};
  if (options.keepExistingMode && ::stat(target.c_str(), &existing) == 0)
    mode = existing.st_mode & 07777;
  FileCalls& calls = CurrentFileCalls();
  temporary_ = TemporaryPathFor(target);
  fd_ = calls.Open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = errno;
    temporary_.clear();
    return error_;
  }
  // The umask must not narrow a mode that other processes rely on.
  if (mode != 0600 && ::fchmod(fd_, mode) != 0) {
    const int code = errno;
    Abort();
    return error_ = code;
  }
  return 0;
}

int WriteFully(int fd, const void* data, size_t size) {
  FileCalls& calls = CurrentFileCalls();
  const auto* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = calls.Write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing is a full disk by another name.
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int AtomicFileWriter::Write(const void* data, size_t size) {
  if (error_ != 0) return error_;
  if (fd_ < 0) return error_ = EBADF;
  return error_ = WriteFully(fd_, data, size);
}

int AtomicFileWriter::Commit() {
  if (error_ != 0) {
    Abort();
    return error_;
  }
  if (fd_ < 0) return error_ = EBADF;
  FileCalls& calls = CurrentFileCalls();
  if (calls.Fsync(fd_) != 0) {
    error_ = errno;
    Abort();
    return error_;
  }
  const int fd = fd_;
  fd_ = -1;
  if (calls.Close(fd) != 0 && errno != EINTR) {
    error_ = errno;
    calls.Unlink(temporary_.c_str());
    temporary_.clear();
    return error_;
  }
  if (calls.Rename(temporary_.c_str(), target_.c_str()) != 0) {
    error_ = errno;
    calls.Unlink(temporary_.c_str());
    temporary_.clear();
    return error_;
  }
  temporary_.clear();
  replaced_ = true;
  return error_ = SyncFolderOf(target_);
}

void AtomicFileWriter::Abort() noexcept {
  FileCalls& calls = CurrentFileCalls();
  if (fd_ >= 0) calls.Close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) calls.Unlink(temporary_.c_str());
  temporary_.clear();
  // A full disk may be the temporaries of dead writers; the next use of
  // the folder looks again.
  if (error_ != 0 && !target_.empty()) {
    try {
      SweepFolderAgain(FolderOf(target_));
    } catch (...) {
    }
  }
}

int WriteFileAtomically(const std::string& path, std::string_view bytes,
                        const AtomicWriteOptions& options) {
  AtomicFileWriter writer;
  if (const int rc = writer.Open(path, options); rc != 0) return rc;
  if (const int rc = writer.Write(bytes.data(), bytes.size()); rc != 0) return rc;
  return writer.Commit();
}

}  // namespace platform
