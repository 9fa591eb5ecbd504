#include "csl/v_binary_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "csl/disk_device.h"
#include "csl/facility.h"
#include "csl/file_utils.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/v_error.h"
#include "platform/atomic_file.h"

namespace {

constexpr uint64_t kMaxPrefixedLength = 0xFFFFFFFFu;
constexpr int kMaxPrefixBytes = 8;

using Parameter = I18NMessage::Parameter;

void traceCall(const char* function, const VSharedString& name) {
  if (!csl::TraceCategory::FILE) return;
  csl::OVTrace trace(1);
  trace.Begin(__FILE__, function, __LINE__) << " m_fileName[" << name.c_str() << "]";
}

[[noreturn]] void throwError(VI18NError* error) { throw static_cast<VError*>(error); }

}  // namespace

VBinaryStream::VBinaryStream() = default;

VBinaryStream::~VBinaryStream() {
  try {
    Close();
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
    owned->Log();
  }
}

void VBinaryStream::Raise(int number) { throwError(new VI18NError(facility::kBstr, number)); }

void VBinaryStream::RaiseWithName(int number) {
  throwError(new VI18NError(facility::kBstr, number, Parameter(m_fileName.ToStdString())));
}

void VBinaryStream::RaiseWithCause(int number) {
  VError* cause = MakeSystemError();
  auto* error = new VI18NError(facility::kBstr, number, Parameter(m_fileName.ToStdString()));
  error->SetInnerError(cause);
  throwError(error);
}

void VBinaryStream::RaiseLength() {
  throwError(new VI18NError(facility::kDelt, msg::kLengthPrefixTooLong,
                            Parameter(m_fileName.ToStdString())));
}

VError* VBinaryStream::MakeSystemError() {
  const int code = errno;
  if (code == 0) return nullptr;
  return new VI18NError(facility::kBstr, msg::kText, Parameter(std::string(std::strerror(code))));
}

void VBinaryStream::OpenFile(AccessMode mode) {
  const char* name = m_fileName.c_str();
  errno = 0;
  switch (mode) {
    case ReadMode:
    case ReadShareMode:
      m_file = csl::openFileUtf8(name, "rb", mode == ReadMode ? csl::kShareDenyWrite : 0);
      if (m_file == nullptr) {
        if (errno == ENOENT) throwError(new VI18NFileNotFoundError(m_fileName.ToStdString()));
        RaiseWithName(msg::kFileOpenFailed);
      }
      m_accessMode = 0;
      return;
    case WriteMode:
      m_file = csl::openFileUtf8(name, "w+b", csl::kShareDenyReadWrite);
      if (m_file == nullptr) RaiseWithName(msg::kFileCreateFailed);
      m_accessMode = 1;
      return;
    case UpdateMode: {
      m_file = csl::openFileUtf8(name, "r+b", csl::kShareDenyReadWrite);
      if (m_file == nullptr) {
        auto device = csl::dev_assign_to_disk(m_fileName.ToStdString());
        if (!device) RaiseWithName(msg::kFileCreateFailed);
        std::string found;
        long handle = device->lookup(0, name, &found);
        if (handle < 0) Raise(msg::kFilePositionUnknown);
        if (handle > 0) {
          device->lookup(handle, nullptr, nullptr);
          RaiseWithName(msg::kFileCreateFailed);
        }
        if (device->ensureFolders(m_fileName.ToStdString()) < 0)
          RaiseWithName(msg::kFileCreateFailed);
        csl::dev_dassgn(std::move(device));
        m_file = csl::openFileUtf8(name, "w+b", csl::kShareDenyReadWrite);
        if (m_file == nullptr) RaiseWithName(msg::kFileCreateFailed);
        // The new name must outlast a power cut as the saves in it do.
        if (const int code = platform::SyncFolderOf(name); code != 0) {
          std::fclose(m_file);
          m_file = nullptr;
          ::unlink(name);
          errno = code;
          RaiseWithCause(msg::kFileCreateFailed);
        }
      }
      m_accessMode = 2;
      return;
    }
  }
  RaiseWithName(msg::kFileOpenFailed);
}

