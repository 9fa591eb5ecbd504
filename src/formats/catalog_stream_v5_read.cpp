// Searching a version-5 catalog through its directory index. Nothing read
// from the file is trusted: offsets and counts are checked against the file
// size, the walk is bounded in depth and visits each directory record once.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>

#include "csl/message_ids.h"
#include "csl/v_date_time.h"
#include "csl/v_error.h"
#include "formats/catalog_stream_v5.h"
#include "formats/format_trace.h"
#include "formats/little_endian_io.h"
#include "plugins/plugins.h"

namespace catalog_stream_v5_read_detail {

constexpr uint32_t kNoChildren = 0xFFFFFFFFu;
constexpr uint32_t kIndexedMark = 0xFFFFFFFFu;
// flags, date word, name type, prefix length and the suffix's 0 byte.
constexpr uint64_t kSmallestEntryRecord = 2 + 4 + 1 + 2 + 1;
// A device name's 0 byte and its child-array offset.
constexpr uint64_t kSmallestDevice = 1 + 4;
constexpr size_t kMaxContextDepth = 1024;
constexpr uint32_t kCompareDirectory = 0x12;
constexpr uint32_t kCompareDevice = 0x1c;

struct PathComponents {
  std::string root;
  char separator = 0;
  std::vector<std::string> components;
  bool dot = false;  // a "." component ended the list
};

// A drive path "<volume>:\..." without quotes and with few separators
// parses to the root "<volume>:\" whatever follows, so the root of such a
// name is read off its text once a parse has confirmed it for that drive.
// Returns the drive's length, or 0 when the name has another shape.
size_t plainDriveLength(const std::string& text, int nameType) {
  if (nameType != csl::kNameSpaceWindows) return 0;
  const size_t first = text.find_first_of(":\\");
  if (first == std::string::npos || text[first] != ':' || first + 1 >= text.size() ||
      text[first + 1] != '\\')
    return 0;
  if (text.find('"') != std::string::npos) return 0;
  if (std::count(text.begin(), text.end(), '\\') >= csl::kMaxPathSeparators - 8) return 0;
  return first + 2;
}

// The root prefix of a name and its separator.
// confirmed: drives whose root the parse agreed with (cleared per search).
std::string rootPrefix(const std::string& text, int nameType, std::vector<std::string>* confirmed,
                       char* separator) {
  const size_t drive = confirmed != nullptr ? plainDriveLength(text, nameType) : 0;
  if (drive != 0 && std::any_of(confirmed->begin(), confirmed->end(), [&](const std::string& c) {
        return c.size() == drive && text.compare(0, drive, c) == 0;
      })) {
    *separator = '\\';
    return text.substr(0, drive);
  }
  VFileName name(text, nameType);
  std::string root = name.GetRootPrefix().ToStdString();
  *separator = name.GetSeparator();
  if (drive != 0 && root == text.substr(0, drive) && *separator == '\\') confirmed->push_back(root);
  return root;
}

// The number of components after the root (empty pieces not counted), at
// most limit: the callers only ask whether a name lies below some depth.
size_t componentCount(const std::string& text, const std::string& root, char separator,
                      size_t limit) {
  if (separator == 0 || text.compare(0, root.size(), root) != 0) return 0;
  size_t count = 0;
  bool inPiece = false;
  for (size_t i = root.size(); i < text.size() && count < limit; ++i) {
    const bool atSeparator = text[i] == separator;
    if (!atSeparator && !inPiece) ++count;
    inPiece = !atSeparator;
  }
  return count;
}

// The root prefix and the components after it (empty pieces dropped).
PathComponents splitComponents(const std::string& text, int nameType, bool stopAtDot,
                               std::vector<std::string>* confirmed = nullptr) {
  PathComponents result;
  result.root = rootPrefix(text, nameType, confirmed, &result.separator);
  if (result.separator == 0 || text.compare(0, result.root.size(), result.root) != 0) return result;
  size_t start = result.root.size();
  while (start <= text.size()) {
    size_t end = text.find(result.separator, start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    if (stopAtDot && piece == ".") {
      result.dot = true;
      break;
    }
    if (!piece.empty()) result.components.push_back(piece);
    start = end + 1;
  }
  return result;
}

// As joinComponents(splitComponents(text), count), without splitting the
// rest; last receives the count-th component.
std::string leadingComponents(const std::string& text, const std::string& root, char separator,
                              size_t count, std::string* last) {
  std::string joined = root;
  size_t taken = 0;
  size_t start = root.size();
  while (taken < count && start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      if (taken > 0) joined += separator;
      joined.append(text, start, end - start);
      if (++taken == count) last->assign(text, start, end - start);
    }
    start = end + 1;
  }
  return joined;
}

std::string joinComponents(const PathComponents& parts, size_t count) {
  std::string text = parts.root;
  for (size_t i = 0; i < count && i < parts.components.size(); ++i) {
    if (i > 0) text += parts.separator;
    text += parts.components[i];
  }
  return text;
}

bool sameName(std::string_view a, std::string_view b, int nameType) {
  if (nameType != csl::kNameSpaceWindows) return a == b;
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view textOf(const VSharedString& text) {
  return {text.c_str(), static_cast<size_t>(text.Length())};
}

// fold: the upper case the wildcard match compares names in; shift: by
// folded byte, how far the run may move when that byte ends the window.
bool containsFolded(std::string_view text, const std::string& upperRun, const unsigned char* fold,
                    const uint8_t* shift) {
  const size_t n = upperRun.size();
  if (n > text.size()) return false;
  const auto* run = reinterpret_cast<const unsigned char*>(upperRun.data());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char last = run[n - 1];
  for (size_t i = 0; i + n <= text.size();) {
    const unsigned char c = fold[bytes[i + n - 1]];
    if (c == last) {
      size_t k = 0;
      while (k + 1 < n && fold[bytes[i + k]] == run[k]) ++k;
      if (k + 1 == n) return true;
    }
    i += shift[c];
  }
  return false;
}

// Whether the run, wherever it lies in path + name, lies wholly in name,
// whatever name is: it is not in path and no tail of path starts it.
bool runStaysInName(std::string_view path, const std::string& upperRun, const unsigned char* fold) {
  const size_t n = upperRun.size();
  for (size_t start = 0; start < path.size(); ++start) {
    size_t k = 0;
    while (k < n && start + k < path.size() &&
           fold[static_cast<unsigned char>(path[start + k])] ==
               static_cast<unsigned char>(upperRun[k]))
      ++k;
    if (k == n || start + k == path.size()) return false;
  }
  return true;
}

// The shifts for containsFolded; runs longer than 255 bytes move by at most 255.
void foldedShifts(const std::string& upperRun, uint8_t* shift) {
  const size_t n = upperRun.size();
  const auto most = static_cast<uint8_t>(std::min<size_t>(n, 255));
  std::fill(shift, shift + 256, most);
  for (size_t k = 0; k + 1 < n; ++k) {
    const auto by = static_cast<uint8_t>(std::min<size_t>(n - 1 - k, 255));
    shift[static_cast<unsigned char>(upperRun[k])] = by;
  }
}

// A name matches only if each literal run of the pattern's (at most two)
// file elements occurs in it; the longest such run, upper-cased, or empty
// when the file part is not plainly two elements.
std::string requiredFileRun(VFileName& pattern) {
  const std::string file = pattern.GetPart(14).ToStdString();
  const std::string base = pattern.GetPart(8).ToStdString();
  const std::string extension = pattern.GetPart(9).ToStdString();
  if (!pattern.GetPart(10).IsEmpty()) return {};
  if (file != base && file != base + "." + extension) return {};
  std::string best;
  for (const std::string& element : {base, extension}) {
    size_t start = 0;
    while (start < element.size()) {
      size_t end = element.find_first_of("*?", start);
      if (end == std::string::npos) end = element.size();
      if (end - start > best.size()) best = element.substr(start, end - start);
      start = end + 1;
    }
  }
  for (char& c : best) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return best;
}

bool knownPatternType(int type) {
  return type == 0 || type == 1 || type == 2 || type == 4 || type == 8 || type == 9;
}

}  // namespace catalog_stream_v5_read_detail

// ------------------------------------------------------------ browse context

FILE_BROWSE_CTX::FILE_BROWSE_CTX(VCatalogStreamV5* owner, int64_t record,
                                 const VSharedString& parent)
    : stream(owner), recordOffset(record), parentPath(parent) {
  namespace d = catalog_stream_v5_read_detail;
  if (parent.IsEmpty()) {
    root = true;
    listCount = stream->ReadIndexU32(recordOffset);
    listPosition = recordOffset + 4;
    stream->CheckSpan(listPosition, uint64_t{listCount} * d::kSmallestDevice);
    justReported = true;
    return;
  }
  int64_t next = 0;
  auto& r = stream->m_ReadCtx;
  std::string& text = r.pathBuffer;
  if (r.pathRecord == recordOffset) {
    // The child test just read this record below the same parent.
    next = r.pathNext;
  } else {
    text.assign(parent.c_str(), static_cast<size_t>(parent.Length()));
    stream->AppendIndexString(recordOffset, &next, text);
  }
  r.pathRecord = -1;
  path = VSharedString(text);
  listCount = stream->ReadIndexU32(next);
  listPosition = next + 4;
  stream->CheckSpan(listPosition, uint64_t{listCount} * 8 + 4);
  const uint32_t children = stream->ReadIndexU32(listPosition + int64_t{listCount} * 8);
  if (children != d::kNoChildren) ReadChildArray(children);
}

void FILE_BROWSE_CTX::ReadChildArray(int64_t offset) {
  childCount = stream->ReadIndexU32(offset);
  childPosition = offset + 4;
  stream->CheckSpan(childPosition, uint64_t{childCount} * 4);
}

FILE_BROWSE_CTX::Descent FILE_BROWSE_CTX::Descend() {
  bool skipped = false;
  while (childCount > 0) {
    --childCount;
    const uint32_t child = stream->ReadIndexU32(childPosition);
    childPosition += 4;
    if (root) justReported = false;
    if (stream->SkipsChild(child, path)) {
      // What popping the dropped child would have done.
      if (root) stop = true;
      skipped = true;
      continue;
    }
    const VSharedString parent = path;
    stream->PushContext(child, parent);
    return Descent::kPushed;
  }
  if (root) justReported = true;
  return skipped ? Descent::kAllSkipped : Descent::kNoChild;
}

bool FILE_BROWSE_CTX::Next(VCatalogEntry& entry, bool& skip, std::vector<int>& types) {
  namespace d = catalog_stream_v5_read_detail;
  if (stop) {
    listCount = 0;
    return false;
  }
  if (root) {
    if (listCount == 0) {
      if (noMoreDevices) childCount = 0;
      return false;
    }
    --listCount;
    justReported = true;
    int64_t next = 0;
    const std::string name = stream->ReadIndexString(listPosition, &next);
    path = VSharedString(name);
    entry.m_fileType = 1;
    entry.m_name = stream->DirectoryPath(path);
    const uint32_t children = stream->ReadIndexU32(next);
    listPosition = next + 4;
    noMoreDevices = false;
    ReadChildArray(children);
    skip = false;
    return true;
  }
  if (listCount == 0) return false;
  if (reportDirectory) {
    reportDirectory = false;
    justReported = true;
    entry.m_fileType = 2;
    entry.m_name = stream->DirectoryPath(path);
    path = entry.m_name.GetName();
    auto& r = stream->m_ReadCtx;
    r.directoryBuffer.assign(path.c_str(), static_cast<size_t>(path.Length()));
    IPlugins::instance().catalog_MoveSegmentType(r.directoryBuffer, types);
    runInName = !r.requiredRun.empty() && d::runStaysInName(d::textOf(path), r.requiredRun, r.fold);
    skip = false;
    return true;
  }
  // Names that fail the pattern are passed over here: the caller would only
  // ask again.
  auto& r = stream->m_ReadCtx;
  for (;;) {
    while (runRemaining == 0) {
      if (!justReported) {
        if (--listCount == 0) return false;
      } else {
        justReported = false;
      }
      const uint32_t first = stream->ReadIndexU32(listPosition);
      const uint32_t count = stream->ReadIndexU32(listPosition + 4);
      listPosition += 8;
      const uint64_t entriesEnd = stream->m_directoryIndexOffset;
      if (first < VCatalogStreamV5::kFirstEntryOffset || first >= entriesEnd ||
          count > (entriesEnd - first) / d::kSmallestEntryRecord) {
        stream->RaiseDamaged();
      }
      runRemaining = count;
      entryPosition = first;
      r.previousName.clear();
    }
    --runRemaining;
    r.runInName = runInName;
    const bool matched = stream->ReadEntry(entryPosition, path, entry);
    r.runInName = false;
    if (static_cast<uint64_t>(entryPosition) > stream->m_directoryIndexOffset)
      stream->RaiseDamaged();
    if (matched) {
      skip = false;
      return true;
    }
  }
}

// ------------------------------------------------------------- index reading

void VCatalogStreamV5::RaiseDamaged() const {
  throw static_cast<VError*>(
      new VI18NError(kFacilityCatalog, msg::kFileReadFailed, VI18NError::Parameter(FileName())));
}

void VCatalogStreamV5::CheckSpan(int64_t offset, uint64_t length) const {
  const uint64_t size = m_ReadCtx.fileSize;
  if (offset < 0 || static_cast<uint64_t>(offset) > size ||
      length > size - static_cast<uint64_t>(offset)) {
    RaiseDamaged();
  }
}

const uint8_t* VCatalogStreamV5::OtherWindowBytes(uint64_t offset, uint64_t length) {
  ReadContext& r = m_ReadCtx;
  if (length != 0) {
    for (size_t i = 0; i < kReadWindows; ++i) {
      ReadWindow& w = r.windows[i];
      if (offset >= w.start && offset - w.start < w.size && length <= w.size - (offset - w.start)) {
        r.lastWindow = i;
        w.lastUse = ++r.windowUses;
        return w.bytes.get() + (offset - w.start);
      }
    }
  }
  CheckSpan(static_cast<int64_t>(offset), length);
  if (length == 0 || length > kReadWindowSize / 2) RaiseDamaged();
  size_t oldest = 0;
  for (size_t i = 1; i < kReadWindows; ++i)
    if (r.windows[i].lastUse < r.windows[oldest].lastUse) oldest = i;
  ReadWindow& w = r.windows[oldest];
  r.lastWindow = oldest;
  w.lastUse = ++r.windowUses;
  // Starts where it is needed: a record that crossed the last window's end
  // costs a few bytes read twice, not a page.
  w.start = offset & ~uint64_t{63};
  const uint64_t size = std::min(kReadWindowSize, r.fileSize - w.start);
  if (w.bytes == nullptr) w.bytes.reset(new uint8_t[kReadWindowSize]);
  w.size = size;
  m_stream->ReadBytesAt(static_cast<int64_t>(w.start), w.bytes.get(), static_cast<uint32_t>(size));
  return w.bytes.get() + (offset - w.start);
}

std::string VCatalogStreamV5::ReadIndexString(int64_t offset, int64_t* next) {
  std::string text;
  AppendIndexString(offset, next, text);
  return text;
}

void VCatalogStreamV5::AppendIndexString(int64_t offset, int64_t* next, std::string& text) {
  for (;;) {
    const uint8_t* bytes = WindowBytes(static_cast<uint64_t>(offset), 1);
    const ReadWindow& w = m_ReadCtx.windows[m_ReadCtx.lastWindow];
    const uint64_t available = w.start + w.size - static_cast<uint64_t>(offset);
    const auto* end = static_cast<const uint8_t*>(std::memchr(bytes, 0, available));
    if (end != nullptr) {
      text.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(end - bytes));
      *next = offset + (end - bytes) + 1;
      return;
    }
    text.append(reinterpret_cast<const char*>(bytes), available);
    offset += static_cast<int64_t>(available);
  }
}

