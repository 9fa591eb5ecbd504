#pragma once
// Runs a short script with Debian's Python and returns its output lines.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace agent::testing {

// args must be shell-safe (hexadecimal digits, dashes).
inline std::vector<std::string> runPython(const std::string& script,
                                          const std::vector<std::string>& args) {
  std::string command = "/usr/bin/python3 -c '" + script + "'";
  for (const auto& a : args) command += " " + a;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run python3");
  std::vector<std::string> lines;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (pclose(pipe) != 0) throw std::runtime_error("python3 failed: " + script);
  return lines;
}

inline std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace agent::testing