void VBinaryStream::Open(const VSharedString& fileName, AccessMode mode) {
  traceCall("VBinaryStream::Open", fileName);
  Close();
  m_fileName = fileName;
  m_accessMode = 0;
  m_openMode = mode;
  m_lastFileOperation = 2;
  try {
    OpenFile(mode);
  } catch (VError* error) {
    if (dynamic_cast<VI18NError*>(error) != nullptr) throw;
    std::unique_ptr<VError> owned(error);
    throwError(new VI18NError(facility::kBstr, msg::kStreamOpenFailed,
                              Parameter(owned->GetStringArg().ToStdString())));
  }
}

void VBinaryStream::Open(void* buffer, uint32_t size, AccessMode mode) {
  m_bufferStart = static_cast<uint8_t*>(buffer);
  m_cursor = m_bufferStart;
  m_bufferSize = size;
  m_bytesLeft = size;
  m_openMode = mode;
  m_accessMode = static_cast<uint32_t>(mode);
}

void VBinaryStream::Open(FILE* file, const VSharedString& fileName, AccessMode mode,
                         SettleFile settle, void* settleContext) {
  traceCall("VBinaryStream::Open", fileName);
  Close();
  m_fileName = fileName;
  m_file = file;
  m_settle = settle;
  m_settleContext = settleContext;
  m_openMode = mode;
  m_accessMode = mode == ReadMode || mode == ReadShareMode ? 0 : (mode == WriteMode ? 1 : 2);
  m_lastFileOperation = 2;
}

void VBinaryStream::Close() {
  traceCall("VBinaryStream::Close", m_fileName);
  m_bufferStart = nullptr;
  m_cursor = nullptr;
  m_bufferSize = 0;
  m_bytesLeft = 0;
  if (m_file == nullptr) return;
  FILE* file = m_file;
  m_file = nullptr;
  m_settle = nullptr;
  m_settleContext = nullptr;
  errno = 0;
  bool failed = m_accessMode != 0 && std::fflush(file) != 0;
  failed = std::fclose(file) != 0 || failed;
  if (failed) RaiseWithName(msg::kFileCloseFailed);
}

void VBinaryStream::Flush() {
  traceCall("VBinaryStream::Flush", m_fileName);
  if (m_file == nullptr) return;
  errno = 0;
  if (std::fflush(m_file) != 0 || ::fsync(Descriptor()) != 0) RaiseWithCause(msg::kFileWriteFailed);
  m_lastFileOperation = 2;
}

int VBinaryStream::Descriptor() {
  if (m_settle == nullptr) return fileno(m_file);
  if (std::fflush(m_file) != 0) return -1;
  return m_settle(m_settleContext);
}

void VBinaryStream::RewindStream(int direction) {
  traceCall("VBinaryStream::RewindStream", m_fileName);
  if ((direction != 0 && direction != 1) || (direction == 0 && m_openMode == WriteMode) ||
      (direction == 1 && m_openMode == ReadMode)) {
    throwError(new VI18NError(facility::kBstr, msg::kInternalError,
                              Parameter("VBinaryStream::RewindStream (1)")));
  }
  m_accessMode = static_cast<uint32_t>(direction);
  if (IsMemory()) {
    m_cursor = m_bufferStart;
    m_bytesLeft = m_bufferSize;
  } else {
    if (m_file == nullptr) {
      throwError(new VI18NError(facility::kBstr, msg::kInternalError,
                                Parameter("VBinaryStream::RewindStream (2)")));
    }
    errno = 0;
    if (fseeko(m_file, 0, SEEK_SET) != 0) RaiseWithCause(msg::kFileSeekFailed);
  }
  m_lastFileOperation = 2;
}

bool VBinaryStream::AtEndOfStream() {
  if (IsMemory()) return m_bytesLeft == 0;
  return m_file == nullptr || std::feof(m_file) != 0;
}

uint64_t VBinaryStream::GetStreamSize() {
  if (IsMemory()) return m_bufferSize;
  struct stat st {};
  errno = 0;
  if (m_file == nullptr || ::fstat(Descriptor(), &st) != 0) RaiseWithCause(msg::kFileReadFailed);
  return static_cast<uint64_t>(st.st_size);
}

void VBinaryStream::GetCurFilePos(fpos_t* position) {
  errno = 0;
  if (m_file == nullptr || std::fgetpos(m_file, position) != 0)
    RaiseWithCause(msg::kFileReadFailed);
}

void VBinaryStream::SetCurFilePos(const fpos_t* position) {
  errno = 0;
  if (m_file == nullptr || std::fsetpos(m_file, position) != 0)
    RaiseWithCause(msg::kFileWriteFailed);
  m_lastFileOperation = 2;
}

