#include "platform/backup_stream.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/file_records.h"
#include "platform/service_control.h"

namespace platform {
namespace {

constexpr uint32_t kSecurityVersion = 1;
constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

bool Fail(int code) {
  SetLastError(code);
  return false;
}

void PutLe(std::string& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}
uint64_t GetLe(const std::string& in, size_t at, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i)
    value |= uint64_t{static_cast<uint8_t>(in[at + static_cast<size_t>(i)])} << (8 * i);
  return value;
}

std::string EaChain(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string chain;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, value] = entries[i];
    std::string entry;
    const size_t raw = 8 + name.size() + 1 + value.size();
    const size_t padded = i + 1 < entries.size() ? (raw + 3) & ~size_t{3} : 0;
    PutLe(entry, padded, 4);
    entry.push_back(0);
    entry.push_back(static_cast<char>(name.size()));
    PutLe(entry, value.size(), 2);
    entry += name;
    entry.push_back('\0');
    entry += value;
    if (padded != 0) entry.resize(padded, '\0');
    chain += entry;
  }
  return chain;
}

bool FromUtf16(const std::string& bytes, std::string& out) {
  out.clear();
  if (bytes.size() % 2 != 0) return false;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t code = static_cast<uint32_t>(GetLe(bytes, i, 2));
    if (code >= 0xD800 && code < 0xDC00) {
      if (i + 2 >= bytes.size()) return false;
      const auto low = static_cast<uint32_t>(GetLe(bytes, i + 2, 2));
      if (low < 0xDC00 || low >= 0xE000) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (code >= 0xDC00 && code < 0xE000) {
      return false;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return true;
}

bool SafeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string Header(uint32_t id, uint32_t attributes, uint64_t size, const std::string& name16) {
  std::string header;
  PutLe(header, id, 4);
  PutLe(header, attributes, 4);
  PutLe(header, size, 8);
  PutLe(header, name16.size(), 4);
  return header + name16;
}

// A sparse block's header and place, before its range's bytes.
constexpr uint64_t kBlockLead = kStreamHeaderSize + 8;

// One piece of the sequence: bytes in memory, a range of the file, or a
// whole sparse block, whose header and place are made as they are read: one
// small piece a range, however many the file has.
struct Piece {
  std::string bytes;
  bool fromFile = false;
  bool block = false;
  off_t offset = 0;
  uint64_t length = 0;
  bool data = false;  // part of a stream's data (a seek may skip it)
  uint64_t lead() const { return block ? kBlockLead : 0; }
  uint64_t size() const { return fromFile ? lead() + length : bytes.size(); }
  // Whether a seek may pass over the rest of it from that point.
  bool dataAt(uint64_t within) const { return data || (block && within >= kStreamHeaderSize); }
};

// A small sparse block is read once into a window, which serves the block's
// later parts when the caller's buffer splits it.
constexpr size_t kWindow = 64 * 1024;
constexpr uint64_t kWindowedBlock = kWindow / 4;

// How far ahead of a large block's read its pages are asked for.
constexpr off_t kLookahead = 8 << 20;

struct ReadContext {
  std::vector<Piece> pieces;
  size_t current = 0;
  uint64_t within = 0;
  uint64_t missing = 0;  // what the file lacked at the last failed read
  bool spent = false;    // the file shrank while the context was built
  std::vector<char> window;
  off_t windowStart = 0;
  off_t askedTo = 0;          // a large block's pages asked for up to here
  bool readAheadOff = false;  // on the handle, while the context lasts
  bool inWindow(off_t from, uint64_t length) const {
    return from >= windowStart &&
           static_cast<uint64_t>(from - windowStart) + length <= window.size();
  }
};

// Reads the window from that place up to the end of the range it serves:
// a page read past it, unwritten in a preallocated extent, stays in the
// page cache and the next listing finds it as data. What it could not read
// is left out (the direct read tells why).
void FillWindow(int fd, ReadContext& context, off_t from, off_t end) {
  const auto length = static_cast<size_t>(std::min<off_t>(end - from, kWindow));
  context.window.resize(length);
  ssize_t n;
  do {
    n = pread(fd, context.window.data(), length, from);
  } while (n < 0 && errno == EINTR);
  context.window.resize(n > 0 ? static_cast<size_t>(n) : 0);
  context.windowStart = from;
}

// A large block's own read-ahead, in place of the kernel's: its next pages
// are asked for ahead of the read, never past its end.
void AskAhead(int fd, ReadContext& context, off_t from, off_t end) {
  context.askedTo = std::max(context.askedTo, from);
  if (context.askedTo >= end || context.askedTo - from >= kLookahead / 2) return;
  const off_t to = std::min(end, from + kLookahead);
  posix_fadvise(fd, context.askedTo, to - context.askedTo, POSIX_FADV_WILLNEED);
  context.askedTo = to;
}

std::mutex scanHookMutex;
std::atomic<bool> scanHookSet{false};
BackupReadScanHook& ScanHook() {
  static BackupReadScanHook hook;
  return hook;
}

void RunScanHook(const std::string& path) {
  if (!scanHookSet.load(std::memory_order_acquire)) return;
  BackupReadScanHook hook;
  {
    std::lock_guard<std::mutex> lock(scanHookMutex);
    hook = ScanHook();
  }
  if (hook) hook(path);
}

void AddStream(ReadContext& context, uint32_t id, uint32_t attributes, const std::string& name16,
               std::string data) {
  context.pieces.push_back(Piece{Header(id, attributes, data.size(), name16)});
  Piece body{std::move(data)};
  body.data = true;
  context.pieces.push_back(std::move(body));
}

}  // namespace

namespace records {

bool Utf8ToUtf16(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    uint32_t code;
    size_t length;
    if (c < 0x80) {
      code = c;
      length = 1;
    } else if ((c & 0xE0) == 0xC0) {
      code = c & 0x1F;
      length = 2;
    } else if ((c & 0xF0) == 0xE0) {
      code = c & 0x0F;
      length = 3;
    } else if ((c & 0xF8) == 0xF0) {
      code = c & 0x07;
      length = 4;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    i += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      PutLe(out, 0xD800 + (code >> 10), 2);
      PutLe(out, 0xDC00 + (code & 0x3FF), 2);
    } else {
      PutLe(out, code, 2);
    }
  }
  return true;
}

std::string XattrValue(int fd, const std::string& path, const char* name, bool* present) {
  *present = false;
  ssize_t length =
      fd >= 0 ? fgetxattr(fd, name, nullptr, 0) : lgetxattr(path.c_str(), name, nullptr, 0);
  if (length < 0) return {};
  std::string value(static_cast<size_t>(length), '\0');
  length = fd >= 0 ? fgetxattr(fd, name, value.data(), value.size())
                   : lgetxattr(path.c_str(), name, value.data(), value.size());
  if (length < 0) return {};
  value.resize(static_cast<size_t>(length));
  *present = true;
  return value;
}

std::vector<std::string> XattrNames(int fd, const std::string& path) {
  ssize_t length = fd >= 0 ? flistxattr(fd, nullptr, 0) : llistxattr(path.c_str(), nullptr, 0);
  if (length <= 0) return {};
  std::string list(static_cast<size_t>(length), '\0');
  length = fd >= 0 ? flistxattr(fd, list.data(), list.size())
                   : llistxattr(path.c_str(), list.data(), list.size());
  std::vector<std::string> names;
  if (length <= 0) return names;
  for (size_t start = 0; start < static_cast<size_t>(length);) {
    const size_t end = list.find('\0', start);
    names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string SecurityRecord(int fd, const struct stat& status) {
  bool present = false;
  const std::string access = XattrValue(fd, {}, kAccessAcl, &present);
  const std::string defaults = XattrValue(fd, {}, kDefaultAcl, &present);
  std::string record;
  PutLe(record, kSecurityVersion, 4);
  PutLe(record, status.st_uid, 4);
  PutLe(record, status.st_gid, 4);
  PutLe(record, status.st_mode & 07777, 4);
  PutLe(record, access.size(), 4);
  PutLe(record, defaults.size(), 4);
  return record + access + defaults;
}

std::string ExtendedAttributeChain(int fd, const std::string& path,
                                   const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> eas;
  const std::string eaPrefix = kExtendedAttributeXattrPrefix;
  for (const std::string& name : names) {
    if (!name.starts_with(eaPrefix) || name.size() - eaPrefix.size() > 255) continue;
    bool present = false;
    std::string value = XattrValue(fd, path, name.c_str(), &present);
    if (present && value.size() <= 0xFFFF) eas.emplace_back(name.substr(eaPrefix.size()), value);
  }
  return EaChain(eas);
}

}  // namespace records

namespace {

using records::SecurityRecord;
using records::XattrNames;
using records::XattrValue;

using Ranges = std::vector<std::pair<off_t, off_t>>;

// Adds [from, to) to the ranges, joined to the last one when they touch.
void AddRange(Ranges& ranges, off_t from, off_t to) {
  if (from >= to) return;
  if (!ranges.empty() && ranges.back().second == from)
    ranges.back().second = to;
  else
    ranges.emplace_back(from, to);
}

// The data ranges of [from, to) by SEEK_DATA and SEEK_HOLE: two calls a range.
void SeekRanges(int fd, off_t from, off_t to, Ranges& ranges) {
  for (off_t at = from; at < to;) {
    const off_t data = lseek(fd, at, SEEK_DATA);
    if (data < 0 || data >= to) break;
    off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0 || hole > to) hole = to;
    AddRange(ranges, data, hole);
    at = hole;
  }
}

// The data ranges below size from the file system's extent map, hundreds a
// call; false when the file system keeps none. A preallocated extent holds
// data only where it was written since: SEEK_DATA tells where, and
// `preallocated` says the file has such an extent.
bool MappedRanges(int fd, off_t size, Ranges& ranges, bool& preallocated) {
  constexpr uint32_t kBatch = 512;
  std::vector<uint64_t> space((sizeof(fiemap) + kBatch * sizeof(fiemap_extent)) / 8 + 1);
  auto* map = reinterpret_cast<fiemap*>(space.data());
  for (off_t at = 0; at < size;) {
    std::memset(map, 0, sizeof(fiemap));
    map->fm_start = static_cast<uint64_t>(at);
    map->fm_length = static_cast<uint64_t>(size - at);
    map->fm_extent_count = kBatch;
    if (ioctl(fd, FS_IOC_FIEMAP, map) != 0) return false;
    if (map->fm_mapped_extents == 0) break;
    const off_t before = at;
    bool last = false;
    for (uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& extent = map->fm_extents[i];
      const auto from = std::max(static_cast<off_t>(extent.fe_logical), at);
      const auto to = std::min(static_cast<off_t>(extent.fe_logical + extent.fe_length), size);
      if (extent.fe_flags & FIEMAP_EXTENT_UNWRITTEN) {
        SeekRanges(fd, from, to, ranges);
        preallocated = true;
      } else {
        AddRange(ranges, from, to);
      }
      at = std::max(at, static_cast<off_t>(extent.fe_logical + extent.fe_length));
      last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST);
    }
    if (last) break;
    if (at == before) return false;  // a map that does not move on: not trusted
  }
  return true;
}

bool BuildReadContext(int fd, const std::string& path, bool processSecurity, ReadContext& context) {
  struct stat status;
  if (fstat(fd, &status) != 0) return Fail(Win32ErrorFromErrno(errno));
  const bool link = S_ISLNK(status.st_mode);
  if (link) {
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length < 0) return Fail(Win32ErrorFromErrno(errno));
    std::string data;
    PutLe(data, IO_REPARSE_TAG_SYMLINK, 4);
    PutLe(data, static_cast<uint64_t>(length), 2);
    PutLe(data, 0, 2);
    data.append(target, static_cast<size_t>(length));
    AddStream(context, BACKUP_REPARSE_DATA, 0, {}, std::move(data));
    return true;
  }
  if (processSecurity) AddStream(context, BACKUP_SECURITY_DATA, 0, {}, SecurityRecord(fd, status));
  const std::vector<std::string> names = XattrNames(fd, path);
  std::string eas = records::ExtendedAttributeChain(fd, path, names);
  if (!eas.empty()) AddStream(context, BACKUP_EA_DATA, 0, {}, std::move(eas));

  if (S_ISREG(status.st_mode)) {
    RunScanHook(path);
    Ranges ranges;  // data ranges when the file has holes
    bool preallocated = false;
    if (!MappedRanges(fd, status.st_size, ranges, preallocated)) {
      ranges.clear();
      SeekRanges(fd, 0, status.st_size, ranges);
    }
    bool holes = !ranges.empty() && ranges.front().first > 0;
    for (size_t i = 1; i < ranges.size() && !holes; ++i)
      holes = ranges[i].first > ranges[i - 1].second;
    // A cut between the size and the scan reads as a hole up to the old
    // size: the lost tail would pass for a sparse one.
    struct stat after;
    if (fstat(fd, &after) != 0) return Fail(Win32ErrorFromErrno(errno));
    if (after.st_size < status.st_size) {
      context.missing = static_cast<uint64_t>(status.st_size - after.st_size);
      context.spent = true;
      return Fail(ERROR_HANDLE_EOF);
    }
    if (ranges.empty() || ranges.back().second < status.st_size) holes = status.st_size > 0;
    if (!holes) {
      context.pieces.push_back(
          Piece{Header(BACKUP_DATA, 0, static_cast<uint64_t>(status.st_size), {})});
      Piece body;
      body.fromFile = true;
      body.length = static_cast<uint64_t>(status.st_size);
      body.data = true;
      context.pieces.push_back(body);
    } else {
      // The kernel's read-ahead would run past a range into preallocated
      // pages never written, which the next listing then finds as data
      // (pages read from a hole stay a hole).
      if (preallocated) context.readAheadOff = posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM) == 0;
      context.pieces.reserve(context.pieces.size() + ranges.size() + 8);
      for (const auto& [from, to] : ranges) {
        Piece block;
        block.fromFile = true;
        block.block = true;
        block.offset = from;
        block.length = static_cast<uint64_t>(to - from);
        context.pieces.push_back(std::move(block));
      }
      if (ranges.empty() || ranges.back().second < status.st_size) {
        std::string end;
        PutLe(end, static_cast<uint64_t>(status.st_size), 8);
        AddStream(context, BACKUP_SPARSE_BLOCK, STREAM_SPARSE_ATTRIBUTE, {}, end);
      }
    }
  }
  const std::string adsPrefix = kAlternateStreamXattrPrefix;
  for (const std::string& name : names) {
    if (!name.starts_with(adsPrefix)) continue;
    bool present = false;
    std::string value = XattrValue(fd, path, name.c_str(), &present);
    std::string name16;
    if (!present || !records::Utf8ToUtf16(":" + name.substr(adsPrefix.size()) + ":$DATA", name16))
      continue;
    AddStream(context, BACKUP_ALTERNATE_DATA, 0, name16, std::move(value));
  }
  bool present = false;
  std::string objectId = XattrValue(fd, path, kObjectIdXattr, &present);
  if (present) AddStream(context, BACKUP_OBJECT_ID, 0, {}, std::move(objectId));
  return true;
}

