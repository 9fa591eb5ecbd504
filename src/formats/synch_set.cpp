#include "formats/synch_set.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "csl/message_ids.h"
#include "csl/name_validation.h"
#include "csl/v_error.h"
#include "formats/format_trace.h"
#include "formats/little_endian_io.h"

namespace synch_set_detail {

constexpr uint8_t kLeadByte = 0xFA;
constexpr uint8_t kSecondByte = 0xF3;
constexpr uint8_t kEntryMarker = 0xA5;
constexpr uint8_t kTrailerMarker = 0xAA;
constexpr uint16_t kWrittenVersion = 3;
// No reader accepts it: marks a copy whose save has not finished.
constexpr uint16_t kVersionBeingWritten = 0;

std::atomic<void (*)()> g_beforeCommitHook{nullptr};
// A location longer than any path a volume can hold means a damaged file.
constexpr size_t kMaxLocationBytes = 32768;
constexpr size_t kMaxTextLine = 511;
constexpr size_t kMinTextRecord = 250;
constexpr int kVmsNameSpace = 6;
constexpr const char kNullDateText[] = "00-000-0000 00:00:00 +0000";
constexpr const char kSynchFileName[] = "SYNCH.DAT";

[[noreturn]] void raise(VI18NError* error) { throw static_cast<VError*>(error); }

// atoi on one fixed field of a line (columns outside the line are empty).
int fieldInt(const std::string& line, size_t column, size_t width) {
  if (column >= line.size()) return 0;
  return std::atoi(line.substr(column, width).c_str());
}

// "[node::]device:[dir.sub]name.type;version" as a Windows name on the
// device "<device>_VMS"; the version is dropped.
std::string vmsToWindowsName(const std::string& text) {
  std::string rest = text;
  std::string node;
  if (size_t n = rest.find("::"); n != std::string::npos) {
    node = rest.substr(0, n);
    rest = rest.substr(n + 2);
  }
  std::string device;
  const size_t open = rest.find_first_of("[<");
  if (size_t colon = rest.find(':');
      colon != std::string::npos && (open == std::string::npos || colon < open)) {
    device = rest.substr(0, colon);
    rest = rest.substr(colon + 1);
  }
  std::string directory;
  if (!rest.empty() && (rest[0] == '[' || rest[0] == '<')) {
    const size_t close = rest.find(rest[0] == '[' ? ']' : '>');
    if (close != std::string::npos) {
      directory = rest.substr(1, close - 1);
      rest = rest.substr(close + 1);
    }
  }
  if (size_t version = rest.find(';'); version != std::string::npos) rest.resize(version);
  std::string out;
  if (!node.empty()) out += "\\\\" + node + "\\";
  if (!device.empty()) out += device + "_VMS:";
  out += "\\";
  for (char c : directory) out += c == '.' ? '\\' : c;
  if (!directory.empty()) out += "\\";
  out += rest;
  return out;
}

void applyReadRules(VSynchEntry& entry, bool binary) {
  if (entry.m_entryFlags & 0x20000u)
    entry.m_entryFlags = (entry.m_entryFlags & ~0x20000u) | 0x10000u;
  if (binary) {
    // Nearline retention counts as online retention.
    entry.m_retention[1] += entry.m_retention[3];
    entry.m_retention[2] += entry.m_retention[4];
    entry.m_retention[3] = 0;
    entry.m_retention[4] = 0;
  }
  if (entry.m_location.GetNameSpace() == kVmsNameSpace) {
    entry.m_location = VFileName(vmsToWindowsName(entry.m_location.GetName().ToStdString()),
                                 csl::kNameSpaceWindows);
  }
}

std::string joinTaskPath(const std::string& workDir, const std::string& taskName,
                         const std::string& fileName, const std::string& badName) {
  if (!csl::isPlainName(taskName) || !csl::isPlainName(fileName)) {
    raise(
        new VI18NError(kFacilitySynch, msg::kFilePositionUnknown, VI18NError::Parameter(badName)));
  }
  std::string path = workDir;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + taskName + "/" + fileName;
}

bool isFileNotFound(const VError* error) {
  return dynamic_cast<const VI18NFileNotFoundError*>(error) != nullptr;
}

void logAndDelete(VError* error) {
  std::unique_ptr<VError> owned(error);
  owned->Log();
}

VaultSynchFileNamer& currentNamer() {
  static VaultSynchFileNamer namer = &defaultVaultSynchFileName;
  return namer;
}

}  // namespace synch_set_detail

