#include "formats/catalog_stream_v4.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "csl/message_ids.h"
#include "csl/v_binary_stream.h"
#include "csl/v_error.h"
#include "formats/format_trace.h"
#include "formats/little_endian_io.h"

namespace catalog_stream_v4_detail {
constexpr uint16_t kVersion = 4;
constexpr uint64_t kNumberLimit = uint64_t{1} << 56;
constexpr size_t kMaxNameBytes = VCatalogStreamV4::kNameBufferSize - 1;
constexpr size_t kMaxTextRecord = 2048;
constexpr size_t kMaxPrefix = 255;
constexpr int kDevice = 1;
constexpr int kDirectory = 2;
constexpr int kFile = 3;
constexpr const char kNullDateText[] = "00-000-0000 00:00:00 +0000";

[[noreturn]] void raise(VI18NError* error) { throw static_cast<VError*>(error); }

void logAndDelete(VError* error) {
  std::unique_ptr<VError> owned(error);
  owned->Log();
}

void logWrapped(int number, const std::string& fileName, VError* cause) {
  auto* error = new VI18NError(kFacilityCatalog, number, VI18NError::Parameter(fileName));
  error->SetInnerError(cause);
  logAndDelete(error);
}

long fieldLong(const std::string& text, size_t column, size_t width) {
  if (column >= text.size()) return 0;
  return std::atol(text.substr(column, width).c_str());
}

bool isSlashType(int type) { return type == 2 || type == 9; }

void addNumbers(VCatalogEntry& sum, const VCatalogEntry& entry) {
  sum.m_size += entry.m_size;
  sum.m_number2 += entry.m_number2;
  sum.m_number3 += entry.m_number3;
  sum.m_number4 += entry.m_number4;
}

// A listed directory or device carries no date and no m_number32.
void clearDateAndNumber32(VCatalogEntry& entry) {
  entry.m_dateTime = isotime{};
  entry.m_number32 = 0;
}

void reduceToFilePart(VFileName& name) {
  name.SetPart(11, nullptr);
  name.SetPart(12, nullptr);
  name.SetPart(13, nullptr);
}

bool hasPart(VFileName& name, int part) {
  int status = 0;
  name.GetPart(part, &status);
  return status > 0;
}

}  // namespace catalog_stream_v4_detail

VCatalogStreamV4::VCatalogStreamV4() = default;
VCatalogStreamV4::~VCatalogStreamV4() = default;

bool VCatalogStreamV4::WriteEntry(const uint8_t*, const std::vector<VCatalogEntryName>&, uint8_t,
                                  bool, const uint64_t*, const uint64_t*, const uint64_t*,
                                  const uint64_t*) {
  catalog_stream_v4_detail::logAndDelete(
      new VI18NError(kFacilityCatalog, msg::kInvalidArgument,
                     VI18NError::Parameter("VCatalogStreamV4::WriteEntry")));
  return false;
}

