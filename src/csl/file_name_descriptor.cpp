#include "csl/file_name_descriptor.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "csl/file_name_log.h"
#include "csl/message_ids.h"

namespace csl {

namespace {

constexpr std::string_view kDevicePrefix = "\\\\?\\GLOBALROOT\\Device\\";
constexpr std::string_view kShadowPrefix = "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy";
constexpr int kMaxDelimiters = 255;
constexpr int kCompactLimits[kFileNameSections] = {7, 3, 127, 3};

bool startsWith(std::string_view text, size_t pos, std::string_view prefix) {
  return pos <= text.size() && text.substr(pos).starts_with(prefix);
}

bool isDevicePath(std::string_view text, size_t pos) {
  return startsWith(text, pos, kDevicePrefix) && !startsWith(text, pos, kShadowPrefix);
}

// The raw output of the three scanners of one parse.
struct Scan {
  uint32_t starts[kFileNameSlots];
  int startCount = 0;
  uint32_t delimiters[kMaxDelimiters];
  int delimiterCount = 0;
  bool overflow = false;
  uint32_t bounds[kFileNameSections] = {0, 0, 0, 0};

  void element(size_t offset) {
    if (startCount < kFileNameSlots) starts[startCount++] = static_cast<uint32_t>(offset);
  }
  bool delimiter(size_t offset) {
    if (delimiterCount >= kMaxDelimiters) {
      overflow = true;
      return false;
    }
    delimiters[delimiterCount++] = static_cast<uint32_t>(offset);
    return true;
  }
};

enum class Family { Backslash, Slash, Windows };

Family familyOf(int nameSpace) {
  if (isSlashNameSpace(nameSpace)) return Family::Slash;
  if (nameSpace == kNameSpaceWindows) return Family::Windows;
  return Family::Backslash;
}

bool isPathSeparator(Family family, char c) {
  switch (family) {
    case Family::Backslash:
      return c == '\\' || c == '/';
    case Family::Slash:
      return c == '/';
    case Family::Windows:
      return c == '\\';
  }
  return false;
}

// A double quote opens an access string only when `"::` follows somewhere.
bool opensAccessString(std::string_view text, size_t quote) {
  return text.find("\"::", quote + 1) != std::string_view::npos;
}

// Path stage: pieces between separators, then the final component with its
// base name and extension.
bool scanPath(Scan& scan, std::string_view text, size_t pos, Family family) {
  size_t pieceStart = pos;
  for (size_t k = pos; k < text.size(); ++k) {
    if (!isPathSeparator(family, text[k])) continue;
    if (!scan.delimiter(k)) return false;
    if (k > pieceStart) scan.element(pieceStart);
    pieceStart = k + 1;
  }
  if (pieceStart >= text.size()) return true;
  scan.element(pieceStart);
  size_t dot = text.rfind('.');
  if (dot != std::string_view::npos && dot > pieceStart && dot + 1 < text.size()) {
    if (!scan.delimiter(dot)) return false;
    scan.element(dot + 1);
  }
  return true;
}

// Element and delimiter scans of the three text families.
bool scanElements(Scan& scan, std::string_view text, Family family) {
  const size_t n = text.size();
  size_t pos = 0;
  if (family == Family::Slash && n > 0 && text[0] == '/') return scanPath(scan, text, 0, family);
  bool drive = false;
  bool unc = false;
  while (pos < n) {
    if (family == Family::Windows) {
      if (!drive && !unc && isDevicePath(text, pos)) {
        size_t end = text.find('\\', pos + kDevicePrefix.size());
        scan.element(pos);
        if (end == std::string_view::npos) return true;
        if (!scan.delimiter(end)) return false;
        return scanPath(scan, text, end + 1, family);
      }
      if (!drive && startsWith(text, pos, "\\\\")) {
        size_t afterServer = text.find('\\', pos + 2);
        size_t afterShare =
            afterServer == std::string_view::npos ? afterServer : text.find('\\', afterServer + 1);
        scan.element(pos);
        if (afterShare == std::string_view::npos) return true;
        if (!scan.delimiter(afterShare)) return false;
        unc = true;
        pos = afterShare + 1;
        continue;
      }
    }
    size_t k = pos;
    while (k < n && text[k] != ':' && !(text[k] == '"' && opensAccessString(text, k))) ++k;
    if (k >= n) break;
    if (!scan.delimiter(k)) return false;
    if (k > pos) scan.element(pos);
    if (text[k] == ':') {
      if (family == Family::Windows && pos == 0 && k == text.find(":\\")) {
        drive = true;
        return scanPath(scan, text, k + 1, family);
      }
      pos = k + 1;
      continue;
    }
    // Access string: words end at a space, the next double quote closes it.
    pos = k + 1;
    while (pos < n) {
      size_t e = pos;
      while (e < n && text[e] != ' ' && text[e] != '"') ++e;
      if (e >= n) break;
      if (!scan.delimiter(e)) return false;
      if (e > pos) scan.element(pos);
      pos = e + 1;
      if (text[e] == '"') break;
    }
  }
  return scanPath(scan, text, pos, family);
}

void scanSectionsBackslashOrSlash(Scan& scan, std::string_view text, Family family, int nameSpace) {
  const size_t n = text.size();
  size_t afterLast = 0;
  size_t k = 0;
  bool slashRooted = family == Family::Slash && n > 0 && text[0] == '/';
  if (nameSpace == 2 && n > 0 && text[0] == '$') {
    size_t volumeEnd = text.find(":/");
    if (volumeEnd != std::string_view::npos) k = volumeEnd;
  }
  for (; k < n; ++k) {
    char c = text[k];
    if (c == ':' && !slashRooted) {
      if (k + 1 < n && text[k + 1] == ':') {
        scan.bounds[kNodeSection] = static_cast<uint32_t>(k + 1);
        ++k;
      } else {
        scan.bounds[kVolumeSection] = static_cast<uint32_t>(k);
      }
      afterLast = k + 1;
    } else if (isPathSeparator(family, c)) {
      scan.bounds[kDirectorySection] = static_cast<uint32_t>(k);
      afterLast = k + 1;
    }
  }
  scan.bounds[kFileSection] = afterLast < n ? static_cast<uint32_t>(n) : 0;
}

void scanSectionsWindows(Scan& scan, std::string_view text) {
  const size_t n = text.size();
  const size_t firstDelimiter = text.find_first_of(":\\");
  const size_t firstDrive = text.find(":\\");
  size_t afterLast = 0;
  bool drive = false;
  bool unc = false;
  int uncPending = 0;
  for (size_t k = 0; k < n; ++k) {
    char c = text[k];
    if (c == ':') {
      if (drive) continue;
      if (k + 1 < n && text[k + 1] == ':') {
        scan.bounds[kNodeSection] = static_cast<uint32_t>(k + 1);
        ++k;
      } else {
        if (k == firstDelimiter && k == firstDrive) drive = true;
        scan.bounds[kVolumeSection] = static_cast<uint32_t>(k);
      }
      afterLast = k + 1;
    } else if (c == '\\') {
      if (!drive && uncPending > 0) {
        scan.bounds[kVolumeSection] = static_cast<uint32_t>(k);
        --uncPending;
      } else if (!drive && !unc && isDevicePath(text, k)) {
        size_t end = text.find('\\', k + kDevicePrefix.size());
        if (end == std::string_view::npos) end = n;
        scan.bounds[kVolumeSection] = static_cast<uint32_t>(end);
        unc = true;
        afterLast = end;
        k = end - 1;
        continue;
      } else if (!drive && k + 1 < n && text[k + 1] == '\\') {
        scan.bounds[kVolumeSection] = static_cast<uint32_t>(k + 1);
        ++k;
        unc = true;
        uncPending = 2;
      } else {
        scan.bounds[kDirectorySection] = static_cast<uint32_t>(k);
      }
      afterLast = k + 1;
    }
  }
  if (uncPending > 0) {
    scan.bounds[kVolumeSection] = static_cast<uint32_t>(n);
    return;
  }
  scan.bounds[kFileSection] = afterLast < n ? static_cast<uint32_t>(n) : 0;
}

// Hands the scanned elements to the four sections by their boundaries.
void distribute(FileNamePartBlock& block, const Scan& scan) {
  int e = 0;
  int d = 0;
  for (int s = 0; s < kFileNameSections; ++s) {
    FileNamePartSection& section = block.sections[s];
    while (e < scan.startCount && scan.starts[e] < scan.bounds[s]) {
      uint32_t start = scan.starts[e++];
      while (d < scan.delimiterCount && scan.delimiters[d] < start) ++d;
      uint32_t end = d < scan.delimiterCount ? scan.delimiters[d] : scan.bounds[s];
      section.elements[section.count++] = {start, static_cast<int32_t>(end - start)};
    }
  }
}

// The compact form carries its own counts; elements are read as the header says.
int parseCompact(FileNamePartBlock& block, std::string_view text) {
  block.sectionCount = kFileNameSections;
  if (text.size() < 2) return 1;
  auto a = static_cast<unsigned char>(text[0]);
  auto b = static_cast<unsigned char>(text[1]);
  if (a == 0 || b == 0 || ((a & 0x7F) == 0 && (b & 0x7F) == 0)) return 1;
  const int counts[kFileNameSections] = {(a >> 4) & 7, (a >> 2) & 3, b & 0x7F, a & 3};
  size_t pos = 2;
  for (int s = 0; s < kFileNameSections; ++s) {
    for (int i = 0; i < counts[s]; ++i) {
      if (pos >= text.size() || text[pos] == 0) return 1;
      auto length = static_cast<unsigned char>(text[pos]);
      if (pos + 1 + length > text.size()) {
        logFileNameError(msg::kFileNameTooManyParts, kFileNameSlots, text);
        return 0;
      }
      FileNamePartSection& section = block.sections[s];
      section.elements[section.count++] = {static_cast<uint32_t>(pos + 1), length};
      pos += 1 + length;
    }
  }
  return 1;
}

std::string_view elementText(const FileNamePartElement& element, std::string_view text) {
  return text.substr(element.offset, static_cast<size_t>(element.length));
}

void renderNode(std::string& out, const FileNamePartSection& node, std::string_view text) {
  if (node.count == 0) return;
  for (int i = 0; i < node.count; ++i) {
    if (i == 1) out += '"';
    if (i >= 2) out += ' ';
    out += elementText(node.elements[i], text);
  }
  if (node.count >= 2) out += '"';
  out += "::";
}

void renderFile(std::string& out, const FileNamePartSection& file, std::string_view text) {
  if (file.count == 0) return;
  out += elementText(file.elements[0], text);
  if (file.count >= 2) {
    out += '.';
    out += elementText(file.elements[1], text);
  }
}

int renderCompact(std::string& out, const FileNamePartBlock& block, std::string_view text) {
  for (int s = 0; s < kFileNameSections; ++s) {
    const FileNamePartSection& section = block.sections[s];
    bool fits = section.count <= kCompactLimits[s];
    for (int i = 0; fits && i < section.count; ++i) {
      fits = section.elements[i].length >= 1 && section.elements[i].length <= 255;
    }
    if (!fits) {
      logFileNameError(msg::kFileNameTooManyParts, kCompactLimits[s], text);
      return -1;
    }
  }
  const FileNamePartSection* s = block.sections;
  out += static_cast<char>(0x80 | (s[kNodeSection].count << 4) | (s[kVolumeSection].count << 2) |
                           s[kFileSection].count);
  out += static_cast<char>(0x80 | s[kDirectorySection].count);
  for (int k = 0; k < kFileNameSections; ++k) {
    for (int i = 0; i < s[k].count; ++i) {
      out += static_cast<char>(s[k].elements[i].length);
      out += elementText(s[k].elements[i], text);
    }
  }
  return static_cast<int>(out.size());
}

// Part number -> (section, element index); index -1 means the whole section.
struct PartAddress {
  int section;
  int index;
};

bool addressOf(int part, PartAddress& address) {
  if (part >= 1 && part <= 5)
    address = {kNodeSection, part - 1};
  else if (part == 6)
    address = {kVolumeSection, 0};
  else if (part >= 8 && part <= 10)
    address = {kFileSection, part - 8};
  else if (part >= 11 && part <= 14)
    address = {part - 11, -1};
  else
    return false;
  return true;
}

int lastNonEmptySection(const FileNamePartBlock& block) {
  for (int s = kFileNameSections - 1; s >= 0; --s) {
    if (block.sections[s].count > 0) return s;
  }
  return -1;
}

}  // namespace

void FileNamePartBlock::clear() noexcept {
  sectionCount = 0;
  for (auto& section : sections) section.count = 0;
}

bool isKnownNameSpace(int nameSpace) noexcept {
  switch (normalizeNameSpace(nameSpace)) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 8:
    case 9:
    case kNameSpaceCompact:
      return true;
    default:
      return false;
  }
}

