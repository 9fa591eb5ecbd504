#include "formats/catalog_temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace formats {

std::string catalogTempFilePath(const std::string& catalogPath, const char* fileName) {
  const size_t separator = catalogPath.rfind('/');
  return separator == std::string::npos ? std::string(fileName)
                                        : catalogPath.substr(0, separator + 1) + fileName;
}

void openOwnerOnlyTempFile(VBinaryStream& stream, const std::string& path,
                           VBinaryStream::AccessMode mode, PagedFileShape shape) {
  std::remove(path.c_str());
  // O_EXCL: a file (or link) that reappeared in between is not reused.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0 && shape.pageCount == 0) ::close(fd);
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
