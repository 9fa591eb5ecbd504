#pragma once
// VFileName: one file name of one of several file-system name spaces, with
// access to its parts (node, volume, directories, base name, extension) by
// part number:
//   1..5 node elements, 6 first volume element, 7 last directory,
//   8 base name, 9 extension, 10 third file element,
//   11..14 the whole node, volume, directory, file section,
//   15 (set/remove only) the last element of the last non-empty section.
// Name spaces: see csl/file_name_descriptor.h (8 is the default, -1 means 8).
//
// The part descriptor is a cache of the parse of the current text, built on
// demand even by reading operations: a VFileName must not be used by two
// threads at once. Operations meeting a name space they do not handle throw
// the integer 0; too many separators and refused changes (when asked to
// throw) throw a `VError*` of facility FNAM that the catcher owns.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "csl/file_name_descriptor.h"
#include "csl/v_object.h"
#include "csl/v_shared_string.h"

class VFileName : public VObject {
 public:
  VFileName();
  VFileName(const std::string& text, int nameSpace = csl::kNameSpaceWindows,
            bool appendSeparator = false);
  VFileName(const char* text, int nameSpace = csl::kNameSpaceWindows, bool appendSeparator = false);
  VFileName(const VFileName& other);
  VFileName& operator=(const VFileName& other);
  ~VFileName() override;

  // Stores the text (shared), clears the parse options and the descriptor.
  // With appendSeparator the name space's separator is appended unless the
  // text ends with it (never in name space 119).
  void Set(const VSharedString& text, int nameSpace, bool appendSeparator);
  // As Set without a separator, the text copied in: a name set over and
  // over keeps its buffer unless another name shares it.
  void Assign(std::string_view text, int nameSpace);
  // 1 after a successful parse of the text, -1 on failure.
  int Descriptorize();
  // Renders the name in another name space; true when the result is not empty.
  bool ConvertToType(int nameSpace);
  // '\' for 0, 1, 4, 8, 119; '/' for 2, 9; 0 otherwise.
  char GetSeparator() const;

  const VSharedString& GetName() const { return m_name; }
  int GetNameSpace() const { return m_nameSpace; }

  // Part reads. status: the part's length, 0 when absent, -1 on a failed
  // parse or unknown part. See the .cpp for the special forms.
  VSharedString GetPart(int part, int* status = nullptr, bool compactFileAsText = false,
                        bool specialForms = false, bool resolveVolume = false);
  // Sets (text non-empty) or removes a part: > 0 success, 0 refused, -1 the
  // name does not parse. With throwOnFailure a result <= 0 throws FNAM 4352.
  int SetPart(int part, const char* text, bool throwOnFailure = false);
  // Part reads and changes on plain texts. The buffer needs room for the
  // text's length plus 3 bytes.
  static int GetPartOfText(char* buffer, int part, const char* text, int nameSpace);
  static int GetPartOfText(std::string& out, int part, const std::string& text, int nameSpace);
  static int SetPartOfText(std::string& text, int part, const char* value, int nameSpace);

  VSharedString GetVolumeRoot();
  VSharedString GetRootPrefix();
  VSharedString GetContainingPath(bool oneLevelUp);
  int CountComponents(bool* dotElement = nullptr, bool bySeparators = false);
  VSharedString GetComponents(int n, bool fromFirst, bool bySeparators, bool toEnd);
  std::string GetComponentsText();
  // The name shortened or padded to exactly 40 characters, in a name space.
  VSharedString GetDisplayText(int nameSpace);

  // Matching and ordering; `pattern`/`other` is the pattern side.
  bool Compare(VFileName& pattern, uint32_t flags);
  int ComparePart(int part, VFileName& other);
  int CompareOrder(VFileName& other, uint32_t flags);
  int GetDirectoryRelation(VFileName& other);
  bool IsWithinDirectoryOf(VFileName& other);
  int CutToChildOf(VFileName& ancestor);

 private:
  bool EnsureParsed();
  const csl::FileNamePartSection& Section(int index) const { return m_partBlock->sections[index]; }
  std::string_view Text() const { return {m_name.c_str(), static_cast<size_t>(m_name.Length())}; }

  VSharedString m_name;
  int32_t m_nameSpace = csl::kNameSpaceWindows;
  std::unique_ptr<csl::FileNamePartBlock> m_partBlock;
  bool m_descriptorValid = false;
  uint32_t m_flags = 0;
};

namespace csl {

inline constexpr int kMaxPathSeparators = 256;

// Counts the separators of a name text, storing their offsets (offsets may
// be null, else room for 256). -1 for an empty text or a leading "."
// element; with dotElement the count stops at a "." element and the flag is
// set. Throws FNAM 5129 beyond 256 separators, the integer 0 for unknown
// name spaces.
int countPathComponents(const VSharedString& text, int* offsets, int nameSpace, bool* dotElement);

// Shortens a name to `width` characters with "..." in the middle (width <= 0
// means 2048); with fill, pads a shorter name with spaces to the width.
void shortenForDisplay(const VSharedString& name, VSharedString& output, int width, bool fill);

// True when the first volume element is exactly "$CAT$".
bool isCatalogName(VFileName& name);

}  // namespace csl
