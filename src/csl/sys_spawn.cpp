#include "csl/sys_spawn.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "csl/client_directory.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/system_error_text.h"
#include "csl/utf8.h"
#include "csl/v_error.h"
#include "platform/user_account.h"

extern char** environ;

namespace csl {
namespace {

// The wait runs in steps of this length.
constexpr int kWaitStepMs = 1000;
constexpr size_t kMaxUserText = 511;

struct Token {
  std::string value;
  size_t begin;
  size_t end;
};

// Windows command-line rules: 2n backslashes before a quote give n and the
// quote toggles quoting; 2n+1 give n and a literal quote; other
// backslashes are literal.
std::vector<Token> tokenize(const std::string& text) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    Token token{"", i, i};
    bool quoted = false;
    while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
      if (text[i] == '\\') {
        size_t n = 0;
        while (i < text.size() && text[i] == '\\') ++n, ++i;
        if (i < text.size() && text[i] == '"') {
          token.value.append(n / 2, '\\');
          if (n % 2 == 1) {
            token.value += '"';
            ++i;
          }
        } else {
          token.value.append(n, '\\');
        }
      } else if (text[i] == '"') {
        quoted = !quoted;
        ++i;
      } else {
        token.value += text[i++];
      }
    }
    token.end = i;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

bool isPasswordSwitch(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name.find("password") != std::string::npos || name.find("passwd") != std::string::npos ||
         name == "pw" || name == "pwd" || name == "pass";
}

std::string findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t colon = folders.find(':', start);
    std::string folder =
        folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return "";
    start = colon + 1;
  }
}