bool VCatalogStreamV4::WriteEntry(const VCatalogEntry& entry) {
  using namespace catalog_stream_v4_detail;
  const std::string name = entry.m_name.GetName().ToStdString();
  const int type = entry.m_name.GetNameSpace();
  const bool compact = type == csl::kNameSpaceCompact;
  const bool storable = entry.m_size < kNumberLimit && entry.m_number2 < kNumberLimit &&
                        entry.m_number3 < kNumberLimit && entry.m_number4 < kNumberLimit &&
                        entry.m_fileType <= 4 && name.size() <= kMaxNameBytes && type >= 0 &&
                        type <= 255 && (!compact || name.size() >= 2) &&
                        std::strlen(name.c_str()) == name.size();
  if (m_failed || m_stream == nullptr || !storable) {
    // Nothing of this record is written.
    logWrapped(msg::kFileWriteFailed, FileName(),
               new VI18NError(kFacilityCatalog, msg::kInternalError,
                              VI18NError::Parameter("VCatalogStreamV4::WriteEntry")));
    return false;
  }
  try {
    const int counts[4] = {
        formats::minimalByteCount(entry.m_size), formats::minimalByteCount(entry.m_number2),
        formats::minimalByteCount(entry.m_number3), formats::minimalByteCount(entry.m_number4)};
    // Kind 4 means directory, as 2 does; the record holds two bits.
    const unsigned kind = entry.m_fileType == 4 ? 2u : entry.m_fileType;
    uint16_t control = static_cast<uint16_t>(counts[0] | (counts[1] << 3) | (counts[2] << 6) |
                                             (counts[3] << 9) | (kind << 12));
    const bool withNumber32 = entry.m_number32 != m_previousNumber32;
    if (withNumber32) control |= 0x8000;
    formats::writeUInt16LE(*m_stream, control);
    formats::writeUIntBE(*m_stream, entry.m_size, counts[0]);
    formats::writeUIntBE(*m_stream, entry.m_number2, counts[1]);
    formats::writeUIntBE(*m_stream, entry.m_number3, counts[2]);
    formats::writeUIntBE(*m_stream, entry.m_number4, counts[3]);
    if (withNumber32) {
      formats::writeUInt32LE(*m_stream, entry.m_number32);
      m_previousNumber32 = entry.m_number32;
    }
    const isotime& t = entry.m_dateTime;
    uint32_t packed = (t.minute & 0x3Fu) | ((t.hour & 0x1Fu) << 6) | ((t.day & 0x1Fu) << 11) |
                      ((t.month & 0xFu) << 16) | ((static_cast<uint32_t>(t.year) & 0x7FFu) << 20);
    const bool withZone = t.zone != m_previousZone;
    if (withZone) packed |= 0x80000000u;
    formats::writeUInt32LE(*m_stream, packed);
    if (withZone) {
      formats::writeUInt16LE(*m_stream, t.zone);
      m_previousZone = t.zone;
    }
    m_stream->WriteByte(static_cast<uint8_t>(type));
    // The two header bytes of a compact name are written anyway, so they
    // count as shared.
    size_t prefix = compact ? 2 : 0;
    while (prefix < kMaxPrefix && prefix < name.size() && prefix < m_nameBuffer.size() &&
           name[prefix] == m_nameBuffer[prefix]) {
      ++prefix;
    }
    if (prefix == name.size() && prefix == m_nameBuffer.size()) prefix = 0;
    m_stream->WriteByte(static_cast<uint8_t>(prefix));
    if (compact) m_stream->WriteBytes(name.data(), 2);
    m_nameBuffer = name;
    m_stream->WriteCString(name.c_str() + prefix);
    return true;
  } catch (VError* error) {
    m_failed = true;
    logWrapped(msg::kFileWriteFailed, FileName(), error);
    return false;
  }
}

bool VCatalogStreamV4::Close(VProgress*) {
  formats::traceEnter(__FILE__, "VCatalogStreamV4::Close", __LINE__, FileName());
  if (m_stream == nullptr) return !m_failed;
  bool ok = true;
  try {
    m_stream->Close();
  } catch (VError* error) {
    catalog_stream_v4_detail::logAndDelete(error);
    ok = false;
  }
  if (m_failed || !ok) {
    // A record was cut short or not all reached the file: the catalog's
    // name never gets it.
    DiscardPendingFile();
    return false;
  }
  return CommitPendingFile();
}

void VCatalogStreamV4::ReadFileHeader() {}

void VCatalogStreamV4::WriteFileHeader() {
  m_version = catalog_stream_v4_detail::kVersion;
  WriteCommonHeader();
}

bool VCatalogStreamV4::Rewind() {
  m_previousNumber32 = 0;
  m_previousZone = 0;
  m_nameBuffer.clear();
  try {
    if (m_stream == nullptr) {
      catalog_stream_v4_detail::raise(
          new VI18NError(kFacilityCatalog, msg::kInternalError,
                         VI18NError::Parameter("VCatalogStreamV4::Rewind")));
    }
    m_stream->MoveCurFilePosBEG(m_version == 0 ? 0 : 9);
    return true;
  } catch (VError* error) {
    catalog_stream_v4_detail::logAndDelete(error);
    return false;
  }
}

