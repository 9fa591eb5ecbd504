#include "formats/catalog_temp_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace formats {

std::string catalogTempFilePath(const std::string& catalogPath, const char* fileName) {
  const size_t separator = catalogPath.rfind('/');
  return separator == std::string::npos ? std::string(fileName)
                                        : catalogPath.substr(0, separator + 1) + fileName;
}

void sweepCatalogTempFiles(const std::string& catalogPath) {
  for (const char* name : {"CatDir1.tmp", "CatDir2.tmp", "CatDirH.tmp"}) {
    const std::string path = catalogTempFilePath(catalogPath, name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  }
}

void openOwnerOnlyTempFile(VBinaryStream& stream, const std::string& path,
                           VBinaryStream::AccessMode mode, PagedFileShape shape) {
  std::remove(path.c_str());
  // O_EXCL: a file (or link) that reappeared in between is not reused.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0 && shape.pageCount == 0) ::close(fd);
  // Held while the file is open, so a sweep of the folder leaves it alone;
  // a file opened by name below gets its lock from the stream.
  if (fd >= 0 && shape.pageCount > 0) ::flock(fd, LOCK_EX | LOCK_NB);
  const PagedFile paged = fd >= 0 && shape.pageCount > 0 ? openPagedFile(fd, shape) : PagedFile{};
  if (paged.file == nullptr) {
    // Opening by name reports the cause.
    stream.Open(VSharedString(path), mode);
    return;
  }
  // Unbuffered: the pages are the buffer, and a C buffer on top of them
  // positions its flushes relative to where the pages last stopped, which
  // goes wrong once reads and writes interleave.
  std::setvbuf(paged.file, nullptr, _IONBF, 0);
  stream.Open(paged.file, VSharedString(path), mode, settlePagedFile, paged.cache);
}

}  // namespace formats