char nameSpaceSeparator(int nameSpace) noexcept {
  switch (nameSpace) {
    case 0:
    case 1:
    case 4:
    case 8:
    case kNameSpaceCompact:
      return '\\';
    case 2:
    case 9:
      return '/';
    default:
      return 0;
  }
}

int buildPartDescriptor(FileNamePartBlock& block, std::string_view text, int nameSpace,
                        uint32_t /*flags*/) {
  block.clear();
  nameSpace = normalizeNameSpace(nameSpace);
  if (!isKnownNameSpace(nameSpace)) return 0;
  if (nameSpace == kNameSpaceCompact) return parseCompact(block, text.substr(0, text.find('\0')));
  Family family = familyOf(nameSpace);
  Scan scan;
  if (!scanElements(scan, text, family)) {
    logFileNameError(msg::kFileNameTooManyParts, kMaxDelimiters, text);
    block.clear();
    return 0;
  }
  if (family == Family::Windows)
    scanSectionsWindows(scan, text);
  else
    scanSectionsBackslashOrSlash(scan, text, family, nameSpace);
  distribute(block, scan);
  block.sectionCount = kFileNameSections;
  return 1;
}

int renderFromDescriptor(std::string& out, int nameSpace, const FileNamePartBlock& block,
                         std::string_view text) {
  out.clear();
  nameSpace = normalizeNameSpace(nameSpace);
  if (!isKnownNameSpace(nameSpace)) return -1;
  if (nameSpace == kNameSpaceCompact) return renderCompact(out, block, text);
  const FileNamePartSection& volume = block.sections[kVolumeSection];
  const FileNamePartSection& directory = block.sections[kDirectorySection];
  renderNode(out, block.sections[kNodeSection], text);
  for (int i = 0; i < volume.count; ++i) out += elementText(volume.elements[i], text);
  if (isSlashNameSpace(nameSpace)) {
    for (int i = 0; i < directory.count; ++i) {
      out += '/';
      out += elementText(directory.elements[i], text);
    }
    if (directory.count > 0) out += '/';
    renderFile(out, block.sections[kFileSection], text);
    if (out.empty()) out = "/";
    return static_cast<int>(out.size());
  }
  if (volume.count > 0) {
    bool colon = nameSpace != kNameSpaceWindows ||
                 (volume.count == 1 && !elementText(volume.elements[0], text).starts_with('\\'));
    if (colon) out += ':';
    out += '\\';
  }
  for (int i = 0; i < directory.count; ++i) {
    out += elementText(directory.elements[i], text);
    out += '\\';
  }
  renderFile(out, block.sections[kFileSection], text);
  return static_cast<int>(out.size());
}