// --- writing ---------------------------------------------------------------

struct WriteContext {
  std::string header;  // the current stream's header as it arrives
  std::string name16;
  uint32_t id = 0;
  uint64_t size = 0;
  uint64_t received = 0;
  std::string held;  // data of the streams that are applied at their end
  uint64_t fileOffset = 0;
  bool failed = false;
};

bool SetXattr(int fd, const std::string& name, const std::string& value) {
  if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0) return true;
  return Fail(Win32ErrorFromErrno(errno));
}

bool ApplySecurity(int fd, const std::string& record) {
  if (record.size() < 24 || GetLe(record, 0, 4) != kSecurityVersion)
    return Fail(ERROR_INVALID_PARAMETER);
  const auto accessLength = GetLe(record, 16, 4), defaultLength = GetLe(record, 20, 4);
  if (24 + accessLength + defaultLength > record.size()) return Fail(ERROR_INVALID_PARAMETER);
  // A process that may not give files away keeps them its own.
  if (fchown(fd, static_cast<uid_t>(GetLe(record, 4, 4)),
             static_cast<gid_t>(GetLe(record, 8, 4))) != 0 &&
      errno != EPERM)
    return Fail(Win32ErrorFromErrno(errno));
  if (fchmod(fd, static_cast<mode_t>(GetLe(record, 12, 4))) != 0)
    return Fail(Win32ErrorFromErrno(errno));
  if (accessLength != 0 && !SetXattr(fd, kAccessAcl, record.substr(24, accessLength))) return false;
  if (defaultLength != 0 &&
      !SetXattr(fd, kDefaultAcl, record.substr(24 + accessLength, defaultLength)))
    return false;
  return true;
}

