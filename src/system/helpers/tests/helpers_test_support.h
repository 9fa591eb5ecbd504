#pragma once
// Shared steps of the system helpers' tests.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "csl/v_error.h"

namespace helpers_test {

// A command's standard output, its final line break removed.
inline std::string commandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t read;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
    pclose(pipe);
  }
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// The message number and the parameters' texts of an error.
inline int numberOf(const VI18NError& error) {
  return error.GetMessage() != nullptr ? error.GetMessage()->GetNumber() : -1;
}
inline std::vector<std::string> parametersOf(const VI18NError& error) {
  std::vector<std::string> texts;
  if (error.GetMessage() != nullptr)
    for (const auto& parameter : error.GetMessage()->GetParameters())
      texts.push_back(parameter.GetText());
  return texts;
}

// Runs the step in a child process that holds no capability at all and
// returns its exit status (-1 when it did not exit normally).
inline int runWithoutCapabilities(const std::function<int()>& step) {
  const pid_t child = fork();
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &header, data) != 0) _exit(100);
    _exit(step());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace helpers_test
