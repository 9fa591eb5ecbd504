#include "disk/disk_file.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include "csl/agent_registry.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/io_buffer.h"
#include "csl/message_ids.h"
#include "csl/name_validation.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "csl/v_file_name.h"
#include "disk/disk_backend.h"
#include "disk/disk_errors.h"
#include "disk/encrypted_file.h"
#include "ovccl/path_utils.h"
#include "platform/ascii_case.h"
#include "platform/library_loader.h"
#include "platform/os_error.h"
#include "platform/service_control.h"
#include "platform/stand_in_exports.h"
#include "system/helpers/dll_binders.h"
#include "system/helpers/file_services.h"
#include "system/helpers/path_map.h"
#include "system/helpers/system_utilities.h"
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
constexpr int kErrorBadFileHandle = 4317;
constexpr uint32_t kShortNameAccess =
    GENERIC_WRITE | ACCESS_SYSTEM_SECURITY | WRITE_OWNER | WRITE_DAC | DELETE;

// The ntdll queries, bound once per process; unbound when one is missing.
struct NtQueryBinder {
  EntryPoint<exports::NtQueryInformationFile> NtQueryInformationFile;
  EntryPoint<exports::NtQuerySecurityObject> NtQuerySecurityObject;
  EntryPoint<exports::RtlLengthSecurityDescriptor> RtlLengthSecurityDescriptor;
  EntryPoint<exports::RtlInitializeBitMap> RtlInitializeBitMap;
  EntryPoint<exports::RtlClearBits> RtlClearBits;
  ModuleHandle module = nullptr;

  NtQueryBinder() {
    module = binder_detail::bindLibrary(
        "NTDLL.dll", {{"NtQueryInformationFile", NtQueryInformationFile.slot()},
                      {"NtQuerySecurityObject", NtQuerySecurityObject.slot()},
                      {"RtlLengthSecurityDescriptor", RtlLengthSecurityDescriptor.slot()},
                      {"RtlInitializeBitMap", RtlInitializeBitMap.slot()},
                      {"RtlClearBits", RtlClearBits.slot()}});
  }
  ~NtQueryBinder() { FreeLibrary(module); }
  static const NtQueryBinder& instance() {
    static const NtQueryBinder binder;
    return binder;
  }
};

int WinErrorOfStatus(uint32_t status) {
  static const Advapi32DLL advapi;
  const uint32_t code =
      advapi.LsaNtStatusToWinError ? advapi.LsaNtStatusToWinError(status) : status;
  return code == 0 ? ERROR_INVALID_FUNCTION : static_cast<int>(code);
}

uint64_t LittleEndian(const uint8_t* bytes, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value |= uint64_t{bytes[i]} << (8 * i);
  return value;
}

// Queries a class into the buffer, doubling it while the answer overflows.
uint32_t QueryGrowing(const NtQueryBinder& nt, HANDLE handle, RawInfoBuffer& buffer,
                      int informationClass, uint64_t* returned) {
  exports::IoStatusBlock io;
  for (;;) {
    const uint32_t status =
        nt.NtQueryInformationFile(handle, &io, buffer.bytes.data(),
                                  static_cast<uint32_t>(buffer.bytes.size()), informationClass);
    *returned = io.information;
    if (status != exports::kStatusBufferOverflow) return status;
    buffer.Resize(std::max<size_t>(buffer.bytes.size() * 2, RawInfoBuffer::kInitialSize));
  }
}

std::mutex securityDecisionMutex;
std::optional<bool> securityDecision;

