#include "csl/v_file_name.h"

#include <algorithm>
#include <cstring>

#include "csl/facility.h"
#include "csl/file_name_match.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/v_error.h"
#include "csl/volume_path_cache.h"

using csl::FileNamePartBlock;
using csl::FileNamePartSection;
using csl::kDirectorySection;
using csl::kFileSection;
using csl::kNameSpaceCompact;
using csl::kVolumeSection;

namespace {

VSharedString toShared(std::string_view text) { return VSharedString(std::string(text)); }

[[noreturn]] void throwFileNameError(int number) {
  throw static_cast<VError*>(new VI18NError(facility::kFnam, number));
}

[[noreturn]] void throwUnknownNameSpace() { throw 0; }

// The separator of a name space for the component functions; throws 0 for
// the name spaces without one.
char componentSeparator(int nameSpace) {
  char separator = csl::nameSpaceSeparator(csl::normalizeNameSpace(nameSpace));
  if (separator == 0) throwUnknownNameSpace();
  return separator;
}

std::string_view elementOf(const FileNamePartSection& section, int i, std::string_view text) {
  return text.substr(section.elements[i].offset, static_cast<size_t>(section.elements[i].length));
}

// Pieces of a text between its separators ("a\b" gives "a" and "b"), at
// most 257 pieces; more separators throw FNAM 5129.
struct Pieces {
  size_t starts[csl::kMaxPathSeparators + 1];
  size_t ends[csl::kMaxPathSeparators + 1];
  int count = 0;
};

Pieces splitBySeparator(std::string_view text, char separator) {
  Pieces pieces;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != separator) continue;
    if (pieces.count > csl::kMaxPathSeparators) throwFileNameError(msg::kFileNameTooManySeparators);
    pieces.starts[pieces.count] = start;
    pieces.ends[pieces.count] = i;
    ++pieces.count;
    start = i + 1;
  }
  return pieces;
}

// A block for a parse to fill: not zeroed, as a parse sets every count and
// only the elements below them are read (8 KiB cleared per name cost more
// than the parse).
std::unique_ptr<FileNamePartBlock> newPartBlock() {
  return std::make_unique_for_overwrite<FileNamePartBlock>();
}

// Copies the filled part of a parse only.
void copyParse(FileNamePartBlock& to, const FileNamePartBlock& from) {
  to.sectionCount = from.sectionCount;
  for (int s = 0; s < csl::kFileNameSections; ++s) {
    const FileNamePartSection& section = from.sections[s];
    to.sections[s].count = section.count;
    std::copy_n(section.elements, std::clamp(section.count, 0, csl::kFileNameSlots),
                to.sections[s].elements);
  }
}

}  // namespace

VFileName::VFileName() = default;

VFileName::VFileName(const std::string& text, int nameSpace, bool appendSeparator) {
  Set(VSharedString(text), nameSpace, appendSeparator);
}

VFileName::VFileName(const char* text, int nameSpace, bool appendSeparator) {
  Set(VSharedString(text), nameSpace, appendSeparator);
}

VFileName::VFileName(const VFileName& other) : VObject(other) { *this = other; }

VFileName& VFileName::operator=(const VFileName& other) {
  if (this == &other) return *this;
  m_name = other.m_name;
  m_descriptorValid = other.m_descriptorValid;
  m_nameSpace = other.m_nameSpace;
  m_flags = other.m_flags;
  if (other.m_descriptorValid && other.m_partBlock) {
    if (!m_partBlock) m_partBlock = newPartBlock();
    copyParse(*m_partBlock, *other.m_partBlock);
  }
  return *this;
}

VFileName::~VFileName() = default;

void VFileName::Set(const VSharedString& text, int nameSpace, bool appendSeparator) {
  m_name = text;
  m_flags = 0;
  m_descriptorValid = false;
  m_nameSpace = csl::normalizeNameSpace(nameSpace);
  if (appendSeparator && m_nameSpace != kNameSpaceCompact) {
    const char separator = csl::isSlashNameSpace(m_nameSpace) ? '/' : '\\';
    const int length = m_name.Length();
    if (length == 0 || m_name.c_str()[length - 1] != separator) m_name += separator;
  }
}

void VFileName::Assign(std::string_view text, int nameSpace) {
  m_name.AssignChars(static_cast<int>(text.size()), text.data());
  m_flags = 0;
  m_descriptorValid = false;
  m_nameSpace = csl::normalizeNameSpace(nameSpace);
}