void VCatalogStreamV5::PushContext(int64_t offset, const VSharedString& parentPath) {
  namespace d = catalog_stream_v5_read_detail;
  ReadContext& r = m_ReadCtx;
  // A directory record lies between the entries and the device summary;
  // reaching one twice means the child arrays form a loop.
  if (r.stack.size() >= d::kMaxContextDepth || offset < kFirstEntryOffset ||
      static_cast<uint64_t>(offset) >= m_directoryIndexOffset ||
      !MarkVisited(static_cast<uint32_t>(offset))) {
    RaiseDamaged();
  }
  r.stack.emplace_back(this, offset, parentPath);
}

bool VCatalogStreamV5::SkipsChild(uint32_t offset, const VSharedString& parentPath) {
  namespace d = catalog_stream_v5_read_detail;
  ReadContext& r = m_ReadCtx;
  // Once the pattern's level was reached a dropped directory ends the
  // search; the walk itself does that.
  if (r.levelReached) return false;
  if (r.stack.size() >= d::kMaxContextDepth || offset < kFirstEntryOffset ||
      offset >= m_directoryIndexOffset || Visited(offset)) {
    RaiseDamaged();
  }
  int64_t next = 0;
  std::string& directory = r.pathBuffer;
  r.pathRecord = -1;
  directory.assign(parentPath.c_str(), static_cast<size_t>(parentPath.Length()));
  AppendIndexString(offset, &next, directory);
  r.pathRecord = offset;
  r.pathNext = next;
  const uint32_t runs = ReadIndexU32(next);
  CheckSpan(next + 4, uint64_t{runs} * 8 + 4);
  const uint32_t children = ReadIndexU32(next + 4 + int64_t{runs} * 8);
  if (children != d::kNoChildren)
    CheckSpan(children + int64_t{4}, uint64_t{ReadIndexU32(children)} * 4);
  // A directory without runs is never reported; its children are walked.
  if (runs == 0) return false;
  const int directoryType = DirectoryNameType(directory.c_str());
  char separator = 0;
  const std::string root = d::rootPrefix(directory, directoryType, &r.confirmedDrives, &separator);
  const auto depth = static_cast<size_t>(r.depth);
  const size_t n = d::componentCount(directory, root, separator, depth + 1);
  if (n > depth || LeadsToPattern(directory, directoryType, n)) return false;
  MarkVisited(offset);
  return true;
}

