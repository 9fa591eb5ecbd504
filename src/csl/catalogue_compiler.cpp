#include "csl/catalogue_compiler.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace csl {
namespace {

constexpr uint32_t kVersion = 2;

void putU16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void putText(std::string& out, const std::string& text) {
  putU16(out, static_cast<uint32_t>(text.size()));
  out += text;
}

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Splits "word rest" at the first run of blanks.
void splitWord(const std::string& line, std::string& word, std::string& rest) {
  const size_t end = line.find_first_of(" \t");
  word = line.substr(0, end);
  rest = end == std::string::npos ? "" : trim(line.substr(end));
}

std::string unescape(const std::string& text, const std::string& where) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) throw std::runtime_error(where + ": backslash at the end of the text");
    switch (text[i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 's':
        out += ' ';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        throw std::runtime_error(where + ": unknown escape \\" + text.substr(i, 1));
    }
  }
  if (out.size() > 0xFFFF) throw std::runtime_error(where + ": text longer than 65535 bytes");
  return out;
}

// A name after '@': PascalCase, so that "k" + name reads as a constant.
bool isPascalCaseName(const std::string& name) {
  if (name.empty() || !std::isupper(static_cast<unsigned char>(name[0]))) return false;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

struct ParsedCatalogue {
  std::string language;
  std::string header;
  std::vector<std::pair<std::string, std::string>> formats;
  std::map<uint32_t, std::string> texts;
  std::map<uint32_t, std::string> names;
};

ParsedCatalogue parseCatalogueSource(const std::string& source) {
  ParsedCatalogue parsed;
  std::map<std::string, bool> formatKeys;
  std::map<std::string, uint32_t> numbersByName;

  std::istringstream in(source);
  std::string raw;
  for (int lineNumber = 1; std::getline(in, raw); ++lineNumber) {
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "line " + std::to_string(lineNumber);
    std::string word;
    std::string rest;
    splitWord(line, word, rest);
    if (std::isdigit(static_cast<unsigned char>(word[0]))) {
      if (word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(word) > 0xFFFF) {
        throw std::runtime_error(where + ": message number must be 0..65535");
      }
      const auto number = static_cast<uint32_t>(std::stoul(word));
      if (!rest.empty() && rest[0] == '@') {
        std::string name;
        std::string text;
        splitWord(rest.substr(1), name, text);
        if (!isPascalCaseName(name)) {
          throw std::runtime_error(where + ": message name \"@" + name +
                                   "\" must be PascalCase letters and digits");
        }
        const auto [other, fresh] = numbersByName.emplace(name, number);
        if (!fresh) {
          throw std::runtime_error(where + ": message name @" + name + " is also given to " +
                                   std::to_string(other->second));
        }
        parsed.names[number] = name;
        rest = text;
      }
      if (rest.empty()) throw std::runtime_error(where + ": message " + word + " has no text");
      if (!parsed.texts.emplace(number, unescape(rest, where)).second) {
        throw std::runtime_error(where + ": message " + word + " is defined twice");
      }
    } else if (word == "language" || word == "header") {
      std::string& field = word == "language" ? parsed.language : parsed.header;
      if (!field.empty()) throw std::runtime_error(where + ": " + word + " given twice");
      field = unescape(rest, where);
      if (field.empty()) throw std::runtime_error(where + ": " + word + " without a value");
    } else if (word == "format") {
      std::string key;
      std::string value;
      splitWord(rest, key, value);
      if (key.empty() || key == "EndOfFormat" || value.empty()) {
        throw std::runtime_error(where + ": format needs a key (not EndOfFormat) and a value");
      }
      if (!formatKeys.emplace(key, true).second) {
        throw std::runtime_error(where + ": format " + key + " given twice");
      }
      parsed.formats.emplace_back(key, unescape(value, where));
    } else {
      throw std::runtime_error(where + ": unknown entry \"" + word + "\"");
    }
  }
  if (parsed.language.empty()) throw std::runtime_error("the catalogue names no language");
  return parsed;
}

}  // namespace

std::string CatalogueCompiler::Compile(const std::string& source) {
  const ParsedCatalogue parsed = parseCatalogueSource(source);
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((kVersion >> (8 * i)) & 0xFF);
  putText(out, parsed.language);
  putText(out, parsed.header);
  for (const auto& [key, value] : parsed.formats) {
    putText(out, key);
    putText(out, value);
  }
  putText(out, "EndOfFormat");
  putU16(out, 0);
  for (const auto& [number, text] : parsed.texts) {
    putU16(out, number);
    putText(out, text);
  }
  return out;
}

std::string CatalogueCompiler::NamedIds(const std::string& source) {
  const ParsedCatalogue parsed = parseCatalogueSource(source);
  std::string out =
      "// Generated by lngc from the message catalogue: the named message ids.\n"
      "// Do not edit; name a message with \"<number> @<Name> <text>\" in the catalogue.\n"
      "#pragma once\n\nnamespace msg {\n";
  for (const auto& [number, name] : parsed.names) {
    out += "inline constexpr int k" + name + " = " + std::to_string(number) + ";\n";
  }
  out += "}  // namespace msg\n";
  return out;
}

}  // namespace csl
