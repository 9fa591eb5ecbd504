#include "disk/disk_file.h"

#include <cstring>
#include <mutex>

#include "csl/agent_registry.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/io_buffer.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "disk/disk_errors.h"
#include "ovccl/path_utils.h"
#include "platform/library_loader.h"
#include "platform/service_control.h"
#include "system/helpers/file_services.h"
#include "system/helpers/path_map.h"
#include "system/helpers/win_version.h"
#include "vault/session/prs.h"

namespace {

using namespace platform;

constexpr uint32_t kOptionNetworkFatal = 1u << 7;
constexpr uint32_t kOptionBit17 = 1u << 17;
constexpr uint32_t kOptionNoSecurity = 1u << 22;
constexpr uint32_t kOptionNoAlternate = 1u << 23;
constexpr int kNtfs = 2;
constexpr int kRefs = 3;
constexpr uint32_t kDedupTag = 0x80000013;
constexpr uint32_t kDefaultCacheSize = 0x100000;
constexpr int kReadBufferSizeKey = 1096;

}  // namespace

namespace csl {

void HandleKeeper::Take(HANDLE handle, const std::string& path) {
  Close();
  handle_ = handle;
  path_ = path;
}

bool HandleKeeper::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return true;
  if (!CloseHandle(handle_)) return false;
  handle_ = INVALID_HANDLE_VALUE;
  path_.clear();
  return true;
}

}  // namespace csl