bool VCatalogStreamV5::LeadsToPattern(const std::string& directory, int directoryType, size_t n) {
  namespace d = catalog_stream_v5_read_detail;
  ReadContext& r = m_ReadCtx;
  if (r.prefixPatterns.size() <= n) r.prefixPatterns.resize(n + 1);
  std::unique_ptr<VFileName>& prefixPattern = r.prefixPatterns[n];
  if (prefixPattern == nullptr) {
    const d::PathComponents patternParts =
        d::splitComponents(r.pattern.GetName().ToStdString(), r.nameType, true);
    std::string prefix = d::joinComponents(patternParts, n);
    if (n > 0) prefix += patternParts.separator;
    prefixPattern = std::make_unique<VFileName>(prefix + "*", r.nameType);
  }
  VFileName candidate(directory + "x", directoryType);
  return candidate.Compare(*prefixPattern, d::kCompareDirectory);
}

bool VCatalogStreamV5::Visited(uint32_t offset) const {
  const auto& chunks = m_ReadCtx.visited;
  const uint32_t granule = offset >> kVisitedGranule;
  const size_t chunk = granule >> kVisitedChunkBits;
  const uint32_t bit = granule & ((1u << kVisitedChunkBits) - 1);
  return chunk < chunks.size() && chunks[chunk] != nullptr &&
         (chunks[chunk][bit / 64] >> (bit % 64) & 1) != 0;
}

