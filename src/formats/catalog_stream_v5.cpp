#include "formats/catalog_stream_v5.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "csl/v_progress.h"
#include "formats/catalog_hash_table.h"
#include "formats/catalog_temp_file.h"
#include "formats/file_attribute_records.h"
#include "formats/format_trace.h"
#include "formats/little_endian_io.h"
#include "plugins/plugins.h"

namespace catalog_stream_v5_detail {
// Mostly sequential passes, plus name look-ups at earlier records.
constexpr formats::PagedFileShape kIndexPages{4096, 32};
constexpr int kSeverityInfo = 1;
constexpr int kSeverityError = 3;
constexpr uint16_t kVersion = 5;
constexpr uint64_t kNumberLimit = uint64_t{1} << 56;
constexpr uint64_t kOffsetLimit = 0xFFFFFFFFu;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMaxPrefix = 65535;
constexpr uint32_t kManyItems = 10000;
constexpr float kLoadFactor = 0.5f;
constexpr const char kDir1Name[] = "CatDir1.tmp";
constexpr const char kDir2Name[] = "CatDir2.tmp";
constexpr const char kHashName[] = "CatDirH.tmp";

bool (*g_portablePathsQuery)() = nullptr;

[[noreturn]] void raise(VI18NError* error) { throw static_cast<VError*>(error); }

[[noreturn]] void raiseNamed(int number, const char* parameter) {
  raise(new VI18NError(kFacilityCatalog, number, VI18NError::Parameter(parameter)));
}

[[noreturn]] void raiseWrapped(int number, const char* parameter, VError* cause) {
  auto* error = new VI18NError(kFacilityCatalog, number, VI18NError::Parameter(parameter));
  error->SetInnerError(cause);
  raise(error);
}

void logAndDelete(VError* error) {
  std::unique_ptr<VError> owned(error);
  owned->Log();
}

void logWrapped(const std::string& fileName, VError* cause) {
  auto* error =
      new VI18NError(kFacilityCatalog, msg::kFileWriteFailed, VI18NError::Parameter(fileName));
  error->SetInnerError(cause);
  logAndDelete(error);
}

VError* internalError(const char* where) {
  return new VI18NError(kFacilityCatalog, msg::kInternalError, VI18NError::Parameter(where));
}

void appendU16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void appendU32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void appendBE(std::string& out, uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void writeU32At(VBinaryStream& stream, int64_t offset, uint32_t value) {
  stream.MoveCurFilePosBEG(offset);
  formats::writeUInt32LE(stream, value);
}

uint32_t readU32Here(formats::PagedTempFile& stream) {
  uint8_t bytes[4];
  stream.ReadHere(bytes, sizeof bytes);
  return formats::u32FromLE(bytes);
}

// Leaves the position after the value.
uint32_t readU32At(formats::PagedTempFile& stream, int64_t offset) {
  uint8_t bytes[4];
  stream.ReadAt(static_cast<uint64_t>(offset), bytes, sizeof bytes);
  stream.MoveCurFilePosBEG(offset + 4);
  return formats::u32FromLE(bytes);
}

// Writes a 32-bit value at an absolute offset and restores the position.
void UpdateInt32Off(VBinaryStream& stream, int64_t offset, uint32_t value) {
  const int64_t position = stream.GetCurFileOffset();
  writeU32At(stream, offset, value);
  stream.MoveCurFilePosBEG(position);
}

// The name of a CatDir2.tmp record (directory or device) at an offset.
std::string readNameAt(formats::PagedTempFile& stream, int64_t offset) {
  try {
    std::string name;
    stream.MoveCurFilePosBEG(
        static_cast<int64_t>(stream.ReadCStringAt(static_cast<uint64_t>(offset), name)));
    return name;
  } catch (VError* error) {
    raiseWrapped(msg::kCatalogIndexNoParent, kDir2Name, error);
  }
}

bool samePath(const std::string& a, const std::string& b, int nameType) {
  return nameType == csl::kNameSpaceWindows ? strcasecmp(a.c_str(), b.c_str()) == 0 : a == b;
}

// The directory path of a name (up to its file part) and the file part.
void splitName(VFileName& name, std::string& directory, std::string& file) {
  const std::string text = name.GetName().ToStdString();
  int status = 0;
  file = name.GetPart(14, &status).ToStdString();
  if (status <= 0 || file.size() > text.size() ||
      text.compare(text.size() - file.size(), file.size(), file) != 0) {
    file.clear();
  }
  directory = text.substr(0, text.size() - file.size());
}

// Whether text is tree (split from an earlier name of the same name type)
// followed by a file name that no name type of separated components reads
// otherwise: letters, digits, '-', '_' and dots other than the first or
// last character.
bool continuesTree(const std::string& text, int nameType, const std::string& tree, int treeType) {
  if (nameType != treeType || nameType == csl::kNameSpaceCompact || tree.empty() ||
      tree.back() != csl::nameSpaceSeparator(nameType) || text.size() <= tree.size() ||
      text.compare(0, tree.size(), tree) != 0) {
    return false;
  }
  const std::string_view file = std::string_view(text).substr(tree.size());
  if (file.front() == '.' || file.back() == '.') return false;
  for (const char c : file) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

// The typed path: every component after the root prefixed by its segment
// type, the file part by the last one.
void applySegmentTypes(VFileName& name, const std::vector<int>& types, std::string& directory,
                       std::string& file) {
  const char separator = name.GetSeparator();
  const std::string root = name.GetRootPrefix().ToStdString();
  if (separator == 0 || directory.compare(0, root.size(), root) != 0) return;
  std::string typed = root;
  size_t level = 0;
  size_t start = root.size();
  while (start < directory.size()) {
    size_t end = directory.find(separator, start);
    if (end == std::string::npos) end = directory.size();
    if (level < types.size()) typed += static_cast<char>(types[level]);
    typed.append(directory, start, end - start);
    typed += separator;
    ++level;
    start = end + 1;
  }
  directory = typed;
  if (level < types.size() && !file.empty())
    file.insert(file.begin(), static_cast<char>(types[level]));
}

}  // namespace catalog_stream_v5_detail

namespace formats {

void setCatalogPortablePathsQuery(PortablePathsQuery query) {
  catalog_stream_v5_detail::g_portablePathsQuery = query;
}

bool catalogUsesPortablePaths() {
  return catalog_stream_v5_detail::g_portablePathsQuery != nullptr &&
         catalog_stream_v5_detail::g_portablePathsQuery();
}

}  // namespace formats

// ---------------------------------------------------------------- index files

VCatDirIndx::~VCatDirIndx() {
  const std::string path = GetFileName().ToStdString();
  if (IsOpen()) {
    try {
      Close();
    } catch (VError* error) {
      delete error;
    }
  }
  if (!path.empty()) std::remove(path.c_str());
}

void VCatDirIndx1::AddEntry() {
  formats::writeUInt32LE(*this, m_tE.uiAddr);
  WriteCString(m_tE.sName.c_str());
  formats::writeUInt32LE(*this, m_tE.uiCatOffset);
}

bool VCatDirIndx1::ReadEntry(bool bMarkDone) {
  const int64_t start = GetCurFileOffset();
  uint8_t address[4];
  const uint64_t got = ReadRawHere(address, 4);
  if (got == 0) return false;
  if (got < 4)
    catalog_stream_v5_detail::raiseNamed(msg::kCatalogRunRecordUnreadable, "CatDir1.tmp");
  m_tE.uiAddr = static_cast<uint32_t>(address[0]) | (static_cast<uint32_t>(address[1]) << 8) |
                (static_cast<uint32_t>(address[2]) << 16) |
                (static_cast<uint32_t>(address[3]) << 24);
  std::string name;
  const uint64_t fields = ReadCStringAt(static_cast<uint64_t>(start) + 4, name);
  m_tE.sName = VSharedString(name);
  uint8_t bytes[8];
  ReadAt(fields, bytes, sizeof bytes);
  m_tE.uiCatOffset = formats::u32FromLE(bytes);
  m_tE.count = formats::u32FromLE(bytes + 4);
  if (bMarkDone) catalog_stream_v5_detail::writeU32At(*this, start, 0);
  MoveCurFilePosBEG(static_cast<int64_t>(fields + sizeof bytes));
  return true;
}

bool VCatDirIndx2::ReadEntry(bool bNameOnly, bool bIncludeDrivesSummary) {
  namespace d = catalog_stream_v5_detail;
  int64_t offset = GetCurFileOffset();
  m_tE.offset = offset;
  if (offset >= m_appendPos) return false;
  if (offset == m_drivesStart) {
    if (!bIncludeDrivesSummary) return false;
    MoveCurFilePos(4);
    offset += 4;
    m_tE.offset = offset;
  } else if (offset > m_drivesStart && !bIncludeDrivesSummary) {
    d::raiseNamed(msg::kCatalogIndexFileShort, d::kDir2Name);
  }
  try {
    std::string name;
    MoveCurFilePosBEG(static_cast<int64_t>(ReadCStringAt(static_cast<uint64_t>(offset), name)));
    m_tE.sName = VSharedString(name);
    if (bNameOnly) return true;
    if (offset >= m_drivesStart) {
      uint8_t fields[8];
      ReadHere(fields, sizeof fields);
      m_tE.children = formats::u32FromLE(fields);
      return true;
    }
    uint8_t fields[14];
    ReadHere(fields, sizeof fields);
    m_tE.prefixLength = static_cast<uint16_t>(fields[4] | (fields[5] << 8));
    m_tE.children = static_cast<uint32_t>(fields[6]) | (static_cast<uint32_t>(fields[7]) << 8) |
                    (static_cast<uint32_t>(fields[8]) << 16) |
                    (static_cast<uint32_t>(fields[9]) << 24);
  } catch (VError* error) {
    d::raiseWrapped(msg::kCatalogIndexFileShort, d::kDir2Name, error);
  }
  uint8_t countBytes[4];
  if (ReadRawHere(countBytes, 4) != 4) d::raiseNamed(msg::kCatalogIndexFileShort, d::kDir2Name);
  const uint32_t runCount =
      static_cast<uint32_t>(countBytes[0]) | (static_cast<uint32_t>(countBytes[1]) << 8) |
      (static_cast<uint32_t>(countBytes[2]) << 16) | (static_cast<uint32_t>(countBytes[3]) << 24);
  m_tE.runs.resize(4 + uint64_t{runCount} * 8);
  std::memcpy(m_tE.runs.data(), countBytes, 4);
  const uint64_t runBytes = uint64_t{runCount} * 8;
  if (ReadRawHere(m_tE.runs.data() + 4, runBytes) != runBytes)
    d::raiseNamed(msg::kCatalogIndexFileShort, d::kDir2Name);
  return true;
}

void VCatDirIndx2::RewindEntry() {
  if (GetCurFileOffset() >= m_drivesStart) return;
  uint8_t fields[2 + 4 + 4 + 4];
  ReadHere(fields, sizeof fields);
  const uint32_t runCount =
      static_cast<uint32_t>(fields[10]) | (static_cast<uint32_t>(fields[11]) << 8) |
      (static_cast<uint32_t>(fields[12]) << 16) | (static_cast<uint32_t>(fields[13]) << 24);
  const int64_t end = GetCurFileOffset() + int64_t{8} * runCount;
  // A file too short for the runs throws, as reading through them would.
  uint8_t lastRun[8];
  if (runCount > 0) ReadAt(static_cast<uint64_t>(end) - sizeof lastRun, lastRun, sizeof lastRun);
  MoveCurFilePosBEG(end);
}

// ------------------------------------------------------------------- stream

VCatalogStreamV5::VCatalogStreamV5() = default;

VCatalogStreamV5::~VCatalogStreamV5() = default;

std::string VCatalogStreamV5::TempPath(const char* fileName) const {
  return formats::catalogTempFilePath(FileName(), fileName);
}

uint32_t VCatalogStreamV5::CountCommonChars(const char* previous, const char* current) {
  uint32_t count = 0;
  while (previous[count] != 0 && current[count] != 0 && previous[count] == current[count]) ++count;
  return count;
}

void VCatalogStreamV5::ReadFileHeader() {
  m_directoryIndexOffset = formats::readUInt32LE(*m_stream);
  m_indexMark = formats::readUInt32LE(*m_stream);
}

void VCatalogStreamV5::WriteFileHeader() {
  m_version = catalog_stream_v5_detail::kVersion;
  m_nextEntryOffset = -1;
  WriteCommonHeader();
  try {
    formats::writeUInt32LE(*m_stream, static_cast<uint32_t>(m_directoryIndexOffset));
    formats::writeUInt32LE(*m_stream, static_cast<uint32_t>(m_indexMark));
  } catch (VError* error) {
    catalog_stream_v5_detail::raiseWrapped(msg::kFileWriteFailed, FileName().c_str(), error);
  }
  m_writing = true;
}

int VCatalogStreamV5::DirectoryNameType(const char* text) const {
  const bool portable = text[0] == '/' && formats::catalogUsesPortablePaths();
  return portable ? 2 : m_defaultNameType;
}

VFileName VCatalogStreamV5::DirectoryPath(const VSharedString& text) const {
  // Shares the text's buffer: a search makes one per directory.
  VFileName name;
  name.Set(text, DirectoryNameType(text.c_str()), false);
  return name;
}

VSharedString VCatalogStreamV5::ParentCandidate(const VSharedString& path, bool* isDevice) const {
  VFileName name = DirectoryPath(path);
  const std::string root = name.GetRootPrefix().ToStdString();
  const std::string text = path.ToStdString();
  const char separator = name.GetSeparator();
  size_t components = 0;
  if (separator != 0 && text.size() > root.size()) {
    for (size_t i = root.size(); i < text.size(); ++i) components += text[i] == separator ? 1 : 0;
    if (text.back() != separator) ++components;
  }
  if (components > 1) {
    *isDevice = false;
    return name.GetContainingPath(text.back() == separator);
  }
  *isDevice = true;
  return VSharedString(root);
}

int VCatalogStreamV5::FindDrive(const VSharedString& name) const {
  for (size_t i = 0; i < m_DirIndx2.m_drives.size(); ++i) {
    if (catalog_stream_v5_detail::samePath(m_DirIndx2.m_drives[i].name.ToStdString(),
                                           name.ToStdString(), m_defaultNameType)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void VCatalogStreamV5::StartIndexFiles() {
  namespace d = catalog_stream_v5_detail;
  for (VCatDirIndx* index :
       {static_cast<VCatDirIndx*>(&m_DirIndx1), static_cast<VCatDirIndx*>(&m_DirIndx2)}) {
    if (index->IsOpen()) index->Close();
  }
  m_WriteCtx = WriteContext{};
  m_runRecordOpen = false;
  m_DirIndx1.OpenOwnerOnly(TempPath(d::kDir1Name), VBinaryStream::WriteMode, d::kIndexPages);
  m_DirIndx2.OpenOwnerOnly(TempPath(d::kDir2Name), VBinaryStream::WriteMode, d::kIndexPages);
}

void VCatalogStreamV5::FinishRunRecord() {
  // The run's entry count ends its record; it is written once the run is
  // complete, so the run records are only ever appended.
  if (!m_runRecordOpen) return;
  formats::writeUInt32LE(m_DirIndx1, m_WriteCtx.runEntries);
  m_runRecordOpen = false;
}

bool VCatalogStreamV5::WriteEntry(const VCatalogEntry& entry) {
  namespace d = catalog_stream_v5_detail;
  if (m_stream == nullptr || m_failed) {
    d::logWrapped(FileName(), d::internalError("VCatalogStreamV5::WriteEntry"));
    return false;
  }
  // Everything that can refuse the entry is decided before a byte is written.
  std::string tree;
  std::string typedTree;
  std::string storedName;
  uint16_t kindFlag = 0;
  uint64_t offset = 0;
  bool runStarts = false;
  try {
    if (entry.m_size >= d::kNumberLimit || entry.m_number2 >= d::kNumberLimit ||
        entry.m_number3 >= d::kNumberLimit || entry.m_number4 >= d::kNumberLimit) {
      d::raise(static_cast<VI18NError*>(d::internalError("VCatalogStreamV5::WriteEntry")));
    }
    switch (entry.m_fileType) {
      case 2:
      case 4:
        kindFlag = 0x1000;
        break;
      case 3:
        kindFlag = 0;
        break;
      default:
        d::raise(new VI18NError(kFacilityCatalog, msg::kCatalogKindUnsupported));
    }
    const int nameType = entry.m_name.GetNameSpace();
    const std::string text = entry.m_name.GetName().ToStdString();
    if (nameType < 0 || nameType > 255 || std::strlen(text.c_str()) != text.size()) {
      d::raise(static_cast<VI18NError*>(d::internalError("VCatalogStreamV5::WriteEntry")));
    }
    offset = m_nextEntryOffset >= 0 ? static_cast<uint64_t>(m_nextEntryOffset)
                                    : static_cast<uint64_t>(m_stream->GetCurFileOffset());
    if (offset > d::kOffsetLimit) {
      // Offsets are 32-bit: the catalog cannot be finished any more.
      m_failed = true;
      d::raise(static_cast<VI18NError*>(d::internalError("VCatalogStreamV5::WriteEntry")));
    }
    std::string file;
    std::optional<VFileName> name;
    if (d::continuesTree(text, nameType, m_WriteCtx.lastTree, m_WriteCtx.lastTreeType)) {
      // Entries of a directory come in a row: no parse for each of them.
      tree = m_WriteCtx.lastTree;
      file = text.substr(tree.size());
    } else {
      name.emplace(entry.m_name);
      d::splitName(*name, tree, file);
      m_WriteCtx.lastTree = tree;
      m_WriteCtx.lastTreeType = nameType;
    }
    typedTree = tree;
    storedName = file;
    std::vector<int> types;
    IPlugins::instance().catalog_GetSegmentType(text, types);
    if (!types.empty()) {
      if (!name) name.emplace(entry.m_name);
      d::applySegmentTypes(*name, types, typedTree, storedName);
    }
    runStarts = offset == kFirstEntryOffset || tree != m_WriteCtx.sPrevTree.ToStdString();
    if (runStarts && DirectoryPath(VSharedString(typedTree)).GetRootPrefix().IsEmpty()) {
      // No device would own its directory.
      d::raise(static_cast<VI18NError*>(d::internalError("VCatalogStreamV5::WriteEntry")));
    }
  } catch (VError* error) {
    d::logWrapped(FileName(), error);
    return false;
  } catch (...) {
    d::logWrapped(FileName(), d::internalError("VCatalogStreamV5::WriteEntry"));
    return false;
  }

  try {
    if (offset == kFirstEntryOffset) StartIndexFiles();
    uint16_t flags = kindFlag;
    uint32_t dateWord = 0;
    if (runStarts) {
      flags |= 0x8000;
      dateWord |= 0x80000000u;
      m_WriteCtx.previousName = VSharedString();
      FinishRunRecord();
      m_DirIndx1.m_tE.uiAddr = d::kNone;
      m_DirIndx1.m_tE.sName = VSharedString(typedTree);
      m_DirIndx1.m_tE.uiCatOffset = static_cast<uint32_t>(offset);
      m_DirIndx1.AddEntry();
      m_WriteCtx.runEntries = 0;
      m_WriteCtx.sPrevTree = VSharedString(tree);
      ++m_WriteCtx.runCount;
    }
    const int counts[4] = {
        formats::minimalByteCount(entry.m_size), formats::minimalByteCount(entry.m_number2),
        formats::minimalByteCount(entry.m_number3), formats::minimalByteCount(entry.m_number4)};
    flags |=
        static_cast<uint16_t>(counts[0] | (counts[1] << 3) | (counts[2] << 6) | (counts[3] << 9));
    if (entry.m_number32 != m_WriteCtx.lastNumber32) flags |= 0x8000;
    std::string record;
    d::appendU16(record, flags);
    d::appendBE(record, entry.m_size, counts[0]);
    d::appendBE(record, entry.m_number2, counts[1]);
    d::appendBE(record, entry.m_number3, counts[2]);
    d::appendBE(record, entry.m_number4, counts[3]);
    if ((flags & 0x8000) != 0) d::appendU32(record, entry.m_number32);
    const isotime& t = entry.m_dateTime;
    dateWord |= (t.minute & 0x3Fu) | ((t.hour & 0x1Fu) << 6) | ((t.day & 0x1Fu) << 11) |
                ((t.month & 0xFu) << 16) | ((static_cast<uint32_t>(t.year) & 0x7FFu) << 20);
    if (t.zone != m_WriteCtx.lastZone) dateWord |= 0x80000000u;
    d::appendU32(record, dateWord);
    if ((dateWord & 0x80000000u) != 0) d::appendU16(record, t.zone);
    record += static_cast<char>(entry.m_name.GetNameSpace());
    uint32_t prefix = CountCommonChars(m_WriteCtx.previousName.c_str(), storedName.c_str());
    // Longer shared prefixes do not fit: the rest goes into the suffix.
    if (prefix > d::kMaxPrefix) prefix = d::kMaxPrefix;
    d::appendU16(record, static_cast<uint16_t>(prefix));
    record.append(storedName, prefix, std::string::npos);
    record += '\0';
    m_nextEntryOffset = -1;
    m_stream->WriteBytes(record.data(), static_cast<uint32_t>(record.size()));
    m_nextEntryOffset = static_cast<int64_t>(offset + record.size());
    if ((flags & 0x8000) != 0) m_WriteCtx.lastNumber32 = entry.m_number32;
    if ((dateWord & 0x80000000u) != 0) m_WriteCtx.lastZone = t.zone;
    m_WriteCtx.previousName = VSharedString(storedName);
    ++m_WriteCtx.runEntries;
    m_runRecordOpen = true;
    return true;
  } catch (VError* error) {
    m_failed = true;
    d::logWrapped(FileName(), error);
  } catch (...) {
    m_failed = true;
    d::logWrapped(FileName(), d::internalError("VCatalogStreamV5::WriteEntry"));
  }
  return false;
}

bool VCatalogStreamV5::WriteEntry(const uint8_t* attributeData,
                                  const std::vector<VCatalogEntryName>& names, uint8_t kind,
                                  bool firstNameOnly, const uint64_t* size, const uint64_t* number4,
                                  const uint64_t* number2, const uint64_t* number3) {
  namespace d = catalog_stream_v5_detail;
  const std::string firstName = names.empty() ? std::string() : names.front().text;
  auto fail = [&firstName]() {
    VI18NError(kFacilityCatalog, msg::kFileWriteFailed, d::kSeverityError,
               VI18NError::Parameter(firstName))
        .Log();
    return false;
  };
  if (attributeData == nullptr || names.empty()) return fail();
  VCatalogEntry entry;
  entry.m_size = size != nullptr ? *size : 0;
  entry.m_number4 = number4 != nullptr ? *number4 : 0;
  entry.m_number2 = number2 != nullptr ? *number2 : 0;
  entry.m_number3 = number3 != nullptr ? *number3 : 0;
  VDateTime modified;
  int delivered = 0;
  switch (names.front().nameType) {
    case 0:
      entry.m_number32 = attributeData[2];
      delivered = readAttributeBlockNs0(7, &modified, attributeData);
      break;
    case 4:
      entry.m_number32 = attributeData[2];
      delivered = readAttributeBlockNs4(7, &modified, attributeData);
      break;
    case 2:
    case 8:
    case 9: {
      entry.m_number32 = static_cast<uint32_t>(attributeData[4]) |
                         (static_cast<uint32_t>(attributeData[5]) << 8) |
                         (static_cast<uint32_t>(attributeData[6]) << 16) |
                         (static_cast<uint32_t>(attributeData[7]) << 24);
      const int type = names.front().nameType;
      delivered = type == 8   ? readAttributeBlock(7, &modified, nullptr, attributeData)
                  : type == 2 ? readAttributeBlockNs2(7, &modified, attributeData)
                              : readAttributeBlockNs9(7, &modified, attributeData);
      break;
    }
    default:
      return fail();
  }
  if (delivered <= 0) return fail();
  entry.m_dateTime = modified.m_time;
  entry.m_fileType = kind;
  for (const VCatalogEntryName& name : names) {
    const bool portable =
        !name.text.empty() && name.text[0] == '/' && formats::catalogUsesPortablePaths();
    entry.m_name = VFileName(name.text, portable ? 2 : name.nameType);
    if (!WriteEntry(entry)) return fail();
    if (firstNameOnly) break;
  }
  return true;
}

bool VCatalogStreamV5::Close(VProgress* progress) {
  namespace d = catalog_stream_v5_detail;
  formats::traceEnter(__FILE__, "VCatalogStreamV5::Close", __LINE__, FileName());
  if (m_stream == nullptr || !m_stream->IsOpen()) return true;
  const bool writing = m_writing;
  try {
    if (writing) {
      if (m_failed) d::raise(static_cast<VI18NError*>(d::internalError("VCatalogStreamV5::Close")));
      if (m_DirIndx1.IsOpen()) {
        if (progress != nullptr) progress->BeginObject(" ", 0, 0);
        FinishRunRecord();
        Optimize1_UpdateDirIndx1(progress);
        Optimize2_BuildDirIndx2(progress);
        Optimize3_UpdateDirIndx2(progress);
        Optimize4_Merge(progress);
        m_indexMark = d::kNone;
        d::UpdateInt32Off(*m_stream, 13, d::kNone);
      } else if (m_WriteCtx.runCount > 0) {
        d::raise(new VI18NError(kFacilityCatalog, msg::kCatalogNoRunRecords));
      }
    }
    m_stream->Close();
    if (!writing) return true;
    if (CommitPendingFile()) {
      VI18NError(kFacilityCatalog, msg::kCatalogWritten, d::kSeverityInfo).Log();
      if (progress != nullptr) progress->ClearLine();
      return true;
    }
  } catch (VError* error) {
    d::logAndDelete(error);
  } catch (...) {
  }
  try {
    m_stream->Close();
  } catch (VError* error) {
    delete error;
  } catch (...) {
  }
  if (writing) {
    VI18NError(kFacilityCatalog, msg::kCatalogNotFinished).Log();
    DiscardPendingFile();
    if (progress != nullptr) progress->ClearLine();
  }
  return false;
}

int VCatalogStreamV5::ShowProgress(VProgress* progress, int lastPercentage, uint32_t done,
                                   uint32_t total, int stage) {
  if (progress == nullptr) return 0;
  uint64_t percentage = total == 0 ? 100 : uint64_t{done} * 100 / total;
  if (percentage > 100) percentage = 100;
  const int current = static_cast<int>(percentage);
  if (current != lastPercentage && total > catalog_stream_v5_detail::kManyItems) {
    progress->showMessage(
        msg::kCatalogIndexProgress,
        {VProgress::Parameter(stage), VProgress::Parameter(6), VProgress::Parameter(current)},
        false);
  }
  return current;
}

void VCatalogStreamV5::Optimize1_UpdateDirIndx1(VProgress* progress) {
  namespace d = catalog_stream_v5_detail;
  VHashTableCAT table;
  table.Create(TempPath(d::kHashName), m_WriteCtx.runCount, d::kLoadFactor);
  m_DirIndx2.m_drives.clear();
  m_DirIndx2.m_directoryCount = 0;
  m_DirIndx1.MoveCurFilePosBEG(0);
  int last = -1;
  uint32_t done = 0;
  for (;;) {
    const int64_t record = m_DirIndx1.GetCurFileOffset();
    last = ShowProgress(progress, last, done, m_WriteCtx.runCount, 1);
    if (!m_DirIndx1.ReadEntry(false)) break;
    ++done;
    const std::string name = m_DirIndx1.m_tE.sName.ToStdString();
    uint32_t previous = 0;
    if (table.InsertOrReplace(name, static_cast<uint32_t>(record), &previous, m_DirIndx1)) {
      d::UpdateInt32Off(m_DirIndx1, previous, static_cast<uint32_t>(record));
      continue;
    }
    VFileName path = DirectoryPath(m_DirIndx1.m_tE.sName);
    const VSharedString root = path.GetRootPrefix();
    if (FindDrive(root) < 0) {
      DRV drive;
      drive.name = root;
      m_DirIndx2.m_drives.push_back(drive);
    }
    ++m_DirIndx2.m_directoryCount;
  }
  ShowProgress(progress, last, done, m_WriteCtx.runCount, 1);
}

void VCatalogStreamV5::Optimize2_BuildDirIndx2(VProgress* progress) {
  namespace d = catalog_stream_v5_detail;
  VCatDirIndx2& dir2 = m_DirIndx2;
  auto table = std::make_unique<VHashTableCAT>();
  table->Create(TempPath(d::kHashName), dir2.m_directoryCount, d::kLoadFactor);
  m_DirIndx1.MoveCurFilePosBEG(0);
  dir2.MoveCurFilePosBEG(0);
  int last = -1;
  uint32_t done = 0;
  for (;;) {
    last = ShowProgress(progress, last, done, m_WriteCtx.runCount, 2);
    if (!m_DirIndx1.ReadEntry(false)) break;
    ++done;
    if (m_DirIndx1.m_tE.uiAddr == 0) continue;
    const int64_t resume = m_DirIndx1.GetCurFileOffset();
    const int64_t record = dir2.GetCurFileOffset();
    dir2.WriteCString(m_DirIndx1.m_tE.sName.c_str());
    formats::writeUInt32LE(dir2, d::kNone);
    formats::writeUInt16LE(dir2, 0);
    formats::writeUInt32LE(dir2, d::kNone);
    formats::writeUInt32LE(dir2, d::kNone);
    uint32_t value = static_cast<uint32_t>(record);
    table->Find(m_DirIndx1.m_tE.sName.ToStdString(), dir2, &value, true);
    const int64_t runCountOffset = dir2.GetCurFileOffset();
    uint32_t runCount = 1;
    formats::writeUInt32LE(dir2, runCount);
    formats::writeUInt32LE(dir2, m_DirIndx1.m_tE.uiCatOffset);
    formats::writeUInt32LE(dir2, m_DirIndx1.m_tE.count);
    while (m_DirIndx1.m_tE.uiAddr != d::kNone) {
      m_DirIndx1.MoveCurFilePosBEG(m_DirIndx1.m_tE.uiAddr);
      bool read = false;
      try {
        read = m_DirIndx1.ReadEntry(true);
      } catch (VError* error) {
        d::raiseWrapped(msg::kCatalogRunRecordUnreadable, d::kDir1Name, error);
      }
      if (!read) d::raiseNamed(msg::kCatalogRunRecordUnreadable, d::kDir1Name);
      formats::writeUInt32LE(dir2, m_DirIndx1.m_tE.uiCatOffset);
      formats::writeUInt32LE(dir2, m_DirIndx1.m_tE.count);
      ++runCount;
    }
    d::UpdateInt32Off(dir2, runCountOffset, runCount);
    m_DirIndx1.MoveCurFilePosBEG(resume);
  }
  ShowProgress(progress, last, done, m_WriteCtx.runCount, 2);

  dir2.m_drivesStart = dir2.GetCurFileOffset();
  formats::writeUInt32LE(dir2, 0);
  for (DRV& drive : dir2.m_drives) {
    drive.offset = static_cast<uint32_t>(dir2.GetCurFileOffset());
    dir2.WriteCString(drive.name.c_str());
    formats::writeUInt32LE(dir2, d::kNone);
    formats::writeUInt32LE(dir2, d::kNone);
  }
  dir2.m_appendPos = dir2.GetCurFileOffset();
  d::UpdateInt32Off(dir2, dir2.m_drivesStart, static_cast<uint32_t>(dir2.m_drives.size()));
  m_DirIndx1.Close();

  // Link every directory to its nearest recorded ancestor or its device.
  dir2.MoveCurFilePosBEG(0);
  last = -1;
  done = 0;
  for (;;) {
    last = ShowProgress(progress, last, done, dir2.m_directoryCount, 3);
    if (!dir2.ReadEntry(true, false)) break;
    ++done;
    const int64_t parentField = dir2.GetCurFileOffset();
    bool isDevice = false;
    VSharedString candidate = ParentCandidate(dir2.m_tE.sName, &isDevice);
    uint32_t parent = 0;
    for (;;) {
      if (candidate.IsEmpty()) d::raiseNamed(msg::kCatalogIndexNoParent, d::kDir2Name);
      if (isDevice) {
        const int drive = FindDrive(candidate);
        if (drive < 0) d::raiseNamed(msg::kCatalogIndexNoDevice, d::kDir2Name);
        parent = dir2.m_drives[static_cast<size_t>(drive)].offset;
        break;
      }
      if (table->Find(candidate.ToStdString(), dir2, &parent, false)) break;
      candidate = ParentCandidate(candidate, &isDevice);
    }
    d::writeU32At(dir2, parentField, parent);
    dir2.RewindEntry();
  }
  ShowProgress(progress, last, done, dir2.m_directoryCount, 3);
}

void VCatalogStreamV5::Optimize3_UpdateDirIndx2(VProgress* progress) {
  namespace d = catalog_stream_v5_detail;
  VCatDirIndx2& dir2 = m_DirIndx2;
  const int64_t b0 = dir2.m_appendPos;
  dir2.m_shrink = 0;

  // Count the children of every parent in count blocks.
  dir2.MoveCurFilePosBEG(0);
  int last = -1;
  uint32_t done = 0;
  for (;;) {
    last = ShowProgress(progress, last, done, dir2.m_directoryCount, 4);
    if (dir2.GetCurFileOffset() >= dir2.m_drivesStart || !dir2.ReadEntry(true, true)) break;
    ++done;
    const uint32_t parent = d::readU32Here(dir2);
    const int64_t afterParent = dir2.GetCurFileOffset();
    d::readNameAt(dir2, parent);
    if (parent < dir2.m_drivesStart) dir2.MoveCurFilePos(4 + 2);
    const int64_t childrenField = dir2.GetCurFileOffset();
    const uint32_t children = d::readU32Here(dir2);
    if (children == d::kNone) {
      d::writeU32At(dir2, childrenField, static_cast<uint32_t>(dir2.m_appendPos));
      d::writeU32At(dir2, dir2.m_appendPos, 1);
      formats::writeUInt32LE(dir2, d::kNone);
      dir2.m_appendPos += 8;
    } else {
      const uint32_t count = d::readU32At(dir2, children);
      d::writeU32At(dir2, children, count + 1);
    }
    dir2.MoveCurFilePosBEG(afterParent);
    dir2.RewindEntry();
  }
  ShowProgress(progress, last, done, dir2.m_directoryCount, 4);

  // Reserve the child arrays after the count blocks.
  dir2.m_countBlocksSize = static_cast<uint32_t>(dir2.m_appendPos - b0);
  const int64_t b1 = dir2.m_appendPos;
  for (int64_t block = b0; block < b1; block += 8) {
    const uint32_t count = d::readU32At(dir2, block);
    formats::writeUInt32LE(dir2, static_cast<uint32_t>(dir2.m_appendPos));
    d::writeU32At(dir2, dir2.m_appendPos, 0);
    dir2.m_appendPos += 4 + int64_t{4} * count;
  }
  dir2.m_catalogEnd = static_cast<uint32_t>(m_stream->GetCurFileOffset());

  // Fill them with the final offsets of the directory records.
  dir2.MoveCurFilePosBEG(0);
  last = -1;
  done = 0;
  for (;;) {
    last = ShowProgress(progress, last, done, dir2.m_directoryCount, 5);
    if (dir2.GetCurFileOffset() >= dir2.m_drivesStart || !dir2.ReadEntry(true, true)) break;
    ++done;
    const int64_t record = dir2.m_tE.offset;
    const uint32_t parent = d::readU32Here(dir2);
    const int64_t prefixField = dir2.GetCurFileOffset();
    const std::string parentName = d::readNameAt(dir2, parent);
    if (parentName.size() > d::kMaxPrefix)
      d::raise(
          static_cast<VI18NError*>(d::internalError("VCatalogStreamV5::Optimize3_UpdateDirIndx2")));
    dir2.MoveCurFilePosBEG(prefixField);
    formats::writeUInt16LE(dir2, static_cast<uint16_t>(parentName.size()));
    d::readNameAt(dir2, parent);
    if (parent < dir2.m_drivesStart) dir2.MoveCurFilePos(4 + 2);
    const int64_t childrenField = dir2.GetCurFileOffset();
    const uint32_t children = d::readU32Here(dir2);
    const bool countBlock = children < b1;
    const uint32_t array = countBlock ? d::readU32At(dir2, int64_t{children} + 4) : children;
    const uint32_t filled = d::readU32At(dir2, array);
    d::writeU32At(dir2, array, filled + 1);
    d::writeU32At(dir2, int64_t{array} + 4 + int64_t{4} * filled,
                  dir2.m_catalogEnd - dir2.m_shrink + static_cast<uint32_t>(record));
    if (countBlock) d::writeU32At(dir2, childrenField, array);
    dir2.m_shrink += static_cast<uint32_t>(parentName.size()) + 10;
    dir2.MoveCurFilePosBEG(prefixField);
    dir2.RewindEntry();
  }
  ShowProgress(progress, last, done, dir2.m_directoryCount, 5);
  dir2.m_shrink += dir2.m_countBlocksSize + 4 * static_cast<uint32_t>(dir2.m_drives.size());
  dir2.m_drives.clear();
}

void VCatalogStreamV5::Optimize4_Merge(VProgress* progress) {
  namespace d = catalog_stream_v5_detail;
  VCatDirIndx2& dir2 = m_DirIndx2;
  VBinaryStream& catalog = *m_stream;
  const uint32_t delta = dir2.m_catalogEnd - dir2.m_shrink;
  auto write = [&catalog](const void* bytes, size_t count) {
    try {
      catalog.WriteBytes(bytes, static_cast<uint32_t>(count));
    } catch (VError* error) {
      d::raiseWrapped(msg::kCatalogIndexWriteFailed, d::kDir2Name, error);
    }
    if (static_cast<uint64_t>(catalog.GetCurFileOffset()) > d::kOffsetLimit) {
      // Offsets past 4 GiB cannot be stored.
      d::raiseWrapped(msg::kCatalogIndexWriteFailed, d::kDir2Name,
                      d::internalError("VCatalogStreamV5::Optimize4_Merge"));
    }
  };
  auto writeU32 = [&write](uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    write(b, 4);
  };
  auto moved = [delta](uint32_t offset) { return offset == d::kNone ? d::kNone : offset + delta; };

  catalog.MoveCurFilePosEND(0);
  dir2.MoveCurFilePosBEG(0);
  int last = -1;
  uint32_t done = 0;
  for (;;) {
    last = ShowProgress(progress, last, done, dir2.m_directoryCount, 6);
    if (!dir2.ReadEntry(false, false)) break;
    ++done;
    const char* name = dir2.m_tE.sName.c_str();
    const size_t length = static_cast<size_t>(dir2.m_tE.sName.Length());
    const size_t prefix = dir2.m_tE.prefixLength < length ? dir2.m_tE.prefixLength : length;
    write(name + prefix, length - prefix + 1);
    write(dir2.m_tE.runs.data(), dir2.m_tE.runs.size());
    writeU32(moved(dir2.m_tE.children));
  }
  ShowProgress(progress, last, done, dir2.m_directoryCount, 6);

  m_directoryIndexOffset = static_cast<uint64_t>(catalog.GetCurFileOffset());
  d::UpdateInt32Off(catalog, 9, static_cast<uint32_t>(m_directoryIndexOffset));

  dir2.MoveCurFilePosBEG(dir2.m_drivesStart);
  const uint32_t deviceCount = d::readU32Here(dir2);
  writeU32(deviceCount);
  for (uint32_t i = 0; i < deviceCount; ++i) {
    std::string device;
    dir2.MoveCurFilePosBEG(static_cast<int64_t>(
        dir2.ReadCStringAt(static_cast<uint64_t>(dir2.GetCurFileOffset()), device)));
    const uint32_t children = d::readU32Here(dir2);
    d::readU32Here(dir2);
    write(device.c_str(), device.size() + 1);
    writeU32(moved(children));
  }

  dir2.MoveCurFilePos(dir2.m_countBlocksSize);
  if (progress != nullptr && dir2.m_directoryCount > d::kManyItems)
    progress->ShowMessage(msg::kCatalogIndexManyDirectories);

  std::vector<uint8_t> array;
  for (;;) {
    uint8_t countBytes[4];
    const uint64_t got = dir2.ReadRawHere(countBytes, 4);
    if (got == 0) break;
    if (got < 4) d::raise(new VI18NError(kFacilityCatalog, msg::kCatalogChildListsUnreadable));
    const uint32_t count =
        static_cast<uint32_t>(countBytes[0]) | (static_cast<uint32_t>(countBytes[1]) << 8) |
        (static_cast<uint32_t>(countBytes[2]) << 16) | (static_cast<uint32_t>(countBytes[3]) << 24);
    array.resize(4 + uint64_t{count} * 4);
    std::memcpy(array.data(), countBytes, 4);
    if (dir2.ReadRawHere(array.data() + 4, uint64_t{count} * 4) != uint64_t{count} * 4) {
      d::raiseNamed(msg::kCatalogIndexFileShort, d::kDir2Name);
    }
    write(array.data(), array.size());
  }
}