DiskFile::DiskFile(const std::string& path, uint32_t options, int direction, uint32_t attributes,
                   const std::string& /*catalogueName*/, const std::string& pathMapping,
                   uint32_t reparseTag)
    : path_(path),
      options_(options),
      pathMapping_(pathMapping),
      keeper_(std::make_shared<csl::HandleKeeper>()),
      attributes_(attributes),
      reparseTag_(reparseTag) {
  if (path.empty()) return;
  plainName_ = ovccl::fromLongPath(path);
  securityWanted_ = !(options & kOptionNoSecurity);
  alternateWanted_ = !(options & kOptionNoAlternate);
  otherWanted_ = !(options & kOptionNoSecurity);
  fourthFlag_ = !(options & kOptionBit17);
  const int fileSystem = getFileSystemType(VFileName(path), true);
  if ((attributes & FILE_ATTRIBUTE_ENCRYPTED) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    header.fhdr_attributes = attributes;
    if (direction == kRestoreWrite && fileSystem != kNtfs)
      throw tracedI18NError(__FILE__, "DiskFile::DiskFile", __LINE__,
                            VI18NError(facility::kDisk, msg::kEncryptedRestoreNeedsNtfs, path));
    alternateWanted_ = otherWanted_ = false;
    streamFile_ = std::make_unique<NTFSFile>();
    return;
  }
  if (fileSystem == kNtfs || fileSystem == kRefs) {
    if ((attributes & FILE_ATTRIBUTE_COMPRESSED) && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      header.fhdr_attributes |= 0x810;
    streamFile_ = csl::IFile::CreateIFile(fileSystem);
  } else if (direction == kBackupRead) {
    securityWanted_ = alternateWanted_ = otherWanted_ = false;
  }
}

DiskFile::~DiskFile() { CloseAll(); }

std::string DiskFile::MappedLongPath() const {
  std::string mapped;
  return ovccl::toLongPath(applyPathMapping(mapped, path_, false, pathMapping_) ? mapped : path_);
}

int DiskFile::OpenFile(uint32_t openFlags, uint32_t shareFlags, int create) {
  if (keeper_->isOpen() || path_.empty()) {
    lastOpenResult_ = ERROR_INVALID_PARAMETER;
    return lastOpenResult_;
  }
  // Linux has no privilege that guards file security: the security streams
  // are always reachable.
  const bool securityAccess = securityWanted_;
  uint32_t access = 0;
  if ((openFlags & kOpenWriteAttributes) && (openFlags & kOpenReadAttributes))
    access = 0x20180;
  else if (openFlags & kOpenWriteAttributes)
    access = 0x20100;
  else if (openFlags & kOpenReadAttributes)
    access = 0x20080;
  if (openFlags & kOpenReadData) access |= GENERIC_READ;
  if (openFlags & kOpenWriteData) access |= GENERIC_WRITE;
  if (securityAccess) {
    access |= ACCESS_SYSTEM_SECURITY;
    if (openFlags & kOpenWriteData) access |= WRITE_DAC | WRITE_OWNER;
  }
  if (header.fhdr_attributes & FILE_ATTRIBUTE_COMPRESSED)
    access |= (header.fhdr_attributes & FILE_ATTRIBUTE_DIRECTORY) ? GENERIC_ALL : GENERIC_READ;
  uint32_t flags = 0;
  if (openFlags & kOpenReadData) {
    flags |= FILE_FLAG_SEQUENTIAL_SCAN;
    if (header.fhdr_attributes & FILE_ATTRIBUTE_OFFLINE) flags |= FILE_FLAG_OPEN_NO_RECALL;
  }
  const int osCode = getOSVersionCode();
  if (osCode > 3 && streamFile_ &&
      !(osCode > 12 && (attributes_ & FILE_ATTRIBUTE_REPARSE_POINT) && reparseTag_ == kDedupTag))
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  flags |= FILE_FLAG_BACKUP_SEMANTICS | extraCreationFlags_;
  const std::string name = ovccl::toLongPath(path_);
  const uint32_t share = shareFlags & (FILE_SHARE_READ | FILE_SHARE_WRITE);
  const uint32_t disposition = create ? CREATE_ALWAYS : OPEN_EXISTING;
  HANDLE handle = CreateFileW(name, access, share, nullptr, disposition, flags, nullptr);
  int result = 0;
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = GetLastError();
    if (osCode < 3 || (error != ERROR_ACCESS_DENIED && error != 1314)) {
      result = error == 0 ? 1 : error;
    } else {
      securityWanted_ = false;
      handle = CreateFileW(name, access & 0xFEF3FFFF, share, nullptr, disposition, flags, nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        const int retry = GetLastError();
        result = retry == 0 ? 1 : retry;
      } else {
        I18NMessage::LogMessage(msg::kOpenedWithoutSecurity, "DISK", csl::kSeverityWarning,
                                plainName_);
      }
    }
  }
  if (result == 0) {
    keeper_->Take(handle, name);
    if ((openFlags & (kOpenReadData | kOpenWriteData)) && streamFile_ &&
        !streamFile_->Initialize(handle, name))
      result = ERROR_INVALID_HANDLE;
  }
  if (result != 0) {
    CloseFileHandle();
  } else {
    openFlags_ = openFlags;
    shareFlags_ = shareFlags;
  }
  lastOpenResult_ = result;
  return result;
}

bool DiskFile::ReadFile(const std::string& streamName, void* buffer, uint32_t toRead,
                        uint32_t* read, OVERLAPPED* overlapped, bool* /*moreData*/, int sidfCode,
                        int streamIndex) {
  if (auto* ntfs = dynamic_cast<NTFSFile*>(streamFile_.get())) {
    // Within a stream the bytes go straight to the caller.
    int64_t left = 0;
    const int on = ntfs->ReadOn(buffer, toRead, read, &left);
    if (on >= 0) return on == 1;
  }
  if (streamFile_) {
    // Kept per thread: a fresh buffer per read costs its allocation and the
    // faults of its pages each time.
    thread_local std::vector<uint8_t> piece;
    if (piece.size() < toRead) piece.resize(toRead);
    int64_t left = 0;
    uint32_t got = 0;
    const bool ok = streamFile_->ReadStream(streamFile_->StreamTypeSIDFToWIN(sidfCode), toRead,
                                            piece, &got, &left, streamName, streamIndex);
    if (ok && got > 0) std::memcpy(buffer, piece.data(), got);
    if (read) *read = ok ? got : 0;
    return ok;
  }
  return platform::ReadFile(keeper_->handle(), buffer, toRead, read, overlapped);
}