bool VCatalogStreamV5::MarkVisited(uint32_t offset) {
  auto& chunks = m_ReadCtx.visited;
  // Directory records lie below the index offset, most of them close to it:
  // bits are kept only for the stretches that hold some.
  if (chunks.empty())
    chunks.resize((m_directoryIndexOffset >> (kVisitedGranule + kVisitedChunkBits)) + 1);
  const uint32_t granule = offset >> kVisitedGranule;
  const size_t chunk = granule >> kVisitedChunkBits;
  if (chunk >= chunks.size() || Visited(offset)) return false;
  if (chunks[chunk] == nullptr)
    chunks[chunk] = std::make_unique<uint64_t[]>((size_t{1} << kVisitedChunkBits) / 64);
  const uint32_t bit = granule & ((1u << kVisitedChunkBits) - 1);
  chunks[chunk][bit / 64] |= uint64_t{1} << (bit % 64);
  return true;
}

void VCatalogStreamV5::PopContext(bool stopNewTop) {
  ReadContext& r = m_ReadCtx;
  r.stack.pop_back();
  if (stopNewTop && !r.stack.empty()) r.stack.back().stop = true;
}

// ------------------------------------------------------------------ entries

bool VCatalogStreamV5::ReadEntry(int64_t& position, const VSharedString& directoryPath,
                                 VCatalogEntry& entry) {
  namespace d = catalog_stream_v5_read_detail;
  ReadContext& r = m_ReadCtx;
  // The fixed fields take at most 43 bytes; the name is read on its own.
  const uint64_t at = static_cast<uint64_t>(position);
  const uint64_t have = at < r.fileSize ? std::min<uint64_t>(48, r.fileSize - at) : 0;
  if (have == 0) RaiseDamaged();
  const uint8_t* bytes = WindowBytes(at, have);
  uint64_t used = 0;
  auto take = [&](uint64_t n) {
    if (used + n > have) RaiseDamaged();
    const uint8_t* field = bytes + used;
    used += n;
    return field;
  };
  auto bigEndian = [&](int n) {
    uint64_t value = 0;
    const uint8_t* field = take(static_cast<uint64_t>(n));
    for (int i = 0; i < n; ++i) value = (value << 8) | field[i];
    return value;
  };
  const uint8_t* flagBytes = take(2);
  const uint16_t flags = static_cast<uint16_t>(flagBytes[0] | (flagBytes[1] << 8));
  const unsigned kindCode = (flags >> 12) & 7;
  // The entry is filled only for a name that matches.
  const uint64_t size = bigEndian(flags & 7);
  const uint64_t number2 = bigEndian((flags >> 3) & 7);
  const uint64_t number3 = bigEndian((flags >> 6) & 7);
  const uint64_t number4 = bigEndian((flags >> 9) & 7);
  if (flags & 0x8000) r.lastNumber32 = formats::u32FromLE(take(4));
  const uint32_t date = formats::u32FromLE(take(4));
  isotime t{};
  t.minute = static_cast<uint8_t>(date & 0x3F);
  t.hour = static_cast<uint8_t>((date >> 6) & 0x1F);
  t.day = static_cast<uint8_t>((date >> 11) & 0x1F);
  t.month = static_cast<uint8_t>((date >> 16) & 0xF);
  t.year = static_cast<int16_t>((date >> 20) & 0x7FF);
  if (date & 0x80000000u) {
    const uint8_t* zone = take(2);
    const uint16_t offsetBits = static_cast<uint16_t>(zone[0] | (zone[1] << 8)) & 0x0FFF;
    r.lastZone = offsetBits != 0 ? static_cast<uint16_t>(kZoneKind | offsetBits) : 0;
  }
  t.zone = r.lastZone;
  const uint8_t nameType = *take(1);
  const uint8_t* prefixBytes = take(2);
  const uint16_t prefix = static_cast<uint16_t>(prefixBytes[0] | (prefixBytes[1] << 8));
  if (prefix > r.previousName.size()) RaiseDamaged();
  r.previousName.resize(prefix);
  // The suffix mostly lies in the same window.
  const ReadWindow& w = r.windows[r.lastWindow];
  const uint8_t* suffix = bytes + used;
  const auto* end =
      static_cast<const uint8_t*>(std::memchr(suffix, 0, w.start + w.size - at - used));
  if (end != nullptr) {
    r.previousName.append(reinterpret_cast<const char*>(suffix), static_cast<size_t>(end - suffix));
    position = static_cast<int64_t>(at + used) + (end - suffix) + 1;
  } else {
    int64_t next = 0;
    r.previousName += ReadIndexString(static_cast<int64_t>(at + used), &next);
    position = next;
  }
  const std::string& decoded = r.previousName;
  if (kindCode > 1) RaiseDamaged();
  // Most names fail the literal test: they are not joined to the path.
  if (r.runInName && !d::containsFolded(decoded, r.requiredRun, r.fold, r.shift)) return false;
  std::string& full = r.nameBuffer;
  const auto pathLength = static_cast<size_t>(directoryPath.Length());
  full.resize(pathLength + decoded.size());
  std::memcpy(full.data(), directoryPath.c_str(), pathLength);
  std::memcpy(full.data() + pathLength, decoded.data(), decoded.size());
  if (!r.runInName && !r.requiredRun.empty() &&
      !d::containsFolded(full, r.requiredRun, r.fold, r.shift))
    return false;
  // One name object for the whole search: its parse space and text buffer
  // are reused.
  r.candidate.Assign(full, nameType);
  if (!r.candidate.Compare(r.pattern, d::kCompareDirectory)) return false;
  entry.m_fileType = kindCode == 0 ? 3 : 4;
  entry.m_size = size;
  entry.m_number2 = number2;
  entry.m_number3 = number3;
  entry.m_number4 = number4;
  entry.m_number32 = r.lastNumber32;
  entry.m_dateTime = t;
  std::string_view shown = (r.options & kOptionFullNames) ? full : decoded;
  if (!shown.empty() && shown[0] >= 1 && shown[0] <= 9) {
    entry.m_number32 = static_cast<uint8_t>(shown[0]);
    shown.remove_prefix(1);
  }
  entry.m_name.Assign(shown, nameType);
  return true;
}

