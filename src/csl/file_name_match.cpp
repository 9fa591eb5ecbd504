#include "csl/file_name_match.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <string>

#include "csl/file_name_log.h"

namespace csl {

namespace {

unsigned char foldChar(unsigned char c, bool fold) {
  return fold && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

std::string_view elementOf(const FileNamePartSection& section, int i, std::string_view text) {
  const FileNamePartElement& e = section.elements[i];
  return text.substr(e.offset, static_cast<size_t>(e.length));
}

int compareViews(std::string_view pattern, int patternNameSpace, std::string_view candidate,
                 int candidateNameSpace) {
  return comparePatternElement(pattern.data(), pattern.size(), patternNameSpace, candidate.data(),
                               candidate.size(), candidateNameSpace);
}

// A file section as a list of element texts, with the dot-file rule applied.
struct ElementList {
  std::string_view items[kFileNameSlots + 1];
  int count = 0;
};

ElementList fileElements(const FileNamePartSection& section, std::string_view text, int nameSpace) {
  ElementList list;
  if (!isSlashNameSpace(nameSpace) && section.count == 1 && section.elements[0].length > 0 &&
      text[section.elements[0].offset] == '.') {
    list.items[list.count++] = std::string_view();
    list.items[list.count++] = elementOf(section, 0, text);
    return list;
  }
  for (int i = 0; i < section.count; ++i) list.items[list.count++] = elementOf(section, i, text);
  return list;
}

ElementList plainElements(const FileNamePartSection& section, std::string_view text) {
  ElementList list;
  for (int i = 0; i < section.count; ++i) list.items[list.count++] = elementOf(section, i, text);
  return list;
}

int compareElementLists(const ElementList& pattern, int patternNameSpace,
                        const ElementList& candidate, int candidateNameSpace) {
  int c = 0;
  for (int p = 0; p < pattern.count; ++p) {
    if (c >= candidate.count) {
      if (pattern.items[p] != "*") return 1;
      continue;
    }
    int r =
        compareViews(pattern.items[p], patternNameSpace, candidate.items[c++], candidateNameSpace);
    if (r != 0) return r;
  }
  return c < candidate.count ? -1 : 0;
}

ElementList cutToTwo(ElementList list) {
  list.count = std::min(list.count, 2);
  return list;
}

bool matchWildcardText(std::string_view candidate, std::string_view pattern, bool fold) {
  return matchWildcard(std::string(candidate).c_str(), std::string(pattern).c_str(), fold);
}

// Finds run in text[from, size): first occurrence, or the last one.
size_t findRun(std::string_view text, size_t from, std::string_view run, bool last, bool fold) {
  if (run.size() > text.size()) return std::string_view::npos;
  size_t found = std::string_view::npos;
  for (size_t pos = from; pos + run.size() <= text.size(); ++pos) {
    if (compareCharsFolded(run.data(), text.data() + pos, run.size(), fold) == 0) {
      found = pos;
      if (!last) break;
    }
  }
  return found;
}

}  // namespace

bool foldsElements(int nameSpaceA, int nameSpaceB) noexcept {
  return !isSlashNameSpace(normalizeNameSpace(nameSpaceA)) &&
         !isSlashNameSpace(normalizeNameSpace(nameSpaceB));
}

bool foldsDirectories(int nameSpaceA, int nameSpaceB) noexcept {
  nameSpaceA = normalizeNameSpace(nameSpaceA);
  nameSpaceB = normalizeNameSpace(nameSpaceB);
  return nameSpaceA == kNameSpaceWindows || nameSpaceB == kNameSpaceWindows ||
         foldsElements(nameSpaceA, nameSpaceB);
}

int compareCharsFolded(const char* a, const char* b, size_t n, bool fold) noexcept {
  size_t i = 0;
  for (; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    if (ca == 0 || foldChar(ca, fold) != foldChar(static_cast<unsigned char>(b[i]), fold)) break;
  }
  if (i == n) return 0;
  unsigned char fa = foldChar(static_cast<unsigned char>(a[i]), fold);
  unsigned char fb = foldChar(static_cast<unsigned char>(b[i]), fold);
  if (fa == fb) return 0;
  return fa < fb ? -1 : 1;
}

int comparePatternElement(const char* pattern, size_t patternLength, int patternNameSpace,
                          const char* candidate, size_t candidateLength,
                          int candidateNameSpace) noexcept {
  const bool fold = foldsElements(patternNameSpace, candidateNameSpace);
  const std::string_view p(pattern, patternLength);
  const std::string_view c(candidate, candidateLength);
  size_t i = 0;
  size_t j = 0;
  while (i < p.size() && j < c.size()) {
    if (p[i] == '*') {
      ++i;
      if (i == p.size()) return 0;
      if (p[i] == '?' || p[i] == '*') continue;
      size_t end = p.find_first_of("*?", i);
      if (end == std::string_view::npos) end = p.size();
      const std::string_view run = p.substr(i, end - i);
      size_t at = findRun(c, j, run, end == p.size(), fold);
      if (at == std::string_view::npos) return -1;
      j = at + run.size();
      i = end;
      continue;
    }
    unsigned char fp = foldChar(static_cast<unsigned char>(p[i]), fold);
    unsigned char fc = foldChar(static_cast<unsigned char>(c[j]), fold);
    if (p[i] == '?' || fp == fc) {
      ++i;
      ++j;
      continue;
    }
    return fp < fc ? -1 : 1;
  }
  if (i == p.size() && j == c.size()) return 0;
  if (j < c.size()) return -1;
  const std::string_view rest = p.substr(i);
  return rest == "*" || rest == "?" ? 0 : 1;
}

int compareElements(const char* a, size_t lengthA, int nameSpaceA, const char* b, size_t lengthB,
                    int nameSpaceB) noexcept {
  const bool fold = foldsElements(nameSpaceA, nameSpaceB);
  const size_t common = std::min(lengthA, lengthB);
  for (size_t i = 0; i < common; ++i) {
    auto fa = static_cast<signed char>(foldChar(static_cast<unsigned char>(a[i]), fold));
    auto fb = static_cast<signed char>(foldChar(static_cast<unsigned char>(b[i]), fold));
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  if (lengthA == lengthB) return 0;
  return lengthA < lengthB ? -1 : 1;
}

bool matchWildcard(const char* candidateText, const char* patternText, bool fold) noexcept {
  try {
    std::string c = candidateText ? candidateText : "";
    std::string p = patternText ? patternText : "";
    if (fold) {
      for (char& ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      for (char& ch : p) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    size_t i = 0;
    size_t j = 0;
    while (j < c.size()) {
      if (i >= p.size()) return false;
      if (p[i] == '*') {
        // "*?" needs one character for each '?' and keeps the star's freedom after them.
        size_t singles = 0;
        while (i < p.size() && (p[i] == '*' || p[i] == '?')) {
          if (p[i] == '?') ++singles;
          ++i;
        }
        if (c.size() - j < singles) return false;
        j += singles;
        if (i == p.size()) return true;
        size_t end = p.find_first_of("*?", i);
        if (end == std::string::npos) end = p.size();
        const std::string_view run(p.data() + i, end - i);
        size_t at = findRun(c, j, run, end == p.size(), false);
        if (at == std::string::npos) return false;
        j = at + run.size();
        i = end;
        if (i == p.size() && j < c.size()) return false;
        continue;
      }
      if (p[i] == '?' || p[i] == c[j]) {
        ++i;
        ++j;
        continue;
      }
      return false;
    }
    const std::string_view rest(p.data() + i, p.size() - i);
    return rest.empty() || rest == "*";
  } catch (const std::bad_alloc&) {
    logWildcardFailure(candidateText, patternText);
    return false;
  }
}

int compareVolumeSection(const FileNamePartSection& pattern, std::string_view patternText,
                         int patternNameSpace, const FileNamePartSection& candidate,
                         std::string_view candidateText, int candidateNameSpace) {
  return compareElementLists(plainElements(pattern, patternText), patternNameSpace,
                             plainElements(candidate, candidateText), candidateNameSpace);
}

int compareFileSection(const FileNamePartSection& pattern, std::string_view patternText,
                       int patternNameSpace, const FileNamePartSection& candidate,
                       std::string_view candidateText, int candidateNameSpace) {
  return compareElementLists(fileElements(pattern, patternText, patternNameSpace), patternNameSpace,
                             fileElements(candidate, candidateText, candidateNameSpace),
                             candidateNameSpace);
}

bool matchDirectorySection(const FileNamePartSection& pattern, std::string_view patternText,
                           int patternNameSpace, const FileNamePartSection& candidate,
                           std::string_view candidateText, int candidateNameSpace) {
  const bool fold = foldsDirectories(patternNameSpace, candidateNameSpace);
  int c = 0;
  bool anyDepth = false;
  bool dotSeen = false;
  for (int p = 0; p < pattern.count; ++p) {
    const std::string_view element = elementOf(pattern, p, patternText);
    if (element == ".") {
      anyDepth = true;
      dotSeen = true;
      continue;
    }
    for (;;) {
      if (c >= candidate.count) return true;
      if (matchWildcardText(elementOf(candidate, c++, candidateText), element, fold)) break;
      if (!anyDepth) return true;
    }
    anyDepth = false;
  }
  if (anyDepth) return false;
  if (c < candidate.count) {
    return !(dotSeen && pattern.count > 0 &&
             matchWildcardText(elementOf(candidate, candidate.count - 1, candidateText),
                               elementOf(pattern, pattern.count - 1, patternText), fold));
  }
  return false;
}

bool matchVolumeAndDirectory(const NameView& pattern, const NameView& candidate, uint32_t flags) {
  const FileNamePartBlock& p = *pattern.block;
  const FileNamePartBlock& c = *candidate.block;
  if (!(flags & kCompareNoVolume) && p.sections[kVolumeSection].count > 0 &&
      compareVolumeSection(p.sections[kVolumeSection], pattern.text, pattern.nameSpace,
                           c.sections[kVolumeSection], candidate.text, candidate.nameSpace) != 0) {
    return false;
  }
  if (!(flags & kCompareNoDirectory) &&
      (p.sections[kVolumeSection].count > 0 || p.sections[kDirectorySection].count > 0 ||
       (pattern.text.starts_with('/') && c.sections[kDirectorySection].count > 0)) &&
      matchDirectorySection(p.sections[kDirectorySection], pattern.text, pattern.nameSpace,
                            c.sections[kDirectorySection], candidate.text, candidate.nameSpace)) {
    return false;
  }
  return true;
}

int matchDescriptors(const NameView& pattern, const NameView& candidate, uint32_t flags) {
  if (!matchVolumeAndDirectory(pattern, candidate, flags)) return 0;
  const FileNamePartSection& p = pattern.block->sections[kFileSection];
  const FileNamePartSection& c = candidate.block->sections[kFileSection];
  if ((flags & kCompareNoFile) || p.count == 0) return 1;
  ElementList pl = fileElements(p, pattern.text, pattern.nameSpace);
  ElementList cl = fileElements(c, candidate.text, candidate.nameSpace);
  if ((flags & kCompareTwoFileElements) || p.count < 3) {
    pl = cutToTwo(pl);
    cl = cutToTwo(cl);
  }
  return compareElementLists(pl, pattern.nameSpace, cl, candidate.nameSpace) == 0 ? 1 : 0;
}

int matchNameTexts(std::string_view patternText, int patternNameSpace,
                   std::string_view candidateText, int candidateNameSpace, uint32_t flags) {
  auto patternBlock = std::make_unique<FileNamePartBlock>();
  auto candidateBlock = std::make_unique<FileNamePartBlock>();
  buildPartDescriptor(*patternBlock, patternText, patternNameSpace, 0);
  buildPartDescriptor(*candidateBlock, candidateText, candidateNameSpace, 0);
  return matchDescriptors(
      {patternText, patternBlock.get(), normalizeNameSpace(patternNameSpace)},
      {candidateText, candidateBlock.get(), normalizeNameSpace(candidateNameSpace)}, flags);
}

namespace {

int compareSequences(const NameView& a, const NameView& b, uint32_t flags) {
  auto sequence = [flags](const NameView& v) {
    ElementList list;
    if (!(flags & kCompareNoVolume)) {
      const FileNamePartSection& volume = v.block->sections[kVolumeSection];
      for (int i = 0; i < volume.count; ++i)
        list.items[list.count++] = elementOf(volume, i, v.text);
    }
    const FileNamePartSection& directory = v.block->sections[kDirectorySection];
    for (int i = 0; i < directory.count && list.count < kFileNameSlots; ++i) {
      list.items[list.count++] = elementOf(directory, i, v.text);
    }
    const FileNamePartSection& file = v.block->sections[kFileSection];
    if (file.count > 0 && list.count <= kFileNameSlots)
      list.items[list.count++] = v.text.substr(file.elements[0].offset);
    return list;
  };
  const ElementList la = sequence(a);
  const ElementList lb = sequence(b);
  for (int i = 0; i < la.count && i < lb.count; ++i) {
    int r = compareElements(la.items[i].data(), la.items[i].size(), a.nameSpace, lb.items[i].data(),
                            lb.items[i].size(), b.nameSpace);
    if (r != 0) return r;
  }
  if (la.count == lb.count) return 0;
  return la.count < lb.count ? -1 : 1;
}

// A directory element parsed on its own as a name; its file section.
struct ElementParse {
  std::string text;
  std::unique_ptr<FileNamePartBlock> block = std::make_unique<FileNamePartBlock>();
  int nameSpace;

  ElementParse(std::string_view element, int ownNameSpace, bool compactAsFile) {
    if (ownNameSpace == kNameSpaceCompact && compactAsFile) {
      text = {'\x81', '\x80', static_cast<char>(element.size())};
      text += element;
      nameSpace = kNameSpaceCompact;
    } else {
      text = element;
      nameSpace = ownNameSpace == kNameSpaceCompact ? kNameSpaceWindows : ownNameSpace;
    }
    buildPartDescriptor(*block, text, nameSpace, 0);
  }
  const FileNamePartSection& file() const { return block->sections[kFileSection]; }
};

}  // namespace

int compareForOrder(const NameView& a0, const NameView& b0, uint32_t flags) {
  const NameView a{a0.text, a0.block, normalizeNameSpace(a0.nameSpace)};
  const NameView b{b0.text, b0.block, normalizeNameSpace(b0.nameSpace)};
  if ((isSlashNameSpace(a.nameSpace) || isSlashNameSpace(b.nameSpace)) &&
      (flags & kCompareSlashSequences) && a.nameSpace != kNameSpaceCompact &&
      b.nameSpace != kNameSpaceCompact) {
    return compareSequences(a, b, flags);
  }
  const FileNamePartSection& va = a.block->sections[kVolumeSection];
  const FileNamePartSection& vb = b.block->sections[kVolumeSection];
  if (!(flags & kCompareNoVolume) && va.count > 0 && vb.count > 0) {
    int r =
        compareViews(elementOf(va, 0, a.text), a.nameSpace, elementOf(vb, 0, b.text), b.nameSpace);
    if (r != 0) return r;
  }
  const FileNamePartSection& da = a.block->sections[kDirectorySection];
  const FileNamePartSection& db = b.block->sections[kDirectorySection];
  const int common = std::min(da.count, db.count);
  for (int level = 0; level < common; ++level) {
    ElementParse ea(elementOf(da, level, a.text), a.nameSpace, false);
    ElementParse eb(elementOf(db, level, b.text), b.nameSpace, false);
    const FileNamePartSection& fa = ea.file();
    const FileNamePartSection& fb = eb.file();
    for (int i = 0; i < fa.count && i < fb.count; ++i) {
      int r = compareViews(elementOf(fa, i, ea.text), ea.nameSpace, elementOf(fb, i, eb.text),
                           eb.nameSpace);
      if (r != 0) return r;
    }
    if (fa.count != fb.count) return fa.count < fb.count ? -1 : 1;
  }
  int tie = 0;
  std::unique_ptr<ElementParse> replaced;
  NameView fileA{a.text, a.block, a.nameSpace};
  NameView fileB{b.text, b.block, b.nameSpace};
  if (da.count > db.count) {
    replaced = std::make_unique<ElementParse>(elementOf(da, common, a.text), a.nameSpace, true);
    fileA = {replaced->text, replaced->block.get(), replaced->nameSpace};
    tie = 1;
  } else if (db.count > da.count) {
    replaced = std::make_unique<ElementParse>(elementOf(db, common, b.text), b.nameSpace, true);
    fileB = {replaced->text, replaced->block.get(), replaced->nameSpace};
    tie = -1;
  }
  ElementList la = fileElements(fileA.block->sections[kFileSection], fileA.text, fileA.nameSpace);
  ElementList lb = fileElements(fileB.block->sections[kFileSection], fileB.text, fileB.nameSpace);
  if (flags & kCompareTwoFileElements) {
    la = cutToTwo(la);
    lb = cutToTwo(lb);
  }
  int r = compareElementLists(la, fileA.nameSpace, lb, fileB.nameSpace);
  return r != 0 ? r : tie;
}

}  // namespace csl
