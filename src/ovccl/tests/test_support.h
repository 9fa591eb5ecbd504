#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace ovccl_test {

// A folder of its own for one test, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/ovccl_test_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made != nullptr) m_path = made;
  }
  ~TempFolder() {
    if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a shell command with the given bytes on its standard input (through
// a file in the folder) and collects its standard output.
inline CommandResult runCommand(const TempFolder& folder, const std::string& command, const std::string& input) {
  static int counter = 0;
  const std::string in = folder.file("stdin" + std::to_string(++counter));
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