// ------------------------------------------------------------------- search

bool VCatalogStreamV5::ReadEntry(const char* szFilter, int iNamspc, unsigned int uiOpt, bool bStart,
                                 VCatalogEntry& entry) {
  namespace d = catalog_stream_v5_read_detail;
  formats::traceEnter(__FILE__, "VCatalogStreamV5::ReadEntry", __LINE__, FileName());
  entry = VCatalogEntry();
  const std::string filter = szFilter != nullptr ? szFilter : "";
  const int type = iNamspc == -1 ? m_defaultNameType : iNamspc;
  if (bStart) {
    m_ReadCtx = ReadContext{};
    if (!d::knownPatternType(type)) {
      throw static_cast<VError*>(
          new VI18NError(kFacilityCatalog, msg::kCatalogNameTypeUnsupported));
    }
    if ((uiOpt & kOptionAllEntries) && filter != "*") {
      throw static_cast<VError*>(new VI18NError(kFacilityCatalog, msg::kCatalogPatternNeedsStar,
                                                VI18NError::Parameter(filter)));
    }
  } else if (!m_ReadCtx.started) {
    return false;
  }
  try {
    if (m_stream == nullptr) RaiseDamaged();
    if (bStart) StartSearch(filter, type, uiOpt);
    if (FindEntry(entry)) return true;
  } catch (VError* error) {
    m_ReadCtx = ReadContext{};
    auto* read = dynamic_cast<VI18NError*>(error);
    if (read == nullptr || read->GetMessage() == nullptr ||
        read->GetMessage()->GetNumber() != msg::kFileReadFailed) {
      auto* wrapper =
          new VI18NError(kFacilityCatalog, msg::kFileReadFailed, VI18NError::Parameter(FileName()));
      wrapper->SetInnerError(error);
      error = wrapper;
    }
    std::unique_ptr<VError> logged(error);
    logged->Log();
    throw static_cast<VError*>(
        new VI18NError(kFacilityCatalog, msg::kCatalogQueryFailed,
                       VI18NError::Parameter("VCatalogStreamV5::FindEntry()")));
  } catch (...) {
    m_ReadCtx = ReadContext{};
    throw static_cast<VError*>(
        new VI18NError(kFacilityCatalog, msg::kCatalogQueryFailed,
                       VI18NError::Parameter("VCatalogStreamV5::FindEntry()")));
  }
  m_ReadCtx.started = false;
  m_ReadCtx.stack.clear();
  entry = VCatalogEntry();
  return false;
}

