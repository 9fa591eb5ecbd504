#include "platform/testing/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