int64_t VBinaryStream::GetCurFileOffset() {
  errno = 0;
  off_t offset = m_file == nullptr ? -1 : ftello(m_file);
  if (offset < 0) RaiseWithCause(msg::kFileReadFailed);
  return offset;
}

void VBinaryStream::Seek(int64_t offset, int origin) {
  if (m_file == nullptr || fseeko(m_file, static_cast<off_t>(offset), origin) != 0)
    RaiseWithName(msg::kFileSeekFailed);
  m_lastFileOperation = 2;
}

void VBinaryStream::MoveCurFilePos(int64_t offset) { Seek(offset, SEEK_CUR); }
void VBinaryStream::MoveCurFilePosBEG(int64_t offset) { Seek(offset, SEEK_SET); }
void VBinaryStream::MoveCurFilePosEND(int64_t offset) { Seek(offset, SEEK_END); }

// The C runtime needs a positioning call between a write and a read.
void VBinaryStream::SwitchToReading() {
  if (m_file == nullptr) RaiseWithName(msg::kFileReadFailed);
  if (m_lastFileOperation == 1) fseeko(m_file, 0, SEEK_CUR);
  m_lastFileOperation = 0;
}

void VBinaryStream::SwitchToWriting() {
  if (m_file == nullptr) RaiseWithName(msg::kFileWriteFailed);
  if (m_lastFileOperation == 0) fseeko(m_file, 0, SEEK_CUR);
  m_lastFileOperation = 1;
}

void VBinaryStream::ReadByte(uint8_t* value) {
  if (IsMemory()) {
    if (m_bytesLeft == 0) Raise(msg::kMemoryStreamExhausted);
    *value = *m_cursor++;
    --m_bytesLeft;
    return;
  }
  SwitchToReading();
  errno = 0;
  int c = std::fgetc(m_file);
  if (c == EOF) RaiseWithCause(msg::kFileReadFailed);
  *value = static_cast<uint8_t>(c);
}

void VBinaryStream::WriteByte(uint8_t value) {
  if (IsMemory()) {
    if (m_bytesLeft == 0) Raise(msg::kMemoryStreamFull);
    *m_cursor++ = value;
    --m_bytesLeft;
    return;
  }
  SwitchToWriting();
  errno = 0;
  if (std::fputc(value, m_file) == EOF) RaiseWithCause(msg::kFileWriteFailed);
}

void VBinaryStream::UngetByte(uint8_t value) {
  if (IsMemory()) {
    if (m_cursor == m_bufferStart) Raise(msg::kMemoryStreamExhausted);
    --m_cursor;
    ++m_bytesLeft;
    return;
  }
  errno = 0;
  if (m_file == nullptr || std::ungetc(value, m_file) == EOF) RaiseWithCause(msg::kFileReadFailed);
}

void VBinaryStream::ReadBytes(void* destination, uint32_t count) {
  traceCall("VBinaryStream::ReadBytes", m_fileName);
  if (IsMemory()) {
    if (m_bytesLeft < count) Raise(msg::kMemoryStreamExhausted);
    if (count != 0) std::memcpy(destination, m_cursor, count);
    m_cursor += count;
    m_bytesLeft -= count;
    return;
  }
  SwitchToReading();
  if (count == 0) return;
  errno = 0;
  size_t read = std::fread(destination, 1, count, m_file);
  CheckEndOfFile();
  CheckIoError();
  if (read != count) RaiseWithCause(msg::kFileReadFailed);
}

void VBinaryStream::WriteBytes(const void* source, uint32_t count) {
  traceCall("VBinaryStream::WriteBytes", m_fileName);
  if (IsMemory()) {
    if (m_bytesLeft < count) Raise(msg::kMemoryStreamFull);
    if (source != nullptr) {
      if (count != 0) std::memcpy(m_cursor, source, count);
    } else {
      std::memset(m_cursor, 0, count);
    }
    m_cursor += count;
    m_bytesLeft -= count;
    return;
  }
  SwitchToWriting();
  if (count == 0) return;
  std::vector<uint8_t> zeros;
  if (source == nullptr) {
    zeros.assign(count, 0);
    source = zeros.data();
  }
  errno = 0;
  if (std::fwrite(source, 1, count, m_file) != count) RaiseWithCause(msg::kFileWriteFailed);
}

