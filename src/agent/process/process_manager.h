#pragma once
// The management side's gateway to the job engine's processes: starting
// engine runs (with their parameter files and command lines), following them
// through the shared process index, relaying operator questions and stopping
// them, and the two-run restore of application data.
//
// Not the coordinator's process manager: agent::coordinator::ProcessManager
// (coordinator/workers/process_manager.h) numbers the coordinator's own
// operations inside one process. This one starts and follows outside
// job-engine programs through the shared process index. They share no state
// and no code.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class agentdata__OperatorAction;
class agentdata__Process;
class agentdata__Progress;
class agentdata__StartProcessParameters;
class vorm__JobStartParameters;

namespace csl {
class ProcessManager;
struct PROCESS_INFO;
}  // namespace csl

namespace patterns {
class ThreadpoolInterface;
}

namespace vorm {

class AgentInfo;

// One row of the engine's job types; the end row has code -1.
struct JobTypeEntry {
  int code;
  // At most 15 characters.
  const char* typeName;
  // 255 where no job operation starts the type.
  int jobOperation;
  const char* program;
};
extern const JobTypeEntry jobTypeTable[];

// The type name or program of the first row of that job operation; empty
// when no row has it.
std::string getJobTypeName(int jobOperation);
std::string getJobTypeProgram(int jobOperation);

// Agent registry values naming the job engine and its 32-bit build; without
// them the engine file lies in the agent directory and in its "bin32" folder.
inline constexpr const char* kJobEngineValue = "JobEngineProgram";
inline constexpr const char* kJobEngine32Value = "JobEngineProgram32";
inline constexpr const char* kJobEngineFile = "WYV.EXE";

// The run-as account of a start; the password never reaches a log.
struct RunAsCredentials {
  std::string user;
  std::string password;
  std::string domain;
};

// What a process manager works with besides the agent information.
struct ProcessManagerOptions {
  // The shared process index; null: the process-wide one.
  csl::ProcessManager* index = nullptr;
  // Runs the delayed kill of a graceful stop; null: the process-wide pool.
  patterns::ThreadpoolInterface* pool = nullptr;
  // How long a graceful stop waits before it kills the process.
  std::chrono::milliseconds gracefulStopDelay{std::chrono::minutes(3)};
};

// The agent holds one, shared by every serving thread (a test may build its
// own). It keeps no state between calls, so it needs no lock of its own; the
// index guards itself. Failures are raised as vorm::PelmarException.
class ProcessManager {
 public:
  explicit ProcessManager(AgentInfo* info, ProcessManagerOptions options = {});
  ~ProcessManager();
  ProcessManager(const ProcessManager&) = delete;
  ProcessManager& operator=(const ProcessManager&) = delete;

  // Starting runs.

  // The process id of the started run (of the last one for a restore of
  // application data).
  uint32_t startJob(const std::string& jobId, const std::string& operation,
                    const vorm__JobStartParameters& parameters, const std::string& extraCommandLine,
                    const std::string& agentId, const std::string& eventGuid);
  // Writes the run's parameter files when the parameters carry options
  // (their names joined with ","); leaves the name empty otherwise.
  void SaveJobParametersHelper(const std::string& jobId, const std::string& operation,
                               const vorm__JobStartParameters& parameters, std::string& fileName);
  uint32_t SpawnProcessHelper(const std::string& jobId, const std::string& operation,
                              const vorm__JobStartParameters& parameters,
                              const std::string& fileName, const std::string& extraCommandLine,
                              const std::string& agentId, const std::string& eventGuid);