int VCatalogStreamV4::ReadRecord(VCatalogEntry& entry) {
  entry = VCatalogEntry();
  try {
    if (m_stream == nullptr) {
      catalog_stream_v4_detail::raise(
          new VI18NError(kFacilityCatalog, msg::kInternalError,
                         VI18NError::Parameter("VCatalogStreamV4::ReadEntry")));
    }
    return m_version == 0 ? ReadTextRecord(entry) : ReadBinaryRecord(entry);
  } catch (VError* error) {
    entry = VCatalogEntry();
    catalog_stream_v4_detail::logWrapped(msg::kFileReadFailed, FileName(), error);
    return -1;
  }
}

int VCatalogStreamV4::ReadBinaryRecord(VCatalogEntry& entry) {
  using namespace catalog_stream_v4_detail;
  auto damaged = [this]() {
    raise(
        new VI18NError(kFacilityCatalog, msg::kFileReadFailed, VI18NError::Parameter(FileName())));
  };
  uint8_t low = 0;
  if (m_stream->ReadRaw(&low, 1) != 1) {
    m_stream->CheckIoError();
    return 0;
  }
  uint8_t high = 0;
  m_stream->ReadByte(&high);
  const unsigned control = low | (static_cast<unsigned>(high) << 8);
  entry.m_size = formats::readUIntBE(*m_stream, static_cast<int>(control & 7));
  entry.m_number2 = formats::readUIntBE(*m_stream, static_cast<int>((control >> 3) & 7));
  entry.m_number3 = formats::readUIntBE(*m_stream, static_cast<int>((control >> 6) & 7));
  entry.m_number4 = formats::readUIntBE(*m_stream, static_cast<int>((control >> 9) & 7));
  if (m_version == 2) entry.m_number4 = entry.m_size;
  entry.m_fileType = static_cast<uint8_t>((control >> 12) & 3);
  if (control & 0x8000) m_previousNumber32 = formats::readUInt32LE(*m_stream);
  entry.m_number32 = m_previousNumber32;
  const uint32_t packed = formats::readUInt32LE(*m_stream);
  if (packed & 0x80000000u) m_previousZone = formats::readUInt16LE(*m_stream);
  isotime& t = entry.m_dateTime;
  t.minute = static_cast<uint8_t>(packed & 0x3F);
  t.hour = static_cast<uint8_t>((packed >> 6) & 0x1F);
  t.day = static_cast<uint8_t>((packed >> 11) & 0x1F);
  t.month = static_cast<uint8_t>((packed >> 16) & 0xF);
  t.year = static_cast<int16_t>((packed >> 20) & 0x7FF);
  const uint16_t offsetBits = m_previousZone & 0x0FFF;
  t.zone = offsetBits != 0 ? static_cast<uint16_t>(kZoneKind | offsetBits) : 0;
  uint8_t type = csl::kNameSpaceCompact;
  if (m_version == 4) m_stream->ReadByte(&type);
  uint8_t prefix = 0;
  m_stream->ReadByte(&prefix);
  const bool compact = type == csl::kNameSpaceCompact;
  std::string name = m_nameBuffer;
  if (compact) {
    if (name.size() < 2) name.resize(2);
    m_stream->ReadBytes(name.data(), 2);
  }
  if (prefix > name.size()) damaged();
  name.resize(prefix);
  char rest[kNameBufferSize];
  try {
    m_stream->ReadCString(rest, kNameBufferSize - prefix);
  } catch (VError* error) {
    delete error;
    damaged();
  }
  name += rest;
  if (name.size() > kMaxNameBytes || (compact && name.size() < 2)) damaged();
  m_nameBuffer = name;
  entry.m_name = VFileName(name, type);
  return 1;
}

