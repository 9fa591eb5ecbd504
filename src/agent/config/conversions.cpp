#include "agent/config/conversions.h"

#include <utility>

#include "ovccl/escaping.h"
#include "soapH.h"

namespace vorm {

namespace {

const ovccl::CharacterSet& FileNameCharacters() {
  static const ovccl::CharacterSet characters("\\/:*?<>|%\"");
  return characters;
}

std::string Lowered(std::string text, const std::locale& locale) {
  // One facet lookup for the whole text, not one per character.
  if (!text.empty())
    std::use_facet<std::ctype<char>>(locale).tolower(text.data(), text.data() + text.size());
  return text;
}

}  // namespace

std::string decimalText(int value) { return std::to_string(value); }

std::string boolText(bool value) { return ovccl::boolToString(value); }

std::string caretEscapedCopy(const std::string& text) {
  std::string copy = text;
  ovccl::escapeCaret(copy);
  return copy;
}

std::string caretUnescapedCopy(const std::string& text) { return ovccl::unescapeCaret(text); }

std::string fileNameEscapedCopy(const std::string& text) {
  return ovccl::escapeCharacters(FileNameCharacters(), text);
}

std::string fileNameUnescapedCopy(const std::string& text) {
  return ovccl::unescapeCharacters(FileNameCharacters(), text);
}

NameMatcher::NameMatcher(std::string pattern, bool caseInsensitive)
    : pattern_(std::move(pattern)),
      caseInsensitive_(caseInsensitive),
      locale_(std::locale::classic()) {}

bool NameMatcher::nameMatches(const std::string& candidate) const {
  if (pattern_.empty()) return true;
  return (caseInsensitive_ ? Lowered(candidate, locale_) : candidate) == pattern_;
}

PairNameMatcher::PairNameMatcher(const std::string& pattern, bool caseInsensitive)
    : NameMatcher(pattern, caseInsensitive) {
  if (caseInsensitive_) pattern_ = Lowered(pattern_, locale_);
}

bool PairNameMatcher::nameMatches(const agentdata__Pair& pair) const {
  return NameMatcher::nameMatches(pair.field);
}

}  // namespace vorm
