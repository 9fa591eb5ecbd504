#pragma once
// Small conversions and name matchers the management layer's job, schedule,
// credential, safeset and log code share.
#include <locale>
#include <string>

class agentdata__Pair;

namespace vorm {

std::string decimalText(int value);
// "true" or "false".
std::string boolText(bool value);
// The caret form of job and parameter files, and back.
std::string caretEscapedCopy(const std::string& text);
std::string caretUnescapedCopy(const std::string& text);
// "\ / : * ? < > | % \"" as "%" and two lower-case hex digits: usable as a
// file name, and decodes back exactly.
std::string fileNameEscapedCopy(const std::string& text);
std::string fileNameUnescapedCopy(const std::string& text);

// An empty pattern matches everything; else the candidate (lower-cased with
// the matcher's locale when asked) must equal the pattern byte for byte. The
// pattern is compared as stored.
class NameMatcher {
 public:
  NameMatcher(std::string pattern, bool caseInsensitive);
  bool nameMatches(const std::string& candidate) const;

 protected:
  std::string pattern_;
  bool caseInsensitive_;
  std::locale locale_;
};

// Matches a pair by its field name; lowers its pattern when case does not
// count, so names in any case match.
class PairNameMatcher : public NameMatcher {
 public:
  PairNameMatcher(const std::string& pattern, bool caseInsensitive);
  bool nameMatches(const agentdata__Pair& pair) const;
};

}  // namespace vorm
