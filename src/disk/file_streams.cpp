#include "disk/file_streams.h"

#include <algorithm>
#include <boost/tokenizer.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "cipher/crc.h"
#include "csl/agent_registry.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "disk/disk_errors.h"
#include "platform/ascii_case.h"
#include "platform/backup_stream.h"
#include "platform/os_error.h"
#include "platform/service_control.h"
#include "system/helpers/system_utilities.h"
#include "system/helpers/win_version.h"

using namespace platform;

namespace {

constexpr uint32_t kScratchSize = 32768;
constexpr int kUnknownSidf = 18;

struct KindRow {
  uint32_t id;
  int sidf;
  int device;
  const char* name;
};
constexpr KindRow kKinds[] = {
    {BACKUP_DATA, 0, 20, "BACKUP_DATA"},
    {BACKUP_EA_DATA, 10, 15, "BACKUP_EA_DATA"},
    {BACKUP_SECURITY_DATA, 12, 10, "BACKUP_SECURITY_DATA"},
    {BACKUP_ALTERNATE_DATA, 11, 30, nullptr},
    {BACKUP_LINK, kUnknownSidf, 0, "BACKUP_LINK"},
    {BACKUP_PROPERTY_DATA, 15, 32, "BACKUP_PROPERTY_DATA"},
    {BACKUP_OBJECT_ID, 16, 33, "BACKUP_OBJECT_ID"},
    {BACKUP_REPARSE_DATA, 14, 31, "BACKUP_REPARSE_DATA"},
    {BACKUP_SPARSE_BLOCK, 17, 34, "BACKUP_SPARSE_BLOCK"},
    {10, kUnknownSidf, 0, "BACKUP_TXFS_DATA"},
};

const KindRow* RowOf(uint32_t id) {
  for (const KindRow& row : kKinds)
    if (row.id == id) return &row;
  return nullptr;
}

[[noreturn]] void NotAvailable(const char* operation) {
  throw tracedI18NError(__FILE__, operation, __LINE__,
                        VI18NError(facility::kUtil, msg::kInvalidArgument, operation));
}

uint64_t Le(const uint8_t* bytes, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value |= uint64_t{bytes[i]} << (8 * i);
  return value;
}

// UTF-16LE name bytes as UTF-8; false when they do not convert.
bool NameFromUtf16(const std::string& bytes, std::string& out) {
  out.clear();
  if (bytes.size() % 2 != 0) return false;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t code = static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
    if (code >= 0xD800 && code < 0xE000) {
      if (code >= 0xDC00 || i + 3 >= bytes.size()) return false;
      const uint32_t low =
          static_cast<uint8_t>(bytes[i + 2]) | (static_cast<uint8_t>(bytes[i + 3]) << 8);
      if (low < 0xDC00 || low >= 0xE000) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return true;
}

std::string NameToUtf16(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    uint32_t code = c;
    size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    if (length > 1) code = c & (0xFF >> (length + 1));
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      code = (code << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    i += length;
    auto put = [&out](uint32_t unit) {
      out += static_cast<char>(unit & 0xFF);
      out += static_cast<char>(unit >> 8);
    };
    if (code >= 0x10000) {
      code -= 0x10000;
      put(0xD800 + (code >> 10));
      put(0xDC00 + (code & 0x3FF));
    } else {
      put(code);
    }
  }
  return out;
}

void LogSystemCode(int code) {
  if (code != 0) disk::LogWin32Error("UTIL", code);
}

}  // namespace

// --- csl::IFile ----------------------------------------------------------------

namespace csl {

std::unique_ptr<IFile> IFile::CreateIFile(int fileSystemType) {
  if (fileSystemType == 2) return std::make_unique<NTFSFile>();
  if (fileSystemType == 3) return std::make_unique<ReFSFile>();
  NotAvailable("csl::IFile::CreateIFile");
}

bool IFile::Initialize(HANDLE, const std::string&) { NotAvailable("csl::IFile::Initialize"); }
void IFile::WriteStream(const StreamDescriptor&, const void*, uint32_t, bool) {
  NotAvailable("csl::IFile::WriteStream");
}
bool IFile::ReadStream(uint32_t, uint32_t, std::vector<uint8_t>&, uint32_t*, int64_t*,
                       const std::string&, int) {
  NotAvailable("csl::IFile::ReadStream");
}
bool IFile::ReadStreamInto(uint32_t streamId, uint32_t n, void* buffer, uint32_t* lengthRead,
                           int64_t* bytesLeft, const std::string& name, int index) {
  std::vector<uint8_t> piece(n);
  const bool ok = ReadStream(streamId, n, piece, lengthRead, bytesLeft, name, index);
  if (ok && lengthRead && *lengthRead > 0) std::memcpy(buffer, piece.data(), *lengthRead);
  return ok;
}
bool IFile::ReadStreams(uint32_t) { NotAvailable("csl::IFile::ReadStreams"); }
const tNTFSStream* IFile::GetStream(uint32_t) const { NotAvailable("csl::IFile::GetStream"); }
int32_t IFile::getNextStream(bool) { NotAvailable("csl::IFile::getNextStream"); }
const tNTFSStream* IFile::getStream(size_t) const { NotAvailable("csl::IFile::getStream"); }
int IFile::StreamTypeNtfsToSIDF(uint32_t) const {
  NotAvailable("csl::IFile::StreamTypeNtfsToSIDF");
}
uint32_t IFile::StreamTypeSIDFToWIN(int) const { NotAvailable("csl::IFile::StreamTypeSIDFToWIN"); }
int IFile::StreamTypeNtfsToDev(uint32_t) const { NotAvailable("csl::IFile::StreamTypeNtfsToDev"); }
int IFile::GetVolumeFileSystemType() const { NotAvailable("csl::IFile::GetVolumeFileSystemType"); }
bool IFile::WriteObjectID(const void*, uint32_t) { NotAvailable("csl::IFile::WriteObjectID"); }

}  // namespace csl

// --- NTFSFile --------------------------------------------------------------------

NTFSFile::~NTFSFile() {
  ReleaseReadContext();
  ReleaseWriteContext();
  streams_.clear();
  // Attributes of restored named streams, newest first; xattrs have no
  // sparse or compressed state of their own.
  while (!fixUps_.empty()) {
    const auto& [attributes, path] = fixUps_.back();
    (void)attributes;
    (void)path;
    fixUps_.pop_back();
  }
}

bool NTFSFile::Initialize(HANDLE handle, const std::string& path) {
  if (handle_ != INVALID_HANDLE_VALUE || handle == nullptr || handle == INVALID_HANDLE_VALUE)
    return false;
  handle_ = handle;
  path_ = path;
  return true;
}

void NTFSFile::ReleaseReadContext() {
  if (readContext_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
      !BackupRead(handle_, nullptr, 0, nullptr, true, true, &readContext_))
    LogSystemCode(GetLastError());
  readContext_ = nullptr;
  nextBlock_ = -1;
}

void NTFSFile::ReleaseWriteContext() {
  if (writeContext_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
      !BackupWrite(handle_, nullptr, 0, nullptr, true, true, &writeContext_))
    LogSystemCode(GetLastError());
  writeContext_ = nullptr;
}

bool NTFSFile::ReadSome(void* buffer, uint32_t length, uint32_t* read, int* error) {
  *error = 0;
  missingBytes_ = 0;
  if (BackupRead(handle_, buffer, length, read, false, true, &readContext_)) return true;
  *error = GetLastError();
  missingBytes_ = platform::BackupReadMissingBytes(readContext_);
  return false;
}

// False on a failed read (error set) or a short one (error 0).
bool NTFSFile::ReadExactly(void* buffer, uint32_t length, int* error) {
  uint32_t read = 0;
  return ReadSome(buffer, length, &read, error) && read == length;
}

void NTFSFile::SkipRest() {
  uint32_t low = 0, high = 0;
  BackupSeek(handle_, 0xFFFFFFFF, 0x7FFFFFFF, &low, &high, &readContext_);
}

void NTFSFile::ConsumeLeading(uint32_t id, uint64_t size, uint32_t nameSize) {
  uint64_t count = 0;
  if (id == BACKUP_ALTERNATE_DATA && nameSize > 0) count = nameSize;
  if (id == BACKUP_SPARSE_BLOCK) count = static_cast<int64_t>(size) < 0 ? 0 : size;
  if (count == 0) return;
  uint32_t low = 0, high = 0;
  // The seek stops at the end of the stream: that is enough when it passed
  // the whole count.
  if (BackupSeek(handle_, 0xFFFFFFFF, 0x7FFFFFFF, &low, &high, &readContext_) ||
      ((uint64_t{high} << 32) | low) >= count)
    return;
  // The name precedes the data and is not part of a seek here: read it.
  std::vector<uint8_t> scratch(kScratchSize);
  int error = 0;
  for (uint64_t left = count; left > 0;) {
    const auto piece = static_cast<uint32_t>(std::min<uint64_t>(left, kScratchSize));
    if (!ReadExactly(scratch.data(), piece, &error)) throw error;
    left -= piece;
  }
}

int64_t NTFSFile::ListedPlace(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= listedPlaces_.size()) return -1;
  return listedPlaces_[static_cast<size_t>(index)];
}