int VFileName::Descriptorize() {
  m_descriptorValid = false;
  if (!m_partBlock) m_partBlock = newPartBlock();
  if (csl::TraceCategory::FILE) {
    csl::OVTrace trace(1);
    trace.Begin(__FILE__, "VFileName::Descriptorize", __LINE__)
        << " m_partBlock[" << static_cast<const void*>(m_partBlock.get()) << "]"
        << " m_name[" << m_name.c_str() << "]"
        << " m_nameSpace[" << m_nameSpace << "]"
        << " m_flags[" << m_flags << "]";
  }
  if (csl::buildPartDescriptor(*m_partBlock, Text(), m_nameSpace, m_flags) != 1) return -1;
  m_descriptorValid = true;
  return 1;
}

bool VFileName::EnsureParsed() { return m_descriptorValid || Descriptorize() == 1; }

bool VFileName::ConvertToType(int nameSpace) {
  if (!EnsureParsed()) return false;
  nameSpace = csl::normalizeNameSpace(nameSpace);
  if (nameSpace == m_nameSpace) return true;
  std::string rendered;
  int length = csl::renderFromDescriptor(rendered, nameSpace, *m_partBlock, Text());
  if (length >= 0) {
    m_name = VSharedString(rendered);
    m_descriptorValid = false;
    m_nameSpace = nameSpace;
  }
  return length > 0;
}

char VFileName::GetSeparator() const { return csl::nameSpaceSeparator(m_nameSpace); }

VSharedString VFileName::GetPart(int part, int* status, bool compactFileAsText, bool specialForms,
                                 bool resolveVolume) {
  const std::string_view text = Text();
  if (specialForms && part == 12) {
    if (resolveVolume) {
      if (text.substr(std::min<size_t>(1, text.size())).starts_with(":\\")) {
        return GetPart(12) + ":";
      }
      std::string volume;
      return csl::getVolumePathCached(std::string(text), volume) ? toShared(volume)
                                                                 : VSharedString();
    }
    size_t drive = text.find(":\\");
    return drive == std::string_view::npos ? VSharedString() : toShared(text.substr(0, drive));
  }
  if (specialForms && part == 13)
    return GetComponents(CountComponents(nullptr, true), true, true, false);

  int result = -1;
  std::string out;
  if (EnsureParsed())
    result = csl::readDescriptorPart(out, part, *m_partBlock, Text(), m_nameSpace);
  if (status != nullptr) *status = result;
  if (result > 0 && compactFileAsText && m_nameSpace == kNameSpaceCompact && part == 14) {
    if (out.size() < 4) return VSharedString();
    if ((static_cast<unsigned char>(out[0]) & 3) >= 2) {
      // Join base name and extension into one element: "<len>base.ext".
      auto baseLength = static_cast<unsigned char>(out[2]);
      size_t extensionByte = 3 + baseLength;
      if (extensionByte < out.size()) {
        auto extensionLength = static_cast<unsigned char>(out[extensionByte]);
        out[extensionByte] = '.';
        out[2] = static_cast<char>(baseLength + 1 + extensionLength);
      }
    }
    out[0] = static_cast<char>(0x81);
    return toShared(std::string_view(out).substr(3));
  }
  return result > 0 ? toShared(out) : VSharedString();
}

int VFileName::SetPart(int part, const char* text, bool throwOnFailure) {
  int result = -1;
  if (EnsureParsed()) {
    std::string work(Text());
    result = csl::changeDescriptorPart(work, *m_partBlock, m_nameSpace, part, text);
    if (result > 0) m_name = VSharedString(work);
    m_descriptorValid = false;
  }
  if (result <= 0 && throwOnFailure) {
    throw static_cast<VError*>(new VI18NError(facility::kFnam, msg::kInternalError,
                                              VI18NError::Parameter("VFileName::SetPart")));
  }
  return result;
}

int VFileName::GetPartOfText(std::string& out, int part, const std::string& text, int nameSpace) {
  auto block = newPartBlock();
  out.clear();
  if (csl::buildPartDescriptor(*block, text, nameSpace, 0) != 1) return -1;
  return csl::readDescriptorPart(out, part, *block, text, nameSpace);
}

