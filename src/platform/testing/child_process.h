#pragma once
// Child processes of a test: a forked body whose result is the exit status,
// a shell command's output, and one-byte pipes for the events parent and
// child wait on.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace platform::testing {

// Runs `body` in a forked child, which exits with its result (98 when it
// throws).
pid_t ForkChild(const std::function<int()>& body);
// Waits for the child: its exit status, 200 + the signal that ended it, or
// -1 when it cannot be waited for.
int ExitStatus(pid_t pid);

// Runs `body` in a forked child that, when started as root, first becomes
// the ordinary user "nobody" (root passes every permission check); the text
// it returns comes back through a pipe. Nothing when the child failed.
std::optional<std::string> OutputAsOrdinaryUser(const std::function<std::string()>& body);

// The standard output of a shell command (empty when it cannot be run).
std::string ShellOutput(const std::string& command);

class Pipe {
 public:
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  void Send(char c) const;
  // The next byte; '\0' once every writer has gone.
  char Receive() const;

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace platform::testing