int readDescriptorPart(std::string& out, int part, const FileNamePartBlock& block,
                       std::string_view text, int nameSpace) {
  out.clear();
  if (part == 7) {
    const FileNamePartSection& directory = block.sections[kDirectorySection];
    if (directory.count == 0) return 0;
    out = elementText(directory.elements[directory.count - 1], text);
    return static_cast<int>(out.size());
  }
  PartAddress address{};
  if (!addressOf(part, address)) return -1;
  const FileNamePartSection& section = block.sections[address.section];
  if (address.index >= 0) {
    if (address.index >= section.count) return 0;
    out = elementText(section.elements[address.index], text);
    return static_cast<int>(out.size());
  }
  if (section.count == 0) return 0;
  if (normalizeNameSpace(nameSpace) == kNameSpaceCompact) {
    int count = section.count;
    out += static_cast<char>(0x80 | (address.section == kNodeSection ? (count & 7) << 4 : 0) |
                             (address.section == kVolumeSection ? (count & 3) << 2 : 0) |
                             (address.section == kFileSection ? (count & 3) : 0));
    out += static_cast<char>(0x80 | (address.section == kDirectorySection ? (count & 0x7F) : 0));
    for (int i = 0; i < count; ++i) {
      const FileNamePartElement& element = section.elements[i];
      out += text.substr(element.offset - 1, static_cast<size_t>(element.length) + 1);
    }
    return static_cast<int>(out.size());
  }
  const FileNamePartElement& first = section.elements[0];
  const FileNamePartElement& last = section.elements[section.count - 1];
  out = text.substr(first.offset, last.offset + static_cast<uint32_t>(last.length) - first.offset);
  return static_cast<int>(out.size());
}

