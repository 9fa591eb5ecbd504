#pragma once
// Matching of file names against pattern names and the ordering of names,
// section by section on their part descriptors. In every pattern
// comparison the first name is the pattern and the second the candidate.
//
// Folding means that 'A'..'Z' equal 'a'..'z'; nothing else is folded.
// Element, volume and file comparisons fold unless either name space is 2 or
// 9; directory comparisons also always fold when either name space is 8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "csl/file_name_descriptor.h"

namespace csl {

// Compare flags shared by matchDescriptors, compareForOrder and VFileName::Compare.
inline constexpr uint32_t kCompareNoVolume = 0x02;
inline constexpr uint32_t kCompareNoDirectory = 0x04;
inline constexpr uint32_t kCompareNoFile = 0x08;
inline constexpr uint32_t kCompareTwoFileElements = 0x10;
inline constexpr uint32_t kCompareSlashSequences = 0x20;

// One side of a comparison: a name text, its descriptor and its name space.
struct NameView {
  std::string_view text;
  const FileNamePartBlock* block;
  int nameSpace;
};

bool foldsElements(int nameSpaceA, int nameSpaceB) noexcept;
bool foldsDirectories(int nameSpaceA, int nameSpaceB) noexcept;

// Compares up to n characters; stops at the end of a or the first difference.
int compareCharsFolded(const char* a, const char* b, size_t n, bool fold) noexcept;

// 0 when the candidate matches the pattern element ('*' and '?'), else -1 or 1.
int comparePatternElement(const char* pattern, size_t patternLength, int patternNameSpace,
                          const char* candidate, size_t candidateLength,
                          int candidateNameSpace) noexcept;

// Plain ordering of two elements (no wildcards); bytes compare as signed.
int compareElements(const char* a, size_t lengthA, int nameSpaceA, const char* b, size_t lengthB,
                    int nameSpaceB) noexcept;

// Wildcard match of a whole text; with fold both texts are upper-cased with
// the C runtime's conversion of the current locale. Never throws.
bool matchWildcard(const char* candidate, const char* pattern, bool fold) noexcept;

int compareVolumeSection(const FileNamePartSection& pattern, std::string_view patternText,
                         int patternNameSpace, const FileNamePartSection& candidate,
                         std::string_view candidateText, int candidateNameSpace);
int compareFileSection(const FileNamePartSection& pattern, std::string_view patternText,
                       int patternNameSpace, const FileNamePartSection& candidate,
                       std::string_view candidateText, int candidateNameSpace);
// True when the candidate's directories do NOT fall under the pattern's
// ("." in the pattern matches any number of levels).
bool matchDirectorySection(const FileNamePartSection& pattern, std::string_view patternText,
                           int patternNameSpace, const FileNamePartSection& candidate,
                           std::string_view candidateText, int candidateNameSpace);

// The volume and directory steps of a match (flags 0x02 and 0x04); true when
// they pass.
bool matchVolumeAndDirectory(const NameView& pattern, const NameView& candidate, uint32_t flags);

// 1 when the candidate matches the pattern, else 0. The node section is never compared.
int matchDescriptors(const NameView& pattern, const NameView& candidate, uint32_t flags);

// Parses both texts (a text that fails to parse is a name without parts)
// and answers matchDescriptors.
int matchNameTexts(std::string_view patternText, int patternNameSpace,
                   std::string_view candidateText, int candidateNameSpace, uint32_t flags);

// Sign orders A against B: a directory sorts right before its contents,
// siblings by base name, then extension.
int compareForOrder(const NameView& a, const NameView& b, uint32_t flags);

}  // namespace csl
