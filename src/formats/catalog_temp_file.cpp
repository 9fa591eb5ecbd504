#include "formats/catalog_temp_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "csl/message_ids.h"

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

namespace {

// The page cache the stream got, or null when it was opened by name.
void* openOwnerOnly(VBinaryStream& stream, const std::string& path, VBinaryStream::AccessMode mode,
                    PagedFileShape shape) {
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
    return nullptr;
  }
  // Unbuffered: the pages are the buffer, and a C buffer on top of them
  // positions its flushes relative to where the pages last stopped, which
  // goes wrong once reads and writes interleave.
  std::setvbuf(paged.file, nullptr, _IONBF, 0);
  stream.Open(paged.file, VSharedString(path), mode, settlePagedFile, paged.cache);
  return paged.cache;
}

}  // namespace

void openOwnerOnlyTempFile(VBinaryStream& stream, const std::string& path,
                           VBinaryStream::AccessMode mode, PagedFileShape shape) {
  openOwnerOnly(stream, path, mode, shape);
}

void PagedTempFile::OpenOwnerOnly(const std::string& path, AccessMode mode, PagedFileShape shape) {
  m_pages = nullptr;
  m_pages = openOwnerOnly(*this, path, mode, shape);
}

void PagedTempFile::ReadAt(uint64_t offset, void* bytes, size_t count) {
  if (m_pages == nullptr || m_file == nullptr) {
    Seeking(offset, [&] { ReadBytes(bytes, static_cast<uint32_t>(count)); });
    return;
  }
  errno = 0;
  if (pagedFileReadAt(m_pages, offset, bytes, count) != static_cast<int64_t>(count))
    RaiseWithCause(msg::kFileReadFailed);
}

void PagedTempFile::ReadHere(void* bytes, size_t count) {
  if (m_pages == nullptr || m_file == nullptr) {
    ReadBytes(bytes, static_cast<uint32_t>(count));
    return;
  }
  const int64_t position = GetCurFileOffset();
  ReadAt(static_cast<uint64_t>(position), bytes, count);
  MoveCurFilePosBEG(position + static_cast<int64_t>(count));
}

uint64_t PagedTempFile::ReadRawHere(void* bytes, uint64_t count) {
  if (m_pages == nullptr || m_file == nullptr) return ReadRaw(bytes, count);
  // Never throws, as ReadRaw.
  const off_t position = ftello(m_file);
  if (position < 0) return 0;
  const int64_t got =
      pagedFileReadAt(m_pages, static_cast<uint64_t>(position), bytes, static_cast<size_t>(count));
  if (got <= 0) return 0;
  if (fseeko(m_file, position + got, SEEK_SET) != 0) return 0;
  m_lastFileOperation = 2;
  return static_cast<uint64_t>(got);
}

void PagedTempFile::WriteAt(uint64_t offset, const void* bytes, size_t count) {
  if (m_pages == nullptr || m_file == nullptr) {
    Seeking(offset, [&] { WriteBytes(bytes, static_cast<uint32_t>(count)); });
    return;
  }
  errno = 0;
  if (std::fflush(m_file) != 0 ||
      pagedFileWriteAt(m_pages, offset, bytes, count) != static_cast<int64_t>(count))
    RaiseWithCause(msg::kFileWriteFailed);
}

uint64_t PagedTempFile::ReadCStringAt(uint64_t offset, std::string& text) {
  text.clear();
  if (m_pages == nullptr || m_file == nullptr) {
    uint64_t next = 0;
    Seeking(offset, [&] {
      ReadStdString(text);
      next = static_cast<uint64_t>(GetCurFileOffset());
    });
    return next;
  }
  for (;;) {
    size_t count = 0;
    errno = 0;
    const uint8_t* bytes = pagedFileSpan(m_pages, offset, &count);
    if (bytes == nullptr || count == 0) RaiseWithCause(msg::kFileReadFailed);
    const void* end = std::memchr(bytes, 0, count);
    const size_t length =
        end == nullptr ? count : static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes);
    text.append(reinterpret_cast<const char*>(bytes), length);
    offset += length;
    if (end != nullptr) return offset + 1;
  }
}

bool PagedTempFile::CStringAtEquals(uint64_t offset, const std::string& text) {
  if (m_pages == nullptr || m_file == nullptr) {
    std::string stored;
    ReadCStringAt(offset, stored);
    return stored == text;
  }
  if (std::strlen(text.c_str()) != text.size()) return false;
  // The terminator is compared too.
  const size_t total = text.size() + 1;
  size_t done = 0;
  while (done < total) {
    size_t count = 0;
    errno = 0;
    const uint8_t* bytes = pagedFileSpan(m_pages, offset + done, &count);
    if (bytes == nullptr || count == 0) RaiseWithCause(msg::kFileReadFailed);
    count = std::min(count, total - done);
    if (std::memcmp(bytes, text.c_str() + done, count) != 0) return false;
    done += count;
  }
  return true;
}

}  // namespace formats
