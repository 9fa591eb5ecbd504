#pragma once
// Job files for tests: written from (key name, value) rows of the job-file
// key table, a dotted name becoming its section.
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace vorm::config_testing {

using JobKeys = std::vector<std::pair<std::string, std::string>>;

// The version lines, then one line (or one section) per row; CR LF lines.
inline std::string JobFileText(const JobKeys& keys) {
  std::string text = "BuildVersion = 8.60.8791\r\n\r\nWyvCVersion = 860\r\n\r\n";
  for (const auto& [name, value] : keys) {
    const size_t dot = name.find('.');
    if (dot == std::string::npos) {
      text += name + " = " + value + "\r\n";
    } else {
      text += name.substr(0, dot) + " {\r\n  " + name.substr(dot + 1) + " = " + value + "\r\n}\r\n";
    }
  }
  return text;
}

inline void WriteJobFile(const std::string& path, const JobKeys& keys) {
  std::ofstream(path, std::ios::binary) << JobFileText(keys);
}

}  // namespace vorm::config_testing
