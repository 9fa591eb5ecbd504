#pragma once
// Shared pieces of the task-data tests: a temporary folder, file helpers and
// a recorder of trace lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "csl/ov_trace.h"
#include "csl/testing/temp_folder_test.h"

namespace task_data_test {

using TempFolderTest = csl::testing::TempFolderTest;

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string fixturePath(const std::string& name) {
  return std::string(OSTRAVEL_SOURCE_DIR) + "/tests/fixtures/taskdata/" + name;
}

// The output of a shell command (standard output only).
inline std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  ::pclose(pipe);
  return out;
}

// Switches the task-data trace category on and keeps every line written.
class TraceRecorder : public csl::TraceFormatter, public csl::TraceWriter {
 public:
  TraceRecorder() {
    csl::traceFormatter = this;
    csl::traceWriter = this;
    csl::TraceCategory::WyvCPARSE = true;
  }
  ~TraceRecorder() override {
    csl::TraceCategory::WyvCPARSE = false;
    csl::traceFormatter = nullptr;
    csl::traceWriter = nullptr;
  }
  std::string Header(const char*, const char* function, int) override {
    return std::string(function) + ": ";
  }
  std::string Closing() override { return "\n"; }
  void Write(const char* text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines.push_back(text);
  }
  std::string all() const {
    std::string joined;
    for (const auto& l : lines) joined += l;
    return joined;
  }
  std::vector<std::string> lines;

 private:
  std::mutex mutex_;
};

}  // namespace task_data_test
