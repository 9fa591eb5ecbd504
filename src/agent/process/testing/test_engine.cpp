#include "agent/process/testing/test_engine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "formats/interprocess_mutex.h"
#include "platform/named_event.h"

namespace vorm::process_testing {

namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ScopedTestIndex::ScopedTestIndex() {
  static std::atomic<int> counter{0};
  const std::string tag = std::to_string(getpid()) + "-" + std::to_string(counter++);
  settings_.indexName = "/ostravel-pm-test-" + tag;
  settings_.mutexName = "ostravel-pm-test-mutex-" + tag;
  Index().Configure(settings_);
  Index().initialize();
}

ScopedTestIndex::~ScopedTestIndex() {
  shm_unlink(settings_.indexName.c_str());
  shm_unlink(csl::InterprocessMutex::SharedObjectName(settings_.mutexName).c_str());
}

TestEngine::TestEngine(const std::string& folder, const std::string& configFolder,
                       const ScopedTestIndex& index)
    : folder_(folder) {
  fs::create_directories(folder_);
  const std::string fifo = folder_ + "/notify";
  if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + fifo);
  // Held open for reading and writing, so that engines can always open it
  // and its end never reads as closed.
  fifo_ = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fifo_ < 0) throw std::runtime_error("open " + fifo);
  const std::string events = folder_ + "/events";
  setenv("OSTRAVEL_EVENT_DIR", events.c_str(), 1);
  platform::SetEventFolder(events);
  setenv("OSTRAVEL_ENGINE_RECORD", folder_.c_str(), 1);
  setenv("OSTRAVEL_ENGINE_CONFIG", configFolder.c_str(), 1);
  setenv("OSTRAVEL_ENGINE_NOTIFY", fifo.c_str(), 1);
  setenv("OSTRAVEL_PROCESS_INDEX", index.Settings().indexName.c_str(), 1);
  setenv("OSTRAVEL_PROCESS_INDEX_MUTEX", index.Settings().mutexName.c_str(), 1);
}

TestEngine::~TestEngine() {
  for (const char* name :
       {"OSTRAVEL_EVENT_DIR", "OSTRAVEL_ENGINE_RECORD", "OSTRAVEL_ENGINE_CONFIG",
        "OSTRAVEL_ENGINE_NOTIFY", "OSTRAVEL_PROCESS_INDEX", "OSTRAVEL_PROCESS_INDEX_MUTEX",
        "OSTRAVEL_ENGINE_ASK", "OSTRAVEL_ENGINE_IGNORE_TERMINATE", "OSTRAVEL_ENGINE_TIMEOUT_MS"})
    unsetenv(name);
  platform::SetEventFolder("");
  if (fifo_ >= 0) close(fifo_);
}

std::string TestEngine::Program() {
  return std::string(OSTRAVEL_BIN_DIR) + "/ostravel_test_engine";
}

void TestEngine::Ask(const std::string& script) {
  if (script.empty())
    unsetenv("OSTRAVEL_ENGINE_ASK");
  else
    setenv("OSTRAVEL_ENGINE_ASK", script.c_str(), 1);
}

void TestEngine::IgnoreTerminate(bool ignore) {
  setenv("OSTRAVEL_ENGINE_IGNORE_TERMINATE", ignore ? "1" : "0", 1);
}

void TestEngine::Lifetime(int milliseconds) {
  setenv("OSTRAVEL_ENGINE_TIMEOUT_MS", std::to_string(milliseconds).c_str(), 1);
}

bool TestEngine::ReadLine(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::istringstream line(buffer_.substr(0, newline));
      buffer_.erase(0, newline + 1);
      pid_t pid = -1;
      std::string word;
      line >> pid >> word;
      lines_.emplace_back(pid, word);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fifo_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[512];
    const ssize_t n = read(fifo_, chunk, sizeof chunk);
    if (n > 0) buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool TestEngine::WaitFor(pid_t pid, const std::string& word, int timeoutMs) {
  for (;;) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      if (it->first == pid && it->second == word) {
        lines_.erase(it);
        return true;
      }
    }
    if (!ReadLine(timeoutMs)) return false;
  }
}

pid_t TestEngine::NextReporting(const std::string& word, int timeoutMs) {
  for (;;) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      if (it->second == word) {
        const pid_t pid = it->first;
        lines_.erase(it);
        return pid;
      }
    }
    if (!ReadLine(timeoutMs)) return -1;
  }
}

std::vector<std::string> TestEngine::Arguments(pid_t pid) const {
  const std::string text = ReadWhole(fs::path(folder_) / std::to_string(pid) / "arguments");
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
    arguments.push_back(text.substr(start, nul - start));
  return arguments;
}

std::string TestEngine::ParameterFile(pid_t pid, const std::string& name) const {
  return ReadWhole(fs::path(folder_) / std::to_string(pid) / "files" / name);
}

std::vector<std::string> TestEngine::ParameterFiles(pid_t pid) const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator(fs::path(folder_) / std::to_string(pid) / "files", error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string TestEngine::Answer(pid_t pid) const {
  return ReadWhole(fs::path(folder_) / std::to_string(pid) / "answer");
}

}  // namespace vorm::process_testing