// --- VSynchEntry ------------------------------------------------------------

VSynchEntry::VSynchEntry() = default;
VSynchEntry::~VSynchEntry() = default;

bool VSynchEntry::operator<(const VSynchEntry& other) const {
  return m_synchnum < other.m_synchnum;
}

// --- VSynchStream -----------------------------------------------------------

void VSynchStream::Open(const VSharedString& synchFileName, int mode) {
  // Readers share the file with an updater: the mirror scheme gives them
  // one complete copy.
  VBinaryStream::Open(synchFileName, mode == UpdateMode ? UpdateMode : ReadShareMode);
}

void VSynchStream::Close() { VBinaryStream::Close(); }

void VSynchStream::RaiseDamaged() {
  synch_set_detail::raise(new VI18NError(kFacilitySynch, msg::kSynchFileDamaged,
                                         VI18NError::Parameter(GetFileName().ToStdString())));
}

uint32_t VSynchStream::Load(std::vector<VSynchEntry>& entries, uint32_t& saveCounter) {
  formats::traceEnter(__FILE__, "VSynchStream::Load", __LINE__, GetFileName().ToStdString());
  entries.clear();
  try {
    RewindStream(0);
    uint32_t counter = 0;
    const bool binary = ReadFileHeader(counter);
    bool atTrailer = false;
    for (;;) {
      VSynchEntry entry;
      if (!ReadEntry(entry)) {
        atTrailer = binary;
        break;
      }
      if (entry.m_synchnum == 0) break;
      entries.push_back(std::move(entry));
    }
    if (binary) {
      // An entry numbered 0 ended the list before the trailer.
      if (!atTrailer) RaiseDamaged();
      ReadFileTrailer(counter);
    }
    saveCounter = counter;
    return counter;
  } catch (...) {
    entries.clear();
    throw;
  }
}

void VSynchStream::Save(const std::vector<VSynchEntry>& entries, uint32_t saveCounter) {
  formats::traceEnter(__FILE__, "VSynchStream::Save", __LINE__, GetFileName().ToStdString());
  // The header's version stays invalid until the body and trailer are on
  // disk, so a copy cut short at any point reads as damaged and the other
  // copy is used; each step is synced before the next can reach the disk.
  RewindStream(1);
  writeHeaderFields(synch_set_detail::kVersionBeingWritten, saveCounter);
  Flush();
  for (const VSynchEntry& entry : entries) {
    if (entry.m_bActive) WriteEntry(entry);
  }
  WriteFileTrailer(saveCounter);
  Flush();
  errno = 0;
  if (::ftruncate(fileno(m_file), static_cast<off_t>(GetCurFileOffset())) != 0)
    RaiseWithCause(msg::kFileWriteFailed);
  if (auto hook = synch_set_detail::g_beforeCommitHook.load()) hook();
  RewindStream(1);
  WriteFileHeader(saveCounter);
  Flush();
}

bool VSynchStream::ReadFileHeader(uint32_t& saveCounter) {
  using namespace synch_set_detail;
  m_version = 0;
  saveCounter = 0;
  uint8_t lead = 0;
  if (ReadRaw(&lead, 1) != 1) {
    CheckIoError();
    return false;  // empty: the text form without records
  }
  if (lead != kLeadByte) {
    UngetByte(lead);
    return false;
  }
  uint8_t second = 0;
  ReadByte(&second);
  if (second != kSecondByte) RaiseDamaged();
  const uint16_t version = formats::readUInt16LE(*this);
  if (version < 1 || version > 3) RaiseDamaged();
  m_version = version;
  saveCounter = formats::readUInt32LE(*this);
  return true;
}

