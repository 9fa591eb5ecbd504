#include "system/delimited_list.h"

size_t readDelimitedToken(size_t position, const std::string& text, std::string& token,
                          const std::string& separator, char quote, char escape,
                          const std::string& stopCharacters) {
  token.clear();
  bool inside = false;
  bool afterClosing = false;
  size_t i = position;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const bool outside = !inside;
    if (outside && stopCharacters.find(c) != std::string::npos && c != 0) {
      if (!token.empty()) break;
      token += c;
      ++i;
      break;
    }
    if (escape != 0 && c == escape && i + 1 < text.size()) {
      const char next = text[++i];
      switch (next) {
        case '0':
          token += '\0';
          break;
        case 'n':
          token += '\n';
          break;
        case 'r':
          token += '\r';
          break;
        case 't':
          token += '\t';
          break;
        default:
          token += next;
      }
      afterClosing = false;
      continue;
    }
    if (escape != 0 && c == escape) continue;
    if (quote != 0 && c == quote) {
      if (inside) {
        inside = false;
        afterClosing = true;
      } else if (afterClosing) {
        token += quote;
        inside = true;
        afterClosing = false;
      } else {
        inside = true;
      }
      continue;
    }
    if (outside && !separator.empty() && c == separator[0] &&
        text.compare(i, separator.size(), separator) == 0) {
      i += separator.size();
      return i >= text.size() ? kNoDelimitedPosition : i;
    }
    afterClosing = false;
    token += c;
  }
  return i >= text.size() ? kNoDelimitedPosition : i;
}

void appendDelimitedToken(const std::string& token, std::string& output, char quote,
                          const std::string& separator, const std::string& quoteTriggers,
                          char escape, const std::string& escapeCharacters) {
  if (!output.empty() && !separator.empty()) output += separator;
  auto escaped = [&](char c) {
    return escape != 0 && (c == escape || c == 0 || escapeCharacters.find(c) != std::string::npos);
  };
  bool quoting = false;
  bool escaping = false;
  for (char c : token) {
    if (escaped(c)) escaping = true;
    if ((quote != 0 && c == quote) || (c != 0 && quoteTriggers.find(c) != std::string::npos) ||
        ((c == '\n' || c == '\r') && !escaped(c))) {
      quoting = true;
    }
  }
  if (!separator.empty() && token.find(separator) != std::string::npos) quoting = true;
  quoting = quoting && quote != 0;
  if (!quoting && !escaping) {
    output += token;
    return;
  }
  if (quoting) output += quote;
  for (char c : token) {
    if (quoting && c == quote) {
      output += quote;
      output += quote;
    } else if (escaped(c)) {
      output += escape;
      output += c == 0 ? '0' : c == '\n' ? 'n' : c == '\r' ? 'r' : c;
    } else {
      output += c;
    }
  }
  if (quoting) output += quote;
}

void DelimitedList::Split(const std::string& text) {
  tokens.clear();
  if (text.empty()) return;
  std::string token;
  for (size_t position = 0; position != kNoDelimitedPosition;) {
    position = readDelimitedToken(position, text, token, separator, quote, escape, stopCharacters);
    tokens.push_back(token);
  }
}

std::string DelimitedList::Join() const {
  std::string output;
  for (const std::string& token : tokens) {
    appendDelimitedToken(token, output, quote, separator, stopCharacters, escape, escapeCharacters);
  }
  return output;
}

std::vector<std::string> splitValueList(const std::string& text, const std::string& separator,
                                        char quote) {
  DelimitedList list;
  list.separator = separator;
  list.quote = quote;
  list.Split(text);
  return list.GetTokens();
}

std::string joinValueList(const std::vector<std::string>& items, const std::string& separator,
                          char quote) {
  DelimitedList list;
  list.separator = separator;
  list.quote = quote;
  list.tokens = items;
  return list.Join();
}