bool DiskFile::WriteFile(const void* buffer, uint32_t toWrite, uint32_t* written,
                         OVERLAPPED* overlapped) {
  if (streamFile_ && currentStream.size != -1) {
    streamFile_->WriteStream(currentStream, buffer, toWrite, false);
    if (written) *written = toWrite;
    return true;
  }
  return platform::WriteFile(keeper_->handle(), buffer, toWrite, written, overlapped);
}

bool DiskFile::ApplyFileTimes() {
  if (!keeper_->isOpen()) return true;
  const FILETIME creation{static_cast<uint32_t>(header.fhdr_creation_time),
                          static_cast<uint32_t>(header.fhdr_creation_time >> 32)};
  const FILETIME access{static_cast<uint32_t>(header.fhdr_access_time),
                        static_cast<uint32_t>(header.fhdr_access_time >> 32)};
  const FILETIME write{static_cast<uint32_t>(header.fhdr_write_time),
                       static_cast<uint32_t>(header.fhdr_write_time >> 32)};
  return SetFileTime(keeper_->handle(), &creation, &access, &write);
}

bool DiskFile::ApplyAttributes() {
  return SetFileAttributesW(MappedLongPath(), header.fhdr_attributes);
}

bool DiskFile::ApplyAttributesClearArchive() {
  return SetFileAttributesW(MappedLongPath(), header.fhdr_attributes & ~FILE_ATTRIBUTE_ARCHIVE);
}

bool DiskFile::ClearAttributes() {
  SetFileAttributesW(MappedLongPath(), FILE_ATTRIBUTE_NORMAL);
  return true;
}