bool VSynchStream::ReadEntry(VSynchEntry& entry) {
  using namespace synch_set_detail;
  entry = VSynchEntry();
  if (m_version == 0) {
    std::string line;
    bool last = false;
    if (!ReadTextLine(line, last)) return false;
    if (line.size() < kMinTextRecord) {
      if (last) return false;
      RaiseDamaged();
    }
    if (!ConvertOldTextEntry(entry, line)) RaiseDamaged();
    applyReadRules(entry, false);
    return true;
  }
  uint8_t marker = 0;
  ReadByte(&marker);
  if (marker == kTrailerMarker) return false;
  if (marker != kEntryMarker) RaiseDamaged();
  uint8_t active = 0;
  ReadByte(&active);
  entry.m_bActive = active != 0;
  entry.m_synchnum = formats::readUInt32LE(*this);
  entry.m_valueA = formats::readUInt32LE(*this);
  entry.m_valueB = m_version >= 2 ? formats::readUInt32LE(*this) : 1;
  entry.m_typeFlags = formats::readUInt32LE(*this);
  ReadDateTime(&entry.m_backupTime);
  entry.m_storageBytes = formats::readUIntBE(*this, 8);
  if (m_version >= 3) {
    entry.m_originalSize = formats::readUIntBE(*this, 8);
    entry.m_compressedSize = formats::readUIntBE(*this, 8);
    entry.m_deltaSize = formats::readUIntBE(*this, 8);
  } else {
    entry.m_originalSize = entry.m_compressedSize = entry.m_deltaSize = entry.m_storageBytes;
  }
  entry.m_entryFlags = formats::readUInt32LE(*this);
  std::string location;
  try {
    std::vector<char> buffer(kMaxLocationBytes);
    ReadCString(buffer.data(), buffer.size());
    location = buffer.data();
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
    auto* i18n = dynamic_cast<VI18NError*>(owned.get());
    if (i18n == nullptr || !i18n->HasMessage() ||
        i18n->GetMessage()->GetNumber() != msg::kLengthPrefixTooLong) {
      throw owned.release();
    }
    auto* damaged = new VI18NError(kFacilitySynch, msg::kSynchFileDamaged,
                                   VI18NError::Parameter(GetFileName().ToStdString()));
    damaged->SetInnerError(owned.release());
    raise(damaged);
  }
  uint8_t nameType = 0;
  ReadByte(&nameType);
  entry.m_location = VFileName(location, nameType);
  for (uint32_t& value : entry.m_retention) value = formats::readUInt32LE(*this);
  applyReadRules(entry, true);
  return true;
}

void VSynchStream::ReadFileTrailer(uint32_t saveCounter) {
  if (formats::readUInt32LE(*this) != saveCounter) RaiseDamaged();
}

void VSynchStream::WriteFileHeader(uint32_t saveCounter) {
  writeHeaderFields(synch_set_detail::kWrittenVersion, saveCounter);
}

void VSynchStream::writeHeaderFields(uint16_t version, uint32_t saveCounter) {
  m_version = synch_set_detail::kWrittenVersion;
  WriteByte(synch_set_detail::kLeadByte);
  WriteByte(synch_set_detail::kSecondByte);
  formats::writeUInt16LE(*this, version);
  formats::writeUInt32LE(*this, saveCounter);
}

void VSynchStream::WriteEntry(const VSynchEntry& entry) {
  WriteByte(synch_set_detail::kEntryMarker);
  WriteByte(entry.m_bActive ? 1 : 0);
  formats::writeUInt32LE(*this, entry.m_synchnum);
  formats::writeUInt32LE(*this, entry.m_valueA);
  formats::writeUInt32LE(*this, entry.m_valueB);
  formats::writeUInt32LE(*this, entry.m_typeFlags);
  WriteDateTime(entry.m_backupTime);
  formats::writeUIntBE(*this, entry.m_storageBytes, 8);
  formats::writeUIntBE(*this, entry.m_originalSize, 8);
  formats::writeUIntBE(*this, entry.m_compressedSize, 8);
  formats::writeUIntBE(*this, entry.m_deltaSize, 8);
  formats::writeUInt32LE(*this, entry.m_entryFlags);
  WriteCString(entry.m_location.GetName().c_str());
  WriteByte(static_cast<uint8_t>(entry.m_location.GetNameSpace()));
  for (uint32_t value : entry.m_retention) formats::writeUInt32LE(*this, value);
}

