#include "vault/product_version.h"

#include <cstdlib>

namespace product_version {

// The C library's atoi over a part of the text (empty past the end).
int32_t numberIn(const std::string& text, size_t from, size_t count = std::string::npos) {
  if (from >= text.size()) return 0;
  const std::string part = text.substr(from, count);
  return static_cast<int32_t>(std::strtol(part.c_str(), nullptr, 10));
}

int signOf(int32_t mine, int32_t theirs) { return mine < theirs ? -1 : (mine > theirs ? 1 : 0); }

}  // namespace product_version

void ProductVersion::parse(const std::string& text) {
  using product_version::numberIn;
  major = minor = revision = build = 0;
  const size_t dot = text.find('.');
  if (dot == std::string::npos) {
    major = numberIn(text, 0);
  } else {
    major = numberIn(text, 0, dot);
    minor = numberIn(text, dot + 1, 1);
    revision = numberIn(text, dot + 2, 1);
    const size_t second = text.find('.', dot + 1);
    if (second != std::string::npos) build = numberIn(text, second + 1);
  }
  if (build == 0) {
    static const std::string kBuild = "build ";
    const size_t at = text.find(kBuild);
    if (at != std::string::npos) build = numberIn(text, at + kBuild.size());
  }
}

int ProductVersion::compare(const ProductVersion& other, int depth) const {
  using product_version::signOf;
  if (depth < 0 || depth > 3) depth = 1;
  int sum = 8 * signOf(major, other.major);
  if (depth >= 1) sum += 4 * signOf(minor, other.minor);
  if (depth >= 2) sum += 2 * signOf(revision, other.revision);
  if (depth >= 3) sum += signOf(build, other.build);
  return sum < 0 ? -1 : (sum > 0 ? 1 : 0);
}

int compareProductVersions(const ProductVersion& first, const ProductVersion& second) {
  return first.compare(second, 3);
}