bool NTFSFile::ReadStreams(uint32_t filter) {
  alternateChecksum_ = 0xFFFFFFFF;
  alternateTotal_ = 0;
  alternateCount_ = 0;
  bool ok = true;
  try {
    if (handle_ == INVALID_HANDLE_VALUE)
      throw VI18NError(facility::kUtil, msg::kStreamHandleInvalid, "NTFSFile::ReadStreams() ");
    // The listing starts at the first stream, whatever a read left behind.
    bytesLeft_ = 0;
    ReleaseReadContext();
    streams_.clear();
    listedPlaces_.clear();
    std::map<uint32_t, uint32_t> counts;  // entries so far, by id
    std::unique_ptr<CrcCalculator, decltype(&std::free)> crc(crc_create(3), &std::free);
    if (!crc)
      throw VI18NError(facility::kUtil, msg::kStreamChecksumUnavailable,
                       "NTFSFile::ReadStreams() ");
    uint32_t lastId = 0;
    auto readData = [this](void* data, uint32_t length) {
      int error = 0;
      if (ReadExactly(data, length, &error)) return;
      if (error != 0)
        throw VI18NError(facility::kUtil, msg::kStreamDataReadFailed, "NTFSFile::ReadStreams() ",
                         platform::formatOSError(error, platform::kWin32MessageModule, false));
      throw VI18NError(facility::kUtil, msg::kStreamDataReadShort, "NTFSFile::ReadStreams() ");
    };
    for (;;) {
      uint8_t header[kStreamHeaderSize];
      uint32_t read = 0;
      int error = 0;
      if (!ReadSome(header, sizeof header, &read, &error)) {
        const bool network = path_.find("\\\\") != std::string::npos;
        if (getOSVersionCode() > 6 && (error == 50 || error == 58 || error == 87) && network &&
            NTFSStreamsIgnoreOnError().count(lastId)) {
          I18NMessage::LogMessage(msg::kStreamReadErrorIgnored, "UTIL", csl::kSeverityInformation,
                                  error, static_cast<int>(lastId));
          break;
        }
        throw VI18NError(facility::kUtil, msg::kStreamReadFailed, "NTFSFile::ReadStreams() ",
                         platform::formatOSError(error, platform::kWin32MessageModule, false));
      }
      if (read == 0) break;
      if (read < sizeof header)
        throw VI18NError(facility::kUtil, msg::kStreamReadFailed, "NTFSFile::ReadStreams() ",
                         "short header");
      const auto id = static_cast<uint32_t>(Le(header, 4));
      lastId = id;
      auto entry = std::make_unique<tNTFSStream>();
      entry->id = id;
      entry->attributes = static_cast<uint32_t>(Le(header + 4, 4));
      entry->size = Le(header + 8, 8);
      const auto nameSize = static_cast<uint32_t>(Le(header + 16, 4));
      std::string rawName;
      bool keep = true;
      switch (id) {
        case BACKUP_DATA:
          break;
        case BACKUP_ALTERNATE_DATA:
          rawName.assign(nameSize, '\0');
          if (!ReadExactly(rawName.data(), nameSize, &error)) {
            if (error != 0)
              throw VI18NError(
                  facility::kUtil, msg::kAlternateNameReadFailed, "NTFSFile::ReadStreams() ",
                  platform::formatOSError(error, platform::kWin32MessageModule, false));
            throw VI18NError(facility::kUtil, msg::kAlternateNameReadShort,
                             "NTFSFile::ReadStreams() ");
          }
          break;
        case BACKUP_SPARSE_BLOCK:
          // Its place is kept, so that its read can tell the same block.
          if (entry->size >= 8 && nameSize == 0) {
            uint8_t place[8];
            readData(place, sizeof place);
            entry->offset = static_cast<int64_t>(Le(place, 8));
          } else {
            ConsumeLeading(id, entry->size, nameSize);
          }
          break;
        case BACKUP_EA_DATA:
        case BACKUP_SECURITY_DATA:
        case BACKUP_OBJECT_ID:
        case BACKUP_REPARSE_DATA:
          entry->data.assign(entry->size, '\0');
          entry->hasData = true;
          readData(entry->data.data(), static_cast<uint32_t>(entry->size));
          break;
        default:
          keep = false;  // links, property data and unknown kinds
      }
      if (keep && (filter == 0 || filter == id)) {
        NameFromUtf16(rawName, entry->name);
        entry->index = counts[id]++;
        if (id == BACKUP_SPARSE_BLOCK) listedPlaces_.push_back(entry->offset);
        if (id == BACKUP_ALTERNATE_DATA && !rawName.empty()) {
          alternateChecksum_ = crc_update(
              crc.get(), rawName.data(), static_cast<uint32_t>(rawName.size()), alternateChecksum_);
          alternateTotal_ += static_cast<uint32_t>(entry->size);
          ++alternateCount_;
        }
        streams_.push_back(std::move(entry));
        if (filter != 0) break;
      }
      SkipRest();
    }
  } catch (const VI18NError& error) {
    VI18NError(error).Log();
    ok = false;
  } catch (...) {
    VI18NError(facility::kUtil, msg::kUnexpectedError, "NTFSFile::ReadStreams() ").Log();
    ok = false;
  }
  ReleaseReadContext();
  return ok;
}

