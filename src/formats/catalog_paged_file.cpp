#include "formats/catalog_paged_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace catalog_paged_file_detail {

class PageCache {
 public:
  PageCache(int fd, formats::PagedFileShape shape)
      : m_fd(fd), m_pageSize(shape.pageSize), m_slots(std::max<size_t>(shape.pageCount, 1)) {
    m_index.reserve(m_slots.size() * 2);
  }

  bool Open() {
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (end < 0) return false;
    m_size = static_cast<uint64_t>(end);
    return true;
  }

  ssize_t Read(char* out, size_t count) {
    const ssize_t done = ReadAt(m_position, out, count);
    if (done > 0) m_position += static_cast<uint64_t>(done);
    return done;
  }

  ssize_t Write(const char* in, size_t count) {
    const ssize_t done = WriteAt(m_position, in, count);
    if (done > 0) m_position += static_cast<uint64_t>(done);
    return done;
  }

  // Up to count bytes from offset, cut at the file's end; -1 when a page
  // cannot be read and nothing was.
  ssize_t ReadAt(uint64_t offset, char* out, size_t count) {
    size_t done = 0;
    while (done < count) {
      size_t piece = 0;
      const uint8_t* bytes = Span(offset + done, &piece);
      if (bytes == nullptr) return done > 0 ? static_cast<ssize_t>(done) : -1;
      if (piece == 0) break;
      piece = std::min(piece, count - done);
      std::memcpy(out + done, bytes, piece);
      done += piece;
    }
    return static_cast<ssize_t>(done);
  }

  ssize_t WriteAt(uint64_t offset, const char* in, size_t count) {
    size_t done = 0;
    while (done < count) {
      const uint64_t at = offset + done;
      Slot* slot = PageFor(at / m_pageSize);
      if (slot == nullptr) return done > 0 ? static_cast<ssize_t>(done) : -1;
      const size_t within = static_cast<size_t>(at % m_pageSize);
      const size_t piece = std::min(count - done, m_pageSize - within);
      std::memcpy(slot->bytes.get() + within, in + done, piece);
      slot->dirty = true;
      done += piece;
      m_size = std::max(m_size, at + piece);
    }
    return static_cast<ssize_t>(done);
  }

  // The cached bytes from offset to the end of its page or of the file.
  const uint8_t* Span(uint64_t offset, size_t* count) {
    *count = 0;
    if (offset >= m_size) return reinterpret_cast<const uint8_t*>("");
    Slot* slot = PageFor(offset / m_pageSize);
    if (slot == nullptr) return nullptr;
    const size_t within = static_cast<size_t>(offset % m_pageSize);
    *count = static_cast<size_t>(std::min<uint64_t>(m_pageSize - within, m_size - offset));
    return slot->bytes.get() + within;
  }

  int Seek(off64_t* offset, int whence) {
    int64_t base = 0;
    if (whence == SEEK_CUR)
      base = static_cast<int64_t>(m_position);
    else if (whence == SEEK_END)
      base = static_cast<int64_t>(m_size);
    else if (whence != SEEK_SET)
      return Fail(EINVAL);
    const int64_t target = base + *offset;
    if (target < 0) return Fail(EINVAL);
    m_position = static_cast<uint64_t>(target);
    *offset = target;
    return 0;
  }

  int Settle() {
    for (Slot& slot : m_slots) {
      if (slot.bytes && !WriteBack(slot)) return -1;
    }
    return m_fd;
  }

  int Close() {
    int result = 0;
    for (Slot& slot : m_slots) {
      if (slot.bytes && !WriteBack(slot)) result = -1;
    }
    const int saved = errno;
    if (::close(m_fd) != 0)
      result = -1;
    else if (result != 0)
      errno = saved;
    return result;
  }

 private:
  struct Slot {
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t page = 0;
    uint64_t lastUse = 0;
    bool dirty = false;
  };

  static int Fail(int code) {
    errno = code;
    return -1;
  }

