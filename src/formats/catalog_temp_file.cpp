#include "formats/catalog_temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace formats {

std::string catalogTempFilePath(const std::string& catalogPath, const char* fileName) {
  const size_t separator = catalogPath.rfind('/');
  return separator == std::string::npos ? std::string(fileName) : catalogPath.substr(0, separator + 1) + fileName;
}

void openOwnerOnlyTempFile(VBinaryStream& stream, const std::string& path, VBinaryStream::AccessMode mode) {
  std::remove(path.c_str());
  // O_EXCL: a file (or link) that reappeared in between is not reused.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  // When the creation failed, opening reports the cause.
  stream.Open(VSharedString(path), mode);
}

}  // namespace formats
