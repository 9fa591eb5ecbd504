#pragma once
// Byte fixtures and whole-file reads and writes for the file-format tests.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "formats/catalog_stream.h"

namespace formats_test {

// Hex text to bytes; blanks and line breaks are ignored.
inline std::string Unhex(const std::string& hex) {
  std::string bytes;
  std::string digits;
  for (char c : hex) {
    if (c == ' ' || c == '\n') continue;
    digits += c;
    if (digits.size() == 2) {
      bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
      digits.clear();
    }
  }
  return bytes;
}

inline void WriteFile(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A catalog entry of a Windows name (name type 8).
inline VCatalogEntry WindowsCatalogEntry(const std::string& name, int kind, uint64_t size = 0) {
  VCatalogEntry e;
  e.m_name = VFileName(name, 8);
  e.m_fileType = static_cast<uint8_t>(kind);
  e.m_size = size;
  return e;
}

}  // namespace formats_test