// Whether security access may be asked for, decided once per process;
// without it message 4493 tells so.
bool SecurityAccessPossible() {
  std::lock_guard lock(securityDecisionMutex);
  if (!securityDecision) {
    getOSVersionCode();
    securityDecision = osutils::WinVersion::isWindows9x() || hasSecurityPrivilege();
    if (!*securityDecision)
      I18NMessage::LogMessage(msg::kNoSecurityPrivilege, "DISK", csl::kSeverityInformation);
  }
  return *securityDecision;
}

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
    encryptedFile_ = std::make_unique<NTFSEncryptedFile>(path, direction == kRestoreWrite);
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
  const bool securityAccess = securityWanted_ && SecurityAccessPossible();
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
    if ((openFlags & kOpenWriteData) && (header.fhdr_attributes & FILE_ATTRIBUTE_SPARSE_FILE)) {
      uint32_t returned = 0;
      DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    }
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
                        uint32_t* read, OVERLAPPED* overlapped, bool* moreData, int sidfCode,
                        int streamIndex) {
  if (encryptedFile_) {
    uint32_t got = 0;
    bool more = false;
    encryptedFile_->ReadRaw(buffer, toRead, &got, &more);
    if (read) *read = got;
    if (moreData) *moreData = more;
    return true;
  }
  if (streamFile_) {
    int64_t left = 0;
    uint32_t got = 0;
    const bool fine =
        streamFile_->ReadStreamInto(streamFile_->StreamTypeSIDFToWIN(sidfCode), toRead, buffer,
                                    &got, &left, streamName, streamIndex);
    // The size is looked at after the last block only: a block that failed
    // tells what the whole file lacks when it was cut.
    if (!fine && static_cast<int16_t>(currentStream.deviceCode) == kStreamSparse) {
      const int error = GetLastError();
      ShorterThanHeader();
      SetLastError(error);
    }
    const bool ok = fine && StreamReadHolds(got, left);
    if (read) *read = ok ? got : 0;
    return ok;
  }
  return platform::ReadFile(keeper_->handle(), buffer, toRead, read, overlapped);
}

void DiskFile::BeginStreamRead() {
  streamDelivered_ = 0;
  shortfall_ = 0;
}

uint64_t DiskFile::MissingBytes() const {
  if (shortfall_ != 0) return shortfall_;
  return streamFile_ ? streamFile_->MissingBytes() : 0;
}

// The stream's size was announced by the pass that listed the streams. A
// stream that ends before it, or that the read no longer finds, lost its
// data to a cut since; and a file shorter than its header after its data
// was read lost it while the stream was found (a sparse tail, a stream
// built after the cut).
bool DiskFile::StreamReadHolds(uint32_t got, int64_t left) {
  const int64_t announced = currentStream.size;
  if (announced <= 0) return true;
  streamDelivered_ += got;
  if (left == 0 && streamDelivered_ < announced) {
    shortfall_ = static_cast<uint64_t>(announced - streamDelivered_);
    SetLastError(ERROR_HANDLE_EOF);
    return false;
  }
  const auto code = static_cast<int16_t>(currentStream.deviceCode);
  if ((code != kStreamData && code != kStreamSparse) || (left != 0 && streamDelivered_ < announced))
    return true;
  // A cut before a later listed block fails that block's read: the size is
  // looked at once, after the last one.
  if (code == kStreamSparse && streamFile_->LaterBlockListed(currentStream.index)) return true;
  if (!ShorterThanHeader()) return true;
  SetLastError(ERROR_HANDLE_EOF);
  return false;
}

bool DiskFile::ShorterThanHeader() {
  const int64_t promised = static_cast<int64_t>((uint64_t{header.fhdr_data_size_high} << 32) |
                                                header.fhdr_data_size_low);
  int64_t now = 0;
  if (!platform::GetFileSizeEx(keeper_->handle(), &now) || now >= promised) return false;
  shortfall_ = static_cast<uint64_t>(promised - now);
  return true;
}

