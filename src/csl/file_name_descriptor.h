#pragma once
// Part descriptor of a multi-platform file name: the parse of a name text in
// one name space into node, volume, directory and file sections, and the
// rendering of such a descriptor back into a text of any name space.
//
// Name spaces parsed and rendered: 0, 1, 4 (backslash family), 2 and 9
// (slash family), 8 (Windows, the default; -1 means 8) and 119 (compact
// counted form). Every other value fails.
//
// Compact form (name space 119), a stored format:
//   byte 0  0x80 | node count << 4 (0..7) | volume count << 2 (0..3) | file count (0..3)
//   byte 1  0x80 | directory count (0..127)
//   then the node, volume, directory and file elements in this order, each a
//   length byte (1..255) followed by that many bytes; a 0 byte ends the text.
#include <cstdint>
#include <string>
#include <string_view>

namespace csl {

inline constexpr int kNameSpaceWindows = 8;
inline constexpr int kNameSpaceCompact = 119;
inline constexpr int kFileNameSections = 4;
inline constexpr int kFileNameSlots = 256;

enum FileNameSectionIndex {
  kNodeSection = 0,
  kVolumeSection = 1,
  kDirectorySection = 2,
  kFileSection = 3
};

struct FileNamePartElement {
  uint32_t offset;  // index into the name text of the element's first character
  int32_t length;
};

struct FileNamePartSection {
  int32_t count;
  FileNamePartElement elements[kFileNameSlots];
};

// One flat block so that a parse allocates nothing.
struct FileNamePartBlock {
  int32_t sectionCount;
  FileNamePartSection sections[kFileNameSections];

  void clear() noexcept;
};

// -1 becomes 8; every other value is returned unchanged.
constexpr int normalizeNameSpace(int nameSpace) noexcept {
  return nameSpace == -1 ? kNameSpaceWindows : nameSpace;
}

// True for the seven name spaces that have scanners and a renderer.
bool isKnownNameSpace(int nameSpace) noexcept;
// True for 2 and 9.
constexpr bool isSlashNameSpace(int nameSpace) noexcept { return nameSpace == 2 || nameSpace == 9; }
// '\' for 0, 1, 4, 8, 119; '/' for 2, 9; 0 for every other value.
char nameSpaceSeparator(int nameSpace) noexcept;

// Parses text into block. 1 on success, 0 on failure (unknown name space, or
// more delimiters than a descriptor holds, which logs FNAM 8059).
int buildPartDescriptor(FileNamePartBlock& block, std::string_view text, int nameSpace,
                        uint32_t flags);

// Renders block (whose offsets refer to text) in nameSpace into out.
// Returns the length written, or -1 for a name space without a renderer or a
// descriptor the compact form cannot hold (which logs FNAM 8059).
int renderFromDescriptor(std::string& out, int nameSpace, const FileNamePartBlock& block,
                         std::string_view text);

// Reads part 1..14 of a parsed name into out. Returns the length (> 0), 0
// for an absent element or empty section, -1 for an unknown part number.
int readDescriptorPart(std::string& out, int part, const FileNamePartBlock& block,
                       std::string_view text, int nameSpace);

// Sets (value non-empty) or removes (value null or empty) part 1..15 of the
// name `work`, whose parse is `block`; renders the name anew into `work`.
// Returns the rendered length (> 0) on success, 0 when the change was
// refused, -1 when the rendering failed. `block` no longer describes `work`
// afterwards.
int changeDescriptorPart(std::string& work, FileNamePartBlock& block, int nameSpace, int part,
                         const char* value);

}  // namespace csl
