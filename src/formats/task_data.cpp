#include "formats/task_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "csl/agent_utils.h"
#include "csl/file_utils.h"
#include "csl/i18n_message.h"
#include "csl/io_buffer.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/utf8.h"
#include "csl/v_file_name.h"
#include "formats/task_key_table.h"
#include "ovccl/string_utils.h"
#include "platform/atomic_file.h"
#include "plugins/plugins.h"

namespace task_data_text {
constexpr const char* kParsFacility = "PARS";
constexpr int kSeverityError = 3;
constexpr const char* kContinuationEnd = "\"-";
constexpr size_t kMaxLinePiece = 78;
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kSecretMask = "***";

// 0 clear, 1 a load is configuring the registry, 2 configured. Once
// configured it stays so for the life of the process.
std::atomic<int> g_pluginListState{0};

void trace(const char* function, int line, const std::string& text) {
  if (!csl::TraceCategory::WyvCPARSE) return;
  csl::OVTrace t;
  t.Begin(__FILE__, function, line) << text.c_str();
}

bool endsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Whether the reader takes the next line beginning with a quote as the
// rest of this one. In a continuation line the opening quote is not part of
// the closing mark.
bool continuesOnNextLine(const std::string& line, bool joined) {
  return endsWith(line, kContinuationEnd) &&
         (!joined || line.size() > std::strlen(kContinuationEnd));
}

// A whole decimal number of 32 bits, nothing else.
bool parseDecimal(const std::string& text, int32_t& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

bool isFullDiskError(int error) { return error == ENOSPC || error == EDQUOT; }

}  // namespace task_data_text

// --- VTDEntry ---------------------------------------------------------------

VTDEntry::VTDEntry(int key, const std::string& value, int formatVersion, int kindMask)
    : flags(static_cast<uint32_t>(kindMask)),
      formatVersion(formatVersion),
      key(key),
      value(ovccl::trim(value)) {
  TaskKeyDefinition row;
  if (findTaskKeyDefinition(key, row)) {
    flags = row.flags;
    if (key < 10000) {
      name = row.name;
    } else {
      formatTaskKeyName(key, name, formatVersion, static_cast<int>(row.flags));
    }
  }
}

int VTDEntry::Compare(const VTDEntry& other) const {
  if (IsLess(other)) return -1;
  if (IsGreater(other)) return 1;
  return 0;
}

VTDEntry& VTDEntry::Assign(const VTDEntry& other) {
  *this = other;
  return *this;
}

bool VTDEntry::IsEqual(const VTDEntry& other) const {
  if (name.empty() || other.name.empty()) return key == other.key;
  return name == other.name;
}

bool VTDEntry::IsGreater(const VTDEntry& other) const {
  if (name.empty() || other.name.empty()) return key > other.key;
  return name > other.name;
}

bool VTDEntry::IsLess(const VTDEntry& other) const {
  if (name.empty() || other.name.empty()) return key < other.key;
  return name < other.name;
}

// --- Construction -------------------------------------------------------------

VTaskData::VTaskData(const std::string& fileName) : fileName(fileName) { entries_.reserve(50); }
VTaskData::VTaskData(const VSharedString& fileName, int rawValues)
    : fileName(fileName.ToStdString()), rawValues(rawValues) {
  entries_.reserve(50);
}
VTaskData::VTaskData(const char* fileName, int rawValues)
    : fileName(fileName == nullptr ? "" : fileName), rawValues(rawValues) {
  entries_.reserve(50);
}
VTaskData::~VTaskData() = default;

const VTDEntry* VTaskData::findEntry(int key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

VTDEntry* VTaskData::findEntryMutable(int key) {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

void VTaskData::appendEntry(VTDEntry entry) {
  index_.emplace(entry.key, entries_.size());
  entries_.push_back(std::move(entry));
}

void VTaskData::rebuildIndex() {
  index_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key, i);
}

bool VTaskData::isSecretKey(int key) const {
  TaskKeyDefinition row;
  if (!findTaskKeyDefinition(key, row)) return false;
  return (row.flags & kTaskKeyCredential) != 0 || std::strcmp(row.type, "#P") == 0;
}

// --- Loading ------------------------------------------------------------------

int VTaskData::LoadFile(const std::string& name, int sideEffects) {
  const std::string path = name.empty() ? fileName : name;
  platform::SweepFolderOnceOf(path);
  // One open, one fstat and the reads: a job list loads every job file.
  if (path.empty() || !csl::isValidUtf8(path)) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info {};
  std::string text;
  bool failed = ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxTextSize;
  if (!failed) {
    text.resize(static_cast<size_t>(info.st_size));
    size_t used = 0;
    while (used < text.size()) {
      const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      used += static_cast<size_t>(n);
    }
    text.resize(used);
  }
  ::close(fd);
  if (failed) return -1;
  if (!Deserialize(text, sideEffects)) {
    task_data_text::trace(
        "VTaskData::LoadFile", __LINE__,
        "Deserialize failed at line  [" + std::to_string(errorLine) + "]->  [" + errorText + "]");
    return 0;
  }
  return 1;
}

void VTaskData::logLoadFailure(const std::string& name) const {
  I18NMessage::LogMessage(msg::kTaskDataSyntaxError, task_data_text::kParsFacility,
                          task_data_text::kSeverityError, I18NMessage::Parameter(name),
                          I18NMessage::Parameter(errorLine));
  I18NMessage::LogMessage(msg::kTaskDataSyntaxError, task_data_text::kParsFacility,
                          task_data_text::kSeverityError, I18NMessage::Parameter(name),
                          I18NMessage::Parameter(errorLine), I18NMessage::Parameter(errorText));
}

int VTaskData::LoadFromFile(const std::string& name) {
  const int result = LoadFile(name, 1);
  if (result == 0) {
    const std::string path = name.empty() ? fileName : name;
    task_data_text::trace("VTaskData::LoadFromFile", __LINE__,
                          "syntax error  [" + path + "], line  [" + std::to_string(errorLine) +
                              "]:  [" + errorText + "]");
    logLoadFailure(path);
  }
  return result;
}

int VTaskData::LoadBuffer(const IoBuffer* buffer) {
  std::string text;
  if (buffer != nullptr && buffer->dataStart != nullptr &&
      buffer->used <= static_cast<uint64_t>(kMaxTextSize)) {
    const char* data = reinterpret_cast<const char*>(buffer->dataStart);
    const size_t count = static_cast<size_t>(buffer->used);
    const void* zero = std::memchr(data, '\0', count);
    text.assign(
        data, zero == nullptr ? count : static_cast<size_t>(static_cast<const char*>(zero) - data));
  }
  return Deserialize(text, 1) ? 1 : 0;
}

int VTaskData::LoadFromBuffer(const IoBuffer* buffer) {
  const int result = LoadBuffer(buffer);
  if (result == 0) logLoadFailure(fileName);
  return result;
}

bool VTaskData::Deserialize(const std::string& text, int sideEffects) {
  sectionPath_.clear();
  pendingLine_.clear();
  continues_ = false;
  pendingJoined_ = false;
  versionSeen_ = false;
  errorLine = 0;
  errorText.clear();
  agentVersion.clear();
  formatVersion = kTaskDataOldestVersion;
  kindMask = 1;
  if (text.empty()) return false;
  task_data_text::trace("VTaskData::Deserialize", __LINE__,
                        "Size of string: " + std::to_string(text.size()));

  int32_t lineNumber = 0;
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    ++lineNumber;
    std::string line = ovccl::trimRight(text.substr(from, end - from), ovccl::kWhiteSpace);
    if (!ParseLine(line, sideEffects)) {
      errorLine = lineNumber;
      // A refused secret shows its name only.
      if (lastLineSecret_) {
        errorText =
            ovccl::trim(line.substr(0, line.find('='))) + " = " + task_data_text::kSecretMask;
      } else {
        errorText = ovccl::trim(line);
      }
      return false;
    }
    if (end == text.size()) break;
    from = end + 1;
  }
  task_data_text::trace("VTaskData::Deserialize", __LINE__,
                        "Number of lines to parse: " + std::to_string(lineNumber));
  return true;
}

bool VTaskData::ParseLine(const std::string& rawLine, int sideEffects) {
  lastLineSecret_ = false;
  std::string line = ovccl::trim(rawLine);
  const size_t comment = line.find("//");
  if (comment != std::string::npos) line = ovccl::trim(line.substr(0, comment));
  if (line.empty()) return true;

  // Pieces join without their marks (the closing "\"-" and the opening
  // quote), so a value may hold those characters itself.
  const bool joined = continues_ && line[0] == '"';
  continues_ = task_data_text::continuesOnNextLine(line, joined);
  std::string piece = joined ? line.substr(1) : line;
  if (continues_) piece.resize(piece.size() - std::strlen(task_data_text::kContinuationEnd));
  if (joined) {
    pendingLine_ += piece;
    pendingJoined_ = true;
  } else {
    pendingLine_ = piece;
    pendingJoined_ = false;
  }
  if (continues_) return true;
  if (pendingLine_.empty()) return false;

  // A section line is never continued.
  if (!pendingJoined_ && pendingLine_.back() == '{') {
    pendingLine_.pop_back();
    sectionPath_ += ovccl::trim(pendingLine_) + ".";
    pendingLine_.clear();
    return true;
  }
  if (!pendingJoined_ && pendingLine_ == "}") {
    // Cut after the second-to-last "." (the path ends in ".").
    const size_t last = sectionPath_.size() >= 2
                            ? sectionPath_.find_last_of('.', sectionPath_.size() - 2)
                            : std::string::npos;
    sectionPath_ = last == std::string::npos ? std::string() : sectionPath_.substr(0, last + 1);
    pendingLine_.clear();
    return true;
  }

  const size_t equals = pendingLine_.find('=');
  if (equals == std::string::npos) return false;
  const std::string ownName = ovccl::trim(pendingLine_.substr(0, equals));
  // An empty name would match the nameless key.
  if (ownName.empty()) return false;
  const std::string name = sectionPath_ + ownName;
  int key = 0;
  if (!lookupTaskKeyByName(name, key, formatVersion, kindMask)) return false;
  std::string value = ovccl::trim(pendingLine_.substr(equals + 1));
  lastLineSecret_ = isSecretKey(key);
  if (csl::TraceCategory::WyvCPARSE) {
    task_data_text::trace("VTaskData::ParseLine", __LINE__,
                          "Parseline: [" + name + " = " +
                              (lastLineSecret_ ? task_data_text::kSecretMask : value) + "]");
  }

  switch (key) {
    case kTaskKeyWyvCVersion: {
      int32_t version = 0;
      // A second version line would reread the names already taken.
      if (versionSeen_ || !task_data_text::parseDecimal(value, version) ||
          version >= kTaskDataFirstUnknownVersion)
        return false;
      versionSeen_ = true;
      formatVersion = version;
      pendingLine_.clear();
      return true;
    }
    case kTaskKeyBuildVersion:
      agentVersion = value;
      pendingLine_.clear();
      return true;
    case kTaskKeyType: {
      int32_t mask = 0;
      if (!task_data_text::parseDecimal(value, mask)) return false;
      kindMask = mask;
      pendingLine_.clear();
      return true;
    }
    default:
      break;
  }

  if (sideEffects != 0) {
    if ((key >= kTaskKeyPluginPathFirst && key <= kTaskKeyPluginPathLast) ||
        key == kTaskKeyOracleHome) {
      csl::SetOracleHome(value);
    } else if (key == kTaskKeyPlugins) {
      int expected = 0;
      // Only the first load that carries the list configures the registry.
      if (task_data_text::g_pluginListState.compare_exchange_strong(expected, 1)) {
        pluginsText = value;
        pendingLine_.clear();
        if (SetRawValue(key, value) < 1) {
          task_data_text::g_pluginListState.store(0);
          return false;
        }
        try {
          IPlugins::instance().setPluginsString(value);
          task_data_text::g_pluginListState.store(2);
        } catch (...) {
          task_data_text::g_pluginListState.store(0);
        }
        return true;
      }
    }
  }

  if (SetRawValue(key, value) <= 0) return false;
  pendingLine_.clear();
  return true;
}

// --- Writing ------------------------------------------------------------------

bool VTaskData::unparseInto(const VTDEntry& entry, std::string& text,
                            std::vector<std::string>& openSections) const {
  std::string name;
  formatTaskKeyName(entry.key, name, formatVersion, kindMask);
  // A line without a name would read back as nothing, or as another key.
  if (name.empty()) return false;
  std::vector<std::string> pieces;
  ovccl::split(name, '.', pieces);
  const size_t depth = pieces.size() - 1;

  size_t same = 0;
  while (same < openSections.size() && same < depth && openSections[same] == pieces[same]) ++same;
  if (same < openSections.size()) {
    while (openSections.size() > same) {
      openSections.pop_back();
      text.append(2 * openSections.size(), ' ');
      text += "}";
      text += task_data_text::kLineEnd;
    }
    if (!openSections.empty()) text += task_data_text::kLineEnd;
  }
  for (size_t i = openSections.size(); i < depth; ++i) {
    openSections.push_back(pieces[i]);
    text.append(2 * i, ' ');
    text += pieces[i] + " {" + task_data_text::kLineEnd;
  }

  std::string line(2 * depth, ' ');
  line += pieces.back() + " = " + entry.value;
  if (csl::TraceCategory::WyvCPARSE) {
    task_data_text::trace(
        "VTaskData::UnparseLine", __LINE__,
        " Adding line: [" + name + " = " +
            (isSecretKey(entry.key) ? std::string(task_data_text::kSecretMask) : entry.value) +
            "]");
  }
  // Pieces of at most 78 bytes; "//" is split between its slashes so that no
  // line holds a comment mark.
  std::string written;
  bool joined = false;
  size_t start = 0;
  for (size_t i = 1; i <= line.size(); ++i) {
    if (i < line.size() && i - start < task_data_text::kMaxLinePiece &&
        !(line[i] == '/' && line[i - 1] == '/'))
      continue;
    joined = start > 0;
    if (joined) {
      text += task_data_text::kContinuationEnd;
      text += task_data_text::kLineEnd;
    }
    written = joined ? "\"" : "";
    written.append(line, start, i - start);
    text += written;
    start = i;
  }
  // A last line the reader would take as unfinished, or as a section, gets an
  // empty piece after it.
  if (task_data_text::continuesOnNextLine(written, joined) ||
      (!joined && !written.empty() && written.back() == '{')) {
    text += task_data_text::kContinuationEnd;
    text += task_data_text::kLineEnd;
    text += '"';
  }
  text += task_data_text::kLineEnd;
  if (openSections.empty()) text += task_data_text::kLineEnd;
  return true;
}

bool VTaskData::UnparseLine(const VTDEntry& entry, std::string& text) {
  return unparseInto(entry, text, openSections_);
}

bool VTaskData::serializeInto(std::string& text, bool omitHeader,
                              std::vector<std::string>& openSections) const {
  openSections.clear();
  std::vector<const VTDEntry*> sorted;
  sorted.reserve(entries_.size());
  for (const VTDEntry& e : entries_) sorted.push_back(&e);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const VTDEntry* a, const VTDEntry* b) { return a->IsLess(*b); });

  text.clear();
  if (!omitHeader && !headerText.empty()) text += headerText + task_data_text::kLineEnd;
  bool ok = unparseInto(VTDEntry(kTaskKeyBuildVersion, agentVersion, formatVersion, kindMask), text,
                        openSections) &&
            unparseInto(VTDEntry(kTaskKeyWyvCVersion, std::to_string(formatVersion), formatVersion,
                                 kindMask),
                        text, openSections) &&
            unparseInto(VTDEntry(kTaskKeyType, std::to_string(kindMask), formatVersion, kindMask),
                        text, openSections);
  for (const VTDEntry* e : sorted) ok = ok && unparseInto(*e, text, openSections);
  if (!ok) {
    text.clear();
    openSections.clear();
    return false;
  }
  if (!openSections.empty()) {
    for (size_t depth = openSections.size(); depth-- > 0;) {
      text.append(2 * depth, ' ');
      text += "}";
      text += task_data_text::kLineEnd;
    }
    text += task_data_text::kLineEnd;
    openSections.clear();
  }
  return true;
}