bool ApplyEas(int fd, const std::string& chain) {
  for (size_t at = 0; at < chain.size();) {
    if (at + 8 > chain.size()) return Fail(ERROR_INVALID_PARAMETER);
    const auto next = GetLe(chain, at, 4);
    const auto nameLength = static_cast<size_t>(static_cast<uint8_t>(chain[at + 5]));
    const auto valueLength = static_cast<size_t>(GetLe(chain, at + 6, 2));
    if (at + 8 + nameLength + 1 + valueLength > chain.size()) return Fail(ERROR_INVALID_PARAMETER);
    const std::string name = chain.substr(at + 8, nameLength);
    if (!SafeName(name)) return Fail(ERROR_INVALID_NAME);
    if (!SetXattr(fd, kExtendedAttributeXattrPrefix + name,
                  chain.substr(at + 8 + nameLength + 1, valueLength)))
      return false;
    if (next == 0) break;
    at += next;
  }
  return true;
}

// The stream name of ":<name>:$DATA".
bool AlternateName(const std::string& name16, std::string& name) {
  std::string full;
  if (!FromUtf16(name16, full)) return Fail(ERROR_INVALID_NAME);
  if (full.starts_with(':')) full.erase(0, 1);
  if (full.ends_with(":$DATA")) full.resize(full.size() - 6);
  if (!SafeName(full)) return Fail(ERROR_INVALID_NAME);
  name = full;
  return true;
}