bool NTFSFile::ReadStream(uint32_t streamId, uint32_t n, std::vector<uint8_t>& buffer,
                          uint32_t* lengthRead, int64_t* bytesLeft, const std::string& name,
                          int index) {
  if (lengthRead) *lengthRead = 0;
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  const bool allocated = buffer.empty();
  if (buffer.size() < n) buffer.resize(n);
  const bool ok = ReadStreamInto(streamId, n, buffer.data(), lengthRead, bytesLeft, name, index);
  if (!ok && allocated) buffer.clear();
  return ok;
}

bool NTFSFile::ReadStreamInto(uint32_t streamId, uint32_t n, void* buffer, uint32_t* lengthRead,
                              int64_t* bytesLeft, const std::string& name, int index) {
  if (lengthRead) *lengthRead = 0;
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  uint32_t done = 0;
  int error = 0;
  movedBlock_ = -1;
  auto fail = [&]() {
    LogSystemCode(error);
    bytesLeft_ = 0;
    // A block that moved leaves the context good for the blocks after it:
    // they fail or pass against the same ranges, not each after a new scan.
    if (movedBlock_ >= 0 && nextBlock_ >= 0)
      SkipRest();
    else
      ReleaseReadContext();
    if (bytesLeft) *bytesLeft = 0;
    return false;
  };
  auto readPart = [&](uint32_t length) {
    if (!ReadExactly(buffer, length, &error)) return false;
    // The read's ranges were looked for after the listing's: a range written
    // into a hole in between takes the index of a later block.
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const auto place = static_cast<uint64_t>(expectedPlace_);
    for (uint64_t at = readingAt_; expectedPlace_ >= 0 && at < 8 && at < readingAt_ + length; ++at)
      if (bytes[at - readingAt_] != static_cast<uint8_t>(place >> (8 * at))) {
        movedBlock_ = expectedPlace_;
        return false;
      }
    readingAt_ += length;
    bytesLeft_ -= length;
    done += length;
    return true;
  };
  // What is left of a stream its reader stopped short of belongs to no
  // other stream.
  if (bytesLeft_ != 0 &&
      (streamId != readingId_ || index != readingIndex_ || name != readingName_)) {
    bytesLeft_ = 0;
    ReleaseReadContext();
  }
  // A context kept after a sparse block stands before the next one: it serves
  // a later block, anything else starts again from the first stream.
  const bool resume = nextBlock_ >= 0 && streamId == BACKUP_SPARSE_BLOCK && index >= nextBlock_;
  if (bytesLeft_ == 0 && nextBlock_ >= 0 && !resume) ReleaseReadContext();
  if (bytesLeft_ != 0) {
    if (!readPart(static_cast<uint32_t>(std::min<int64_t>(n, bytesLeft_)))) return fail();
  } else {
    int seen = resume ? nextBlock_ : 0;
    nextBlock_ = -1;
    for (;;) {
      uint8_t header[kStreamHeaderSize];
      uint32_t read = 0;
      if (!ReadSome(header, sizeof header, &read, &error)) return fail();
      if (read == 0) {
        // The file has no such stream; a listed sparse block is gone.
        if (streamId == BACKUP_SPARSE_BLOCK) movedBlock_ = ListedPlace(index);
        if (movedBlock_ < 0) break;
        nextBlock_ = index + 1;
        return fail();
      }
      const auto id = static_cast<uint32_t>(Le(header, 4));
      const uint64_t size = Le(header + 8, 8);
      const auto nameSize = static_cast<uint32_t>(Le(header + 16, 4));
      if (id != streamId) {
        try {
          ConsumeLeading(id, size, nameSize);
        } catch (int code) {
          error = code;
          return fail();
        }
        SkipRest();
        continue;
      }
      const int count = seen++;
      bool take;
      if (nameSize > 0) {
        if (nameSize % 2 != 0) VI18NError(facility::kUtil, msg::kStreamNameSizeOdd, path_).Log();
        std::string rawName(nameSize, '\0');
        if (!ReadExactly(rawName.data(), nameSize, &error)) {
          VI18NError(facility::kUtil,
                     error != 0 ? msg::kStreamNameReadFailed : msg::kStreamNameReadShort, path_)
              .Log();
          return fail();
        }
        std::string utf8;
        if (name.empty()) {
          take = true;
        } else if (NameFromUtf16(rawName, utf8)) {
          take = utf8 == name;
        } else {
          std::string hex;
          char pair[3];
          for (char c : rawName) {
            std::snprintf(pair, sizeof pair, "%02x", static_cast<uint8_t>(c));
            hex += pair;
          }
          I18NMessage::LogMessage(msg::kStreamNameNotConverted, "UTIL", csl::kSeverityError, hex);
          take = false;
        }
      } else {
        take = index == -1 || index == count;
      }
      if (!take) {
        SkipRest();
        continue;
      }
      readingId_ = streamId;
      readingIndex_ = index;
      readingName_ = name;
      readingAt_ = 0;
      expectedPlace_ = id == BACKUP_SPARSE_BLOCK && nameSize == 0 ? ListedPlace(count) : -1;
      // The blocks are read in order: the context goes on to the next one, so
      // that the file's ranges are looked for once per read, not per block.
      if (id == BACKUP_SPARSE_BLOCK && nameSize == 0) nextBlock_ = count + 1;
      if (expectedPlace_ >= 0 && size < 8) {
        movedBlock_ = expectedPlace_;
        return fail();
      }
      if (size > 0) {
        bytesLeft_ = static_cast<int64_t>(size);
        if (!readPart(static_cast<uint32_t>(std::min<uint64_t>(n, size)))) return fail();
      }
      break;
    }
  }
  if (bytesLeft_ < 1) {
    bytesLeft_ = 0;
    if (nextBlock_ < 0) ReleaseReadContext();
  }
  if (lengthRead) *lengthRead = done;
  if (bytesLeft) *bytesLeft = bytesLeft_;
  return true;
}

