#pragma once
// Delimited lists: tokens split at a separator text, honouring a quote
// character (doubled inside a quoted part) and an optional escape character.
// Kept in a file of its own: it belongs with the system helpers.
#include <cstddef>
#include <string>
#include <vector>

struct DelimitedList {
  std::vector<std::string> tokens;
  std::string separator = ",";
  std::string stopCharacters;
  std::string escapeCharacters;
  char quote = 0;
  char escape = 0;

  // Replaces the tokens with those of the text; a separator at the very end
  // yields no empty last token.
  void Split(const std::string& text);
  // The tokens joined; an empty first token leaves no trace.
  std::string Join() const;
  std::vector<std::string> GetTokens() const { return tokens; }
};

inline constexpr size_t kNoDelimitedPosition = static_cast<size_t>(-1);

// One token from position; returns the position after it and its separator,
// or kNoDelimitedPosition at the end of the text.
size_t readDelimitedToken(size_t position, const std::string& text, std::string& token,
                          const std::string& separator, char quote, char escape,
                          const std::string& stopCharacters);
// Appends one token (separator first when the output is not empty), quoted
// or escaped as it needs.
void appendDelimitedToken(const std::string& token, std::string& output, char quote,
                          const std::string& separator, const std::string& quoteTriggers,
                          char escape, const std::string& escapeCharacters);

// The list tokenizer of the browse-object attributes.
std::vector<std::string> splitValueList(const std::string& text, const std::string& separator,
                                        char quote);
std::string joinValueList(const std::vector<std::string>& items, const std::string& separator,
                          char quote);