int changeDescriptorPart(std::string& work, FileNamePartBlock& block, int nameSpace, int part,
                         const char* value) {
  nameSpace = normalizeNameSpace(nameSpace);
  const bool set = value != nullptr && value[0] != '\0';
  const std::string original = work;
  bool changed = false;
  if (set) {
    const size_t valueOffset = work.size();
    const auto valueLength = static_cast<int32_t>(std::strlen(value));
    work += value;
    auto appendTo = [&](int s) {
      FileNamePartSection& section = block.sections[s];
      if (section.count >= kFileNameSlots) return false;
      section.elements[section.count++] = {static_cast<uint32_t>(valueOffset), valueLength};
      return true;
    };
    PartAddress address{};
    if (part == 7) {
      changed = appendTo(kDirectorySection);
    } else if (part == 15) {
      int s = lastNonEmptySection(block);
      changed = s >= 0 && appendTo(s);
    } else if (addressOf(part, address) && address.index >= 0) {
      FileNamePartSection& section = block.sections[address.section];
      if (address.index < section.count) {
        section.elements[address.index] = {static_cast<uint32_t>(valueOffset), valueLength};
        changed = true;
      } else if (address.index == section.count) {
        changed = appendTo(address.section);
      }
    } else if (addressOf(part, address)) {
      // Not cleared: the parse sets every count it is read by.
      auto parsed = std::make_unique_for_overwrite<FileNamePartBlock>();
      if (buildPartDescriptor(*parsed, value, nameSpace, 0) == 1) {
        const FileNamePartSection* source = &parsed->sections[address.section];
        if (source->count == 0) source = &parsed->sections[kFileSection];
        FileNamePartSection& target = block.sections[address.section];
        target.count = source->count;
        for (int i = 0; i < source->count; ++i) {
          target.elements[i] = {static_cast<uint32_t>(source->elements[i].offset + valueOffset),
                                source->elements[i].length};
        }
        changed = true;
      }
    }
  } else {
    PartAddress address{};
    if (part == 7) {
      FileNamePartSection& directory = block.sections[kDirectorySection];
      if (directory.count > 0) {
        --directory.count;
        changed = true;
      }
    } else if (part == 15) {
      int s = lastNonEmptySection(block);
      if (s >= 0) {
        --block.sections[s].count;
        changed = true;
      }
    } else if (addressOf(part, address) && address.index >= 0) {
      FileNamePartSection& section = block.sections[address.section];
      if (address.index <= section.count) {
        if (address.index == section.count - 1) --section.count;
        changed = true;
      }
    } else if (addressOf(part, address)) {
      block.sections[address.section].count = 0;
      changed = true;
    }
  }
  if (!changed) {
    work = original;
    return 0;
  }
  std::string rendered;
  int length = renderFromDescriptor(rendered, nameSpace, block, work);
  if (length <= 0) {
    work = original;
    return length < 0 ? -1 : 0;
  }
  if (nameSpace == 2 && !original.empty() && original[0] == '/' && rendered[0] != '/') {
    rendered.insert(rendered.begin(), '/');
    ++length;
  }
  work = std::move(rendered);
  return length;
}

}  // namespace csl