void VSynchStream::WriteFileTrailer(uint32_t saveCounter) {
  WriteByte(synch_set_detail::kTrailerMarker);
  formats::writeUInt32LE(*this, saveCounter);
}

bool VSynchStream::ReadTextLine(std::string& line, bool& last) {
  line.clear();
  uint8_t byte = 0;
  bool any = false;
  while (ReadRaw(&byte, 1) == 1) {
    any = true;
    if (byte == '\n') break;
    if (line.size() >= synch_set_detail::kMaxTextLine) RaiseDamaged();
    line += static_cast<char>(byte);
  }
  CheckIoError();
  if (!any) return false;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (ReadRaw(&byte, 1) == 1) {
    UngetByte(byte);
    last = false;
  } else {
    CheckIoError();
    last = true;
  }
  return true;
}

bool VSynchStream::ConvertOldTextEntry(VSynchEntry& entry, const std::string& line) {
  using synch_set_detail::fieldInt;
  entry.m_bActive = !line.empty() && line[0] >= '1' && line[0] <= '9';
  entry.m_synchnum = static_cast<uint32_t>(fieldInt(line, 1, 8));
  entry.m_valueA = static_cast<uint32_t>(fieldInt(line, 9, 8));
  entry.m_typeFlags = static_cast<uint32_t>(fieldInt(line, 17, 9));
  const std::string date = line.size() > 26 ? line.substr(26, 29) : std::string();
  const std::string_view nullText(synch_set_detail::kNullDateText);
  entry.m_backupTime = isotime{};
  if (date.compare(0, nullText.size(), nullText) != 0 &&
      parseDateTimeText(&entry.m_backupTime, date.c_str()) == 0) {
    return false;
  }
  const size_t base = line.size() > 50 && line[50] == ' ' ? 54 : 55;
  for (int i = 0; i < 6; ++i) {
    entry.m_retention[i] =
        static_cast<uint32_t>(fieldInt(line, base + 9 * static_cast<size_t>(i), 9));
  }
  // The older writer stored the size as a signed 32-bit number; a negative
  // one is no size at all.
  const int storage = fieldInt(line, base + 54, 9);
  entry.m_storageBytes = storage < 0 ? 0 : static_cast<uint64_t>(storage);
  entry.m_entryFlags = static_cast<uint32_t>(fieldInt(line, base + 63, 9));
  const int length = fieldInt(line, base + 72, 3);
  std::string location;
  if (length > 0 && base + 75 < line.size())
    location = line.substr(base + 75, static_cast<size_t>(length));
  entry.m_location = VFileName(location, csl::kNameSpaceWindows);
  entry.m_valueB = 1;
  entry.m_originalSize = entry.m_compressedSize = entry.m_deltaSize = 0;
  return true;
}

// --- file names ---------------------------------------------------------------

VaultSynchFileNamer setVaultSynchFileNamer(VaultSynchFileNamer namer) {
  VaultSynchFileNamer previous = synch_set_detail::currentNamer();
  synch_set_detail::currentNamer() = namer != nullptr ? namer : &defaultVaultSynchFileName;
  return previous;
}

std::string defaultVaultSynchFileName(const std::string& workDir, const std::string& taskName,
                                      const std::string& vaultId) {
  if (vaultId.empty())
    return synch_set_detail::joinTaskPath(workDir, taskName, "SYNCH.DAT", taskName);
  const std::string bad = csl::isPlainName(taskName) ? vaultId : taskName;
  return synch_set_detail::joinTaskPath(workDir, taskName, vaultId + ".SYN", bad);
}

std::string VSynchSet::buildVirtualSynchFileName(const std::string& workDir,
                                                 const std::string& taskName) {
  if (taskName.empty()) return workDir;
  return synch_set_detail::joinTaskPath(workDir, taskName, synch_set_detail::kSynchFileName,
                                        taskName);
}

