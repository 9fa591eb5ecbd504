#pragma once

#include <cstdint>
#include <string>

// A product version text such as "7.50.7162" as four numbers: major, the
// single digits after the first dot (minor, revision) and the number after
// the second dot or after "build ". Positions past the end of the text read
// as 0, so a parse never fails.
class ProductVersion {
 public:
  ProductVersion() = default;
  explicit ProductVersion(const std::string& text) { parse(text); }

  void parse(const std::string& text);
  // -1, 0 or 1 as this version is smaller than, equal to or greater than the
  // other, looking at the first depth + 1 fields (depth 0..3; any other
  // depth behaves as 1).
  int compare(const ProductVersion& other, int depth) const;

  int32_t major = 0;
  int32_t minor = 0;
  int32_t revision = 0;
  int32_t build = 0;
};

// compare at depth 3.
int compareProductVersions(const ProductVersion& first, const ProductVersion& second);
