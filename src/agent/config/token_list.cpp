#include "agent/config/token_list.h"

#include <utility>

#include "ovccl/string_utils.h"

TokenList::TokenList(std::string separator) : m_separator(std::move(separator)) {}

TokenList& TokenList::split(const std::string& text) {
  m_tokens.clear();
  size_t p = 0;
  while (p < text.size()) {
    std::string token;
    size_t separatorAt = std::string::npos;
    if (text[p] == '"') {
      separatorAt = readQuoted(text, p + 1, token);
    } else {
      if (!m_separator.empty()) separatorAt = text.find(m_separator, p);
      token = ovccl::trim(
          text.substr(p, separatorAt == std::string::npos ? std::string::npos : separatorAt - p));
    }
    m_tokens.push_back(std::move(token));
    if (separatorAt == std::string::npos) break;
    p = separatorAt + m_separator.size();
  }
  return *this;
}

size_t TokenList::readQuoted(const std::string& text, size_t start, std::string& token) const {
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] != '"') {
      token += text[i];
      continue;
    }
    if (i + 1 == text.size()) return std::string::npos;
    if (text[i + 1] == '"') {
      token += '"';
      ++i;
    } else if (!m_separator.empty() && text.compare(i + 1, m_separator.size(), m_separator) == 0) {
      return i + 1;
    } else {
      token += '"';
    }
  }
  return std::string::npos;
}

TokenList& TokenList::assign(const std::vector<std::string>& tokens) {
  m_tokens = tokens;
  return *this;
}

std::string TokenList::join(bool quote) const {
  std::string text;
  for (size_t i = 0; i < m_tokens.size(); ++i) {
    if (i != 0) text += m_separator;
    if (quote) {
      text += '"';
      text += m_tokens[i];
      text += '"';
    } else {
      text += m_tokens[i];
    }
  }
  return text;
}