std::string VSynchSet::mirrorFileName(const std::string& synchFileName) {
  const size_t slash = synchFileName.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = synchFileName.rfind('.');
  const size_t end = dot == std::string::npos || dot < start ? synchFileName.size() : dot;
  return synchFileName.substr(0, end) + ".MIR";
}

// --- VSynchSet ----------------------------------------------------------------

VSynchSet::VSynchSet() = default;

VSynchSet::~VSynchSet() { CloseFiles(); }

void VSynchSet::CloseFiles() noexcept {
  // The mirror first: an updater waiting for the synch file then finds the
  // mirror free as well.
  for (VSynchStream* stream : {&m_mirrorStream, &m_synchStream}) {
    try {
      stream->Close();
    } catch (VError* error) {
      delete error;
    }
  }
}

int VSynchSet::Open(const std::string& workDir, const std::string& taskName, bool bModifyIntent) {
  std::string fileName;
  try {
    fileName = buildVirtualSynchFileName(workDir, taskName);
  } catch (VError* error) {
    synch_set_detail::logAndDelete(error);
    return -1;
  }
  return OpenByFile(fileName, bModifyIntent);
}

int VSynchSet::OpenVaultSynchSet(const std::string& workDir, const std::string& taskName,
                                 const std::string& vaultID, bool modifyIntent) {
  if (vaultID.empty()) return Open(workDir, taskName, modifyIntent);
  std::string fileName;
  try {
    fileName = synch_set_detail::currentNamer()(workDir, taskName, vaultID);
  } catch (VError* error) {
    synch_set_detail::logAndDelete(error);
    return -1;
  }
  return OpenByFile(fileName, modifyIntent);
}

int VSynchSet::OpenByFile(const std::string& synchFileName, bool bModifyIntent) {
  formats::traceEnter(__FILE__, "VSynchSet::OpenByFile", __LINE__, synchFileName);
  using namespace synch_set_detail;
  if (m_bOpen) {
    // The open set keeps its entries and files.
    logAndDelete(new VI18NError(kFacilitySynch, msg::kInternalError,
                                VI18NError::Parameter("VSynchSet::OpenByFile")));
    return -1;
  }
  std::unique_ptr<VError> synchOpenError;
  std::unique_ptr<VError> mirrorOpenError;
  try {
    m_entries.clear();
    const std::string mirrorName = mirrorFileName(synchFileName);
    const int mode = bModifyIntent ? VBinaryStream::UpdateMode : VBinaryStream::ReadMode;
    bool synchMissing = false;
    for (int attempt = 0;; ++attempt) {
      try {
        m_synchStream.Open(VSharedString(synchFileName), mode);
        break;
      } catch (VError* error) {
        std::unique_ptr<VError> owned(error);
        if (!bModifyIntent) {
          if (isFileNotFound(owned.get())) {
            synchMissing = true;
          } else {
            synchOpenError = std::move(owned);
          }
          break;
        }
        if (attempt >= kOpenRetries) throw owned.release();
        std::this_thread::sleep_for(m_retryInterval);
      }
    }
    try {
      m_mirrorStream.Open(VSharedString(mirrorName), mode);
    } catch (VError* error) {
      if (bModifyIntent) throw;
      mirrorOpenError.reset(error);
    }

    // Counters are signed so that a copy that failed to load (-1) never
    // wins over one that loaded.
    std::vector<VSynchEntry> synchEntries;
    std::vector<VSynchEntry> mirrorEntries;
    int64_t synchCounter = -1;
    int64_t mirrorCounter = -1;
    if (synchMissing) {
      synchCounter = 0;
    } else if (synchOpenError) {
      logAndDelete(synchOpenError.release());
    } else {
      try {
        uint32_t counter = 0;
        m_synchStream.Load(synchEntries, counter);
        synchCounter = counter;
      } catch (VError* error) {
        logAndDelete(error);
      }
    }
    if (mirrorOpenError) {
      logAndDelete(mirrorOpenError.release());
    } else {
      try {
        uint32_t counter = 0;
        m_mirrorStream.Load(mirrorEntries, counter);
        mirrorCounter = counter;
      } catch (VError* error) {
        logAndDelete(error);
      }
    }
    if (synchCounter < 0 && mirrorCounter < 0)
      raise(new VI18NError(kFacilitySynch, msg::kSynchFileUnreadable));

    const bool useMirror = mirrorCounter > synchCounter;
    m_entries = std::move(useMirror ? mirrorEntries : synchEntries);
    m_saveCounter = static_cast<uint32_t>(useMirror ? mirrorCounter : synchCounter);
    if (bModifyIntent && (synchCounter > 0 || mirrorCounter > 0)) {
      (useMirror ? m_synchStream : m_mirrorStream).Save(m_entries, m_saveCounter);
    }
    m_bOpen = true;
    if (!bModifyIntent) CloseFiles();
    return 1;
  } catch (VError* error) {
    logAndDelete(error);
  }
  m_entries.clear();
  CloseFiles();
  return -1;
}