int VFileName::GetPartOfText(char* buffer, int part, const char* text, int nameSpace) {
  std::string out;
  int result = GetPartOfText(out, part, text ? text : "", nameSpace);
  if (buffer != nullptr) {
    std::memcpy(buffer, out.data(), out.size());
    buffer[out.size()] = '\0';
  }
  return result;
}

int VFileName::SetPartOfText(std::string& text, int part, const char* value, int nameSpace) {
  auto block = newPartBlock();
  if (csl::buildPartDescriptor(*block, text, nameSpace, 0) != 1) return -1;
  return csl::changeDescriptorPart(text, *block, nameSpace, part, value) > 0 ? 1 : 0;
}

VSharedString VFileName::GetVolumeRoot() {
  VSharedString volume = GetPart(6);
  if (volume.IsEmpty()) return volume;
  if (volume.c_str()[0] != '\\') volume += ':';
  volume += '\\';
  return volume;
}

VSharedString VFileName::GetRootPrefix() {
  const VSharedString volume = GetPart(12);
  const std::string_view text = Text();
  switch (m_nameSpace) {
    case 0:
    case 1:
    case 4:
    case 8:
    case kNameSpaceCompact: {
      if (volume.IsEmpty()) return VSharedString();
      size_t separator = text.find('\\', static_cast<size_t>(volume.Length()));
      return separator == std::string_view::npos ? m_name : toShared(text.substr(0, separator + 1));
    }
    case 2:
    case 9: {
      if (text.empty()) return VSharedString();
      if (text[0] == '/') return VSharedString("/");
      size_t separator = text.find('/');
      return separator == std::string_view::npos ? VSharedString()
                                                 : toShared(text.substr(0, separator + 1));
    }
    default:
      throwUnknownNameSpace();
  }
}

VSharedString VFileName::GetContainingPath(bool oneLevelUp) {
  const char separator = componentSeparator(m_nameSpace);
  const std::string_view text = Text();
  size_t last = text.rfind(separator);
  if (last != std::string_view::npos && oneLevelUp)
    last = last == 0 ? std::string_view::npos : text.rfind(separator, last - 1);
  return last == std::string_view::npos ? VSharedString() : toShared(text.substr(0, last + 1));
}

int VFileName::CountComponents(bool* dotElement, bool bySeparators) {
  if (bySeparators) {
    const char separator = GetSeparator();
    if (separator == 0) return 0;
    const std::string_view text = Text();
    size_t first = text.find(separator);
    if (first == std::string_view::npos) return 0;
    return static_cast<int>(
        std::count(text.begin() + static_cast<std::ptrdiff_t>(first) + 1, text.end(), separator));
  }
  bool dot = false;
  int count = csl::countPathComponents(GetPart(13), nullptr, m_nameSpace, &dot);
  if (dotElement != nullptr) *dotElement = dot;
  if (count < 0) return 0;
  return dot ? count : count + 1;
}

VSharedString VFileName::GetComponents(int n, bool fromFirst, bool bySeparators, bool toEnd) {
  if (n <= 0) return VSharedString();
  if (toEnd) fromFirst = false;
  if (bySeparators) {
    const char separator = GetSeparator();
    if (separator == 0) return VSharedString();
    const std::string_view text = Text();
    const Pieces pieces = splitBySeparator(text, separator);
    // Piece 0 lies before the first separator and the last after the last
    // one; neither is a component.
    if (pieces.count - 2 < n) return VSharedString();
    size_t start = pieces.starts[fromFirst ? 1 : n];
    return toShared(text.substr(start, pieces.ends[n] - start));
  }
  const char separator = componentSeparator(m_nameSpace);
  const VSharedString directory = GetPart(13);
  const std::string_view text(directory.c_str(), static_cast<size_t>(directory.Length()));
  if (text.empty()) return VSharedString();
  const Pieces pieces = splitBySeparator(text, separator);
  if (pieces.count < n) return VSharedString();
  size_t start = pieces.starts[fromFirst ? 0 : n - 1];
  size_t end = toEnd ? text.size() : pieces.ends[n - 1];
  return toShared(text.substr(start, end - start));
}

std::string VFileName::GetComponentsText() {
  bool dot = false;
  int count = csl::countPathComponents(GetPart(13), nullptr, m_nameSpace, &dot);
  int index = count + (dot ? 0 : 1);
  if (count < 0 || index <= 0) return {};
  const VSharedString component = GetComponents(index, false, false, false);
  return std::strchr(component.c_str(), '*') != nullptr ? component.ToStdString() : std::string();
}