// Reparse data names a link target: the file at path becomes that symbolic
// link, and the descriptor the link itself (as a handle opened on the
// reparse point). An empty directory may be replaced, one with content not.
bool ApplyReparse(int fd, const std::string& path, const std::string& data) {
  if (data.size() < 8 || GetLe(data, 0, 4) != IO_REPARSE_TAG_SYMLINK ||
      GetLe(data, 4, 2) + 8 != data.size() || data.size() == 8 ||
      data.find('\0', 8) != std::string::npos)
    return Fail(ERROR_INVALID_REPARSE_DATA);
  if (path.empty()) return Fail(ERROR_INVALID_HANDLE);
  const std::string target = data.substr(8);
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return Fail(Win32ErrorFromErrno(errno));
  if (S_ISDIR(status.st_mode)) {
    if (rmdir(path.c_str()) != 0)
      return Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                        : Win32ErrorFromErrno(errno));
    if (symlink(target.c_str(), path.c_str()) != 0) return Fail(Win32ErrorFromErrno(errno));
  } else {
    // Made beside the file and renamed over it, so the name never goes missing.
    const std::string temporary = path + ".reparse-" + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0) return Fail(Win32ErrorFromErrno(errno));
    if (rename(temporary.c_str(), path.c_str()) != 0) {
      const int error = errno;
      unlink(temporary.c_str());
      return Fail(Win32ErrorFromErrno(error));
    }
  }
  const int link = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link < 0) return Fail(Win32ErrorFromErrno(errno));
  const bool moved = dup3(link, fd, O_CLOEXEC) >= 0;
  const int error = errno;
  close(link);
  return moved || Fail(Win32ErrorFromErrno(error));
}