void NTFSFile::WriteStream(const StreamDescriptor& descriptor, const void* buffer, uint32_t length,
                           bool forceHeader) {
  if (handle_ == INVALID_HANDLE_VALUE)
    throw tracedI18NError(__FILE__, "NTFSFile::WriteStream", __LINE__,
                          VI18NError(facility::kUtil, msg::kStreamFileHandleInvalid, path_));
  const uint32_t id = StreamTypeSIDFToWIN(descriptor.sidfCode);
  if (writeContext_ == nullptr) {
    lastId_ = id;
    lastName_.clear();
  }
  int error = 0;
  try {
    const bool sameStream = writeContext_ != nullptr && id == lastId_ &&
                            (id != BACKUP_ALTERNATE_DATA || descriptor.name == lastName_);
    if (id == BACKUP_ALTERNATE_DATA) lastName_ = descriptor.name;
    if (forceHeader || !sameStream) {
      const std::string name16 = NameToUtf16(descriptor.name);
      std::string header(kStreamHeaderSize, '\0');
      const uint64_t size = static_cast<uint64_t>(descriptor.size);
      for (int i = 0; i < 4; ++i) header[i] = static_cast<char>(id >> (8 * i));
      for (int i = 0; i < 4; ++i)
        header[4 + i] = static_cast<char>(descriptor.attributes >> (8 * i));
      for (int i = 0; i < 8; ++i) header[8 + i] = static_cast<char>(size >> (8 * i));
      for (int i = 0; i < 4; ++i) header[16 + i] = static_cast<char>(name16.size() >> (8 * i));
      header += name16;
      uint32_t written = 0;
      if (!BackupWrite(handle_, header.data(), static_cast<uint32_t>(header.size()), &written,
                       false, true, &writeContext_)) {
        error = GetLastError();
        throw VI18NError(facility::kUtil, msg::kStreamHeaderWriteFailed, path_);
      }
      if (written != header.size())
        throw VI18NError(facility::kUtil, msg::kStreamHeaderWriteShort, path_);
      if (!descriptor.name.empty())
        fixUps_.emplace_back(descriptor.attributes, path_ + descriptor.name);
      lastId_ = id;
    }
    uint32_t written = 0;
    if (!BackupWrite(handle_, buffer, length, &written, false, true, &writeContext_)) {
      error = GetLastError();
      throw VI18NError(facility::kUtil, msg::kStreamDataWriteFailed, path_);
    }
    if (written != length) throw VI18NError(facility::kUtil, msg::kStreamDataWriteShort, path_);
  } catch (const VI18NError& failure) {
    LogSystemCode(error);
    ReleaseWriteContext();
    lastId_ = 0;
    lastName_.clear();
    throw tracedI18NError(__FILE__, "NTFSFile::WriteStream", __LINE__, failure);
  }
}