int VTaskData::Serialize(std::string& text, int omitHeader) {
  if (!serializeInto(text, omitHeader != 0, openSections_)) {
    task_data_text::trace("VTaskData::Serialize", __LINE__, "a setting has no key name");
    return 0;
  }
  return static_cast<int>(text.size());
}

unsigned char* VTaskData::digest() const {
  std::string text;
  std::vector<std::string> openSections;
  serializeInto(text, true, openSections);
  return ovccl::Signature::digest(text.data(), static_cast<int>(text.size()));
}

std::string VTaskData::GetTaskName() const {
  // The name's own separators decide: "/" paths here, "\" from a Windows peer.
  const int nameSpace = fileName.find('/') != std::string::npos ? 9 : csl::kNameSpaceWindows;
  std::string base;
  if (VFileName::GetPartOfText(base, 8, fileName, nameSpace) < 0) return std::string();
  return base;
}

int VTaskData::SaveToBuffer(IoBuffer* buffer) {
  std::string text;
  if (Serialize(text, 0) <= 0) return 0;
  if (buffer == nullptr || buffer->freeSpace < text.size()) return 0;
  copyIntoIoBuffer(text.data(), text.size(), buffer);
  return static_cast<int>(text.size());
}

int VTaskData::SaveToFile(const std::string& name) {
  const std::string path = name.empty() ? fileName : name;
  std::string text;
  if (Serialize(text, 0) <= 0) {
    task_data_text::trace("VTaskData::SaveToFile", __LINE__,
                          "Filed to serialize the data for file  [" + path + "]");
    return -2;
  }
  if (path.empty()) return 0;

  // A failure at any step leaves the earlier file as it was.
  if (const int error = platform::WriteFileAtomically(path, text); error != 0) {
    const bool full = task_data_text::isFullDiskError(error);
    task_data_text::trace("VTaskData::SaveToFile", __LINE__,
                          std::string(full ? "Cannot allocate space for the file: "
                                           : "General failure during writing to the file: ") +
                              platform::DescribeFileError(path, error));
    return full ? -3 : 0;
  }
  return static_cast<int>(text.size());
}
