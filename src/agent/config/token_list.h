#pragma once

#include <string>
#include <vector>

// A list packed into one text: tokens between occurrences of a separator
// text. A token that begins with a double quote reads up to a closing quote
// followed by the separator or the end ("" inside is one quote) and keeps
// its blanks; other tokens lose blanks, tabs, CR and LF at both ends.
// Not thread-safe.
class TokenList {
 public:
  // An empty separator never splits: the whole text is one token.
  explicit TokenList(std::string separator);

  TokenList& split(const std::string& text);
  TokenList& assign(const std::vector<std::string>& tokens);
  std::vector<std::string> tokens() const { return m_tokens; }
  // With quote each token is enclosed in double quotes (nothing escaped).
  std::string join(bool quote) const;

 private:
  // Reads a quoted token from just after its opening quote; returns the
  // position of the separator that ends it, or npos.
  size_t readQuoted(const std::string& text, size_t start, std::string& token) const;

  std::string m_separator;
  std::vector<std::string> m_tokens;
};