bool DiskFile::WriteFile(const void* buffer, uint32_t toWrite, uint32_t* written,
                         OVERLAPPED* overlapped) {
  if (encryptedFile_) {
    encryptedFile_->WriteRaw(buffer, toWrite);
    if (written) *written = toWrite;
    return true;
  }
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

bool DiskFile::ApplyCompressionState() {
  if (getFileSystemType(VFileName(path_), true) != kNtfs) return true;
  const uint16_t format = (header.fhdr_attributes & FILE_ATTRIBUTE_COMPRESSED)
                              ? COMPRESSION_FORMAT_DEFAULT
                              : COMPRESSION_FORMAT_NONE;
  const uint8_t input[2] = {static_cast<uint8_t>(format), static_cast<uint8_t>(format >> 8)};
  uint32_t returned = 0;
  return DeviceIoControl(keeper_->handle(), FSCTL_SET_COMPRESSION, input, sizeof input, nullptr, 0,
                         &returned, nullptr);
}

bool DiskFile::SetFileShortNameA() {
  const std::string shortName(header.fhdr_alt_file_name,
                              strnlen(header.fhdr_alt_file_name, sizeof header.fhdr_alt_file_name));
  if (shortName.empty() || getFileSystemType(VFileName(path_), true) != kNtfs) return true;
  const std::string name = MappedLongPath();
  std::string shortPath;
  if (GetShortPathNameW(name, shortPath) != 0) {
    const size_t separator = shortPath.find_last_of("\\/");
    const std::string last =
        separator == std::string::npos ? shortPath : shortPath.substr(separator + 1);
    if (csl::compareNoCase(last.c_str(), shortName.c_str()) == 0) return true;
  }
  int error = 0;
  HANDLE handle = CreateFileW(name, kShortNameAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    I18NMessage::LogMessage(msg::kRecordFileOpenFailed, "UTIL", csl::kSeverityWarning, name);
  } else {
    if (!SetFileShortNameW(handle, shortName)) error = GetLastError();
    CloseHandle(handle);
  }
  if (error == 0) return true;
  LogShortNameFailure(name, error);
  return false;
}

void LogShortNameFailure(const std::string& path, int error) {
  static std::mutex mutex;
  static std::set<std::string> reportedRoots;  // upper-cased
  std::lock_guard lock(mutex);
  const std::string plain = ovccl::fromLongPath(path);
  const std::string root = VFileName(plain).GetPart(12).c_str();
  if (!root.empty() && error == ERROR_SHORT_NAMES_NOT_ENABLED_ON_VOLUME) {
    if (reportedRoots.insert(UpperAscii(root)).second)
      I18NMessage::LogMessage(
          msg::kShortNameNotSet, "DISK", csl::kSeverityWarning,
          root + "\\" + " : " + ::formatOSError(error, kWin32MessageModule, false));
    return;
  }
  I18NMessage::LogMessage(msg::kShortNameNotSet, "DISK", csl::kSeverityInformation,
                          plain + " : " + ::formatOSError(error, kWin32MessageModule, false));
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
                                          std::vector<uint8_t>* securityCopy, bool* hasDataStream) {
  security.valid = streams.valid = extendedAttributes.valid = objectId.valid = 0;
  if (hasDataStream) *hasDataStream = false;
  if (!keeper_->isOpen()) return kErrorBadFileHandle;
  const NtQueryBinder& nt = NtQueryBinder::instance();
  if (!nt.module) return kErrorProcNotFound;
  const HANDLE handle = keeper_->handle();
  const auto fail = [&](int code) {
    security.valid = streams.valid = extendedAttributes.valid = objectId.valid = 0;
    if (hasDataStream) *hasDataStream = false;
    return code;
  };

  exports::IoStatusBlock io;
  uint8_t information[exports::kFileBasicInformationSize] = {};
  uint32_t status = nt.NtQueryInformationFile(handle, &io, information, sizeof information,
                                              exports::kFileBasicInformation);
  if (status != exports::kStatusSuccess || io.information == 0)
    return fail(WinErrorOfStatus(status));

  if (securityWanted_) {
    uint32_t needed = 0;
    status =
        nt.NtQuerySecurityObject(handle, exports::kAllSecurityInformation, security.bytes.data(),
                                 static_cast<uint32_t>(security.bytes.size()), &needed);
    while (status != exports::kStatusSuccess && needed > security.bytes.size()) {
      security.Resize(needed);
      status = nt.NtQuerySecurityObject(handle, exports::kAllSecurityInformation,
                                        security.bytes.data(), needed, &needed);
    }
    if (status == exports::kStatusSuccess) {
      security.valid = std::min<size_t>(nt.RtlLengthSecurityDescriptor(security.bytes.data()),
                                        security.bytes.size());
      if (security.valid != 0) {
        securityCopy_.assign(security.bytes.begin(), security.bytes.begin() + security.valid);
        if (securityCopy) *securityCopy = securityCopy_;
      }
    }
  }

  uint64_t returned = 0;
  status = QueryGrowing(nt, handle, streams, exports::kFileStreamInformation, &returned);
  if (status != exports::kStatusSuccess) {
    if (streamFile_) return fail(WinErrorOfStatus(status));
  } else {
    streams.valid = std::min<size_t>(returned, streams.bytes.size());
  }

  basic = FileBasicRecord{};
  basic.creationTime = LittleEndian(information, 8);
  basic.lastAccessTime = LittleEndian(information + 8, 8);
  basic.lastWriteTime = LittleEndian(information + 16, 8);
  basic.attributes = static_cast<uint32_t>(LittleEndian(information + 32, 4));
  // "::$DATA" in UTF-16LE.
  static constexpr uint8_t kUnnamedData[] = {':', 0,   ':', 0,   '$', 0,   'D',
                                             0,   'A', 0,   'T', 0,   'A', 0};
  constexpr size_t kUnnamedDataBytes = sizeof kUnnamedData;
  for (size_t at = 0; at + 24 <= streams.valid;) {
    const uint8_t* entry = streams.bytes.data() + at;
    const auto next = static_cast<uint32_t>(LittleEndian(entry, 4));
    const auto nameLength = static_cast<uint32_t>(LittleEndian(entry + 4, 4));
    if (nameLength == kUnnamedDataBytes && at + 24 + nameLength <= streams.valid &&
        std::memcmp(entry + 24, kUnnamedData, kUnnamedDataBytes) == 0) {
      const uint64_t size = LittleEndian(entry + 8, 8);
      const uint64_t allocation = LittleEndian(entry + 16, 8);
      basic.dataSizeHigh = static_cast<uint32_t>(size >> 32);
      basic.dataSizeLow = static_cast<uint32_t>(size);
      basic.allocationSizeHigh = static_cast<uint32_t>(allocation >> 32);
      basic.allocationSizeLow = static_cast<uint32_t>(allocation);
      if (hasDataStream) *hasDataStream = true;
    }
    if (next == 0) break;
    at += next;
  }

  status = QueryGrowing(nt, handle, extendedAttributes, exports::kFileEaInformation, &returned);
  if (status != exports::kStatusSuccess) {
    if (streamFile_) return fail(WinErrorOfStatus(status));
    return 0;
  }
  if (returned >= 4 && LittleEndian(extendedAttributes.bytes.data(), 4) != 0)
    extendedAttributes.valid = std::min<size_t>(returned, extendedAttributes.bytes.size());

  if (streamFile_) {
    if (objectId.bytes.size() < kObjectIdSize) objectId.Resize(kObjectIdSize);
    uint32_t length = 0;
    // A file without an object id is no failure.
    if (DeviceIoControl(handle, FSCTL_GET_OBJECT_ID, nullptr, 0, objectId.bytes.data(),
                        kObjectIdSize, &length, nullptr))
      objectId.valid = length;
  }
  return 0;
}

void ForgetSecurityAccessDecision() {
  std::lock_guard lock(securityDecisionMutex);
  securityDecision.reset();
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
  encryptedFile_.reset();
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