const tNTFSStream* NTFSFile::GetStream(uint32_t streamId) const {
  for (const auto& stream : streams_)
    if (stream->id == streamId) return stream.get();
  return nullptr;
}

int32_t NTFSFile::getNextStream(bool reset) {
  if (reset) cursor_ = 0;
  if (cursor_ < 0 || static_cast<size_t>(cursor_) >= streams_.size()) return -1;
  return cursor_++;
}

const tNTFSStream* NTFSFile::getStream(size_t index) const {
  return index < streams_.size() ? streams_[index].get() : nullptr;
}

int NTFSFile::StreamTypeNtfsToSIDF(uint32_t streamId) const {
  const KindRow* row = RowOf(streamId);
  return row ? row->sidf : kUnknownSidf;
}

uint32_t NTFSFile::StreamTypeSIDFToWIN(int sidfCode) const {
  if (sidfCode == 13) return BACKUP_LINK;
  for (const KindRow& row : kKinds)
    if (row.sidf == sidfCode && row.sidf != kUnknownSidf) return row.id;
  throw sidfCode;
}

int NTFSFile::StreamTypeNtfsToDev(uint32_t streamId) const {
  const KindRow* row = RowOf(streamId);
  return row ? row->device : 0;
}

bool NTFSFile::WriteObjectID(const void* buffer, uint32_t length) {
  return WriteIOControlCode(FSCTL_DELETE_OBJECT_ID, nullptr, 0, false) &&
         WriteIOControlCode(FSCTL_SET_OBJECT_ID, buffer, length, true);
}

