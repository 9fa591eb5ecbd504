#pragma once
// "Global.wyvc" for tests: written from key lines, and single keys read back
// through the task-data reader.
#include <fstream>
#include <string>

#include "formats/task_data.h"

namespace vorm::config_testing {

// The version lines, then the text with every LF written as CR LF.
inline void WriteGlobalFile(const std::string& path, const std::string& text) {
  std::string lines = "BuildVersion = 8.60.8791\r\n\r\nWyvCVersion = 860\r\n\r\n";
  for (char c : text) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::ofstream(path, std::ios::binary) << lines;
}

// The stored text of a key; empty when absent or the file does not load.
inline std::string StoredValue(const std::string& path, int key) {
  VTaskData data(path);
  std::string value;
  if (data.LoadFromFile(path) == 1) data.GetRawValue(key, value);
  return value;
}

inline bool HasStoredKey(const std::string& path, int key) {
  VTaskData data(path);
  return data.LoadFromFile(path) == 1 && data.findEntry(key) != nullptr;
}

}  // namespace vorm::config_testing