  // The command text of an engine run, as traced (passwords masked by the
  // caller) and split into the argument vector. Raises -510 for an inserted
  // value that could change the vector.
  std::string BuildCommandLine(int operationCode, bool thirtyTwoBit, const std::string& jobName,
                               const std::string& fileName, const std::string& extraCommandLine,
                               const std::string& agentId, const std::string& eventGuid) const;
  // Backup and restore only: whether the job's file names the Exchange MAPI
  // plug-in, which needs the 32-bit engine.
  bool NeedsThirtyTwoBitEngine(int operationCode, const std::string& jobName) const;
  // Backup and restore only: the run-as account in the search order (restore
  // option file, job restore file, job file, Exchange MAPI plug-in account).
  // False when the Exchange MAPI account cannot be read (the start fails).
  bool FindRunAsCredentials(int operationCode, const std::string& jobName,
                            const vorm__JobStartParameters& parameters,
                            RunAsCredentials& credentials) const;
  // The engine program: the registry value, else the default file.
  std::string EngineProgram(bool thirtyTwoBit) const;
  // Starts the command text as an argument vector (no shell), as the account
  // when one is given. 0 when nothing started (logged); otherwise the pid,
  // and a pidfd of the process in `descriptor` (owned by the caller, -1 when
  // none could be had).
  uint32_t LaunchCommand(const std::string& commandLine, const RunAsCredentials* credentials,
                         int& descriptor) const;
  // The same for an argument vector as it stands.
  uint32_t LaunchProgram(std::vector<std::string> arguments, const RunAsCredentials* credentials,
                         int& descriptor) const;
  // Registers a started process in the index: an existing entry is left
  // alone; a new one starts from the empty record, is changed by `fill`
  // under the index's lock and written back. False when no entry could be
  // had (the start stands).
  bool RegisterProcess(uint32_t processId,
                       const std::function<void(csl::PROCESS_INFO&)>& fill) const;
  // Starts the argument vector (LaunchProgram) and registers the process,
  // its pid held while `fill` runs. 0 when nothing started.
  uint32_t LaunchAndRegister(std::vector<std::string> arguments,
                             const RunAsCredentials* credentials,
                             const std::function<void(csl::PROCESS_INFO&)>& fill) const;

  // Processes, operator questions and stop.

  uint32_t startProcess(const agentdata__StartProcessParameters& parameters);
  void getProcessList(const std::string& jobNameFilter, std::vector<agentdata__Process>& list);
  void getProgressInfo(int processId, agentdata__Progress& progress);
  void getOperatorAction(int processId, agentdata__OperatorAction& action);
  void setOperatorAction(int processId, unsigned int requestId, const std::string& answer);
  void stopProcess(int processId, bool forced);
  static int convertToStatus(uint32_t state);
  static int convertToCommand(int operation);
  static std::string convertToAction(const std::string& answer);

  // Restore of application data: a MOUNT run, then a RESTORE_APP run.

  uint32_t StartRestoreAppJob(const std::string& jobId, const std::string& operation,
                              const vorm__JobStartParameters& parameters,
                              const std::string& extraCommandLine);
  // The names of the two runs' parameter files.
  std::string prepareMountParameters(const std::string& jobId, const std::string& operation,
                                     const vorm__JobStartParameters& parameters);
  std::string prepareRestoreAppParameters(const std::string& jobId, const std::string& operation,
                                          const vorm__JobStartParameters& parameters);
  // Asks the volume-image plug-in's restore-application object for the
  // values of the first data source's application-data parameters; its
  // failures are swallowed (the map holds what it gave until then).
  void resolveRestoreAppData(const std::string& jobId, const vorm__JobStartParameters& parameters,
                             std::map<std::string, std::string>& map);
  // Adds "_" and the suffix to the base name and moves the file there,
  // replacing a file of that name; -612 when the move fails.
  std::string RenameRestoreAppVprFile(const std::string& suffix, const std::string& fileName);

  AgentInfo& agentInfo() const { return *info_; }
  csl::ProcessManager& index() const { return *index_; }
  // The index, opened on first use (a request may come before anything else
  // has opened it); raises the index's VI18NError when it cannot be opened.
  csl::ProcessManager& openedIndex() const;
  const ProcessManagerOptions& options() const { return options_; }

 private:
  AgentInfo* info_;
  ProcessManagerOptions options_;
  csl::ProcessManager* index_;
};

}  // namespace vorm