VSharedString VFileName::GetDisplayText(int nameSpace) {
  VSharedString display;
  if (csl::normalizeNameSpace(nameSpace) == m_nameSpace) {
    csl::shortenForDisplay(m_name, display, 40, true);
    return display;
  }
  VFileName copy(*this);
  copy.ConvertToType(nameSpace);
  csl::shortenForDisplay(copy.m_name, display, 40, true);
  return display;
}

bool VFileName::Compare(VFileName& pattern, uint32_t flags) {
  if (!EnsureParsed() || !pattern.EnsureParsed()) return false;
  const csl::NameView p{pattern.Text(), pattern.m_partBlock.get(), pattern.m_nameSpace};
  const csl::NameView c{Text(), m_partBlock.get(), m_nameSpace};
  if (!csl::matchVolumeAndDirectory(p, c, flags)) return false;
  if (flags & csl::kCompareNoFile) return true;
  const FileNamePartSection& pf = pattern.Section(kFileSection);
  const FileNamePartSection& cf = Section(kFileSection);
  int patternCount = pf.count;
  int candidateCount = cf.count;
  if ((flags & csl::kCompareTwoFileElements) || patternCount < 3) {
    patternCount = std::min(patternCount, 2);
    candidateCount = std::min(candidateCount, 2);
  }
  // Views for the tests every name meets; copies only for the wildcard match.
  auto patternView = [&](int i) { return elementOf(pf, i, p.text); };
  auto patternElement = [&](int i) { return std::string(patternView(i)); };
  auto candidateElement = [&](int i) { return std::string(elementOf(cf, i, c.text)); };
  if (patternCount == 2 && patternView(0) == "*" && patternView(1) == "*" &&
      p.text.ends_with("*.*")) {
    return true;
  }
  if (patternCount == 1 && patternView(0) == "*") return true;
  const bool fold = m_nameSpace == csl::kNameSpaceWindows ||
                    pattern.m_nameSpace == csl::kNameSpaceWindows ||
                    !csl::isSlashNameSpace(pattern.m_nameSpace);
  if (patternCount == 1 && patternElement(0).ends_with('*')) {
    const std::string first = candidateCount > 0 ? candidateElement(0) : std::string();
    return csl::matchWildcard(first.c_str(), patternElement(0).c_str(), fold);
  }
  if (patternCount != candidateCount) return false;
  for (int i = 0; i < patternCount; ++i) {
    if (!csl::matchWildcard(candidateElement(i).c_str(), patternElement(i).c_str(), fold))
      return false;
  }
  return true;
}

int VFileName::ComparePart(int part, VFileName& other) {
  if (!EnsureParsed() || !other.EnsureParsed()) return -999;
  const std::string_view mine = Text();
  const std::string_view theirs = other.Text();
  switch (part) {
    case 6: {
      const FileNamePartSection& v = Section(kVolumeSection);
      const FileNamePartSection& o = other.Section(kVolumeSection);
      if (v.count > 0 && o.count > 0) {
        const std::string_view pe = elementOf(o, 0, theirs);
        const std::string_view ce = elementOf(v, 0, mine);
        return csl::comparePatternElement(pe.data(), pe.size(), other.m_nameSpace, ce.data(),
                                          ce.size(), m_nameSpace);
      }
      if (v.count > 0) return 1;
      return o.count > 0 ? -1 : 0;
    }
    case 12:
      return csl::compareVolumeSection(other.Section(kVolumeSection), theirs, other.m_nameSpace,
                                       Section(kVolumeSection), mine, m_nameSpace);
    case 14:
      return csl::compareFileSection(other.Section(kFileSection), theirs, other.m_nameSpace,
                                     Section(kFileSection), mine, m_nameSpace);
    default:
      return 0;
  }
}

int VFileName::CompareOrder(VFileName& other, uint32_t flags) {
  if (!EnsureParsed() || !other.EnsureParsed()) return -999;
  int result = csl::compareForOrder({other.Text(), other.m_partBlock.get(), other.m_nameSpace},
                                    {Text(), m_partBlock.get(), m_nameSpace}, flags);
  m_descriptorValid = false;
  other.m_descriptorValid = false;
  return result;
}