  // Only the bytes below the file's size go back, so a page past the end
  // never lengthens the file with its zero tail.
  bool WriteBack(Slot& slot) {
    if (!slot.dirty) return true;
    const uint64_t start = slot.page * m_pageSize;
    const size_t length =
        start >= m_size ? 0 : static_cast<size_t>(std::min<uint64_t>(m_pageSize, m_size - start));
    size_t done = 0;
    while (done < length) {
      const ssize_t put =
          ::pwrite(m_fd, slot.bytes.get() + done, length - done, static_cast<off_t>(start + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += static_cast<size_t>(put);
    }
    slot.dirty = false;
    return true;
  }

  bool Load(Slot& slot, uint64_t page) {
    const uint64_t start = page * m_pageSize;
    size_t done = 0;
    // The file on disk only holds what was written back; the rest is zero
    // (a hole, or bytes beyond the end that a later write may fill).
    while (done < m_pageSize) {
      const ssize_t got = ::pread(m_fd, slot.bytes.get() + done, m_pageSize - done,
                                  static_cast<off_t>(start + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    std::memset(slot.bytes.get() + done, 0, m_pageSize - done);
    slot.page = page;
    slot.dirty = false;
    return true;
  }

  Slot* PageFor(uint64_t page) {
    if (m_last != nullptr && m_last->page == page) {
      m_last->lastUse = ++m_clock;
      return m_last;
    }
    auto found = m_index.find(page);
    if (found != m_index.end()) {
      m_last = &m_slots[found->second];
      m_last->lastUse = ++m_clock;
      return m_last;
    }
    // A free slot first, then the least recently used one.
    size_t victim = 0;
    for (size_t i = 0; i < m_slots.size(); ++i) {
      if (!m_slots[i].bytes) {
        victim = i;
        break;
      }
      if (m_slots[i].lastUse < m_slots[victim].lastUse) victim = i;
    }
    Slot& slot = m_slots[victim];
    m_last = nullptr;
    if (slot.bytes) {
      if (!WriteBack(slot)) return nullptr;
      m_index.erase(slot.page);
    } else {
      slot.bytes = std::make_unique<uint8_t[]>(m_pageSize);
    }
    if (!Load(slot, page)) {
      slot.bytes.reset();
      return nullptr;
    }
    m_index.emplace(page, victim);
    slot.lastUse = ++m_clock;
    m_last = &slot;
    return m_last;
  }

  int m_fd;
  size_t m_pageSize;
  std::vector<Slot> m_slots;
  std::unordered_map<uint64_t, size_t> m_index;
  Slot* m_last = nullptr;
  uint64_t m_clock = 0;
  uint64_t m_size = 0;
  uint64_t m_position = 0;
};

ssize_t pagedRead(void* cookie, char* buffer, size_t size) {
  return static_cast<PageCache*>(cookie)->Read(buffer, size);
}

ssize_t pagedWrite(void* cookie, const char* buffer, size_t size) {
  return static_cast<PageCache*>(cookie)->Write(buffer, size);
}

int pagedSeek(void* cookie, off64_t* offset, int whence) {
  return static_cast<PageCache*>(cookie)->Seek(offset, whence);
}

int pagedClose(void* cookie) {
  std::unique_ptr<PageCache> cache(static_cast<PageCache*>(cookie));
  return cache->Close();
}

}  // namespace catalog_paged_file_detail

namespace formats {

int settlePagedFile(void* cache) {
  return static_cast<catalog_paged_file_detail::PageCache*>(cache)->Settle();
}

int64_t pagedFileReadAt(void* cache, uint64_t offset, void* bytes, size_t count) {
  return static_cast<catalog_paged_file_detail::PageCache*>(cache)->ReadAt(
      offset, static_cast<char*>(bytes), count);
}

int64_t pagedFileWriteAt(void* cache, uint64_t offset, const void* bytes, size_t count) {
  return static_cast<catalog_paged_file_detail::PageCache*>(cache)->WriteAt(
      offset, static_cast<const char*>(bytes), count);
}

const uint8_t* pagedFileSpan(void* cache, uint64_t offset, size_t* count) {
  return static_cast<catalog_paged_file_detail::PageCache*>(cache)->Span(offset, count);
}

PagedFile openPagedFile(int fd, PagedFileShape shape) {
  namespace d = catalog_paged_file_detail;
  if (shape.pageSize == 0) {
    errno = EINVAL;
    ::close(fd);
    return {};
  }
  auto cache = std::make_unique<d::PageCache>(fd, shape);
  if (!cache->Open()) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return {};
  }
  const cookie_io_functions_t functions{d::pagedRead, d::pagedWrite, d::pagedSeek, d::pagedClose};
  FILE* file = ::fopencookie(cache.get(), "w+", functions);
  if (file == nullptr) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return {};
  }
  return {file, cache.release()};
}

}  // namespace formats
