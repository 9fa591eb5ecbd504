#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/testing/temp_folder.h"

namespace ovccl_test {

using TempFolder = platform::testing::TempFolder;

inline void writeFile(const std::string& path, const std::string& bytes) {
  platform::testing::Put(path, bytes);
}

inline std::string readFile(const std::string& path) { return platform::testing::Slurp(path); }

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a shell command with the given bytes on its standard input (through
// a file in the folder) and collects its standard output.
inline CommandResult runCommand(const TempFolder& folder, const std::string& command,
                                const std::string& input) {
  static int counter = 0;
  const std::string in = (folder / ("stdin" + std::to_string(++counter)));
  writeFile(in, input);
  CommandResult result;
  FILE* pipe = ::popen(("(" + command + ") < '" + in + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int raw = ::pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

}  // namespace ovccl_test
