#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace ovccl {

// White space stripped by the trimming forms: space, tab, CR, LF.
inline constexpr const char* kWhiteSpace = " \t\r\n";

namespace string {

// Case-insensitive three-way comparison: both texts upper-cased byte by byte
// (a-z only, the C locale), then compared as unsigned bytes; on a common
// prefix the shorter sorts first. A null pointer counts as empty.
int icompare(const std::string& a, const std::string& b);
int icompare(const char* a, const std::string& b);
int icompare(const std::string& a, const char* b);
int icompare(const char* a, const char* b);

// First case-insensitive occurrence, npos when absent; an empty searched
// text is never found.
size_t ifind(const std::string& text, const std::string& searched);

// Ordering of maps and sets of names kept without regard to case.
struct CaseInsensitiveCompare {
  bool operator()(const std::string& a, const std::string& b) const { return icompare(a, b) < 0; }
};

}  // namespace string

void trimLeft(std::string& text, const std::string& set);
std::string trimLeft(const std::string& text);
std::string trimRight(const std::string& text, const std::string& set);
void trim(std::string& text, const std::string& set);
std::string trim(const std::string& text);
// Cuts the text at its first character outside the set (all in the set:
// unchanged; empty set: empty).
void keepLeading(std::string& text, std::string set);
// Appends the pieces between separators; an empty text gives one empty piece.
void split(const std::string& text, char separator, std::vector<std::string>& pieces);

// printf-style; the character count, -1 (output empty) for a null format.
int vformat(std::string& out, const char* format, va_list args);
int format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ovccl
