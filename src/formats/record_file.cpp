#include "formats/record_file.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "cipher/crc.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/v_error.h"
#include "ovccl/path_utils.h"
#include "platform/atomic_file.h"
#include "system/system_utils.h"

namespace csl {

namespace record_file_detail {

constexpr char kCrcKey[] = "CRC";
constexpr char kVersionKey[] = "Version";
constexpr char kMutexSuffix[] = ".OrvantaRecordFileLock";
constexpr int kSeverityE = 3;

std::atomic<void (*)()> g_beforeReplaceHook{nullptr};
std::atomic<void (*)()> g_afterAppendWriteHook{nullptr};

void trace(const char* function, int line, const std::string& text) {
  if (!TraceCategory::UTIL) return;
  OVTrace t(1);
  t.Begin(__FILE__, function, line) << text;
}

void logMessage(int facilityNumber, int number) {
  I18NMessage::LogMessage(number, GetFacilityName(facilityNumber), kSeverityE);
}
void logMessage(int facilityNumber, int number, const I18NMessage::Parameter& p1) {
  I18NMessage::LogMessage(number, GetFacilityName(facilityNumber), kSeverityE, p1);
}
void logMessage(int facilityNumber, int number, const I18NMessage::Parameter& p1,
                const I18NMessage::Parameter& p2) {
  I18NMessage::LogMessage(number, GetFacilityName(facilityNumber), kSeverityE, p1, p2);
}

// The CRC of a generic record line; false when no calculator can be made.
bool lineCrc(const std::string& text, uint32_t& crc) {
  CrcCalculator* calculator = crc_create(1);
  if (calculator == nullptr) return false;
  crc = crc_compute(calculator, text.data(), static_cast<uint32_t>(text.size()), 0);
  std::free(calculator);
  return true;
}

// Leading decimal digits as an integer; 0 when there are none.
int64_t versionNumber(const std::string& text) {
  int64_t value = 0;
  return stringToInteger(text, value) ? value : 0;
}

// Replaces the file with the bytes. An existing file's permissions are kept;
// a new file is owner-only.
void replaceFile(const std::string& path, const std::string& bytes) {
  platform::AtomicFileWriter writer;
  int rc = writer.Open(path, {.keepExistingMode = true});
  if (rc == 0) rc = writer.Write(bytes.data(), bytes.size());
  if (rc == 0) {
    if (auto hook = g_beforeReplaceHook.load()) hook();
    rc = writer.Commit();
  }
  if (rc != 0) throw std::runtime_error(platform::DescribeFileError(path, rc));
}

// An append first records the file's old and new lengths and the CRC of
// the added bytes beside the file, so that the next user of the file can
// tell a whole batch from a part of one after the appender was killed. The
// record and its name are synced before the batch is written: after a power
// cut a half batch always finds the record that cuts it.
std::string appendJournalPath(const std::string& path) { return path + ".appending"; }

bool tailCrc(int fd, uint64_t from, uint64_t to, uint32_t& crc) {
  std::string bytes(static_cast<size_t>(to - from), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(from + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return lineCrc(bytes, crc);
}

// Keeps a batch that reached the file whole, cuts a partial one away, and
// removes the journal. False when the file could not be cut back.
bool finishJournal(int fd, const std::string& path) {
  const std::string journal = appendJournalPath(path);
  std::ifstream in(journal, std::ios::binary);
  if (!in.is_open()) return true;
  uint64_t oldSize = 0;
  uint64_t newSize = 0;
  uint32_t crc = 0;
  std::string end;
  const bool complete = static_cast<bool>(in >> oldSize >> newSize >> crc >> end) && end == "end";
  in.close();
  struct stat st {};
  if (complete && fd >= 0 && ::fstat(fd, &st) == 0) {
    const auto size = static_cast<uint64_t>(st.st_size);
    uint32_t found = 0;
    const bool whole = size == newSize && newSize >= oldSize &&
                       tailCrc(fd, oldSize, newSize, found) && found == crc;
    if (!whole && size > oldSize) {
      if (::ftruncate(fd, static_cast<off_t>(oldSize)) != 0 || ::fsync(fd) != 0) return false;
    }
  }
  // An incomplete journal was cut short before the file was touched.
  ::unlink(journal.c_str());
  return true;
}

void finishInterruptedAppend(const std::string& path) {
  if (!ovccl::fileExists(appendJournalPath(path))) return;
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  const bool ok = finishJournal(fd, path);
  if (fd >= 0) ::close(fd);
  if (!ok) throw std::runtime_error("cannot cut back an interrupted append");
}

bool writeJournal(const std::string& path, uint64_t oldSize, uint64_t newSize, uint32_t crc) {
  platform::FileCalls& calls = platform::CurrentFileCalls();
  const std::string journal = appendJournalPath(path);
  const int fd = calls.Open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = std::to_string(oldSize) + " " + std::to_string(newSize) + " " +
                           std::to_string(crc) + " end\n";
  bool ok = platform::WriteFully(fd, text.data(), text.size()) == 0 && calls.Fsync(fd) == 0;
  ok = calls.Close(fd) == 0 && ok;
  ok = ok && platform::SyncFolderOf(journal) == 0;
  if (!ok) calls.Unlink(journal.c_str());
  return ok;
}

// Adds the bytes at the end of the file (after a line separator when the
// last line lacks one) and syncs them; on failure the file is cut back to
// its old length.
bool appendWhole(const std::string& path, std::string text, char separator) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  char last = separator;
  bool ok =
      ::fstat(fd, &st) == 0 && (st.st_size == 0 || ::pread(fd, &last, 1, st.st_size - 1) == 1);
  if (ok && last != separator) text.insert(text.begin(), separator);
  const auto oldSize = static_cast<uint64_t>(st.st_size);
  uint32_t crc = 0;
  ok = ok && lineCrc(text, crc) && writeJournal(path, oldSize, oldSize + text.size(), crc);
  if (!ok) {
    ::close(fd);
    return false;
  }
  ok = ::lseek(fd, 0, SEEK_END) == static_cast<off_t>(oldSize) &&
       platform::WriteFully(fd, text.data(), text.size()) == 0;
  if (auto hook = g_afterAppendWriteHook.load()) hook();
  ok = ok && platform::CurrentFileCalls().Fsync(fd) == 0;
  platform::FileCalls& calls = platform::CurrentFileCalls();
  if (ok) {
    calls.Unlink(appendJournalPath(path).c_str());
  } else if (::ftruncate(fd, static_cast<off_t>(oldSize)) == 0 && calls.Fsync(fd) == 0) {
    calls.Unlink(appendJournalPath(path).c_str());
  }
  ::close(fd);
  return ok;
}
}  // namespace record_file_detail

bool stringToInteger(const std::string& text, int64_t& value) {
  value = 0;
  if (text.empty()) return true;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                                  : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// --- Record

Record::~Record() = default;

bool Record::fromString(const std::string& text, const std::string& context) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(kItemSeparator, start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    const size_t equals = piece.find(kKeyValueSeparator);
    if (equals == std::string::npos || equals == 0) {
      record_file_detail::logMessage(facility::kUtil, msg::kRecordTextUnparsable, context, piece);
      return false;
    }
    ValueAt(piece.substr(0, equals)) = piece.substr(equals + 1);
  }
  return !items_.empty();
}

std::string Record::toString() const {
  std::string line;
  for (const auto& [key, value] : items_) {
    line += key;
    line += kKeyValueSeparator;
    line += value;
    line += kItemSeparator;
  }
  return line;
}

bool Record::IsValid() const { return true; }

std::string Record::GetValueString(const std::string& key) const {
  const std::string* value = FindValue(key);
  if (value == nullptr)
    throw static_cast<VError*>(new VI18NError(facility::kUtil, msg::kInvalidArgument,
                                              VI18NError::Parameter("csl::Record::GetValueString"),
                                              VI18NError::Parameter(key)));
  return *value;
}

const std::string* Record::FindValue(const std::string& key) const {
  const auto found = items_.find(key);
  return found == items_.end() ? nullptr : &found->second;
}

std::string& Record::ValueAt(const std::string& key) { return items_[key]; }

// --- EventRecord

bool EventRecord::IsWholeLineKey(const std::string& key) {
  return ovccl::string::icompare(key, "JobEvent") == 0 ||
         ovccl::string::icompare(key, "AutoUpgradeEvent") == 0;
}

bool EventRecord::fromString(const std::string& line, const std::string& context) {
  using record_file_detail::trace;
  try {
    const size_t comma = line.find(kItemSeparator);
    const size_t equals = line.find(kKeyValueSeparator);
    if (comma == std::string::npos || equals == std::string::npos) {
      trace("csl::EventRecord::fromString", __LINE__,
            "Could not find kItemSeparator_[,] kKeyValueSeparator_[=] in the record.");
      return false;
    }
    if (line.compare(0, equals, record_file_detail::kCrcKey) != 0) {
      trace("csl::EventRecord::fromString", __LINE__,
            "Could not find kCRCKey[CRC] string in the record.");
      return false;
    }
    const std::string number = line.substr(equals + 1, comma - equals - 1);
    if (number.empty()) {
      trace("csl::EventRecord::fromString", __LINE__, "No CRC number after kKeyValueSeparator_[=]");
      return false;
    }
    uint64_t stored = 0;
    for (char c : number) {
      if (c < '0' || c > '9') {
        trace("csl::EventRecord::fromString", __LINE__,
              "CRC number corrupt - it contains non digits");
        return false;
      }
      stored = stored * 10 + static_cast<uint64_t>(c - '0');
      if (stored > 0xFFFFFFFFULL) {
        trace("csl::EventRecord::fromString", __LINE__,
              "CRC number string can't be converted to uint32_t");
        return false;
      }
    }
    const std::string rest = line.substr(comma + 1);
    uint32_t crc = 0;
    if (!record_file_detail::lineCrc(rest, crc) || crc != stored) {
      trace("csl::EventRecord::fromString", __LINE__, "CRC mismatch");
      return false;
    }
    const size_t keyEnd = rest.find(kKeyValueSeparator);
    if (keyEnd == std::string::npos || keyEnd == 0) {
      record_file_detail::logMessage(facility::kUtil, msg::kRecordTextUnparsable, context, rest);
      return false;
    }
    const std::string key = rest.substr(0, keyEnd);
    if (IsWholeLineKey(key)) {
      if (rest.back() != kItemSeparator) {
        record_file_detail::logMessage(facility::kUtil, msg::kRecordTextUnparsable, context, rest);
        return false;
      }
      ValueAt(key) = rest.substr(keyEnd + 1, rest.size() - keyEnd - 2);
      return true;
    }
    return Record::fromString(rest, context);
  } catch (...) {
    record_file_detail::logMessage(facility::kUtil, msg::kRecordTextUnparsable, context, line);
    return false;
  }
}

std::string EventRecord::toString() const {
  const std::string generic = Record::toString();
  uint32_t crc = 0;
  if (!record_file_detail::lineCrc(generic, crc)) {
    record_file_detail::logMessage(facility::kCrck, msg::kCrcCalculatorUnavailable);
    return generic;
  }
  return std::string(record_file_detail::kCrcKey) + kKeyValueSeparator + std::to_string(crc) +
         kItemSeparator + generic;
}

bool EventRecord::IsValid() const { return false; }

bool EventRecord::MatchesType(const std::string& typeKey, const std::string& line) const {
  const size_t comma = line.find(kItemSeparator);
  if (comma == std::string::npos) return false;
  const std::string probe = typeKey + kKeyValueSeparator;
  const std::string after = line.substr(comma + 1, probe.size());
  return after.size() == probe.size() && ovccl::string::icompare(after, probe) == 0;
}

bool HeaderEventRecord::IsValid() const { return false; }
std::string HeaderEventRecord::Describe() const { return std::string(); }
std::string HeaderEventRecord::GetDateTimeString() const { return std::string(); }
int HeaderEventRecord::Upload(pelmar_notificationProxy*, int&) { return 1; }
bool HeaderEventRecord::IsOfType(const std::string&) const { return false; }

// --- RecordFactory

RecordFactory::~RecordFactory() = default;

bool RecordFactory::IsAvailable(std::string&) const { return true; }

// --- RecordFile

RecordFile::RecordFile(const std::string& path, std::shared_ptr<RecordFactory> factory)
    : path_(path), factory_(std::move(factory)) {
  RecordFile::Reset();
}

RecordFile::~RecordFile() = default;

std::string RecordFile::MutexName(const std::string& path) {
  return toForwardSlashes(path) + record_file_detail::kMutexSuffix;
}

void RecordFile::Reset() {
  version_ = CurrentVersion();
  records_.clear();
}

bool RecordFile::InitializeLock() {
  mutex_ = std::make_shared<InterprocessMutex>(MutexName(path_));
  return mutex_->Initialize();
}

std::shared_ptr<InterprocessMutex> RecordFile::GetMutex() const { return mutex_; }

bool RecordFile::AddRecord(std::shared_ptr<Record> record) {
  if (!record || !record->IsValid()) return false;
  records_.push_back(std::move(record));
  return true;
}

std::shared_ptr<Record> RecordFile::Front() const { return records_.front(); }

void RecordFile::PopFront() { records_.pop_front(); }

bool RecordFile::factoryAvailable(const char* operation) const {
  std::string reason;
  if (factory_ && factory_->IsAvailable(reason)) return true;
  record_file_detail::logMessage(
      facility::kVadi, msg::kExceptionText,
      std::string(operation) + ": the file " + path_ + " is left as it is: " + reason);
  return false;
}

bool RecordFile::ReadHeader(std::istream& stream, std::string& version) {
  try {
    stream.clear();
    stream.seekg(0);
    if (!stream.good()) throw std::runtime_error("stream not good");
    std::string line;
    std::getline(stream, line, LineSeparator());
    HeaderEventRecord header;
    if (!header.fromString(line, path_)) return false;
    try {
      version = header.GetValueString(record_file_detail::kVersionKey);
    } catch (VError* error) {
      delete error;
      return false;
    }
    stream.clear();
    stream.seekg(HeaderSize());
    return true;
  } catch (...) {
    record_file_detail::trace("csl::RecordFile::ReadHeader", __LINE__,
                              "Exception while reading header of file " + path_);
    return false;
  }
}

bool RecordFile::WriteHeader(std::ostream& stream, const std::string& version) {
  stream.seekp(0);
  HeaderEventRecord header;
  header.ValueAt(record_file_detail::kVersionKey) = version;
  const std::string line = header.toString() + LineSeparator();
  const size_t area = static_cast<size_t>(HeaderSize()) - 1;
  if (line.size() > area) throw std::runtime_error("the header line does not fit its area");
  stream << line << std::string(area - line.size(), ' ') << LineSeparator();
  return true;
}

bool RecordFile::LoadWithoutLock() {
  Reset();
  platform::SweepFolderOnceOf(path_);
  if (!factoryAvailable("csl::RecordFile::LoadWithoutLock")) return false;
  try {
    record_file_detail::finishInterruptedAppend(path_);
    if (!ovccl::fileExists(path_)) {
      record_file_detail::trace(
          "csl::RecordFile::LoadWithoutLock", __LINE__,
          "File filepath_[" + path_ + "] does not exist. Will return 0 records in");
      return true;
    }
    std::ifstream stream(path_, std::ios::in | std::ios::binary);
    if (!stream.is_open()) {
      record_file_detail::logMessage(facility::kVadi, msg::kRecordFileOpenFailed, path_);
      return false;
    }
    if (!ReadHeader(stream, version_)) {
      record_file_detail::logMessage(facility::kVadi, msg::kRecordFileHeaderUnreadable);
      return false;
    }
    size_t rejected = 0;
    std::string line;
    while (stream.good() && std::getline(stream, line, LineSeparator())) {
      if (line.empty()) continue;
      std::shared_ptr<Record> record = factory_->Create(line, path_);
      if (!record) {
        ++rejected;
      } else if (!AddRecord(record)) {
        record_file_detail::logMessage(facility::kVadi, msg::kRecordRefused, record->toString());
        ++rejected;
      }
    }
    return !(rejected > 0 && records_.empty());
  } catch (...) {
    record_file_detail::logMessage(facility::kUtil, msg::kFileReadFailed, path_);
    record_file_detail::trace("csl::RecordFile::LoadWithoutLock", __LINE__,
                              "Exception while reading file filepath_[" + path_ + "]");
    return false;
  }
}

bool RecordFile::Load() {
  if (!mutex_) return false;
  InterprocessMutexScopedLock lock(mutex_);
  lock.lock();
  return LoadWithoutLock();
}

bool RecordFile::SaveWithoutLock() {
  if (!factoryAvailable("csl::RecordFile::SaveWithoutLock")) return false;
  try {
    // Before the new content lands: a late cut-back would truncate it.
    record_file_detail::finishInterruptedAppend(path_);
    std::ostringstream content(std::ios::out | std::ios::binary);
    WriteHeader(content, version_);
    for (const auto& record : records_) content << record->toString() << LineSeparator();
    record_file_detail::replaceFile(path_, content.str());
    return true;
  } catch (...) {
    record_file_detail::logMessage(facility::kUtil, msg::kFileWriteFailed, path_);
    record_file_detail::trace("csl::RecordFile::SaveWithoutLock", __LINE__,
                              "Exception while writing file filepath_[" + path_ + "]");
    return false;
  }
}

bool RecordFile::Save() {
  if (!mutex_) return false;
  InterprocessMutexScopedLock lock(mutex_);
  lock.lock();
  return SaveWithoutLock();
}

bool RecordFile::Append() {
  if (!mutex_) return false;
  InterprocessMutexScopedLock lock(GetMutex());
  lock.lock();
  if (!factoryAvailable("csl::RecordFile::Append")) return false;
  try {
    record_file_detail::finishInterruptedAppend(path_);
    if (!ovccl::fileExists(path_)) return SaveWithoutLock();
    {
      std::fstream stream(path_, std::ios::in | std::ios::out | std::ios::binary);
      if (!stream.is_open()) return false;
      std::string fileVersion;
      if (!ReadHeader(stream, fileVersion)) {
        stream.clear();
        WriteHeader(stream, version_);
        fileVersion.clear();
      }
      if (record_file_detail::versionNumber(CurrentVersion()) <
          record_file_detail::versionNumber(fileVersion))
        return false;
      stream.flush();
      if (!stream.good()) throw std::runtime_error("header repair failed");
    }
    std::string text;
    for (const auto& record : records_) text += record->toString() + LineSeparator();
    if (!record_file_detail::appendWhole(path_, text, LineSeparator()))
      throw std::runtime_error("append failed");
    return true;
  } catch (...) {
    record_file_detail::logMessage(facility::kUtil, msg::kFileWriteFailed, path_);
    record_file_detail::trace("csl::RecordFile::Append", __LINE__,
                              "Exception while writing file filepath_[" + path_ + "]");
    return false;
  }
}

size_t RecordFile::Count() const { return records_.size(); }
bool RecordFile::IsEmpty() const { return records_.empty(); }
std::string RecordFile::GetVersion() const { return version_; }
std::string RecordFile::CurrentVersion() const { return "1"; }
int RecordFile::HeaderSize() const { return 256; }
char RecordFile::LineSeparator() const { return '\n'; }
std::string RecordFile::GetFilePath() const { return path_; }

void RecordFile::RemoveRecord(const std::shared_ptr<Record>& record) {
  const std::string line = record->toString();
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if ((*it)->toString() == line) {
      records_.erase(it);
      return;
    }
  }
}

namespace record_file_testing {
void setBeforeReplaceHook(void (*hook)()) { record_file_detail::g_beforeReplaceHook = hook; }
void setAfterAppendWriteHook(void (*hook)()) { record_file_detail::g_afterAppendWriteHook = hook; }
}  // namespace record_file_testing

}  // namespace csl
