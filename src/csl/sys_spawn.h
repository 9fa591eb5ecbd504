#pragma once

#include <string>
#include <vector>

// The one way the older code starts external programs.

// Filled for a caller that keeps the process: the caller then owns it and
// must end its record with waitSpawnedProcess (which reaps the child) or
// closeSpawnHandles.
struct SpawnHandles {
  // The process id, -1 before a start.
  int process = -1;
  // A pidfd of the process (owned), -1 when none.
  int processDescriptor = -1;
  // The user the program runs as, -1 for the service account.
  int user = -1;
};

// Starts a UTF-8 command line (split as Windows splits command lines:
// blanks separate, double quotes group, backslashes escape quotes).
// - user ("domain\user" or "user") with password: runs the program as that
//   account (Linux: setgid/initgroups/setuid when running as root, password
//   checked against the shadow entry). When the account cannot be logged
//   on nothing is started: the failure is logged and 0 answered.
// - outputFile non-empty: standard output goes to that file (created anew,
//   owner-only), the user is ignored (SYST 8123), and failures are thrown as
//   VI18NError values instead of logged.
// - wait > 0: waits up to that many seconds; a program still running then is
//   killed and reported with UTIL 8897 (with an output file) or logged with
//   SYST 8897 and left running.
// Answers 1 when started, 0 when the start failed (logged). Command lines
// in logs and errors have their password switches masked.
int sys_spawn(const char* commandLine, int* processId, const char* user, const char* password,
              const char* defaultDomain, SpawnHandles* handles, int wait,
              const std::string& outputFile);

// Waits up to timeoutMs (negative: without limit) for a process started with
// a handle record: 1 ended (exit code set, record closed), 0 still running,
// -1 failure.
int waitSpawnedProcess(SpawnHandles& handles, int timeoutMs, int* exitCode);
// Releases the record without waiting; a running process keeps running.
void closeSpawnHandles(SpawnHandles& handles);

namespace platform {
struct UserAccount;
}

namespace csl {

// The launch itself, for sys_spawn and its tests.
struct ProgramStart {
  std::vector<std::string> arguments;
  // Standard output, or -1 for none (/dev/null); input and error get none.
  int outputDescriptor = -1;
  // "" keeps the caller's.
  std::string workingDirectory;
  // A session of its own (detached from any terminal).
  bool newSession = true;
  // Run as that account (with its login environment); null: as we run.
  const platform::UserAccount* account = nullptr;
  // Not a child of ours: nobody has to reap it.
  bool detach = false;
};
// 0 with the process id, or an errno value (ENOENT for a program not found).
// With processDescriptor: also a pidfd of the started process (owned by the
// caller; -1 when none could be had), opened before the program can end, so
// it never names a reused pid. Left -1 on failure.
int startProgram(const ProgramStart& start, int& processId, int* processDescriptor = nullptr);

// The arguments of a Windows-style command line.
std::vector<std::string> splitCommandLine(const std::string& commandLine);
// The command line with the values of password switches ("/password=x",
// "-pw x", "/amppassword x" ...) replaced by "****".
std::string maskPasswordSwitches(const std::string& commandLine);
}  // namespace csl