void VCatalogStreamV5::StartSearch(const std::string& filter, int nameType, unsigned int uiOpt) {
  namespace d = catalog_stream_v5_read_detail;
  ReadContext& r = m_ReadCtx;
  r.options = uiOpt;
  r.nameType = nameType;
  r.fileSize = m_stream->GetStreamSize();
  r.started = true;
  if (m_directoryIndexOffset == 0 && r.fileSize <= kFirstEntryOffset)
    return;  // closed without entries
  // Entries without a finished index: the writer never got to Close.
  if (m_directoryIndexOffset < kFirstEntryOffset || m_indexMark != d::kIndexedMark ||
      m_directoryIndexOffset >= r.fileSize) {
    RaiseDamaged();
  }
  const bool slash = csl::isSlashNameSpace(nameType);
  std::string text = filter;
  if (uiOpt & kOptionAllEntries) text = slash ? "/./*" : "*:\\.\\*";
  VFileName pattern(text, nameType);
  const bool devicePart = slash ? text == "/" : !pattern.GetPart(12).IsEmpty();
  pattern.SetPart(11, nullptr);
  const bool pathEmpty = pattern.GetPart(13).IsEmpty();
  const bool fileEmpty = pattern.GetPart(14).IsEmpty();
  r.active = devicePart || !pathEmpty || !fileEmpty;
  if (r.active) {
    if (fileEmpty) pattern.SetPart(14, "*.*");
    const std::string patternText = pattern.GetName().ToStdString();
    const std::string file = pattern.GetPart(14).ToStdString();
    const std::string directory =
        patternText.substr(0, patternText.size() - std::min(file.size(), patternText.size()));
    const d::PathComponents parts = d::splitComponents(directory, nameType, true);
    r.depth = static_cast<int>(parts.components.size());
    r.recursive = parts.dot;
  }
  r.requiredRun = d::requiredFileRun(pattern);
  for (int c = 0; c < 256; ++c) r.fold[c] = static_cast<unsigned char>(std::toupper(c));
  if (!r.requiredRun.empty()) d::foldedShifts(r.requiredRun, r.shift);
  r.pattern = pattern;
  r.stack.emplace_back(this, static_cast<int64_t>(m_directoryIndexOffset), VSharedString());
}

