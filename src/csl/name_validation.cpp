#include "csl/name_validation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

namespace csl {

namespace {

constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890";

bool isValidText(std::string_view name, std::string_view extraAllowed,
                 std::string_view forbiddenFirst) {
  if (name.empty() || name.size() > kMaxValidNameLength) return false;
  for (char c : name) {
    if (kNameCharacters.find(c) == std::string_view::npos &&
        extraAllowed.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return forbiddenFirst.find(name.front()) == std::string_view::npos;
}

std::string_view view(const VSharedString& text) {
  return {text.c_str(), static_cast<size_t>(text.Length())};
}

int lowered(const char* text, size_t i) {
  return std::tolower(static_cast<unsigned char>(text[i]));
}

}  // namespace

bool isPlainName(const std::string& name) {
  if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

bool checkJobName(const std::string& name) {
  if (!isPlainName(name) || name.size() > kMaxValidNameLength) return false;
  if (name.find_first_of("*?") != std::string::npos) return false;
  // Only a name of six characters can be "global" in any case.
  return name.size() != 6 || compareNoCase(name.c_str(), "global") != 0;
}

bool isValidName(const VSharedString& name, const VSharedString& extraAllowed,
                 const VSharedString& forbiddenFirst) {
  VSharedString trimmed(name);
  trimmed.TrimLeadingSpace();
  trimmed.TrimTrailingSpace();
  return isValidText(view(trimmed), view(extraAllowed), view(forbiddenFirst));
}

bool isValidJobName(const VSharedString& name) { return isValidName(name, "_-$", ""); }

int compareNoCaseN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int ca = lowered(a, i);
    int cb = lowered(b, i);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

int compareNoCase(const char* a, const char* b) {
  return compareNoCaseN(a, b, static_cast<size_t>(-1));
}

double roundToDecimals(double* value, int decimals) {
  decimals = std::clamp(decimals, 0, 9);
  int32_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  double whole = 0;
  double fraction = std::modf(*value, &whole);
  double scaledWhole = 0;
  double rest = std::modf(fraction * scale, &scaledWhole);
  if (rest >= 0.5) scaledWhole += 1;
  *value = scaledWhole / scale + whole;
  return *value;
}

}  // namespace csl
