#include "ovccl/string_utils.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ovccl {
namespace string {
namespace {

int compareUpper(const char* a, size_t na, const char* b, size_t nb) {
  const size_t n = na < nb ? na : nb;
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::toupper(static_cast<unsigned char>(a[i]));
    const int cb = std::toupper(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (na == nb) return 0;
  return na < nb ? -1 : 1;
}

size_t lengthOf(const char* p) { return p == nullptr ? 0 : std::strlen(p); }
const char* textOf(const char* p) { return p == nullptr ? "" : p; }

}  // namespace

int icompare(const std::string& a, const std::string& b) {
  return compareUpper(a.data(), a.size(), b.data(), b.size());
}
int icompare(const char* a, const std::string& b) {
  return compareUpper(textOf(a), lengthOf(a), b.data(), b.size());
}
int icompare(const std::string& a, const char* b) {
  return compareUpper(a.data(), a.size(), textOf(b), lengthOf(b));
}
int icompare(const char* a, const char* b) {
  return compareUpper(textOf(a), lengthOf(a), textOf(b), lengthOf(b));
}

size_t ifind(const std::string& text, const std::string& searched) {
  if (searched.empty() || searched.size() > text.size()) return std::string::npos;
  for (size_t i = 0; i + searched.size() <= text.size(); ++i) {
    if (compareUpper(text.data() + i, searched.size(), searched.data(), searched.size()) == 0)
      return i;
  }
  return std::string::npos;
}

}  // namespace string

void trimLeft(std::string& text, const std::string& set) {
  if (set.empty()) return;
  const size_t first = text.find_first_not_of(set);
  text.erase(0, first == std::string::npos ? text.size() : first);
}

std::string trimLeft(const std::string& text) {
  std::string copy(text);
  trimLeft(copy, kWhiteSpace);
  return copy;
}

std::string trimRight(const std::string& text, const std::string& set) {
  if (set.empty()) return text;
  const size_t last = text.find_last_not_of(set);
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

void trim(std::string& text, const std::string& set) {
  trimLeft(text, set);
  text = trimRight(text, set);
}

std::string trim(const std::string& text) {
  std::string copy(text);
  trim(copy, kWhiteSpace);
  return copy;
}

void keepLeading(std::string& text, std::string set) {
  const size_t cut = text.find_first_not_of(set);
  if (cut != std::string::npos) text.resize(cut);
}

void split(const std::string& text, char separator, std::vector<std::string>& pieces) {
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::string::npos) {
      pieces.push_back(text.substr(start));
      return;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

int vformat(std::string& out, const char* format, va_list args) {
  out.clear();
  if (format == nullptr) return -1;
  va_list measure;
  va_copy(measure, args);
  const int count = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (count <= 0) return count;
  std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(count) + 1]);
  std::vsnprintf(buffer.get(), static_cast<size_t>(count) + 1, format, args);
  out.assign(buffer.get());
  return count;
}

int format(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = vformat(out, format, args);
  va_end(args);
  return count;
}

std::string formatString(const char* format, ...) {
  std::string out;
  va_list args;
  va_start(args, format);
  vformat(out, format, args);
  va_end(args);
  return out;
}

}  // namespace ovccl