bool FinishStream(int fd, const std::string& path, WriteContext& context, bool processSecurity) {
  switch (context.id) {
    case BACKUP_REPARSE_DATA:
      return ApplyReparse(fd, path, context.held);
    case BACKUP_SECURITY_DATA:
      return !processSecurity || ApplySecurity(fd, context.held);
    case BACKUP_EA_DATA:
      return ApplyEas(fd, context.held);
    case BACKUP_ALTERNATE_DATA: {
      std::string name;
      return AlternateName(context.name16, name) &&
             SetXattr(fd, kAlternateStreamXattrPrefix + name, context.held);
    }
    case BACKUP_OBJECT_ID:
      return SetXattr(fd, kObjectIdXattr, context.held);
    case BACKUP_SPARSE_BLOCK:
      // The last block of a file that ends in a hole carries only its size.
      if (context.size == 8) {
        const off_t end = static_cast<off_t>(GetLe(context.held, 0, 8));
        struct stat status;
        if (fstat(fd, &status) == 0 && status.st_size < end && ftruncate(fd, end) != 0)
          return Fail(Win32ErrorFromErrno(errno));
      }
      return true;
    default:
      return true;  // data was written as it came; other kinds are dropped
  }
}

bool WriteData(int fd, WriteContext& context, const char* bytes, size_t length) {
  if (context.id == BACKUP_DATA) {
    while (length > 0) {
      const ssize_t n = pwrite(fd, bytes, length, static_cast<off_t>(context.fileOffset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail(Win32ErrorFromErrno(errno));
      }
      context.fileOffset += static_cast<uint64_t>(n);
      bytes += n;
      length -= static_cast<size_t>(n);
    }
    return true;
  }
  if (context.id == BACKUP_SPARSE_BLOCK) {
    // The first 8 bytes place the block.
    while (length > 0 && context.held.size() < 8) {
      context.held.push_back(*bytes++);
      --length;
      if (context.held.size() == 8) context.fileOffset = GetLe(context.held, 0, 8);
    }
    if (length == 0) return true;
    const uint32_t id = context.id;
    context.id = BACKUP_DATA;
    const bool ok = WriteData(fd, context, bytes, length);
    context.id = id;
    return ok;
  }
  context.held.append(bytes, length);
  return true;
}

}  // namespace