int VCatalogStreamV5::FindEntry(VCatalogEntry& entry) {
  namespace d = catalog_stream_v5_read_detail;
  ReadContext& r = m_ReadCtx;
  // A name that failed the pattern leaves the entry untouched.
  bool cleared = false;
  while (!r.stack.empty()) {
    bool skip = true;
    std::vector<int> types;
    if (!cleared) entry = VCatalogEntry();
    cleared = true;
    FILE_BROWSE_CTX& top = r.stack.back();
    if (!top.root) {
      if (!top.Next(entry, skip, types)) {
        if (!(r.active && r.stack.back().MoveDown())) PopContext(false);
        continue;
      }
    } else if (!top.justReported) {
      if (!r.active || !top.MoveDown()) r.stack.front().justReported = true;
      continue;
    } else if (!top.Next(entry, skip, types)) {
      PopContext(false);
      continue;
    }
    if (skip) continue;
    cleared = false;
    if (!r.active) return 1;
    FILE_BROWSE_CTX& current = r.stack.back();
    if (current.root) {
      if (entry.m_name.Compare(r.pattern, d::kCompareDevice) && current.justReported)
        current.MoveDown();
      continue;
    }
    if (!current.justReported) return 1;
    if (DirectoryMatch(entry, types)) return 1;
  }
  r.started = false;
  return 0;
}