int VFileName::GetDirectoryRelation(VFileName& other) {
  if (!EnsureParsed() || !other.EnsureParsed()) return -1;
  const FileNamePartSection& mine = Section(kDirectorySection);
  const FileNamePartSection& theirs = other.Section(kDirectorySection);
  int matched = 0;
  while (matched < mine.count && matched < theirs.count) {
    const std::string_view pe = elementOf(theirs, matched, other.Text());
    const std::string_view ce = elementOf(mine, matched, Text());
    if (csl::comparePatternElement(pe.data(), pe.size(), other.m_nameSpace, ce.data(), ce.size(),
                                   m_nameSpace) != 0) {
      break;
    }
    ++matched;
  }
  if (matched < theirs.count) return 0;
  return matched < mine.count ? 2 : 1;
}

bool VFileName::IsWithinDirectoryOf(VFileName& other) {
  if (!EnsureParsed() || !other.EnsureParsed()) return false;
  const int levels = other.Section(kDirectorySection).count;
  if (levels >= Section(kDirectorySection).count) return false;
  const FileNamePartSection& file = other.Section(kFileSection);
  if (file.count > 0) {
    const std::string_view theirs = other.Text();
    size_t start = file.elements[0].offset;
    size_t end = file.count >= 2
                     ? file.elements[1].offset + static_cast<size_t>(file.elements[1].length)
                     : start + static_cast<size_t>(file.elements[0].length);
    std::string pattern(theirs.substr(start, end - start));
    if (other.m_nameSpace == kNameSpaceCompact && file.count >= 2) {
      pattern =
          std::string(elementOf(file, 0, theirs)) + "." + std::string(elementOf(file, 1, theirs));
    }
    const std::string_view ce = elementOf(Section(kDirectorySection), levels, Text());
    if (csl::comparePatternElement(pattern.data(), pattern.size(), other.m_nameSpace, ce.data(),
                                   ce.size(), m_nameSpace) != 0) {
      return false;
    }
  }
  // Without a file part the other name is its directories alone; those
  // must still lead this name's directories.
  return GetDirectoryRelation(other) == 2;
}

int VFileName::CutToChildOf(VFileName& ancestor) {
  if (!EnsureParsed() || !ancestor.EnsureParsed()) return -1;
  const int levels = ancestor.Section(kDirectorySection).count;
  FileNamePartSection& directory = m_partBlock->sections[kDirectorySection];
  if (levels >= directory.count) return 0;
  const std::string child(elementOf(directory, levels, Text()));
  directory.count = levels;
  std::string rendered;
  int length = csl::renderFromDescriptor(rendered, m_nameSpace, *m_partBlock, Text());
  m_descriptorValid = false;
  if (length < 0) return -1;
  m_name = VSharedString(rendered);
  VFileName childName(child, 0);
  childName.ConvertToType(m_nameSpace);
  int status = 0;
  const VSharedString file = childName.GetPart(14, &status);
  if (status > 0) SetPart(14, file.c_str(), false);
  return status;
}

namespace csl {

int countPathComponents(const VSharedString& name, int* offsets, int nameSpace, bool* dotElement) {
  const char separator = componentSeparator(nameSpace);
  if (dotElement != nullptr) *dotElement = false;
  const std::string_view text(name.c_str(), static_cast<size_t>(name.Length()));
  if (text.empty()) return -1;
  if (dotElement != nullptr &&
      (text == "." || (text.size() >= 2 && text[0] == '.' && text[1] == separator))) {
    *dotElement = true;
    return -1;
  }
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != separator) continue;
    if (count >= kMaxPathSeparators) throwFileNameError(msg::kFileNameTooManySeparators);
    if (offsets != nullptr) offsets[count] = static_cast<int>(i);
    ++count;
    if (dotElement != nullptr && i + 1 < text.size() && text[i + 1] == '.' &&
        (i + 2 == text.size() || text[i + 2] == separator)) {
      *dotElement = true;
      break;
    }
  }
  return count;
}

void shortenForDisplay(const VSharedString& name, VSharedString& output, int width, bool fill) {
  if (width <= 0) width = 2048;
  output = name;
  const int length = name.Length();
  if (length > width) {
    if (width < 4) {
      output = name.FirstChars(width);
    } else {
      const int head = (width - 3) / 2;
      output = name.FirstChars(head) + "..." + name.LastChars(width - head - 3);
    }
  } else if (fill && length < width) {
    output += std::string(static_cast<size_t>(width - length), ' ').c_str();
  }
}

bool isCatalogName(VFileName& name) { return name.GetPart(6) == "$CAT$"; }

}  // namespace csl