int VCatalogStreamV4::ReadTextRecord(VCatalogEntry& entry) {
  using namespace catalog_stream_v4_detail;
  std::string line;
  uint8_t byte = 0;
  bool any = false;
  while (m_stream->ReadRaw(&byte, 1) == 1) {
    any = true;
    if (byte == 0) break;
    if (line.size() >= kMaxTextRecord)
      raise(new VI18NError(kFacilityCatalog, msg::kFileReadFailed,
                           VI18NError::Parameter(FileName())));
    line += static_cast<char>(byte);
  }
  m_stream->CheckIoError();
  if (!any) return 0;
  if (byte != 0)
    raise(
        new VI18NError(kFacilityCatalog, msg::kFileReadFailed, VI18NError::Parameter(FileName())));
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  entry.m_size = static_cast<uint64_t>(fieldLong(line, 0, 9));
  entry.m_number2 = static_cast<uint64_t>(fieldLong(line, 9, 9));
  entry.m_number32 = static_cast<uint32_t>(fieldLong(line, 18, 9));
  const std::string date = line.size() > 27 ? line.substr(27, 29) : std::string();
  if (date.compare(0, sizeof kNullDateText - 1, kNullDateText) != 0 &&
      parseDateTimeText(&entry.m_dateTime, date.c_str()) == 0) {
    raise(
        new VI18NError(kFacilityCatalog, msg::kFileReadFailed, VI18NError::Parameter(FileName())));
  }
  const size_t typeColumn = line.size() > 51 && line[51] == ' ' ? 55 : 56;
  const int type = static_cast<int>(fieldLong(line, typeColumn, 2));
  entry.m_fileType = static_cast<uint8_t>(fieldLong(line, typeColumn + 2, 2));
  const std::string name =
      line.size() > typeColumn + 4 ? line.substr(typeColumn + 4) : std::string();
  entry.m_name = VFileName(name, type);
  if (!csl::isKnownNameSpace(type) || !entry.m_name.ConvertToType(csl::kNameSpaceCompact)) {
    raise(
        new VI18NError(kFacilityCatalog, msg::kFileReadFailed, VI18NError::Parameter(FileName())));
  }
  return 1;
}

bool VCatalogStreamV4::ReadEntry(const char* szFilter, int iNamspc, unsigned int uiOpt, bool bStart,
                                 VCatalogEntry& entry) {
  formats::traceEnter(__FILE__, "VCatalogStreamV4::ReadEntry", __LINE__, FileName());
  using namespace catalog_stream_v4_detail;
  const std::string filter = szFilter != nullptr ? szFilter : "";
  const int type = iNamspc == -1 ? m_defaultNameType : iNamspc;
  int result = -1;
  try {
    bool match = false;
    VFileName pattern;
    switch (type) {
      case 0:
      case 1:
      case 4:
      case 8:
      case 2:
      case 9: {
        const bool slash = isSlashType(type);
        if (uiOpt & kOptionAllEntries) {
          if (filter != "*")
            raise(new VI18NError(kFacilityCatalog, msg::kCatalogPatternNeedsStar,
                                 VI18NError::Parameter(filter)));
          pattern = VFileName(slash ? "/./*" : "*:\\.\\*", type);
          match = true;
          break;
        }
        pattern = VFileName(filter, type);
        match = hasPart(pattern, 14);
        if (!match && slash && filter == "/") pattern = VFileName("/*.*", type);
        break;
      }
      default:
        raise(new VI18NError(kFacilityCatalog, msg::kCatalogNameTypeUnsupported));
    }
    result = match ? MatchQuery(bStart ? &pattern : nullptr, entry)
                   : DirectoryListing(bStart ? &pattern : nullptr, type, entry);
  } catch (VError*) {
    throw;
  } catch (...) {
    result = -1;
  }
  if (result < 0) {
    raise(new VI18NError(kFacilityCatalog, msg::kCatalogQueryFailed,
                         VI18NError::Parameter("VCatalogStreamV4::ReadEntry()")));
  }
  return result == 1;
}

int VCatalogStreamV4::MatchQuery(const VFileName* pattern, VCatalogEntry& entry) {
  if (pattern != nullptr) {
    if (!Rewind()) return -1;
    m_pattern = *pattern;
    m_pattern.ConvertToType(csl::kNameSpaceCompact);
  }
  for (;;) {
    const int read = ReadRecord(entry);
    if (read <= 0) return read;
    if (entry.m_name.Compare(m_pattern, 16)) return 1;
  }
}