bool readInt(int fd, int& value) {
  size_t got = 0;
  char* bytes = reinterpret_cast<char*>(&value);
  while (got < sizeof value) {
    const ssize_t n = read(fd, bytes + got, sizeof value - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void runChild(const ProgramStart& start, const char* program, char* const* argv,
                           char* const* envp, const std::vector<gid_t>& groups, int nullFd,
                           int reportFd, int goFd) {
  // A detached start that hands out a pidfd: wait until the starter holds it.
  if (goFd >= 0) {
    char byte;
    while (read(goFd, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int error = 0;
  if (start.newSession && setsid() < 0) error = errno;
  if (error == 0 && (dup2(nullFd, 0) < 0 ||
                     dup2(start.outputDescriptor >= 0 ? start.outputDescriptor : nullFd, 1) < 0 ||
                     dup2(nullFd, 2) < 0)) {
    error = errno;
  }
  // The program inherits only its three standard handles.
  if (error == 0) close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (error == 0 && start.account != nullptr) {
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(start.account->gid) != 0 ||
        setuid(start.account->uid) != 0) {
      error = errno;
    }
  }
  if (error == 0 && !start.workingDirectory.empty() && chdir(start.workingDirectory.c_str()) != 0)
    error = errno;
  if (error == 0) {
    execve(program, argv, envp);
    error = errno;
  }
  while (write(reportFd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  _exit(127);
}

int openPidfd(int pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

void logTimeout(const std::string& shown, int seconds) {
  I18NMessage::LogMessage(msg::kCommandTimedOut, "SYST", 3, shown, std::to_string(seconds));
}

}  // namespace

std::vector<std::string> splitCommandLine(const std::string& commandLine) {
  std::vector<std::string> arguments;
  for (Token& token : tokenize(commandLine)) arguments.push_back(std::move(token.value));
  return arguments;
}

std::string maskPasswordSwitches(const std::string& commandLine) {
  const std::vector<Token> tokens = tokenize(commandLine);
  std::string out = commandLine;
  // Replaced from the end so earlier positions stay valid.
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t t = 0; t < tokens.size(); ++t) {
    const std::string& value = tokens[t].value;
    const size_t prefix = value.find_first_not_of("/-");
    if (prefix == 0 || prefix == std::string::npos || prefix > 2) continue;
    const size_t separator = value.find_first_of("=:", prefix);
    if (!isPasswordSwitch(value.substr(
            prefix, separator == std::string::npos ? std::string::npos : separator - prefix))) {
      continue;
    }
    if (separator != std::string::npos) {
      const size_t raw = commandLine.find_first_of("=:", tokens[t].begin);
      spans.emplace_back(raw + 1, tokens[t].end);
    } else if (t + 1 < tokens.size()) {
      spans.emplace_back(tokens[t + 1].begin, tokens[t + 1].end);
    }
  }
  for (auto it = spans.rbegin(); it != spans.rend(); ++it)
    out.replace(it->first, it->second - it->first, "****");
  return out;
}

int startProgram(const ProgramStart& start, int& processId, int* processDescriptor) {
  processId = 0;
  if (processDescriptor != nullptr) *processDescriptor = -1;
  if (start.arguments.empty()) return ENOENT;
  const std::string program = findProgram(start.arguments[0]);
  if (program.empty()) return ENOENT;
  // Everything the child needs is built before fork.
  std::vector<char*> argv;
  for (const std::string& argument : start.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  std::vector<char*> envp;
  std::vector<gid_t> groups;
  if (start.account != nullptr) {
    environment = platform::UserEnvironment(*start.account);
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    groups.assign(start.account->groups.begin(), start.account->groups.end());
  }
  char* const* env = start.account != nullptr ? envp.data() : environ;

  const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nullFd < 0) return errno;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    close(nullFd);
    return error;
  }
  // A detached grandchild is nobody's child of ours: it waits on this pipe
  // until its pidfd is open, so the pid cannot be reused in between.
  int go[2] = {-1, -1};
  if (start.detach && processDescriptor != nullptr && pipe2(go, O_CLOEXEC) != 0) {
    const int error = errno;
    close(nullFd);
    close(report[0]);
    close(report[1]);
    return error;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    if (go[1] >= 0) close(go[1]);
    if (start.detach) {
      const pid_t grandchild = fork();
      if (grandchild != 0) {
        const int pid = grandchild < 0 ? -errno : grandchild;
        while (write(report[1], &pid, sizeof pid) < 0 && errno == EINTR) {
        }
        _exit(0);
      }
    }
    runChild(start, program.c_str(), argv.data(), env, groups, nullFd, report[1], go[0]);
  }
  const int forkError = child < 0 ? errno : 0;
  close(report[1]);
  close(nullFd);
  if (go[0] >= 0) close(go[0]);
  if (forkError != 0) {
    close(report[0]);
    if (go[1] >= 0) close(go[1]);
    return forkError;
  }
  int pid = child;
  int error = 0;
  int descriptor = -1;
  if (start.detach) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (!readInt(report[0], pid)) pid = -EIO;
    if (pid < 0) error = -pid;
    if (error == 0 && processDescriptor != nullptr) descriptor = openPidfd(pid);
    if (go[1] >= 0) close(go[1]);
  } else if (processDescriptor != nullptr) {
    // Our own child: not reaped yet, so its pid is still its own.
    descriptor = openPidfd(pid);
  }
  if (error == 0 && readInt(report[0], error) && error != 0 && !start.detach) {
    // The child never ran the program: reap it here.
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(report[0]);
  if (error != 0) {
    if (descriptor >= 0) close(descriptor);
    return error;
  }
  processId = pid;
  if (processDescriptor != nullptr) *processDescriptor = descriptor;
  return 0;
}

}  // namespace csl

int sys_spawn(const char* commandLine, int* processId, const char* user, const char* password,
              const char* defaultDomain, SpawnHandles* handles, int wait,
              const std::string& outputFile) {
  using I18NMessage::Parameter;
  if (handles != nullptr) *handles = SpawnHandles();
  if (processId != nullptr) *processId = 0;
  const std::string command = commandLine != nullptr ? commandLine : "";
  const std::string shown = csl::maskPasswordSwitches(command);
  if (!csl::isValidUtf8(command))
    throw VI18NError(facility::kVss, msg::kCharsetConversionFailed, Parameter(shown));

  csl::ProgramStart start;
  start.arguments = csl::splitCommandLine(command);
  start.newSession = command.find("CMD.EXE") == std::string::npos;
  start.detach = handles == nullptr;
  const bool toFile = !outputFile.empty();
  if (toFile) {
    start.outputDescriptor = open(outputFile.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (start.outputDescriptor < 0) {
      throw VI18NError(facility::kUtil, msg::kOutputFileCreateFailed, Parameter(outputFile),
                       Parameter(csl::systemErrorText(errno)));
    }
  }
  struct CloseOutput {
    int fd;
    ~CloseOutput() {
      if (fd >= 0) close(fd);
    }
  } closeOutput{start.outputDescriptor};

  bool askedDirectory = false;
  if (!toFile) {
    askedDirectory = csl::ResolveClientDirectoryIfSet("ClientDataDir", start.workingDirectory, "");
    if (!csl::isValidUtf8(start.workingDirectory)) {
      throw VI18NError(facility::kVss, msg::kCharsetConversionFailed,
                       Parameter(start.workingDirectory));
    }
  }
  const bool hasUser = user != nullptr && *user != '\0';
  platform::UserAccount account;
  if (askedDirectory && hasUser) {
    const std::string userText = std::string(user).substr(0, csl::kMaxUserText);
    const size_t slash = userText.find('\\');
    const std::string name = slash == std::string::npos ? userText : userText.substr(slash + 1);
    const std::string domain = slash == std::string::npos
                                   ? (defaultDomain != nullptr ? defaultDomain : "")
                                   : userText.substr(0, slash);
    I18NMessage::LogMessage(msg::kStartingProgramAsUser, "SYST", 1, name, domain);
    if (const int error = platform::LogonUser(name, password != nullptr ? password : "", account);
        error != 0) {
      // Never fall back to the service account: nothing is started.
      I18NMessage::LogMessage(msg::kUserLogonFailed, "SYST", 3, userText,
                              defaultDomain != nullptr ? defaultDomain : "", Parameter(error));
      I18NMessage::LogSystemError("SYST", static_cast<unsigned int>(error));
      return 0;
    }
    start.account = &account;
  } else if (hasUser) {
    I18NMessage::LogMessage(msg::kProgramRunsAsServiceAccount, "SYST", 2);
  }

  int pid = 0;
  if (const int error = csl::startProgram(start, pid); error != 0) {
    if (toFile) {
      throw VI18NError(facility::kUtil, msg::kCommandStartFailed, Parameter(shown),
                       Parameter("sys_spawn()"),
                       Parameter(csl::systemErrorText(static_cast<unsigned int>(error))));
    }
    if (start.account != nullptr) {
      I18NMessage::LogMessage(msg::kProgramUserStartFailed, "SYST", 3,
                              csl::systemErrorText(static_cast<unsigned int>(error)));
    }
    I18NMessage::LogSystemError("SYST", static_cast<unsigned int>(error));
    return 0;
  }
  if (processId != nullptr) *processId = pid;
  const int pidfd = csl::openPidfd(pid);
  // ESRCH: the program has ended already, nothing to wait for.
  const int pidfdError = pidfd < 0 ? errno : 0;
  if (handles != nullptr) {
    handles->process = pid;
    handles->processDescriptor = pidfd;
    handles->user = start.account != nullptr ? static_cast<int>(account.uid) : -1;
  }
  struct ClosePidfd {
    int fd;
    bool owned;
    ~ClosePidfd() {
      if (owned && fd >= 0) close(fd);
    }
  } closePidfd{pidfd, handles == nullptr};

  if (wait > 0 && pidfd >= 0) {
    int step = 0;
    for (; step < wait; ++step) {
      pollfd fd{pidfd, POLLIN, 0};
      const int n = poll(&fd, 1, csl::kWaitStepMs);
      if (n > 0) break;
      if (n < 0 && errno != EINTR) {
        I18NMessage::LogSystemError("SYST", static_cast<unsigned int>(errno));
        break;
      }
    }
    if (step == wait) {
      if (!toFile) {
        csl::logTimeout(shown, wait);
      } else {
        if (syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) != 0) {
          throw VI18NError(facility::kUtil, msg::kCommandStartFailed, Parameter(shown),
                           Parameter("TerminateProcess()"),
                           Parameter(csl::systemErrorText(static_cast<unsigned int>(errno))));
        }
        throw VI18NError(facility::kUtil, msg::kCommandTimedOut, Parameter(shown),
                         Parameter(std::to_string(wait)));
      }
    }
  } else if (wait > 0 && pidfdError != ESRCH) {
    I18NMessage::LogSystemError("SYST", static_cast<unsigned int>(pidfdError));
  }
  return 1;
}

int waitSpawnedProcess(SpawnHandles& handles, int timeoutMs, int* exitCode) {
  if (handles.process <= 0) return -1;
  if (handles.processDescriptor >= 0) {
    pollfd fd{handles.processDescriptor, POLLIN, 0};
    int n;
    while ((n = poll(&fd, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (n < 0) return -1;
    if (n == 0) return 0;
  }
  int status = 0;
  pid_t reaped;
  while ((reaped = waitpid(handles.process, &status, 0)) < 0 && errno == EINTR) {
  }
  if (reaped != handles.process) return -1;
  if (exitCode != nullptr)
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  closeSpawnHandles(handles);
  return 1;
}

void closeSpawnHandles(SpawnHandles& handles) {
  if (handles.processDescriptor >= 0) close(handles.processDescriptor);
  handles = SpawnHandles();
}
