// The ntdll file queries of the stand-in "ntdll.dll", over the Win32 file
// layer's handles.

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backup_stream.h"
#include "platform/linux/file_records.h"
#include "platform/linux/stand_in_modules.h"
#include "platform/win32_file.h"

namespace platform::standin {
namespace {

using namespace exports;

constexpr size_t kStreamEntryHeader = 24;

uint32_t StatusOfErrno(int error) {
  return kStatusWin32Facility | static_cast<uint32_t>(Win32ErrorFromErrno(error));
}

void PutLittle(std::string& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

uint64_t FileTime64(const FILETIME& time) {
  return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

struct StreamEntry {
  std::string name16;
  uint64_t size = 0;
  uint64_t allocation = 0;
};

uint32_t StreamsOf(HANDLE handle, int fd, std::vector<StreamEntry>& entries) {
  struct stat status;
  if (fstat(fd, &status) != 0) return StatusOfErrno(errno);
  const std::string path = HostPathOf(handle);
  if (S_ISREG(status.st_mode)) {
    StreamEntry data{
        {}, static_cast<uint64_t>(status.st_size), static_cast<uint64_t>(status.st_blocks) * 512};
    records::Utf8ToUtf16("::$DATA", data.name16);
    entries.push_back(data);
  } else if (S_ISLNK(status.st_mode)) {
    // A link to a file has an empty data stream, one to a directory none.
    struct stat target;
    if (stat(path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
      StreamEntry data;
      records::Utf8ToUtf16("::$DATA", data.name16);
      entries.push_back(data);
    }
    return kStatusSuccess;  // a link carries no user xattrs
  }
  const std::string prefix = kAlternateStreamXattrPrefix;
  for (const std::string& name : records::XattrNames(fd, path)) {
    if (!name.starts_with(prefix)) continue;
    const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
    StreamEntry entry;
    if (size < 0 ||
        !records::Utf8ToUtf16(":" + name.substr(prefix.size()) + ":$DATA", entry.name16))
      continue;
    entry.size = entry.allocation = static_cast<uint64_t>(size);
    entries.push_back(entry);
  }
  return kStatusSuccess;
}

uint32_t QueryStreams(HANDLE handle, int fd, IoStatusBlock* ioStatus, void* information,
                      uint32_t length) {
  if (length < kStreamEntryHeader) return kStatusInfoLengthMismatch;
  std::vector<StreamEntry> entries;
  const uint32_t status = StreamsOf(handle, fd, entries);
  if (status != kStatusSuccess) return status;
  std::string out;
  size_t lastEntry = 0;
  bool all = true;
  for (const StreamEntry& entry : entries) {
    const size_t start = (out.size() + 7) & ~size_t{7};
    if (start + kStreamEntryHeader + entry.name16.size() > length) {
      all = false;
      break;
    }
    if (!out.empty()) {
      out.resize(start, '\0');
      const auto offset = static_cast<uint32_t>(start - lastEntry);
      for (int i = 0; i < 4; ++i) out[lastEntry + i] = static_cast<char>(offset >> (8 * i));
    }
    lastEntry = start;
    PutLittle(out, 0, 4);
    PutLittle(out, entry.name16.size(), 4);
    PutLittle(out, entry.size, 8);
    PutLittle(out, entry.allocation, 8);
    out += entry.name16;
  }
  std::memcpy(information, out.data(), out.size());
  ioStatus->information = out.size();
  return all ? kStatusSuccess : kStatusBufferOverflow;
}

}  // namespace

uint32_t NtQueryInformationFile(void* handle, IoStatusBlock* ioStatus, void* information,
                                uint32_t length, int informationClass) {
  if (ioStatus == nullptr || (information == nullptr && length != 0))
    return kStatusWin32Facility | ERROR_INVALID_PARAMETER;
  ioStatus->information = 0;
  const int fd = FileDescriptorOf(handle);
  uint32_t status = kStatusInvalidHandle;
  if (fd < 0) {
    // the handle is no file's
  } else if (informationClass == kFileBasicInformation) {
    BY_HANDLE_FILE_INFORMATION info{};
    struct stat change;
    if (length < kFileBasicInformationSize) {
      status = kStatusInfoLengthMismatch;
    } else if (!GetFileInformationByHandle(handle, &info) || fstat(fd, &change) != 0) {
      status = kStatusWin32Facility | static_cast<uint32_t>(GetLastError());
    } else {
      std::string out;
      PutLittle(out, FileTime64(info.ftCreationTime), 8);
      PutLittle(out, FileTime64(info.ftLastAccessTime), 8);
      PutLittle(out, FileTime64(info.ftLastWriteTime), 8);
      PutLittle(out,
                FileTime64(FileTimeFromTimespec(change.st_ctim.tv_sec, change.st_ctim.tv_nsec)), 8);
      PutLittle(out, info.dwFileAttributes, 4);
      PutLittle(out, 0, 4);
      std::memcpy(information, out.data(), out.size());
      ioStatus->information = out.size();
      status = kStatusSuccess;
    }
  } else if (informationClass == kFileEaInformation) {
    if (length < 4) {
      status = kStatusInfoLengthMismatch;
    } else {
      const std::string path = HostPathOf(handle);
      const auto size = static_cast<uint32_t>(
          records::ExtendedAttributeChain(fd, path, records::XattrNames(fd, path)).size());
      std::string out;
      PutLittle(out, size, 4);
      std::memcpy(information, out.data(), out.size());
      ioStatus->information = out.size();
      status = kStatusSuccess;
    }
  } else if (informationClass == kFileStreamInformation) {
    status = QueryStreams(handle, fd, ioStatus, information, length);
  } else {
    status = kStatusInvalidInfoClass;
  }
  ioStatus->status = status;
  return status;
}

uint32_t NtQuerySecurityObject(void* handle, uint32_t, void* descriptor, uint32_t length,
                               uint32_t* lengthNeeded) {
  const int fd = FileDescriptorOf(handle);
  if (fd < 0) return kStatusInvalidHandle;
  struct stat status;
  if (fstat(fd, &status) != 0) return StatusOfErrno(errno);
  const std::string record = records::SecurityRecord(fd, status);
  if (lengthNeeded) *lengthNeeded = static_cast<uint32_t>(record.size());
  if (descriptor == nullptr || length < record.size()) return kStatusBufferTooSmall;
  std::memcpy(descriptor, record.data(), record.size());
  return kStatusSuccess;
}

uint32_t RtlLengthSecurityDescriptor(const void* descriptor) {
  if (descriptor == nullptr) return 0;
  const auto* bytes = static_cast<const uint8_t*>(descriptor);
  const auto word = [bytes](int at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t{bytes[at + i]} << (8 * i);
    return value;
  };
  if (word(0) != 1) return 0;
  return 24 + word(16) + word(20);
}

void RtlInitializeBitMap(RtlBitmap* header, uint32_t* buffer, uint32_t sizeOfBitMap) {
  if (header == nullptr) return;
  header->sizeOfBitMap = sizeOfBitMap;
  header->buffer = buffer;
}

void RtlClearBits(RtlBitmap* header, uint32_t startingIndex, uint32_t numberToClear) {
  if (header == nullptr || header->buffer == nullptr) return;
  for (uint64_t bit = startingIndex;
       bit < uint64_t{startingIndex} + numberToClear && bit < header->sizeOfBitMap; ++bit)
    header->buffer[bit / 32] &= ~(uint32_t{1} << (bit % 32));
}

}  // namespace platform::standin
