#include "csl/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "csl/file_name_match.h"
#include "csl/io_buffer.h"
#include "csl/utf8.h"

namespace csl {

namespace {

// open(2) flags of a C mode text; false for a mode the C runtime rejects.
bool openFlags(const char* mode, int& flags) {
  bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      flags = plus ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT;
      break;
    case 'a':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      return false;
  }
  flags |= O_CLOEXEC;
  return true;
}

bool hasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool nameMatches(const std::string& name, const std::string& pattern) {
  if (pattern == "*.*" || pattern == "*") return true;
  return matchWildcard(name.c_str(), pattern.c_str(), false);
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

FILE* openFileUtf8(const char* name, const char* mode, int share) {
  if (name == nullptr || name[0] == '\0' || mode == nullptr) return nullptr;
  if (!isValidUtf8(name)) {
    errno = EILSEQ;
    return nullptr;
  }
  int flags = 0;
  if (!openFlags(mode, flags)) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = ::open(name, flags, 0666);
  if (fd < 0) return nullptr;
  int lock = share == kShareDenyReadWrite ? LOCK_EX : share == kShareDenyWrite ? LOCK_SH : 0;
  if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
    int saved = errno == EWOULDBLOCK ? EACCES : errno;
    ::close(fd);
    errno = saved;
    return nullptr;
  }
  if (mode[0] == 'w' && ::ftruncate(fd, 0) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return nullptr;
  }
  FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) {
    int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return file;
}

int deleteMatchingFiles(const char* pattern, bool recursive) {
  if (pattern == nullptr || pattern[0] == '\0') return 0;
  const std::string text(pattern);
  const size_t slash = text.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : text.substr(0, slash);
  const std::string prefix = slash == std::string::npos ? "" : text.substr(0, slash + 1);
  const std::string component = slash == std::string::npos ? text : text.substr(slash + 1);
  if (component.empty()) return 0;

  auto removeEntry = [recursive](const std::string& path, int& result) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    int rc;
    if (S_ISDIR(st.st_mode)) {
      if (recursive) deleteMatchingFiles((path + "/*.*").c_str(), true);
      rc = ::rmdir(path.c_str());
    } else {
      rc = ::unlink(path.c_str());
    }
    if (rc == 0) {
      result = 1;
      return true;
    }
    return errno == ENOENT;
  };

  int result = 0;
  if (!hasWildcard(component)) {
    if (component == "." || component == "..") return 0;
    struct stat st {};
    if (::lstat(text.c_str(), &st) != 0) return 0;
    return removeEntry(text, result) ? result : -1;
  }
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return 0;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !nameMatches(name, component)) continue;
    if (!removeEntry(prefix + name, result)) return -1;
  }
  return errno == 0 ? result : -1;
}

uint64_t ioBufferLength(const IoBuffer* buffer) { return buffer == nullptr ? 0 : buffer->used; }

uint8_t* ioBufferData(const IoBuffer* buffer) {
  return buffer == nullptr ? nullptr : buffer->dataStart;
}

int sleepSeconds(int seconds) {
  if (seconds > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(seconds) * 1000));
  return 1;
}

}  // namespace csl