bool BackupRead(HANDLE handle, void* buffer, uint32_t toRead, uint32_t* read, bool abort,
                bool processSecurity, void** context) {
  if (read) *read = 0;
  if (context == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (abort) {
    auto* state = static_cast<ReadContext*>(*context);
    if (state != nullptr && state->readAheadOff)
      posix_fadvise(FileDescriptorOf(handle), 0, 0, POSIX_FADV_NORMAL);
    delete state;
    *context = nullptr;
    return true;
  }
  const int fd = FileDescriptorOf(handle);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  if (*context == nullptr) {
    auto fresh = std::make_unique<ReadContext>();
    if (!BuildReadContext(fd, HostPathOf(handle), processSecurity, *fresh)) {
      // Kept, so that the caller can ask what the file lacked.
      if (fresh->spent) *context = fresh.release();
      return false;
    }
    *context = fresh.release();
  }
  auto* state = static_cast<ReadContext*>(*context);
  if (state->spent) return Fail(ERROR_HANDLE_EOF);
  auto* out = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < toRead && state->current < state->pieces.size()) {
    const Piece& piece = state->pieces[state->current];
    const uint64_t left = piece.size() - state->within;
    auto take = static_cast<uint32_t>(std::min<uint64_t>(left, toRead - done));
    if (state->within < piece.lead()) {
      std::string lead = Header(BACKUP_SPARSE_BLOCK, STREAM_SPARSE_ATTRIBUTE, 8 + piece.length, {});
      PutLe(lead, static_cast<uint64_t>(piece.offset), 8);
      take = static_cast<uint32_t>(std::min<uint64_t>(take, lead.size() - state->within));
      std::memcpy(out + done, lead.data() + state->within, take);
    } else if (piece.fromFile) {
      const uint64_t at = state->within - piece.lead();
      const off_t from = piece.offset + static_cast<off_t>(at);
      const bool windowed = piece.block && piece.length <= kWindowedBlock;
      const off_t end = piece.offset + static_cast<off_t>(piece.length);
      if (windowed && !state->inWindow(from, take)) FillWindow(fd, *state, from, end);
      if (piece.block && !windowed && state->readAheadOff) AskAhead(fd, *state, from, end);
      uint32_t got = 0;
      if (windowed && state->inWindow(from, take)) {
        std::memcpy(out + done, state->window.data() + (from - state->windowStart), take);
        got = take;
      }
      while (got < take) {
        const ssize_t n =
            pread(fd, out + done + got, take - got, piece.offset + static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(Win32ErrorFromErrno(errno));
        // The file shrank after its header gave the size: its data is lost,
        // and zeros in its place would pass for a good copy.
        if (n == 0) {
          state->missing = piece.size() - (state->within + got);
          return Fail(ERROR_HANDLE_EOF);
        }
        got += static_cast<uint32_t>(n);
      }
    } else {
      std::memcpy(out + done, piece.bytes.data() + state->within, take);
    }
    done += take;
    state->within += take;
    if (state->within == piece.size()) {
      ++state->current;
      state->within = 0;
    }
  }
  if (read) *read = done;
  SetLastError(0);
  return true;
}

uint64_t BackupReadMissingBytes(void* context) {
  return context == nullptr ? 0 : static_cast<const ReadContext*>(context)->missing;
}

BackupReadScanHook SetBackupReadScanHook(BackupReadScanHook hook) {
  std::lock_guard<std::mutex> lock(scanHookMutex);
  BackupReadScanHook previous = std::move(ScanHook());
  ScanHook() = std::move(hook);
  scanHookSet.store(static_cast<bool>(ScanHook()), std::memory_order_release);
  return previous;
}

bool BackupSeek(HANDLE handle, uint32_t lowBytesToSeek, uint32_t highBytesToSeek,
                uint32_t* lowSeeked, uint32_t* highSeeked, void** context) {
  if (lowSeeked) *lowSeeked = 0;
  if (highSeeked) *highSeeked = 0;
  if (FileDescriptorOf(handle) < 0) return Fail(ERROR_INVALID_HANDLE);
  if (context == nullptr || *context == nullptr) return Fail(ERROR_SEEK);
  auto* state = static_cast<ReadContext*>(*context);
  uint64_t wanted = (uint64_t{highBytesToSeek} << 32) | lowBytesToSeek;
  uint64_t seeked = 0;
  // Only the data pieces of the current stream may be passed over.
  while (wanted > 0 && state->current < state->pieces.size() &&
         state->pieces[state->current].dataAt(state->within)) {
    const Piece& piece = state->pieces[state->current];
    const uint64_t step = std::min(wanted, piece.size() - state->within);
    state->within += step;
    seeked += step;
    wanted -= step;
    if (state->within == piece.size()) {
      ++state->current;
      state->within = 0;
    }
  }
  if (lowSeeked) *lowSeeked = static_cast<uint32_t>(seeked);
  if (highSeeked) *highSeeked = static_cast<uint32_t>(seeked >> 32);
  return wanted == 0 || Fail(ERROR_SEEK);
}

bool BackupWrite(HANDLE handle, const void* buffer, uint32_t toWrite, uint32_t* written, bool abort,
                 bool processSecurity, void** context) {
  if (written) *written = 0;
  if (context == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (abort) {
    delete static_cast<WriteContext*>(*context);
    *context = nullptr;
    return true;
  }
  const int fd = FileDescriptorOf(handle);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  if (*context == nullptr) *context = new WriteContext();
  auto* state = static_cast<WriteContext*>(*context);
  if (state->failed) return Fail(ERROR_INVALID_PARAMETER);
  const auto* bytes = static_cast<const char*>(buffer);
  size_t left = toWrite;
  auto fail = [&]() {
    state->failed = true;
    return false;
  };
  while (left > 0) {
    if (state->header.size() < kStreamHeaderSize) {
      const size_t take = std::min(left, kStreamHeaderSize - state->header.size());
      state->header.append(bytes, take);
      bytes += take;
      left -= take;
      if (state->header.size() == kStreamHeaderSize) {
        state->id = static_cast<uint32_t>(GetLe(state->header, 0, 4));
        state->size = GetLe(state->header, 8, 8);
        state->name16.clear();
        state->held.clear();
        state->received = 0;
        if (state->id == BACKUP_DATA) state->fileOffset = 0;
      }
      continue;
    }
    const uint64_t nameSize = GetLe(state->header, 16, 4);
    if (state->name16.size() < nameSize) {
      const size_t take =
          static_cast<size_t>(std::min<uint64_t>(left, nameSize - state->name16.size()));
      state->name16.append(bytes, take);
      bytes += take;
      left -= take;
      if (state->name16.size() == nameSize && state->id == BACKUP_ALTERNATE_DATA) {
        std::string name;
        if (!AlternateName(state->name16, name)) return fail();
      }
      if (state->name16.size() < nameSize) continue;
    }
    const size_t take =
        static_cast<size_t>(std::min<uint64_t>(left, state->size - state->received));
    if (take > 0 && !WriteData(fd, *state, bytes, take)) return fail();
    bytes += take;
    left -= take;
    state->received += take;
    if (state->received == state->size) {
      if (!FinishStream(fd, HostPathOf(handle), *state, processSecurity)) return fail();
      state->header.clear();
    }
  }
  // A stream without data (or a header that completed it) ends here too.
  if (state->header.size() == kStreamHeaderSize &&
      state->name16.size() == GetLe(state->header, 16, 4) && state->size == 0) {
    if (!FinishStream(fd, HostPathOf(handle), *state, processSecurity)) return fail();
    state->header.clear();
  }
  if (written) *written = toWrite;
  SetLastError(0);
  return true;
}

}  // namespace platform