int VSynchSet::Close(bool bSave) {
  formats::traceEnter(__FILE__, "VSynchSet::Close", __LINE__,
                      m_synchStream.GetFileName().ToStdString());
  using namespace synch_set_detail;
  if (!bSave) {
    int result = 1;
    for (VSynchStream* stream : {&m_mirrorStream, &m_synchStream}) {
      try {
        stream->Close();
      } catch (VError* error) {
        logAndDelete(error);
        result = -1;
      }
    }
    m_bOpen = false;
    return result;
  }
  try {
    if (!m_bOpen)
      raise(new VI18NError(kFacilitySynch, msg::kInternalError,
                           VI18NError::Parameter("VSynchSet::Close")));
    ++m_saveCounter;
    m_synchStream.Save(m_entries, m_saveCounter);
    m_mirrorStream.Save(m_entries, m_saveCounter);
    m_mirrorStream.Close();
    m_synchStream.Close();
    m_bOpen = false;
    // The saved files no longer hold the inactive entries.
    std::erase_if(m_entries, [](const VSynchEntry& entry) { return !entry.m_bActive; });
    return 1;
  } catch (VError* error) {
    CloseFiles();
    m_bOpen = false;
    logAndDelete(error);
    return -1;
  }
}

VSynchEntry& VSynchSet::operator[](int index) { return GetAt(index); }

VSynchEntry& VSynchSet::GetAt(int index) {
  if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) {
    throw std::out_of_range("invalid vector<T> subscript");
  }
  return m_entries[static_cast<size_t>(index)];
}

bool VSynchSet::AddEntry(VSynchEntry& entry) {
  entry.m_bActive = true;
  try {
    m_entries.push_back(entry);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int VSynchSet::FindEntry(uint32_t synchnum) const {
  for (size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].m_bActive && m_entries[i].m_synchnum == synchnum) return static_cast<int>(i);
  }
  return -1;
}

bool VSynchSet::FindSafesetIndexInSynchList(uint32_t synchnum, int /*unused*/,
                                            int32_t& index) const {
  constexpr uint32_t kCatalogedServerEntry = 0x10204;
  index = FindEntry(synchnum);
  if (index < 0) return false;
  const VSynchEntry& entry = m_entries[static_cast<size_t>(index)];
  return entry.m_bActive && (entry.m_entryFlags & kCatalogedServerEntry) == kCatalogedServerEntry;
}

int VSynchSet::FindLatest(int peripheral, int category, int mask) const {
  (void)peripheral;
  (void)category;
  const auto required = static_cast<uint32_t>(mask);
  int kept = -1;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const VSynchEntry& entry = m_entries[i];
    if (!entry.m_bActive || (entry.m_typeFlags & 1u) == 0) continue;
    if (mask != -1 && (entry.m_entryFlags & required) != required) continue;
    if (kept < 0) {
      kept = static_cast<int>(i);
      continue;
    }
    const VSynchEntry& best = m_entries[static_cast<size_t>(kept)];
    if (VDateTime::Compare(&best.m_backupTime, &entry.m_backupTime) == 1 &&
        entry.m_synchnum > best.m_synchnum) {
      kept = static_cast<int>(i);
    }
  }
  return kept;
}

namespace synch_set_testing {
void setBeforeCommitHook(void (*hook)()) { synch_set_detail::g_beforeCommitHook = hook; }
}  // namespace synch_set_testing
