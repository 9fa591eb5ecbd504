#include "csl/distinguished_name.h"

#include <algorithm>
#include <cctype>

namespace csl {

namespace {

constexpr size_t kSeparatorLength = 4;

std::string upperCopy(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

size_t findFrom(std::string_view upper, size_t from) {
  size_t found = findNextDnSeparator(upper.substr(from));
  return found == std::string_view::npos ? found : from + found;
}

}  // namespace

size_t findNextDnSeparator(std::string_view text) {
  const std::string upper = upperCopy(text);
  size_t best = std::string_view::npos;
  for (std::string_view separator : kDnSeparators) best = std::min(best, upper.find(separator));
  return best;
}

std::string formatDistinguishedName(std::string_view name) {
  const std::string upper = upperCopy(name);
  const size_t cn = upper.find("CN=");
  if (cn == std::string::npos) return std::string(name);
  const size_t start = cn + 3;
  size_t separator = findFrom(upper, start);
  if (separator == std::string::npos) {
    return start < name.size() ? std::string(name.substr(start)) : std::string(name);
  }
  std::string result(name.substr(start, separator - start));
  if (result.empty()) result = "< ? >";
  bool appended = false;
  size_t pos = separator + kSeparatorLength;
  for (size_t next = findFrom(upper, pos); next != std::string::npos; next = findFrom(upper, pos)) {
    result += appended ? "." : " (";
    result += name.substr(pos, next - pos);
    appended = true;
    pos = next + kSeparatorLength;
  }
  const std::string_view rest = name.substr(std::min(pos, name.size()));
  if (!rest.empty()) {
    result += appended ? "." : " (";
    result += rest;
    result += ')';
  } else if (appended) {
    result += ')';
  }
  return result;
}

}  // namespace csl