bool DiskFile::RestoreLastAccessTime() {
  const std::string name = MappedLongPath();
  const uint32_t flags = getOSVersionCode() >= 3 ? FILE_FLAG_BACKUP_SEMANTICS : 0;
  int error = 0;
  uint32_t clearedAttributes = INVALID_FILE_ATTRIBUTES;
  HANDLE handle =
      CreateFileW(name, READ_CONTROL | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
  } else {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
      error = GetLastError();
    } else {
      const uint64_t current = (uint64_t{info.ftLastAccessTime.dwHighDateTime} << 32) |
                               info.ftLastAccessTime.dwLowDateTime;
      if (current != header.fhdr_access_time) {
        if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
          clearedAttributes = info.dwFileAttributes;
          SetFileAttributesW(name, FILE_ATTRIBUTE_NORMAL);
        }
        const FILETIME access{static_cast<uint32_t>(header.fhdr_access_time),
                              static_cast<uint32_t>(header.fhdr_access_time >> 32)};
        if (!SetFileTime(handle, nullptr, &access, nullptr)) error = GetLastError();
      }
    }
    CloseHandle(handle);
    if (clearedAttributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(name, clearedAttributes);
  }
  if (error == 0 || error == ERROR_SHARING_VIOLATION) return true;
  if (!(header.fhdr_attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    I18NMessage::LogMessage(msg::kLastAccessTimeNotRestored, "DISK", csl::kSeverityWarning,
                            plainName_);
  if ((options_ & kOptionNetworkFatal) && disk::isNetworkFailure(error)) {
    disk::LogWin32Error("DISK", error);
    throw 128;
  }
  return false;
}

int DiskFile::GetRawFileHeaderInformation(RawInfoBuffer& security, FileBasicRecord& basic,
                                          RawInfoBuffer& streams, RawInfoBuffer& extendedAttributes,
                                          RawInfoBuffer& objectId,
                                          std::vector<uint8_t>* /*securityCopy*/,
                                          bool* hasDataStream) {
  security.valid = streams.valid = extendedAttributes.valid = objectId.valid = 0;
  if (hasDataStream) *hasDataStream = false;
  basic = FileBasicRecord{};
  if (!keeper_->isOpen()) return 4317;
  // The queries are bound from ntdll once per process; this platform's
  // ntdll has none of them.
  static const bool bound = [] {
    ModuleHandle ntdll = LoadLibrary("NTDLL.dll");
    bool all = ntdll != nullptr;
    for (const char* name : {"NtQueryInformationFile", "NtQuerySecurityObject",
                             "RtlLengthSecurityDescriptor", "RtlInitializeBitMap", "RtlClearBits"})
      all = all && GetProcAddress(ntdll, name) != nullptr;
    FreeLibrary(ntdll);
    return all;
  }();
  if (!bound) return kErrorProcNotFound;
  return kErrorProcNotFound;
}

void DiskFile::CloseFileHandle() {
  keeper_->Close();
  openFlags_ = shareFlags_ = 0;
}

int DiskFile::ResetForReopen() {
  if (streamFile_) streamFile_ = csl::IFile::CreateIFile(streamFile_->GetVolumeFileSystemType());
  CloseFileHandle();
  return 0;
}

int DiskFile::CloseAll() {
  streamFile_.reset();
  CloseFileHandle();
  return 0;
}

// --- read cache --------------------------------------------------------------------

uint32_t clampReaderCacheSize(int64_t value) {
  const auto size = static_cast<uint32_t>(value);
  if (size < 0x8000) return 0x8000;
  if (size <= 0x1000000) return size & ~uint32_t{0x7FFF};
  return 0x1000000;
}

uint32_t SequentialReaderCacheSize() {
  static std::once_flag once;
  static uint32_t size = kDefaultCacheSize;
  std::call_once(once, [] {
    int64_t value = kDefaultCacheSize;
    int32_t registry = 0;
    if (readAgentRegistryInt(kFileReadBufferSizeBytes, registry, 0) >= 0 && registry != 0)
      value = registry;
    VSharedString text;
    if (prs_getstring(kReadBufferSizeKey, text) >= 1) value = std::atoi(text.c_str());
    size = clampReaderCacheSize(value);
    I18NMessage::LogMessage(msg::kReadCacheSize, "BKUP", csl::kSeverityInformation,
                            I18NMessage::Parameter(static_cast<unsigned long>(size)));
  });
  return size;
}

DiskFileCacheRead::DiskFileCacheRead(const std::string& path, uint32_t options, uint32_t attributes,
                                     const std::string& catalogueName,
                                     const std::string& pathMapping, uint32_t reparseTag)
    : DiskFile(path, options, kBackupRead, attributes, catalogueName, pathMapping, reparseTag) {
  cache_ = allocIoBuffer(SequentialReaderCacheSize());
  cacheReady_ = cache_ != nullptr && cache_->capacity > 0;
}

DiskFileCacheRead::~DiskFileCacheRead() { freeIoBuffer(cache_); }

bool DiskFileCacheRead::ReadFile(const std::string& streamName, void* buffer, uint32_t toRead,
                                 uint32_t* read, OVERLAPPED* overlapped, bool* moreData,
                                 int sidfCode, int streamIndex) {
  if ((header.fhdr_data_size_high == 0 && header.fhdr_data_size_low < kCacheThreshold) ||
      !cacheReady_) {
    ++underlyingReads_;
    return DiskFile::ReadFile(streamName, buffer, toRead, read, overlapped, moreData, sidfCode,
                              streamIndex);
  }
  if (sidfCode != cachedSidf_ || streamIndex != cachedIndex_) {
    cachedSidf_ = sidfCode;
    cachedIndex_ = streamIndex;
    cache_->dataStart = cache_->writePos = cache_->base;
    cache_->used = 0;
    cache_->freeSpace = cache_->capacity;
    moreData_ = true;
  }
  if (cache_->used == 0) {
    cache_->dataStart = cache_->writePos = cache_->base;
    cache_->freeSpace = cache_->capacity;
    uint32_t got = 0;
    ++underlyingReads_;
    if (!DiskFile::ReadFile(streamName, cache_->base, static_cast<uint32_t>(cache_->capacity), &got,
                            overlapped, &moreData_, sidfCode, streamIndex)) {
      if (moreData) *moreData = moreData_;
      return false;
    }
    cache_->writePos += got;
    cache_->used = got;
    cache_->freeSpace -= got;
  }
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(cache_->used, toRead));
  std::memcpy(buffer, cache_->dataStart, count);
  cache_->dataStart += count;
  cache_->used -= count;
  if (read) *read = count;
  if (moreData) *moreData = cache_->used > 0 || moreData_;
  return true;
}