bool VCatalogStreamV5::DirectoryMatch(VCatalogEntry& entry, const std::vector<int>& types) {
  namespace d = catalog_stream_v5_read_detail;
  ReadContext& r = m_ReadCtx;
  std::string& directory = r.directoryBuffer;
  const VSharedString& name = entry.m_name.GetName();
  directory.assign(name.c_str(), static_cast<size_t>(name.Length()));
  const int directoryType = entry.m_name.GetNameSpace();
  char separator = 0;
  const std::string root = d::rootPrefix(directory, directoryType, &r.confirmedDrives, &separator);
  const size_t p = static_cast<size_t>(r.depth);
  const size_t n = d::componentCount(directory, root, separator, p + 1);
  if (n > p) {
    std::string component;
    const std::string matchName =
        d::leadingComponents(directory, root, separator, p + 1, &component);
    if (r.testedType != directoryType || r.testedName != matchName) {
      VFileName candidate(matchName, directoryType);
      r.testedMatches = candidate.Compare(r.pattern, d::kCompareDirectory);
      r.testedName = matchName;
      r.testedType = directoryType;
    }
    const bool matches = r.testedMatches;
    // The parent whose listing a repeated name would have come from.
    const bool hasParent = r.stack.size() >= 2 && !r.stack[r.stack.size() - 2].root;
    const int64_t parentRecord = hasParent ? r.stack[r.stack.size() - 2].recordOffset : 0;
    const VSharedString parentParent =
        hasParent ? r.stack[r.stack.size() - 2].parentPath : VSharedString();
    if (!r.recursive) PopContext(true);
    if (!matches) return false;
    if (!r.lastDirectory.IsEmpty() &&
        d::sameName(d::textOf(r.lastDirectory), matchName, directoryType))
      return false;
    r.lastDirectory = VSharedString(matchName);
    const std::string shown = (r.options & kOptionFullNames) ? matchName : component;
    if ((r.options & kOptionNoRepeatedDirectory) && hasParent) {
      // Replays the parent's listing; the decoding state belongs to the walk.
      const std::string previousName = r.previousName;
      const uint32_t lastNumber32 = r.lastNumber32;
      const uint16_t lastZone = r.lastZone;
      FILE_BROWSE_CTX replay(this, parentRecord, parentParent);
      bool listed = false;
      VCatalogEntry item;
      bool itemSkip = true;
      std::vector<int> itemTypes;
      while (!listed && replay.Next(item, itemSkip, itemTypes)) {
        if (item.m_fileType == 2) continue;
        listed = !itemSkip && d::sameName(d::textOf(item.m_name.GetName()), shown, directoryType);
      }
      r.previousName = previousName;
      r.lastNumber32 = lastNumber32;
      r.lastZone = lastZone;
      if (listed) return false;
    }
    entry = VCatalogEntry();
    entry.m_fileType = 2;
    entry.m_name = VFileName(shown, directoryType);
    entry.m_number32 = p < types.size() ? static_cast<uint32_t>(types[p]) : 1;
    return true;
  }
  if (!LeadsToPattern(directory, directoryType, n)) {
    if (r.levelReached) {
      r.stack.clear();
      return false;
    }
    r.stack.pop_back();
    if (!r.stack.empty() && r.stack.back().root) r.stack.back().stop = true;
    return false;
  }
  if (n == p) {
    r.levelReached = true;
    return false;
  }
  FILE_BROWSE_CTX& current = r.stack.back();
  current.stop = true;
  // Skipped children leave the directory to end as after its last child.
  if (current.Descend() == FILE_BROWSE_CTX::Descent::kNoChild) {
    r.stack.pop_back();
    if (!r.stack.empty() && r.stack.back().root) r.stack.back().stop = true;
  }
  return false;
}
