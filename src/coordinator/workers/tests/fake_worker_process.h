#pragma once
// Runs tests/peers/fake_worker.py as a child process: its JSON lines on
// stdout are collected by a reader thread, commands go to its stdin.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "patterns/testing/waiter.h"

extern char** environ;

namespace agent::testing {

class FakeWorkerProcess {
 public:
  // scenario: the JSON text of the scenario file, written into folder.
  FakeWorkerProcess(const std::string& endpoint, const std::string& identity,
                    const std::string& scenario, const std::string& folder, bool capture = false) {
    const std::string scenarioPath = folder + "/" + identity + "-scenario.json";
    std::ofstream(scenarioPath) << scenario;
    const std::string capturePath = folder + "/" + identity + "-capture";
    if (capture) ::mkdir(capturePath.c_str(), 0700);
    std::vector<std::string> args = {"/usr/bin/python3", OSTRAVEL_PEERS_DIR "/fake_worker.py",
                                     "--endpoint",       endpoint,
                                     "--identity",       identity,
                                     "--scenario",       scenarioPath,
                                     "--protoc",         OSTRAVEL_PROTOC,
                                     "--proto-dir",      OSTRAVEL_PROTO_DIR,
                                     "--work",           folder + "/" + identity + "-protocol"};
    if (capture) {
      args.push_back("--capture");
      args.push_back(capturePath);
    }
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start the fake worker");
    stdin_ = in[1];
    stdout_ = out[0];
    reader_ = std::thread([this] { ReadLines(); });
  }

  ~FakeWorkerProcess() {
    Command(R"({"cmd": "quit"})");
    ::close(stdin_);
    int status = 0;
    // A worker that does not leave within its own loop is ended.
    for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(100000);
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    reader_.join();
    ::close(stdout_);
  }

  // One command; line breaks inside it are sent as spaces.
  void Command(const std::string& json) {
    std::string line = json;
    for (char& c : line)
      if (c == '\n') c = ' ';
    line += "\n";
    [[maybe_unused]] auto n = ::write(stdin_, line.data(), line.size());
  }

  // Waits for a line that contains every part.
  bool WaitFor(const std::vector<std::string>& parts) {
    return waiter_.WaitFor([&] { return FindLocked(parts) >= 0; });
  }
  std::string Line(const std::vector<std::string>& parts) {
    std::lock_guard<std::mutex> lock(waiter_.Mutex());
    const int i = FindLocked(parts);
    return i < 0 ? "" : lines_[i];
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(waiter_.Mutex());
    return lines_;
  }
  // Waits for the n-th line that contains every part and returns it.
  std::string WaitForNth(const std::vector<std::string>& parts, std::size_t n) {
    std::string found;
    waiter_.WaitFor([&] {
      std::size_t seen = 0;
      for (const auto& line : lines_) {
        bool all = true;
        for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
        if (all && ++seen == n) {
          found = line;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  bool Ready() { return WaitFor({R"("event": "ready")"}); }

 private:
  int FindLocked(const std::vector<std::string>& parts) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      bool all = true;
      for (const auto& p : parts) all = all && lines_[i].find(p) != std::string::npos;
      if (all) return static_cast<int>(i);
    }
    return -1;
  }
  void ReadLines() {
    std::string line;
    char buffer[4096];
    for (ssize_t n; (n = ::read(stdout_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\n') {
          line += buffer[i];
          continue;
        }
        waiter_.Change([&] { lines_.push_back(line); });
        line.clear();
      }
    }
  }

  pid_t pid_ = 0;
  int stdin_ = -1;
  int stdout_ = -1;
  std::thread reader_;
  patterns::testing::Waiter waiter_;
  std::vector<std::string> lines_;
};

}  // namespace agent::testing