bool NTFSFile::WriteIOControlCode(uint32_t controlCode, const void* input, uint32_t length,
                                  bool ignoreErrors) {
  int error = 0;
  int message = 0;
  try {
    uint32_t returned = 0;
    if (handle_ == INVALID_HANDLE_VALUE || handle_ == nullptr) {
      message = msg::kStreamFileHandleInvalid;
    } else if (!DeviceIoControl(handle_, controlCode, input, length, nullptr, 0, &returned,
                                nullptr)) {
      error = GetLastError();
      message = msg::kStreamDataWriteFailed;
    } else if (returned != 0) {
      message = msg::kStreamDataWriteShort;
    }
    if (message == 0 || ignoreErrors) return true;
    LogSystemCode(error);
    VI18NError(facility::kUtil, message, path_).Log();
  } catch (...) {
    if (ignoreErrors) return true;
    VI18NError(facility::kUtil, msg::kUnexpectedFailure, "NTFSFile::WriteIOControlCode").Log();
  }
  return false;
}

// --- csl::ReFSFile ---------------------------------------------------------------

namespace csl {

void ReFSFile::WriteStream(const StreamDescriptor& descriptor, const void* buffer, uint32_t length,
                           bool forceHeader) {
  if (descriptor.deviceCode == 10 || descriptor.deviceCode == 20 || descriptor.deviceCode == 31) {
    NTFSFile::WriteStream(descriptor, buffer, length, forceHeader);
    return;
  }
  std::string kind = StreamIdToTxt(descriptor.deviceCode);
  if (descriptor.deviceCode == 30) kind += " \"" + descriptor.name + "\"";
  if (reported_.insert(UpperAscii(kind)).second)
    VI18NError(facility::kDisk, msg::kStreamNotRestoredOnRefs, path_, kind).Log();
}

}  // namespace csl

std::set<uint32_t> parseStreamsIgnoreList(const std::string& list) {
  std::set<uint32_t> ids;
  const boost::char_separator<char> separators(";,| ");
  const boost::tokenizer<boost::char_separator<char>> tokens(list, separators);
  for (std::string token : tokens) {
    const size_t first = token.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) continue;
    token = token.substr(first, token.find_last_not_of(" \t\r\n\f\v") - first + 1);
    for (const KindRow& row : kKinds)
      if (row.name != nullptr && token == row.name) ids.insert(row.id);
  }
  return ids;
}

const std::set<uint32_t>& NTFSStreamsIgnoreOnError() {
  static const std::set<uint32_t> ids = [] {
    const std::string defaults = "BACKUP_EA_DATA,BACKUP_OBJECT_ID";
    std::string list;
    if (GetAgentDirectory("NTFSStreamsIgnoreOnError", list, defaults) < 0) list.clear();
    return parseStreamsIgnoreList(list);
  }();
  return ids;
}
