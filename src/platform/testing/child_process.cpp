#include "platform/testing/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace platform::testing {

pid_t ForkChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    int rc = 99;
    try {
      rc = body();
    } catch (...) {
      rc = 98;
    }
    _exit(rc);
  }
  return pid;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : 200 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::optional<std::string> OutputAsOrdinaryUser(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    try {
      const std::string out = body();
      if (write(fds[1], out.data(), out.size()) < 0) _exit(3);
    } catch (...) {
      _exit(98);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  if (child < 0 || ExitStatus(child) != 0) return std::nullopt;
  return result;
}

std::string ShellOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

Pipe::Pipe() { EXPECT_EQ(pipe(fds_), 0); }

Pipe::~Pipe() {
  close(fds_[0]);
  close(fds_[1]);
}

void Pipe::Send(char c) const { EXPECT_EQ(write(fds_[1], &c, 1), 1); }

char Pipe::Receive() const {
  char c = 0;
  return read(fds_[0], &c, 1) == 1 ? c : '\0';
}

}  // namespace platform::testing
