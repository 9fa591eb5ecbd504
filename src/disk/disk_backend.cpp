#include "disk/disk_backend.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "csl/agent_registry.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "disk/device_client.h"
#include "disk/disk_errors.h"
#include "disk/disk_search.h"
#include "disk/encrypted_file.h"
#include "disk/file_lock_mgr.h"
#include "disk/in_use_targets.h"
#include "disk/path_disabler.h"
#include "ovccl/path_utils.h"
#include "platform/backup_stream.h"
#include "platform/os_error.h"
#include "platform/service_control.h"
#include "plugins/plugins.h"
#include "system/helpers/file_services.h"
#include "system/helpers/system_utilities.h"
#include "vault/session/prs.h"

using namespace platform;

namespace {

constexpr int kEnableReadBufferCacheKey = 7009;
constexpr uint16_t kAllUnchangedWithSecurity = 0x1AA;
constexpr uint16_t kAllUnchangedWithoutSecurity = 0x1B8;
constexpr int kNetworkFailureSignal = 128;
constexpr int kNoMemoryForItem = 344;

std::atomic<uint64_t> g_dataOpens{0};

void Log(int number, int severity) noexcept {
  try {
    I18NMessage::LogMessage(number, "DISK", severity);
  } catch (...) {
  }
}

void Log(int number, int severity, const std::string& text) noexcept {
  try {
    I18NMessage::LogMessage(number, "DISK", severity, text);
  } catch (...) {
  }
}

void LogSystem(int code) noexcept {
  if (code != 0) disk::LogWin32Error("DISK", code);
}

void LogError(const VError& error) noexcept {
  try {
    std::unique_ptr<VError> copy(error.Clone());
    copy->Log();
  } catch (...) {
  }
}

// A file cut while it was read: its name and the bytes it lacks.
void LogShrinking(const DiskItem& item, uint64_t missing) noexcept {
  if (missing == 0) return;
  try {
    I18NMessage::LogMessage(msg::kFileShrankWhileRead, "DISK", csl::kSeverityError,
                            item.plainName(), missing);
  } catch (...) {
  }
}

// A sparse block no longer where the item's listing found it: the file
// was written into one of its holes while it was read.
void LogMovedBlock(const DiskItem& item, int64_t place) noexcept {
  if (place < 0) return;
  try {
    I18NMessage::LogMessage(msg::kSparseBlockMovedWhileRead, "DISK", csl::kSeverityError,
                            item.plainName(), static_cast<uint64_t>(place));
  } catch (...) {
  }
}

void LogStreamName(int code) noexcept { Log(I18NStreamIdToTxt(code), csl::kSeverityInformation); }

// Inside a handler: logs the error being handled (a raise that is no VError
// as DISK 5158 naming the operation) and frees one raised by pointer.
void LogCaught(const char* operation) noexcept {
  try {
    throw;
  } catch (const VError& failure) {
    LogError(failure);
  } catch (VError* failure) {
    if (failure) {
      LogError(*failure);
      delete failure;
    }
  } catch (...) {
    LogError(VI18NError(facility::kDisk, msg::kCatalogQueryFailed, operation));
  }
}

[[noreturn]] void Raise(int number, int severity, const std::string& text) {
  throw VI18NError(facility::kDisk, number, severity, text);
}

[[noreturn]] void RaiseSystem(int code) { throw disk::Win32SystemError(facility::kDisk, code); }

bool AllUnchanged(uint16_t flags) {
  return (flags & kAllUnchangedWithSecurity) == kAllUnchangedWithSecurity ||
         (flags & kAllUnchangedWithoutSecurity) == kAllUnchangedWithoutSecurity;
}

void SetSize(fhdr& header, uint64_t size) {
  header.fhdr_size_high = static_cast<uint32_t>(size >> 32);
  header.fhdr_size_low = static_cast<uint32_t>(size);
}

uint64_t HeaderSize(const fhdr& header) {
  return (uint64_t{header.fhdr_size_high} << 32) | header.fhdr_size_low;
}

uint64_t FileTime64(const FILETIME& time) {
  return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

void EnsureDisablerLoaded() {
  static std::once_flag once;
  std::call_once(once, [] { csl::QFSDisabler::init(); });
}

// The metadata pass: the raw header information of the item's file, its
// header fields and the new change checksums. True when it was taken.
bool GetFileInformation(uint32_t opts, fhdr& header, ItemChecksums* newchksum, DiskItem& item,
                        bool& hasData) {
  hasData = false;
  RawInfoBuffer security, streams, extendedAttributes, objectId;
  FileBasicRecord basic{};
  if ((opts & kItemOptionNetworkFatal) && disk::isNetworkFailure(item.lastOpenResult)) {
    try {
      VI18NError(facility::kDisk, msg::kNetworkFailureOnFile, ovccl::fromLongPath(item.plainName()),
                 platform::formatOSError(item.lastOpenResult, kWin32MessageModule, false))
          .Log();
    } catch (...) {
    }
    throw kNetworkFailureSignal;
  }
  auto failed = [&] {
    if (newchksum) *newchksum = ItemChecksums{};
    return false;
  };
  if (item.lastOpenResult != 0) return failed();
  const int result = item.file->GetRawFileHeaderInformation(
      security, basic, streams, extendedAttributes, objectId, &item.securityCopy, &hasData);
  // The pass shares the item's handle and closes it when done.
  item.CloseHandle();
  if (result != 0) {
    hasData = false;
    return failed();
  }
  header.fhdr_attributes = basic.attributes;
  header.fhdr_creation_time = basic.creationTime;
  header.fhdr_access_time = basic.lastAccessTime;
  header.fhdr_write_time = basic.lastWriteTime;
  header.fhdr_size_high = header.fhdr_data_size_high = basic.dataSizeHigh;
  header.fhdr_size_low = header.fhdr_data_size_low = basic.dataSizeLow;
  if (newchksum) {
    const bool security_ = item.file->securityWanted();
    size_t securityLength = security_ ? security.valid : 0;
    size_t streamsLength = security_ ? streams.valid : 0;
    const size_t objectIdLength = security_ ? objectId.valid : 0;
    if (header.fhdr_attributes & FILE_ATTRIBUTE_OFFLINE) {
      uint32_t ignoreOffline = 0;
      readAgentRegistryUInt(kIgnoreOfflineData, ignoreOffline, 0);
      if ((header.fhdr_attributes & FILE_ATTRIBUTE_REPARSE_POINT) || ignoreOffline == 1) {
        header.fhdr_flags |= kProcessNoData | kProcessOffline;
        streamsLength = 0;
      }
    }
    computeItemChecksums(*newchksum, security.bytes.data(), securityLength, basic,
                         extendedAttributes.bytes.data(), extendedAttributes.valid,
                         streams.bytes.data(), streamsLength, objectId.bytes.data(), objectIdLength,
                         (header.fhdr_flags & kProcessNoData) != 0);
  }
  return true;
}

}  // namespace

void dsk_bck_set_stream_processing_options(DiskItem& item, const ItemChecksums* oldSums,
                                           const ItemChecksums* newSums) {
  EnsureDisablerLoaded();
  fhdr& header = item.file->header;
  const bool disabled = csl::QFSDisabler::contains(item.plainName());
  const bool encrypted = (header.fhdr_attributes & FILE_ATTRIBUTE_ENCRYPTED) != 0;
  const bool security = item.file->securityWanted();
  if (!security) {
    header.fhdr_flags |= kProcessNoSecurity;
  } else if (!(!disabled && encrypted) &&
             checksumComponentUnchanged(oldSums, newSums, 0, kPresenceSecurity)) {
    header.fhdr_flags |= kProcessSecurityUnchanged;
  }
  if (!disabled && !encrypted) {
    if (basicHeaderUnchanged(oldSums, newSums)) header.fhdr_flags |= kProcessHeaderUnchanged;
    if (!(header.fhdr_flags & kProcessOffline) && (header.fhdr_flags & kProcessHeaderUnchanged) &&
        checksumComponentUnchanged(oldSums, newSums, 3, kPresenceStreams))
      header.fhdr_flags |= kProcessStreamsUnchanged;
    if ((header.fhdr_flags & kProcessHeaderUnchanged) &&
        checksumComponentUnchanged(oldSums, newSums, 2, kPresenceExtendedAttributes))
      header.fhdr_flags |= kProcessEaUnchanged;
  }
  if (security) {
    header.fhdr_flags |= kProcessSecurity;
    constexpr uint16_t kNeeded = kProcessHeaderUnchanged | kProcessStreamsUnchanged |
                                 kProcessSecurityUnchanged | kProcessEaUnchanged;
    if (!encrypted && (header.fhdr_flags & kNeeded) == kNeeded &&
        checksumComponentUnchanged(oldSums, newSums, 4, kPresenceObjectId))
      header.fhdr_flags |= kProcessObjectIdUnchanged;
  }
  if (header.fhdr_attributes & FILE_ATTRIBUTE_DIRECTORY) {
    header.fhdr_flags &= ~kProcessHeaderUnchanged;
    header.fhdr_flags |= kProcessNoData;
  }
}

namespace {

[[noreturn]] void ReportOpenFailure(DiskItem& item, int code) {
  Log(msg::kFileOpenFailed, csl::kSeverityFatal, item.plainName());
  RaiseSystem(code);
}

// The encrypted case of a backup open: its contents go through the raw
// export, so the stream file is not used.
void FinishEncrypted(DiskItem& item, DiskSearchContext& entry) {
  DiskFile& file = *item.file;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(entry.fileEntryPath(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    FindClose(find);
    file.header.fhdr_creation_time = FileTime64(data.ftCreationTime);
    file.header.fhdr_access_time = FileTime64(data.ftLastAccessTime);
    file.header.fhdr_write_time = FileTime64(data.ftLastWriteTime);
  }
  file.ReleaseStreamFile();
}

DiskItem* AccessForRead(DiskSearchContext& entry, uint32_t opts, fhdr** fh,
                        const ItemChecksums* oldchksum, ItemChecksums* newchksum) {
  const std::string path = entry.fileEntryPath();
  const uint32_t attributes = entry.currentAttributes();
  auto item = std::make_unique<DiskItem>();
  item->options = opts;
  if (IsCachingEnabled())
    item->file = std::make_unique<DiskFileCacheRead>(path, opts, attributes);
  else
    item->file = std::make_unique<DiskFile>(path, opts, DiskFile::kBackupRead, attributes);
  DiskFile& file = *item->file;
  // What the search saw, until the metadata pass or the handle tell more.
  file.header.fhdr_attributes = attributes;
  item->createFlag = item->restoreFlag = false;
  if (!item->handleOpen() || !(item->openFlags & DiskFile::kOpenReadAttributes) ||
      (item->shareFlags & (FILE_SHARE_READ | FILE_SHARE_WRITE)) == 0) {
    item->CloseHandle();
    item->Open(DiskFile::kOpenReadAttributes, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
  }
  bool hasData = false;
  item->fileInformation = GetFileInformation(opts, file.header, newchksum, *item, hasData);
  // Checksums of a failed pass say nothing: compared, they would pass an
  // unread file off as unchanged.
  dsk_bck_set_stream_processing_options(*item, oldchksum,
                                        item->fileInformation ? newchksum : nullptr);
  if (!AllUnchanged(file.header.fhdr_flags)) {
    int result;
    if (item->handleOpen() && (item->openFlags & DiskFile::kOpenReadData) &&
        (item->shareFlags & FILE_SHARE_READ)) {
      result = item->lastOpenResult;
    } else {
      item->CloseHandle();
      result = item->Open(DiskFile::kOpenReadData, FILE_SHARE_READ, 0);
      ++g_dataOpens;
    }
    bool encryptedCase = false;
    if (result != 0 && (opts & kItemOptionShareWriteRetry)) {
      item->CloseHandle();
      result = item->Open(DiskFile::kOpenReadData, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
      if (result != 0) {
        if (!item->encrypted) ReportOpenFailure(*item, result);
        encryptedCase = true;
      } else {
        const int locked = checkFileUnlocked(file.handle());
        if (locked != 0) ReportOpenFailure(*item, locked);
        item->fileInformation = false;
        file.header.fhdr_flags &= ~kAllUnchangedWithSecurity;
        Log(msg::kFileOpenedWithWriteSharing, csl::kSeverityWarning, item->plainName());
      }
    } else if (result != 0) {
      if (!item->encrypted) ReportOpenFailure(*item, result);
      encryptedCase = true;
    }
    if (encryptedCase) {
      FinishEncrypted(*item, entry);
    } else {
      if (!hasData) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(file.handle(), &info)) {
          const int error = GetLastError();
          Log(msg::kFileOpenFailed, csl::kSeverityFatal, item->plainName());
          RaiseSystem(error);
        }
        file.header.fhdr_attributes = info.dwFileAttributes;
        file.header.fhdr_creation_time = FileTime64(info.ftCreationTime);
        file.header.fhdr_access_time = FileTime64(info.ftLastAccessTime);
        file.header.fhdr_write_time = FileTime64(info.ftLastWriteTime);
        // The data size too: the read cache goes by it.
        file.header.fhdr_size_high = file.header.fhdr_data_size_high = info.nFileSizeHigh;
        file.header.fhdr_size_low = file.header.fhdr_data_size_low = info.nFileSizeLow;
      }
      if (file.header.fhdr_attributes & FILE_ATTRIBUTE_DIRECTORY) SetSize(file.header, 0);
      if (file.streamFile() && !file.streamFile()->ReadStreams(0)) {
        LogShrinking(*item, file.MissingBytes());
        Raise(msg::kFileOpenFailed, csl::kSeverityFatal, item->plainName());
      }
      // This file system keeps no short names.
      std::memset(file.header.fhdr_alt_file_name, 0, sizeof file.header.fhdr_alt_file_name);
    }
  }
  *fh = &file.header;
  return item.release();
}

DiskItem* AccessForUpdate(DiskSearchContext& entry, uint32_t opts, fhdr** fh) {
  if (fh == nullptr || *fh == nullptr)
    throw VI18NError(facility::kDisk, msg::kExceptionText,
                     I18NMessage::DBParameter(msg::kNoFileEntry));
  const fhdr& applied = **fh;
  const std::string path = entry.fileEntryPath();
  uint32_t attributes = entry.currentAttributes();
  if ((applied.fhdr_attributes & FILE_ATTRIBUTE_COMPRESSED) &&
      (applied.fhdr_attributes & FILE_ATTRIBUTE_DIRECTORY))
    attributes |= FILE_ATTRIBUTE_COMPRESSED;
  auto item = std::make_unique<DiskItem>();
  item->options = opts;
  item->file = std::make_unique<DiskFile>(path, opts, DiskFile::kBackupRead, attributes);
  item->createFlag = false;
  item->restoreFlag = true;
  const bool directory = attributes & FILE_ATTRIBUTE_DIRECTORY;
  if (directory && !(applied.fhdr_attributes & FILE_ATTRIBUTE_DIRECTORY))
    Raise(msg::kFileCreateFailed, csl::kSeverityFatal, item->plainName());
  if (!directory || item->file->securityWanted() || item->file->alternateStreamsWanted()) {
    item->file->ClearAttributes();
    const int result = item->Open(DiskFile::kOpenWriteData, FILE_SHARE_READ, 0);
    if (result != 0) {
      Log(msg::kFileCreateFailed, csl::kSeverityFatal, item->plainName());
      RaiseSystem(result);
    }
  }
  std::memcpy(&item->file->header, &applied, sizeof(fhdr));
  return item.release();
}

// What the stream cursor hands out for a stream of the stream file, or
// false when the stream's condition does not hold.
bool TakeStream(DiskItem& item, const tNTFSStream& stream, int code, StreamDescriptor& out) {
  DiskFile& file = *item.file;
  const uint16_t flags = file.header.fhdr_flags;
  switch (code) {
    case kStreamSecurity:
      if (!file.securityWanted() || (flags & kProcessNoSecurity)) return false;
      break;
    case kStreamData:
      if (item.encrypted || (flags & kProcessNoData) || !item.handleOpen()) return false;
      break;
    case kStreamAlternate:
      if (!file.alternateStreamsWanted() || (flags & kProcessOffline)) return false;
      break;
    default:
      break;
  }
  out.deviceCode = static_cast<uint16_t>(code);
  out.sidfCode = static_cast<uint16_t>(file.streamFile()->StreamTypeNtfsToSIDF(stream.id));
  out.size =
      stream.hasData ? static_cast<int64_t>(stream.data.size()) : static_cast<int64_t>(stream.size);
  out.index = static_cast<int32_t>(stream.index);
  out.attributes = stream.attributes;
  out.name = code == kStreamAlternate ? stream.name
             : code == kStreamSparse  ? std::to_string(stream.index)
                                      : std::string();
  return true;
}

void SetNoStream(StreamDescriptor& descriptor) {
  descriptor.deviceCode = static_cast<uint16_t>(kStreamNone);
  descriptor.sidfCode = 0;
  descriptor.name.clear();
  descriptor.size = 0;
}

// The next stream of a backup item into the current descriptor; false at
// the end.
bool NextBackupStream(DiskItem& item) {
  DiskFile& file = *item.file;
  StreamDescriptor& current = file.currentStream;
  if (csl::IFile* streams = file.streamFile()) {
    for (;;) {
      const int32_t index = streams->getNextStream(!item.streamWalkStarted);
      item.streamWalkStarted = true;
      if (index < 0) break;
      const tNTFSStream* stream = streams->getStream(static_cast<size_t>(index));
      if (stream == nullptr) break;
      const int code = streams->StreamTypeNtfsToDev(stream->id);
      if (code == 0) {
        Log(msg::kStreamKindUnknown, csl::kSeverityFatal);
        throw VI18NError(facility::kDisk, msg::kFileOpenFailed, csl::kSeverityFatal,
                         item.plainName());
      }
      if (TakeStream(item, *stream, code, current)) {
        item.memoryPosition = 0;
        item.readToEnd = false;
        return true;
      }
    }
  }
  if (item.encrypted) {
    if (!item.encryptedSecurityDone) {
      item.encryptedSecurityDone = true;
      if (file.securityWanted() && !(file.header.fhdr_flags & kProcessNoSecurity)) {
        current.deviceCode = static_cast<uint16_t>(kStreamSecurity);
        current.sidfCode = 12;
        current.size = static_cast<int64_t>(item.securityCopy.size());
        current.name.clear();
        item.memoryPosition = 0;
        item.readToEnd = false;
        item.encrypted->MarkSecurityDone();
        return true;
      }
    }
    if (!item.encryptedDataDone && !(file.header.fhdr_flags & kProcessNoData)) {
      item.encryptedDataDone = true;
      current.deviceCode = static_cast<uint16_t>(kStreamData);
      current.sidfCode = 0;
      current.size = 0;
      current.name.clear();
      item.readToEnd = true;
      item.encrypted->MarkDataStage();
      return true;
    }
    return false;
  }
  if (!file.streamFile() && !(file.header.fhdr_flags & kProcessNoData) && !item.dataDelivered) {
    item.dataDelivered = true;
    current.deviceCode = static_cast<uint16_t>(kStreamData);
    current.sidfCode = 0;
    current.size = static_cast<int64_t>(HeaderSize(file.header));
    current.name.clear();
    item.readToEnd = false;
    return true;
  }
  return false;
}

// The in-memory data of the current stream: its stream entry's bytes.
const std::string* MemoryStream(const DiskItem& item) {
  const csl::IFile* streams = item.file->streamFile();
  if (streams == nullptr) return nullptr;
  const StreamDescriptor& current = item.file->currentStream;
  const tNTFSStream* stream = nullptr;
  for (int32_t i = 0;; ++i) {
    const tNTFSStream* candidate = streams->getStream(static_cast<size_t>(i));
    if (candidate == nullptr) break;
    if (streams->StreamTypeNtfsToDev(candidate->id) == current.deviceCode &&
        static_cast<int32_t>(candidate->index) == current.index) {
      stream = candidate;
      break;
    }
  }
  return stream != nullptr && stream->hasData ? &stream->data : nullptr;
}

bool IsMemoryStream(int code) {
  return code == kStreamSecurity || code == kStreamExtendedAttributes || code == kStreamReparse ||
         code == kStreamProperty || code == kStreamObjectId;
}

}  // namespace

// --- the item ------------------------------------------------------------------

DiskItem::~DiskItem() = default;

int DiskItem::Open(uint32_t access, uint32_t share, int create) {
  lastOpenResult = file->OpenFile(access, share, create);
  if (lastOpenResult == 0) {
    openFlags = access;
    shareFlags = share;
  } else {
    openFlags = shareFlags = 0;
  }
  return lastOpenResult;
}

void DiskItem::CloseHandle() {
  if (file) file->CloseFileHandle();
  openFlags = shareFlags = 0;
}

bool DiskItem::handleOpen() const { return file && file->handle() != INVALID_HANDLE_VALUE; }

const std::string& DiskItem::plainName() const {
  static const std::string kNone;
  return file ? file->GetPlainName() : kNone;
}

uint64_t DiskDataOpenCount() { return g_dataOpens.load(); }

bool IsCachingEnabled() {
  static std::once_flag once;
  static bool enabled = true;
  std::call_once(once, [] { enabled = prs_getbool(kEnableReadBufferCacheKey, true, nullptr); });
  return enabled;
}

int I18NStreamIdToTxt(int code) {
  static constexpr struct {
    int16_t code;
    int message;
  } kNames[] = {{kStreamSecurity, msg::kStreamNameSecurity},
                {kStreamExtendedAttributes, msg::kStreamNameExtendedAttributes},
                {kStreamData, msg::kStreamNameData},
                {kStreamAlternate, msg::kStreamNameAlternate},
                {kStreamReparse, msg::kStreamNameReparse},
                {kStreamProperty, msg::kStreamNameProperty},
                {kStreamObjectId, msg::kStreamNameObjectId},
                {kStreamSparse, msg::kStreamNameSparse}};
  for (const auto& name : kNames)
    if (name.code == static_cast<int16_t>(code)) return name.message;
  return msg::kStreamNameUnknown;
}

StreamDescriptor& copyStreamDescriptor(StreamDescriptor& destination,
                                       const StreamDescriptor& source) {
  destination.deviceCode = source.deviceCode;
  destination.index = source.index;
  destination.sidfCode = source.sidfCode;
  destination.attributes = source.attributes;
  destination.size = source.size;
  destination.name = source.name;
  return destination;
}

// --- backup open -----------------------------------------------------------------

DiskItem* dsk_bck_access(DiskSearchContext* context, uint32_t opts, fhdr** fh,
                         const ItemChecksums* oldchksum, ItemChecksums* newchksum) {
  try {
    if (context == nullptr)
      throw VI18NError(facility::kDisk, msg::kExceptionText,
                       I18NMessage::DBParameter(msg::kNoFileEntry));
    return (opts & kItemOptionBackupRead) ? AccessForRead(*context, opts, fh, oldchksum, newchksum)
                                          : AccessForUpdate(*context, opts, fh);
  } catch (VError* error) {
    if (error) {
      LogError(*error);
      delete error;
    }
  } catch (const VError& error) {
    LogError(error);
  } catch (int signal) {
    if (signal & kNetworkFailureSignal)
      throw tracedI18NError(__FILE__, "dsk_bck_access", __LINE__,
                            VI18NError(facility::kDisk, msg::kDiskNetworkFailure));
  } catch (...) {
    Log(msg::kDiskAccessFailed, csl::kSeverityError);
  }
  return nullptr;
}

// --- stream cursor and reads --------------------------------------------------------

int dsk_bck_opensubstream(DiskItem* item, StreamDescriptor* pss) {
  if (item == nullptr || pss == nullptr || !item->file) return -1;
  DiskFile& file = *item->file;
  StreamDescriptor& current = file.currentStream;
  item->error = false;
  item->skip = false;
  copyStreamDescriptor(current, *pss);
  try {
    if (!item->restoreFlag) {
      if (static_cast<int16_t>(current.deviceCode) != kStreamNext)
        throw VI18NError(facility::kDisk, msg::kFileOpenFailed, csl::kSeverityFatal,
                         item->plainName());
      if (!NextBackupStream(*item)) {
        SetNoStream(current);
        copyStreamDescriptor(*pss, current);
        return 0;
      }
      file.BeginStreamRead();
    } else {
      item->memoryPosition = 0;
      item->readToEnd = false;
    }
    item->firstBlock = true;
    bool met = true;
    switch (static_cast<int16_t>(current.deviceCode)) {
      case kStreamSecurity:
        met = file.securityWanted();
        break;
      case kStreamAlternate:
        met = file.alternateStreamsWanted();
        break;
      case kStreamExtendedAttributes:
      case kStreamReparse:
      case kStreamProperty:
      case kStreamObjectId:
      case kStreamSparse:
        met = file.otherStreamsWanted();
        break;
      case kStreamData:
        met = item->handleOpen() || item->encrypted != nullptr;
        if (met && item->encrypted) {
          file.CloseFileHandle();
          try {
            item->encrypted->openFile(!item->restoreFlag);
          } catch (...) {
            item->skip = true;
            item->error = true;
            return -1;  // the raw open reported it
          }
        }
        break;
      default:
        throw VI18NError(facility::kDisk,
                         item->restoreFlag ? msg::kFileCreateFailed : msg::kFileOpenFailed,
                         csl::kSeverityFatal, item->plainName());
    }
    if (!met) item->skip = true;
    copyStreamDescriptor(*pss, current);
    return 1;
  } catch (...) {
    // The failure names the item; the stream's name follows it.
    LogCaught("dsk_bck_opensubstream");
  }
  LogStreamName(static_cast<int16_t>(current.deviceCode));
  item->error = true;
  return -1;
}

bool dsk_bck_read(DiskItem* item, void* buffer, uint32_t size, uint32_t* count, bool* moreData) {
  if (count) *count = 0;
  if (item == nullptr || !item->file) return false;
  item->error = false;
  if (buffer != nullptr && size > 0) static_cast<uint8_t*>(buffer)[0] = 0;
  DiskFile& file = *item->file;
  const StreamDescriptor& current = file.currentStream;
  if (item->skip || (current.size == 0 && !item->readToEnd)) {
    if (count) *count = size;
    return true;
  }
  const int code = static_cast<int16_t>(current.deviceCode);
  try {
    if (IsMemoryStream(code)) {
      const uint8_t* bytes = nullptr;
      size_t length = 0;
      if (item->encrypted && !file.streamFile()) {
        bytes = item->securityCopy.data();
        length = item->securityCopy.size();
      } else if (const std::string* data = MemoryStream(*item)) {
        bytes = reinterpret_cast<const uint8_t*>(data->data());
        length = data->size();
      }
      // Bounded by the caller's buffer: the rest comes with the next read.
      const size_t left = length > item->memoryPosition ? length - item->memoryPosition : 0;
      const size_t copied = std::min<size_t>(left, size);
      if (copied > 0) std::memcpy(buffer, bytes + item->memoryPosition, copied);
      item->memoryPosition += copied;
      if (count) *count = static_cast<uint32_t>(copied);
      return true;
    }
    uint32_t read = 0;
    if (file.ReadFile(current.name, buffer, size, &read, nullptr, moreData, current.sidfCode,
                      current.index)) {
      if (count) *count = read;
      return true;
    }
    const int error = GetLastError();
    LogSystem(error);
    LogShrinking(*item, file.MissingBytes());
    LogMovedBlock(*item, file.MovedBlock());
    if ((item->options & kItemOptionNetworkFatal) && disk::isNetworkFailure(error)) {
      Log(msg::kFileReadFailed, csl::kSeverityError, item->plainName());
      throw kNetworkFailureSignal;
    }
    LogStreamName(code);
    throw VI18NError(facility::kDisk, msg::kFileReadFailed, item->plainName());
  } catch (const VError& failure) {
    LogError(failure);
  }
  item->error = true;
  return false;
}

int dsk_bck_closesubstream(DiskItem* item) {
  if (item == nullptr || !item->file) return 1;
  item->error = false;
  SetNoStream(item->file->currentStream);
  return 1;
}

int dsk_bck_seek(DiskItem*, int32_t, int) { return -1; }

// --- close ----------------------------------------------------------------------

csl::DevCloseWorkItem::DevCloseWorkItem(DiskItem* item, const DeviceJobContext* job)
    : disk_file(item),
      backup_request_valid(job != nullptr),
      restoreLastAccessTime(job != nullptr && job->restoreLastAccessTime),
      openFilesHandledByManager(job != nullptr && job->openFilesHandledByManager) {
  if (job != nullptr && job->openFileManager != nullptr) {
    try {
      managerName = job->openFileManager->getTypeName();
    } catch (...) {
    }
  }
}

int csl::DevCloseWorkItem::run() {
  if (disk_file == nullptr) return 1;
  return dsk_bck_close_item(*this) ? 0 : 2;
}

bool dsk_bck_close(DiskItem* item, const csl::DeviceJobContext* job) {
  auto work = std::make_shared<csl::DevCloseWorkItem>(item, job);
  if (job != nullptr && job->queue != nullptr && job->queueEnabled) {
    const int answer = job->queue->submit(work);
    if (answer == csl::WorkerQueue::kQueued) return true;
    // A queue that neither took the work nor handed it back would leave
    // the item open for ever: it is closed here.
  }
  return dsk_bck_close_item(*work);
}

bool dsk_bck_close_item(csl::DevCloseWorkItem& work) {
  std::unique_ptr<DiskItem> item(work.disk_file);
  work.disk_file = nullptr;
  if (!item) return false;
  if (!item->file) return true;  // a plug-in's item: the host closed it
  DiskFile& file = *item->file;
  int closeCode = 0;
  try {
    item->error = false;
    const auto code = static_cast<int16_t>(file.currentStream.deviceCode);
    if (code != 0 && code != kStreamNone && dsk_bck_closesubstream(item.get()) < 0)
      throw VI18NError(facility::kDisk, msg::kFileCloseFailed, item->plainName());
    if (item->restoreFlag && item->encrypted) {
      uint32_t written = 0;
      file.WriteFile(nullptr, 0, &written, nullptr);
      if (file.CloseAll() != 0) {
        Log(msg::kEncryptedItemNotClosed, csl::kSeverityWarning, item->plainName());
        LogSystem(GetLastError());
      } else if (item->Open(DiskFile::kOpenWriteAttributes, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            0) != 0) {
        Log(msg::kAttributesReopenFailed, csl::kSeverityWarning, item->plainName());
        LogSystem(item->lastOpenResult);
      }
    }
    if (item->handleOpen()) {
      if (item->restoreFlag && !file.ApplyFileTimes()) {
        Log(msg::kFileTimesNotApplied, csl::kSeverityError, item->plainName());
        LogSystem(GetLastError());
      }
      const int closed = file.CloseAll();
      if (closed != 0) {
        closeCode = closed;
        throw VI18NError(facility::kDisk, msg::kFileCloseFailed, item->plainName());
      }
      if (item->restoreFlag) {
        if (!file.ApplyAttributes()) {
          Log(msg::kAttributesNotApplied, csl::kSeverityError, item->plainName());
          LogSystem(GetLastError());
        }
      } else {
        if (!(item->options & kItemOptionKeepArchive) &&
            (file.header.fhdr_attributes & FILE_ATTRIBUTE_ARCHIVE))
          file.ApplyAttributesClearArchive();
        if (!(item->options & kItemOptionKeepAccessTime) && !AllUnchanged(file.header.fhdr_flags) &&
            item->fileInformation && work.backup_request_valid && work.restoreLastAccessTime &&
            !(work.openFilesHandledByManager && work.managerName == "OTM"))
          file.RestoreLastAccessTime();
      }
    }
    return true;
  } catch (const VError& failure) {
    LogError(failure);
  } catch (VError* failure) {
    if (failure) {
      LogError(*failure);
      delete failure;
    }
  } catch (int signal) {
    if (signal & kNetworkFailureSignal)
      throw tracedI18NError(__FILE__, "dsk_bck_close_item", __LINE__,
                            VI18NError(facility::kDisk, msg::kDiskNetworkFailure));
    LogError(VI18NError(facility::kDisk, msg::kCatalogQueryFailed, "dsk_bck_close_item"));
  } catch (...) {
    LogError(VI18NError(facility::kDisk, msg::kCatalogQueryFailed, "dsk_bck_close_item"));
  }
  LogSystem(closeCode);
  return false;
}

// --- restore --------------------------------------------------------------------

namespace {

bool InUse(int error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == 1224;
}

void FinishEncryptedRestore(DiskItem& item) { item.file->ReleaseStreamFile(); }

}  // namespace

int ensureDirectoryItem(const void* chan, const std::string& path, int flags, const fhdr* header) {
  const auto* context = static_cast<const disk::DiskDeviceContext*>(chan);
  const int chain = disk::ensureDirectoryPath(context, path, flags);
  if (chain < 0 || header == nullptr || !(header->fhdr_attributes & FILE_ATTRIBUTE_DIRECTORY))
    return chain;
  if (CreateDir(path) < 0 ||
      !SetFileAttributesW(
          ovccl::toLongPath(path),
          (header->fhdr_attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_DIRECTORY)) {
    LogSystem(GetLastError());
    Log(msg::kDirectoryPathNotCreated, csl::kSeverityError, path);
    return -1;
  }
  return 1;
}

DiskItem* dsk_bck_create(const void* chan, const std::string& filespec, int flags, uint32_t opts,
                         const fhdr* fh, std::string* name) {
  std::unique_ptr<DiskItem> item;
  try {
    if (fh == nullptr) throw VI18NError(facility::kDisk, msg::kFileCreateFailed, filespec);
    item = std::make_unique<DiskItem>();
    item->options = opts;
    const uint32_t attributes = fh->fhdr_attributes;  // fhdr is packed: no reference to it
    item->file = std::make_unique<DiskFile>(filespec, opts, DiskFile::kRestoreWrite, attributes,
                                            name ? *name : std::string());
    DiskFile& file = *item->file;
    std::memcpy(&file.header, fh, sizeof(fhdr));
    item->createFlag = item->restoreFlag = true;
    if (name) name->clear();
    if (fh->fhdr_attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (ensureDirectoryItem(chan, filespec, flags, fh) < 0)
        throw VI18NError(facility::kDisk, msg::kDirectoryPathNotCreated, filespec);
      if (file.securityWanted() || file.alternateStreamsWanted()) {
        file.ClearAttributes();
        const int result = item->Open(DiskFile::kOpenWriteData, FILE_SHARE_READ, 1);
        if (result != 0) {
          Log(msg::kFileCreateFailed, csl::kSeverityFatal, item->plainName());
          RaiseSystem(result);
        }
      }
    } else {
      file.ClearAttributes();
      if (item->encrypted && !file.securityWanted()) {
        FinishEncryptedRestore(*item);
      } else {
        int result = item->Open(DiskFile::kOpenWriteData, FILE_SHARE_READ, 1);
        if (result == 0 && (opts & kItemOptionInUseToTemporary))
          result = checkFileUnlocked(file.handle());
        if (result != 0) {
          if (InUse(result) && (opts & kItemOptionInUseToTemporary)) {
            if (item->encrypted) {
              FinishEncryptedRestore(*item);
            } else {
              const std::string plain = item->plainName();
              const std::string temporary = restoreTempName(filespec);
              // A fresh file object for the temporary name: the stream
              // file and handle of the refused target are dropped with it.
              item->file = std::make_unique<DiskFile>(temporary, opts, DiskFile::kRestoreWrite,
                                                      attributes, std::string());
              std::memcpy(&item->file->header, fh, sizeof(fhdr));
              const int retry = item->Open(DiskFile::kOpenWriteData, FILE_SHARE_READ, 1);
              if (retry != 0) {
                Log(msg::kFileCreateFailed, csl::kSeverityFatal, plain);
                RaiseSystem(retry);
              }
            }
          } else if (item->encrypted) {
            FinishEncryptedRestore(*item);
          } else {
            Log(msg::kFileCreateFailed, csl::kSeverityFatal, item->plainName());
            RaiseSystem(result);
          }
        }
      }
    }
    if (name) *name = item->plainName();
    return item.release();
  } catch (...) {
    LogCaught("dsk_bck_create");
  }
  return nullptr;
}

int dsk_bck_write(DiskItem* item, const void* buffer, uint32_t size, uint32_t* count) {
  if (count) *count = 0;
  if (item == nullptr || !item->file) return 0;
  item->error = false;
  DiskFile& file = *item->file;
  StreamDescriptor& current = file.currentStream;
  const int code = static_cast<int16_t>(current.deviceCode);
  int result = 0;
  int systemError = 0;
  std::unique_ptr<VI18NError> failure;
  try {
    if (!item->restoreFlag)
      throw VI18NError(facility::kDisk, msg::kFileWriteFailed, item->plainName());
    if (item->skip) {
      result = 1;
    } else {
      switch (code) {
        case kStreamSecurity:
        case kStreamExtendedAttributes:
        case kStreamReparse:
        case kStreamProperty:
        case kStreamSparse: {
          csl::IFile* streams = file.streamFile();
          if (streams == nullptr) {
            result = 2;
            failure = std::make_unique<VI18NError>(facility::kDisk, msg::kStreamNotRestoredOnRefs,
                                                   StreamIdToTxt(code), item->plainName());
            break;
          }
          uint32_t tag = 0;
          if (code == kStreamReparse && size >= 4) std::memcpy(&tag, buffer, 4);
          if (code == kStreamReparse && tag == IO_REPARSE_TAG_MOUNT_POINT &&
              (item->options & kItemOptionNoMountPointReparse)) {
            result = 1;
            break;
          }
          std::string setAside;
          if (code == kStreamSparse) setAside.swap(current.name);
          try {
            streams->WriteStream(current, buffer, size, item->firstBlock);
          } catch (...) {
            if (code == kStreamSparse) current.name.swap(setAside);
            throw;
          }
          if (code == kStreamSparse) current.name.swap(setAside);
          result = 1;
          break;
        }
        case kStreamData:
        case kStreamAlternate: {
          uint32_t written = 0;
          if (!file.WriteFile(buffer, size, &written, nullptr)) {
            systemError = GetLastError();
            throw VI18NError(facility::kDisk, msg::kFileWriteFailed, item->plainName());
          }
          result = 1;
          break;
        }
        case kStreamObjectId: {
          csl::IFile* streams = file.streamFile();
          if (streams == nullptr) {
            result = 2;
            failure = std::make_unique<VI18NError>(facility::kDisk, msg::kStreamNotRestoredOnRefs,
                                                   StreamIdToTxt(code), item->plainName());
            break;
          }
          streams->WriteObjectID(buffer, size);
          result = 1;
          break;
        }
        default:
          throw VI18NError(facility::kDisk, msg::kFileWriteFailed, item->plainName());
      }
    }
  } catch (const VI18NError& error) {
    failure = std::make_unique<VI18NError>(error);
    result = 0;
  } catch (VError* error) {
    if (auto* i18n = dynamic_cast<VI18NError*>(error))
      failure = std::make_unique<VI18NError>(*i18n);
    else
      failure = std::make_unique<VI18NError>(facility::kDisk, msg::kStreamOpenFailed,
                                             error ? error->GetStringArg().c_str() : "");
    delete error;
    result = 0;
  } catch (const VError& error) {
    failure = std::make_unique<VI18NError>(facility::kDisk, msg::kStreamOpenFailed,
                                           error.GetStringArg().c_str());
    result = 0;
  } catch (...) {
    failure =
        std::make_unique<VI18NError>(facility::kDisk, msg::kCatalogQueryFailed, "dsk_bck_write");
    result = 0;
  }
  if (result == 0) {
    LogSystem(systemError);
    LogStreamName(code);
    item->error = true;
  }
  if (failure) LogError(*failure);
  if (result == 1 && count) *count = size;
  item->firstBlock = false;
  return result;
}

// --- plug-in raw restore ------------------------------------------------------------

DiskItem* dsk_bck_plugin_create(const void* chan, const std::string& filespec, int flags,
                                uint32_t opts, const fhdr* fh, std::string* name) {
  Plugins::RawRestoreItem* hostItem = nullptr;
  try {
    if (!IPlugins::instance().rawrst_openFile(filespec, name ? *name : std::string(), hostItem))
      return nullptr;
  } catch (const VError& failure) {
    LogError(failure);
    return nullptr;
  }
  if (hostItem != nullptr) {
    auto item = std::make_unique<DiskItem>();
    item->pluginItem = hostItem;
    item->options = opts;
    item->restoreFlag = true;
    return item.release();
  }
  return dsk_bck_create(chan, filespec, flags, opts, fh, name);
}

namespace {

// Runs one plug-in host call; false when it failed or raised.
template <class Call>
bool AskHost(Call call) {
  try {
    return call();
  } catch (...) {
    LogCaught("IPlugins");
  }
  return false;
}

}  // namespace

int dsk_bck_plugin_opensubstream(DiskItem* item, StreamDescriptor* pss) {
  if (item == nullptr) return -1;
  bool handled = false;
  if (!AskHost(
          [&] { return IPlugins::instance().rawrst_openStream(item->pluginItem, pss, handled); }))
    return -1;
  return handled ? 1 : dsk_bck_opensubstream(item, pss);
}

int dsk_bck_plugin_write(DiskItem* item, const void* buffer, uint32_t size, uint32_t* count) {
  if (item == nullptr) return 0;
  bool handled = false;
  uint32_t written = 0;
  if (!AskHost([&] {
        return IPlugins::instance().rawrst_writeStream(item->pluginItem, buffer, size, written,
                                                       handled);
      }))
    return 0;
  if (handled) {
    if (count) *count = written;
    return 1;
  }
  return dsk_bck_write(item, buffer, size, count);
}

int dsk_bck_plugin_closesubstream(DiskItem* item) {
  if (item == nullptr) return 0;
  bool handled = false;
  if (!AskHost([&] { return IPlugins::instance().rawrst_closeStream(item->pluginItem, handled); }))
    return 0;
  return handled ? 1 : dsk_bck_closesubstream(item);
}

bool dsk_bck_plugin_close(DiskItem* item, const csl::DeviceJobContext* job) {
  if (item == nullptr) return false;
  bool handled = false;
  if (!AskHost([&] { return IPlugins::instance().rawrst_closeFile(item->pluginItem, handled); }))
    return false;
  if (handled) {
    delete item;
    return true;
  }
  return dsk_bck_close(item, job);
}