uint64_t VBinaryStream::ReadRaw(void* destination, uint64_t count) {
  if (m_file == nullptr || IsMemory()) return 0;
  if (m_lastFileOperation == 1) fseeko(m_file, 0, SEEK_CUR);
  m_lastFileOperation = 0;
  return std::fread(destination, 1, count, m_file);
}

void VBinaryStream::ReadBytesAt(int64_t offset, void* destination, uint32_t count) {
  if (IsMemory()) {
    if (offset < 0 || static_cast<uint64_t>(offset) > m_bufferSize ||
        count > m_bufferSize - static_cast<uint64_t>(offset))
      Raise(msg::kMemoryStreamExhausted);
    if (count != 0) std::memcpy(destination, m_bufferStart + offset, count);
    return;
  }
  if (m_file == nullptr || m_settle != nullptr || m_lastFileOperation == 1) {
    MoveCurFilePosBEG(offset);
    ReadBytes(destination, count);
    return;
  }
  traceCall("VBinaryStream::ReadBytesAt", m_fileName);
  auto* bytes = static_cast<uint8_t*>(destination);
  uint32_t done = 0;
  while (done < count) {
    errno = 0;
    const ssize_t got =
        ::pread(fileno(m_file), bytes + done, count - done, static_cast<off_t>(offset) + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RaiseWithCause(msg::kFileReadFailed);
    if (got == 0) {
      auto* error = new VI18NError(facility::kBstr, msg::kFileReadFailed,
                                   Parameter(m_fileName.ToStdString()));
      error->SetInnerError(new VI18NError(facility::kBstr, msg::kEndOfFile));
      throwError(error);
    }
    done += static_cast<uint32_t>(got);
  }
}

void VBinaryStream::ReadUIntBE(uint64_t* value, int n) {
  if (n < 1 || n > 8)
    throwError(new VI18NError(facility::kBstr, msg::kInternalError,
                              Parameter("VBinaryStream::ReadUIntBE")));
  *value = 0;
  for (int i = 0; i < n; ++i) {
    uint8_t byte = 0;
    ReadByte(&byte);
    *value |= static_cast<uint64_t>(byte) << (8 * (n - 1 - i));
  }
}

void VBinaryStream::WriteUIntBE(uint64_t value, int n) {
  if (n < 1 || n > 8)
    throwError(new VI18NError(facility::kBstr, msg::kInternalError,
                              Parameter("VBinaryStream::WriteUIntBE")));
  for (int i = 0; i < n; ++i) WriteByte(static_cast<uint8_t>(value >> (8 * (n - 1 - i))));
}

uint64_t VBinaryStream::ReadLengthPrefix() {
  traceCall("VBinaryStream::ReadLengthPrefix", m_fileName);
  uint64_t value = 0;
  for (int i = 0; i < kMaxPrefixBytes; ++i) {
    uint8_t byte = 0;
    ReadByte(&byte);
    value += static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  RaiseLength();
}

// What is left to read; a length beyond it cannot be genuine.
uint64_t VBinaryStream::BytesLeft() {
  if (IsMemory()) return m_bytesLeft;
  uint64_t size = GetStreamSize();
  auto offset = static_cast<uint64_t>(GetCurFileOffset());
  return offset < size ? size - offset : 0;
}

uint32_t VBinaryStream::ReadPrefixedString(char* buffer, uint32_t capacity) {
  uint64_t length = ReadLengthPrefix();
  if (length >= capacity || length > kMaxPrefixedLength) RaiseLength();
  ReadBytes(buffer, static_cast<uint32_t>(length));
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

void VBinaryStream::ReadPrefixedByteVector(std::vector<uint8_t>& bytes) {
  uint64_t length = ReadLengthPrefix();
  if (length > kMaxPrefixedLength || length > BytesLeft()) RaiseLength();
  bytes.resize(length);
  if (length != 0) ReadBytes(bytes.data(), static_cast<uint32_t>(length));
}

void VBinaryStream::WritePrefixedByteVector(const std::vector<uint8_t>& bytes) {
  traceCall("VBinaryStream::WritePrefixedByteVector", m_fileName);
  uint64_t value = bytes.size();
  if (value > kMaxPrefixedLength) RaiseLength();
  uint8_t prefix[10];
  uint32_t length = 0;
  do {
    uint8_t byte = value & 0x7F;
    if (value > 0x7F) byte |= 0x80;
    prefix[length++] = byte;
    value >>= 7;
  } while (value != 0);
  WriteBytes(prefix, length);
  if (!bytes.empty()) WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void VBinaryStream::ReadCString(char* buffer, size_t capacity) {
  traceCall("VBinaryStream::ReadCString", m_fileName);
  for (size_t i = 0;; ++i) {
    if (i >= capacity) RaiseLength();
    uint8_t byte = 0;
    ReadByte(&byte);
    buffer[i] = static_cast<char>(byte);
    if (byte == 0) return;
  }
}

void VBinaryStream::ReadStdString(std::string& text) {
  traceCall("VBinaryStream::ReadStdString", m_fileName);
  text.clear();
  for (;;) {
    uint8_t byte = 0;
    ReadByte(&byte);
    if (byte == 0) return;
    text += static_cast<char>(byte);
  }
}

void VBinaryStream::WriteCString(const char* text) {
  traceCall("VBinaryStream::WriteCString", m_fileName);
  const size_t length = text == nullptr ? 0 : std::strlen(text);
  if (IsMemory()) {
    for (size_t i = 0; i < length; ++i) WriteByte(static_cast<uint8_t>(text[i]));
    WriteByte(0);
    return;
  }
  if (length > 0) WriteBytes(text, static_cast<uint32_t>(length));
  WriteByte(0);
}

void VBinaryStream::ReadDateTime(isotime* value) {
  traceCall("VBinaryStream::ReadDateTime", m_fileName);
  uint8_t word[2];
  ReadBytes(word, 2);
  value->zone = static_cast<uint16_t>(word[0] | (word[1] << 8));
  ReadBytes(word, 2);
  value->year = static_cast<int16_t>(word[0] | (word[1] << 8));
  uint8_t* fields[] = {&value->month,          &value->day,       &value->hour,
                       &value->minute,         &value->second,    &value->hundredths,
                       &value->tenThousandths, &value->millionths};
  for (uint8_t* field : fields) ReadByte(field);
  uint8_t reserved[4];
  ReadBytes(reserved, 4);
  value->reserved = static_cast<uint32_t>(reserved[0]) | static_cast<uint32_t>(reserved[1]) << 8 |
                    static_cast<uint32_t>(reserved[2]) << 16 |
                    static_cast<uint32_t>(reserved[3]) << 24;
}

void VBinaryStream::WriteDateTime(const isotime& value) {
  traceCall("VBinaryStream::WriteDateTime", m_fileName);
  const auto year = static_cast<uint16_t>(value.year);
  const uint8_t zone[2] = {static_cast<uint8_t>(value.zone), static_cast<uint8_t>(value.zone >> 8)};
  const uint8_t yearBytes[2] = {static_cast<uint8_t>(year), static_cast<uint8_t>(year >> 8)};
  WriteBytes(zone, 2);
  WriteBytes(yearBytes, 2);
  for (uint8_t field : {value.month, value.day, value.hour, value.minute, value.second,
                        value.hundredths, value.tenThousandths, value.millionths}) {
    WriteByte(field);
  }
  const uint8_t reserved[4] = {
      static_cast<uint8_t>(value.reserved), static_cast<uint8_t>(value.reserved >> 8),
      static_cast<uint8_t>(value.reserved >> 16), static_cast<uint8_t>(value.reserved >> 24)};
  WriteBytes(reserved, 4);
}

void VBinaryStream::CheckEndOfFile() {
  if (m_file == nullptr || std::feof(m_file) == 0) return;
  auto* error =
      new VI18NError(facility::kBstr, msg::kFileReadFailed, Parameter(m_fileName.ToStdString()));
  error->SetInnerError(new VI18NError(facility::kBstr, msg::kEndOfFile));
  throwError(error);
}

void VBinaryStream::CheckIoError() {
  m_lastIoError = m_file == nullptr ? 0 : std::ferror(m_file);
  if (m_lastIoError == 0) return;
  auto* error =
      new VI18NError(facility::kBstr, msg::kFileReadFailed, Parameter(m_fileName.ToStdString()));
  error->SetInnerError(
      new VI18NError(facility::kBstr, msg::kInputOutputError, Parameter(m_lastIoError)));
  throwError(error);
}