int VCatalogStreamV4::DirectoryListing(const VFileName* pattern, int patternType,
                                       VCatalogEntry& entry) {
  using namespace catalog_stream_v4_detail;
  if (pattern != nullptr) {
    m_pending = VCatalogEntry();
    m_hasPending = false;
    m_listingBelowTop = false;
    m_pattern = *pattern;
    m_pattern.ConvertToType(csl::kNameSpaceCompact);
    m_pattern.SetPart(11, nullptr);
    if (hasPart(m_pattern, 14)) {
      // The root of a slash name space, extended by "*.*".
      if (isSlashType(patternType) && !hasPart(m_pattern, 12)) m_listingBelowTop = true;
    } else {
      m_pattern.SetPart(8, "*");
      m_pattern.SetPart(9, "*");
      if (hasPart(m_pattern, 13)) m_listingBelowTop = true;
    }
    if (!Rewind()) return -1;
  }
  if (!hasPart(m_pattern, 12) && !m_listingBelowTop) return ListDevices(entry);
  return ListDirectory(entry);
}

int VCatalogStreamV4::ListDevices(VCatalogEntry& entry) {
  using namespace catalog_stream_v4_detail;
  for (;;) {
    VCatalogEntry next;
    const int read = ReadRecord(next);
    if (read < 0) return -1;
    if (read > 0 && !m_hasPending) {
      m_pending = next;
      m_hasPending = true;
      continue;
    }
    if (read > 0 && next.m_name.ComparePart(12, m_pending.m_name) == 0) {
      addNumbers(m_pending, next);
      continue;
    }
    if (!m_hasPending) return 0;
    entry = m_pending;
    entry.m_fileType = kDevice;
    clearDateAndNumber32(entry);
    if (isSlashType(entry.m_name.GetNameSpace())) {
      entry.m_name = VFileName("", csl::kNameSpaceWindows);
    } else {
      entry.m_name.SetPart(11, nullptr);
      entry.m_name.SetPart(13, nullptr);
      entry.m_name.SetPart(14, nullptr);
    }
    m_hasPending = read > 0;
    if (m_hasPending) m_pending = next;
    return 1;
  }
}

int VCatalogStreamV4::ListDirectory(VCatalogEntry& entry) {
  using namespace catalog_stream_v4_detail;
  for (;;) {
    VCatalogEntry next;
    const int read = ReadRecord(next);
    if (read < 0) return -1;
    if (read == 0) {
      if (!m_hasPending) return 0;
      entry = m_pending;
      reduceToFilePart(entry.m_name);
      m_hasPending = false;
      return 1;
    }
    if (next.m_name.ComparePart(14, m_pattern) != 0) continue;
    int relation = 0;  // 0 outside, 1 directly in the directory, 2 deeper
    if (isSlashType(next.m_name.GetNameSpace()) || next.m_name.ComparePart(12, m_pattern) == 0) {
      relation = std::max(0, next.m_name.GetDirectoryRelation(m_pattern));
    }
    const bool insidePending =
        relation == 2 && m_hasPending && next.m_name.IsWithinDirectoryOf(m_pending.m_name);
    if (relation == 2 && !insidePending) {
      // Stands for the child directory that holds it.
      next.m_fileType = kDirectory;
      clearDateAndNumber32(next);
      next.m_name.CutToChildOf(m_pattern);
    }
    if (!m_hasPending) {
      if (relation == 0) continue;
      if (next.m_fileType == kDirectory) {
        m_pending = next;
        m_hasPending = true;
        continue;
      }
      if (next.m_fileType == kFile) {
        entry = next;
        reduceToFilePart(entry.m_name);
        return 1;
      }
      continue;
    }
    if (!insidePending) {
      entry = m_pending;
      reduceToFilePart(entry.m_name);
      m_hasPending = relation != 0;
      if (m_hasPending) m_pending = next;
      return 1;
    }
    addNumbers(m_pending, next);
  }
}
