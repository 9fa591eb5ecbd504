#include <unistd.h>

#include <algorithm>
#include <utility>

#include "agent/config/agent_info.h"
#include "agent/config/management_helpers.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status_records.h"
#include "agent/process/process_manager.h"
#include "agent/process/process_manager_internal.h"
#include "csl/agent_registry.h"
#include "csl/agent_utils.h"
#include "csl/client_directory.h"
#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/name_validation.h"
#include "csl/ov_trace.h"
#include "csl/sys_spawn.h"
#include "csl/system_error_text.h"
#include "csl/v_error.h"
#include "formats/task_data.h"
#include "jobsupport/process_index.h"
#include "management/enumerations/job_enumerations.h"
#include "management/schema/notification_context.h"
#include "ovccl/path_utils.h"
#include "platform/user_account.h"
#include "plugins/host/plugin_codes.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"
#include "vault/session/ss_client.h"

namespace vorm {

const JobTypeEntry jobTypeTable[] = {
    {1, "BACKUP", 0, "wyv.exe"},
    {2, "LIST", 255, "wyv.exe"},
    {3, "RESTORE", 1, "wyv.exe"},
    {5, "SYNCH", 3, "wyv.exe"},
    {7, "MIGRATE", 9, "wyv.exe"},
    {8, "ANALYZE", 12, "wyv.exe"},
    {9, "RECOVER", 255, "wyv.exe"},
    {10, "INVENTORY", 255, "wyv.exe"},
    {13, "MOUNT", 21, "wyv.exe"},
    {14, "RESTOREAPP", 22, "wyv.exe"},
    {101, "ENCPASSWORD", 255, "wyv.exe"},
    {102, "SETDIR", 255, "wyv.exe"},
    {201, "$DTACHECK", 255, "wyv.exe"},
    {202, "$SYNCHECK", 255, "wyv.exe"},
    {203, "$CATCHECK", 255, "wyv.exe"},
    {205, "BACKUPFROMSSI", 255, "wyv.exe"},
    {-1, "", 255, ""},
};

namespace process_manager {

void raiseStatus(int32_t status, const char* function, int line,
                 const std::vector<std::string>& args) {
  PelmarException source(-status, args);
  PelmarException target(0);
  tracePelmarException(target, __FILE__, function, line, source);
  throw target;
}

bool isInsertable(const std::string& value) {
  return value.find_first_of(std::string("\"\r\n\0", 4)) == std::string::npos;
}

bool isIdText(const std::string& value) {
  return std::all_of(value.begin(), value.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '{' ||
           c == '}' || c == '-';
  });
}

VI18NError caughtAsI18NError(const char* function) {
  using I18NMessage::Parameter;
  const auto failure = [](const std::string& text) {
    return VI18NError(facility::kVadi, msg::kStartJobFailedDetail, Parameter(text));
  };
  try {
    throw;
  } catch (VI18NError* error) {
    const VI18NError copy(*error);
    delete error;
    return copy;
  } catch (VError* error) {
    const std::string text = error->GetStringArg().c_str();
    delete error;
    return failure(text);
  } catch (const VI18NError& error) {
    return error;
  } catch (const VError& error) {
    return failure(error.GetStringArg().c_str());
  } catch (...) {
    return failure(function);
  }
}

ParentFacts parentFacts(const AgentInfo& info) {
  ParentFacts facts;
  ParentAgentFacts parent;
  if (info.getParentFacts(parent)) {
    facts.agentMode = parent.kind;
    facts.agentName = parent.virtualServerName;
  }
  return facts;
}

}  // namespace process_manager

using namespace process_manager;

namespace process_manager_start {

// Task-data keys of job and restore option files.
constexpr int kPluginsKey = 14;             // "Plugins"
constexpr int kSqlRestoreUserIdKey = 2106;  // "SQLServerRestore.UserID"
constexpr int kSqlRestoreFileKey = 2108;    // "SQLServerRestore.Restorefile"
constexpr int kRunAsUserKey = 3501;         // "RunAs.Username"
constexpr int kRunAsPasswordKey = 3502;     // "RunAs.Password", enciphered
constexpr int kRunAsDomainKey = 3503;       // "RunAs.Domain"

// A job id longer than the index's field is not stored at all.
constexpr size_t kJobIdField = 550;

// The restore option custom object that carries the operation text.
constexpr int kJobOperationTypeObject = 11;

constexpr const char* kJobFileExtension = ".wyvc";
constexpr const char* kSeparator = ovccl::kHostPathSeparator;

bool namesEngineFile(int code) {
  switch (code) {
    case kBackup:
    case kRestore:
    case kSynch:
    case kSelectionScan:
    case kMount:
    case kRestoreApp:
    case kRestoreAppMountOnly:
      return true;
    default:
      return false;
  }
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A job id must name a job of the configuration folder.
bool isAcceptableJobId(const std::string& jobId) {
  if (!isInsertable(jobId)) return false;
  size_t at = 0;
  while (at <= jobId.size()) {
    const size_t end = std::min(jobId.find_first_of("/\\", at), jobId.size());
    if (jobId.compare(at, end - at, "..") == 0) return false;
    at = end + 1;
  }
  return csl::checkJobName(jobNameFromPath(jobId));
}

// The pieces of the extra command line, split as the engine's argument
// vector splits it.
std::vector<std::string> extraPieces(const std::string& extra) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at < extra.size()) {
    at = extra.find_first_not_of(" \t", at);
    if (at == std::string::npos) break;
    const size_t end = std::min(extra.find_first_of(" \t", at), extra.size());
    pieces.push_back(extra.substr(at, end - at));
    at = end;
  }
  return pieces;
}

bool isSqlJob(const VTaskData& data) {
  std::string plugins;
  if (data.GetValue(kPluginsKey, plugins) <= 0) return false;
  return plugins == "SQL_2012" || plugins == "SQLSERVER_70";
}

bool hasSqlRestoreSettings(const VTaskData& data) {
  if (!isSqlJob(data)) return false;
  std::string value;
  return (data.GetValue(kSqlRestoreFileKey, value) > 0 && !value.empty()) ||
         (data.GetValue(kSqlRestoreUserIdKey, value) > 0 && !value.empty());
}

enum class RunAsRead { NotLoaded, SqlOwnSettings, Read };

RunAsRead readRunAsCredentials(const std::string& path, RunAsCredentials& credentials) {
  credentials = RunAsCredentials();
  VTaskData data(path);
  if (data.LoadFromFile(path) != 1) return RunAsRead::NotLoaded;
  if (hasSqlRestoreSettings(data)) return RunAsRead::SqlOwnSettings;
  data.GetValue(kRunAsUserKey, credentials.user);
  data.GetEncryptedValue(kRunAsPasswordKey, credentials.password);
  data.GetValue(kRunAsDomainKey, credentials.domain);
  return RunAsRead::Read;
}

// Owns a pidfd until the call is done with the process.
class ProcessDescriptor {
 public:
  explicit ProcessDescriptor(int fd) : fd_(fd) {}
  ~ProcessDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  ProcessDescriptor(const ProcessDescriptor&) = delete;
  ProcessDescriptor& operator=(const ProcessDescriptor&) = delete;

 private:
  int fd_;
};

void traceCommand(const char* function, int line, const std::string& commandLine) {
  if (!csl::TraceCategory::MAIN) return;
  csl::OVTrace trace;
  trace.Begin(__FILE__, function, line)
      << "Starting [" << csl::maskPasswordSwitches(commandLine) << "]";
}

const JobTypeEntry* findJobType(int jobOperation) {
  for (const JobTypeEntry* row = jobTypeTable; row->code != -1; ++row)
    if (row->jobOperation == jobOperation) return row;
  return nullptr;
}

}  // namespace process_manager_start

using namespace process_manager_start;

std::string getJobTypeName(int jobOperation) {
  const JobTypeEntry* row = findJobType(jobOperation);
  return row != nullptr ? row->typeName : "";
}

std::string getJobTypeProgram(int jobOperation) {
  const JobTypeEntry* row = findJobType(jobOperation);
  return row != nullptr ? row->program : "";
}

ProcessManager::ProcessManager(AgentInfo* info, ProcessManagerOptions options)
    : info_(info),
      options_(options),
      index_(options.index != nullptr ? options.index : &csl::ProcessManager::instance()) {}

ProcessManager::~ProcessManager() = default;

uint32_t ProcessManager::startJob(const std::string& jobId, const std::string& operation,
                                  const vorm__JobStartParameters& parameters,
                                  const std::string& extraCommandLine, const std::string& agentId,
                                  const std::string& eventGuid) {
  static const char* const kFunction = "vorm::ProcessManager::startJob";
  const int code = JobOperation::from_str(operation);
  if (code == kMapiVerify) process_manager::raiseStatus(Status::UNKNOWN_ERROR, kFunction, __LINE__);
  if (code == kOther)
    process_manager::raiseStatus(Status::START_JOB_UNKNOWN_OPERATION, kFunction, __LINE__);
  // Every value that reaches the engine's arguments is checked before any
  // file is written.
  if (!isAcceptableJobId(jobId) || !isInsertable(extraCommandLine) || !isIdText(agentId) ||
      !isIdText(eventGuid)) {
    process_manager::raiseStatus(Status::START_JOB_INVALID_PARAMETERS, kFunction, __LINE__);
  }

  if (code == kRestoreApp || code == kRestoreAppMountOnly) {
    try {
      return StartRestoreAppJob(jobId, operation, parameters, extraCommandLine);
    } catch (...) {
      VI18NError error = caughtAsI18NError(kFunction);
      error.Log(nullptr, "");
    }
    process_manager::raiseStatus(Status::START_JOB_FAILED, kFunction, __LINE__);
  }

  std::string fileName;
  SaveJobParametersHelper(jobId, operation, parameters, fileName);
  return SpawnProcessHelper(jobId, operation, parameters, fileName, extraCommandLine, agentId,
                            eventGuid);
}

void ProcessManager::SaveJobParametersHelper(const std::string& jobId, const std::string& operation,
                                             const vorm__JobStartParameters& parameters,
                                             std::string& fileName) {
  static const char* const kFunction = "vorm::ProcessManager::SaveJobParametersHelper";
  fileName.clear();
  const int code = JobOperation::from_str(operation);
  const bool hasBackup = !parameters.backup.empty();
  const bool hasRestore = !parameters.restore.empty();
  switch (code) {
    case kBackup: {
      if (hasRestore)
        process_manager::raiseStatus(Status::START_JOB_INVALID_PARAMETERS, kFunction, __LINE__);
      if (!hasBackup) return;
      agentdata__JobConfig config;
      config.jobId = jobId;
      config.agentInfo = info_;
      std::vector<agentdata__BackupOptions> options = parameters.backup;
      config.saveParameters(options, fileName);
      return;
    }
    case kRestore:
    case kMount:
    case kRestoreApp:
    case kRestoreAppMountOnly: {
      if (hasBackup || !hasRestore)
        process_manager::raiseStatus(Status::START_JOB_INVALID_PARAMETERS, kFunction, __LINE__);
      std::vector<agentdata__RestoreOptions> options = parameters.restore;
      for (agentdata__RestoreOptions& option : options)
        option.customInfo.emplace_back(kJobOperationTypeObject, operation);
      agentdata__JobConfig config;
      config.jobId = jobId;
      config.agentInfo = info_;
      config.saveParameters(options, fileName);
      return;
    }
    default:
      if (hasBackup || hasRestore)
        process_manager::raiseStatus(Status::START_JOB_INVALID_PARAMETERS, kFunction, __LINE__);
      return;
  }
}

bool ProcessManager::NeedsThirtyTwoBitEngine(int operationCode, const std::string& jobName) const {
  if (operationCode != kBackup && operationCode != kRestore) return false;
  const std::string path =
      ovccl::joinPath(info_->getConfigDirectory(), jobName + kJobFileExtension, kSeparator);
  VTaskData job(path);
  if (job.LoadFromFile(path) != 1) return false;
  std::string plugin;
  return job.GetValue(kPluginsKey, plugin) > 0 && string2code(plugin) == kExchangeMapiPlugin;
}

bool ProcessManager::FindRunAsCredentials(int operationCode, const std::string& jobName,
                                          const vorm__JobStartParameters& parameters,
                                          RunAsCredentials& credentials) const {
  credentials = RunAsCredentials();
  if (operationCode != kBackup && operationCode != kRestore) return true;
  std::vector<int> codes;
  sourcePluginCodes(parameters, codes);
  if (std::find(codes.begin(), codes.end(), kSql2012Plugin) != codes.end() ||
      std::find(codes.begin(), codes.end(), kVolumeImagePlugin) != codes.end()) {
    return true;
  }
  const std::string folder = info_->getConfigDirectory();
  if (operationCode == kRestore) {
    const uint32_t safesetId = parameters.restore.empty() ? 0 : parameters.restore[0].safesetId;
    const std::string optionFiles[] = {
        csl::GenerateRestoreOptionFileName(ovccl::joinPath(folder, jobName, kSeparator), safesetId),
        ovccl::joinPath(folder, jobName + ".vpr", kSeparator)};
    for (const std::string& path : optionFiles) {
      const RunAsRead read = readRunAsCredentials(path, credentials);
      if (read == RunAsRead::SqlOwnSettings) return true;
      if (!credentials.user.empty()) return true;
    }
  }
  const std::string jobFile = ovccl::joinPath(folder, jobName + kJobFileExtension, kSeparator);
  readRunAsCredentials(jobFile, credentials);
  if (!credentials.user.empty()) return true;
  VTaskData job(jobFile);
  if (job.LoadFromFile(jobFile) != 1) return true;
  return findExchangeMapiCredentials(job, folder, credentials.user, credentials.password,
                                     credentials.domain);
}

std::string ProcessManager::EngineProgram(bool thirtyTwoBit) const {
  const std::string agentDirectory =
      ovccl::addTrailingSeparator(info_->getAgentDirectory(), kSeparator);
  const std::string fallback =
      thirtyTwoBit
          ? ovccl::joinPath(ovccl::joinPath(agentDirectory, "bin32", kSeparator), "", kSeparator) +
                kJobEngineFile
          : agentDirectory + kJobEngineFile;
  VSharedString value;
  if (readAgentRegistryString(thirtyTwoBit ? kJobEngine32Value : kJobEngineValue, value,
                              fallback.c_str()) < 0) {
    return fallback;
  }
  const std::string program = value.c_str();
  return program.empty() ? fallback : program;
}

std::string ProcessManager::BuildCommandLine(int operationCode, bool thirtyTwoBit,
                                             const std::string& jobName,
                                             const std::string& fileName,
                                             const std::string& extraCommandLine,
                                             const std::string& agentId,
                                             const std::string& eventGuid) const {
  static const char* const kFunction = "vorm::ProcessManager::BuildCommandLine";
  const ParentFacts facts = parentFacts(*info_);
  const std::string engine = EngineProgram(thirtyTwoBit);
  const std::string program = namesEngineFile(operationCode) ? engine : folderOf(engine);
  const std::string target =
      facts.agentMode == 1
          ? ovccl::joinPath(info_->getConfigDirectory(), jobName + kJobFileExtension, kSeparator)
          : jobName;
  if (!csl::checkJobName(jobName) || !isInsertable(program) || !isInsertable(target) ||
      !isInsertable(fileName) || !isInsertable(extraCommandLine) || !isIdText(agentId) ||
      !isIdText(eventGuid) || (facts.agentMode == 1 && !isInsertable(facts.agentName))) {
    process_manager::raiseStatus(Status::START_JOB_INVALID_PARAMETERS, kFunction, __LINE__);
  }

  // The text as the engine's command line reads, and the vector it must
  // split into: a value that would split otherwise is refused.
  std::vector<std::string> expected;
  std::string text = "\"" + program + "\"";
  expected.push_back(program);
  const std::string typeName = getJobTypeName(operationCode);
  text += " " + typeName + " /operator=remote";
  if (!typeName.empty()) expected.push_back(typeName);
  expected.push_back("/operator=remote");
  if (!extraCommandLine.empty()) {
    text += " " + extraCommandLine;
    for (std::string& piece : extraPieces(extraCommandLine)) expected.push_back(std::move(piece));
  }
  text += " \"" + target + "\"";
  expected.push_back(target);
  if (!fileName.empty()) {
    text += " \"/param=" + fileName + "\"";
    expected.push_back("/param=" + fileName);
  }
  if (!agentId.empty()) {
    text += " /AGENTID=" + agentId;
    expected.push_back("/AGENTID=" + agentId);
  }
  if (!eventGuid.empty()) {
    text += " /EVENTGUID=" + eventGuid;
    expected.push_back("/EVENTGUID=" + eventGuid);
  }
  if (facts.agentMode == 1 && !facts.agentName.empty()) {
    text += agentNameSwitch(facts.agentName);
    expected.push_back("/AGENTNAME=" + facts.agentName);
  }
  if (csl::splitCommandLine(text) != expected)
    process_manager::raiseStatus(Status::START_JOB_INVALID_PARAMETERS, kFunction, __LINE__);
  return text;
}

uint32_t ProcessManager::LaunchCommand(const std::string& commandLine,
                                       const RunAsCredentials* credentials, int& descriptor) const {
  return LaunchProgram(csl::splitCommandLine(commandLine), credentials, descriptor);
}

uint32_t ProcessManager::LaunchProgram(std::vector<std::string> arguments,
                                       const RunAsCredentials* credentials, int& descriptor) const {
  descriptor = -1;
  csl::ProgramStart start;
  start.arguments = std::move(arguments);
  start.detach = true;
  start.newSession = true;
  csl::ResolveClientDirectoryIfSet("ClientDataDir", start.workingDirectory, "");
  platform::UserAccount account;
  if (credentials != nullptr && !credentials->user.empty()) {
    const size_t slash = credentials->user.find('\\');
    const std::string name =
        slash == std::string::npos ? credentials->user : credentials->user.substr(slash + 1);
    const std::string domain =
        slash == std::string::npos ? credentials->domain : credentials->user.substr(0, slash);
    I18NMessage::LogMessage(msg::kStartingProgramAsUser, "SYST", 1, name, domain);
    if (const int error = platform::LogonUser(name, credentials->password, account); error != 0) {
      // Never the service account in the user's place: nothing starts.
      I18NMessage::LogMessage(msg::kUserLogonFailed, "SYST", 3, credentials->user, domain,
                              I18NMessage::Parameter(error));
      I18NMessage::LogSystemError("SYST", static_cast<unsigned int>(error));
      return 0;
    }
    start.account = &account;
  }
  int pid = 0;
  if (const int error = csl::startProgram(start, pid, &descriptor); error != 0) {
    if (start.account != nullptr) {
      I18NMessage::LogMessage(msg::kProgramUserStartFailed, "SYST", 3,
                              csl::systemErrorText(static_cast<unsigned int>(error)));
    }
    I18NMessage::LogSystemError("SYST", static_cast<unsigned int>(error));
    return 0;
  }
  return static_cast<uint32_t>(pid);
}

uint32_t ProcessManager::LaunchAndRegister(
    std::vector<std::string> arguments, const RunAsCredentials* credentials,
    const std::function<void(csl::PROCESS_INFO&)>& fill) const {
  int descriptor = -1;
  const uint32_t processId = LaunchProgram(std::move(arguments), credentials, descriptor);
  if (processId == 0) return 0;
  // Held while the process is registered, so its pid cannot pass to another.
  const ProcessDescriptor held(descriptor);
  RegisterProcess(processId, fill);
  return processId;
}

bool ProcessManager::RegisterProcess(uint32_t processId,
                                     const std::function<void(csl::PROCESS_INFO&)>& fill) const {
  try {
    // Find, add and fill under one hold of the lock: an engine that
    // registers itself meanwhile is never overwritten.
    csl::ProcessIndexGuard guard(index_->GlobalLock());
    if (index_->findProcess(processId)) return true;
    std::unique_ptr<csl::ProcessEntry> entry = index_->addProcess(static_cast<int32_t>(processId));
    if (!entry) return false;
    return entry->update([&](csl::PROCESS_INFO& info) {
      info.processId = static_cast<int32_t>(processId);
      info.operation = csl::kNoOperation;
      info.state = 0;
      info.startTime = isotime{};
      info.endTime = isotime{};
      info.expiryTime = isotime{};
      fill(info);
    });
  } catch (...) {
    // The run has started: a missing index entry does not undo that.
    VI18NError error = caughtAsI18NError("vorm::ProcessManager::RegisterProcess");
    error.Log(nullptr, "");
    return false;
  }
}

uint32_t ProcessManager::SpawnProcessHelper(const std::string& jobId, const std::string& operation,
                                            const vorm__JobStartParameters& parameters,
                                            const std::string& fileName,
                                            const std::string& extraCommandLine,
                                            const std::string& agentId,
                                            const std::string& eventGuid) {
  static const char* const kFunction = "vorm::ProcessManager::SpawnProcessHelper";
  const std::string jobName = jobNameFromPath(jobId);
  int code = JobOperation::from_str(operation);
  if (code == kFullSynch) code = kSynch;
  const bool thirtyTwoBit = NeedsThirtyTwoBitEngine(code, jobName);
  const std::string commandLine =
      BuildCommandLine(code, thirtyTwoBit, jobName, fileName, extraCommandLine, agentId, eventGuid);
  RunAsCredentials credentials;
  if (!FindRunAsCredentials(code, jobName, parameters, credentials))
    process_manager::raiseStatus(Status::START_JOB_FAILED, kFunction, __LINE__);

  traceCommand(kFunction, __LINE__, commandLine);
  const uint32_t processId = LaunchAndRegister(
      csl::splitCommandLine(commandLine), credentials.user.empty() ? nullptr : &credentials,
      [&](csl::PROCESS_INFO& info) {
        info.operation = static_cast<uint32_t>(code);
        csl::StoreText(info.taskName, jobName, 512);
        info.state = csl::kProcessLaunch;
        info.flags = 0;
        csl::StoreText(info.eventGuid, eventGuid);
        csl::StoreText(info.agentId, agentId);
        csl::StoreText(info.jobReference, jobId.size() <= kJobIdField ? jobId : std::string());
      });
  if (processId == 0) process_manager::raiseStatus(Status::START_JOB_FAILED, kFunction, __LINE__);
  return processId;
}

uint32_t ProcessManager::startProcess(const agentdata__StartProcessParameters& parameters) {
  static const char* const kFunction = "vorm::ProcessManager::startProcess";
  if (parameters.operationCode != kSelectionScan) {
    process_manager::raiseStatus(Status::START_PROCESS_UNKNOWN_OPERATION, kFunction, __LINE__,
                                 {parameters.operation});
  }
  const agentdata__ScanParameters* scan = parameters.scan;
  const int given = scan == nullptr
                        ? 0
                        : int(!scan->jobId.empty()) + int(!scan->include.empty()) +
                              int(scan->dataset != nullptr) + int(!scan->customInfo.empty());
  if (given != 1)
    process_manager::raiseStatus(Status::START_PROCESS_INVALID_PARAMETERS, kFunction, __LINE__);

  const std::string folder = info_->getConfigDirectory();
  const std::string file = ovccl::joinPath(folder, makeProcessFileName(folder), kSeparator);
  // Written through a context of its own: the request's stays untouched.
  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  agentdata__StartProcessParameters copy(parameters);
  copy.soap = &proxy;
  copy.saveToFile(file);

  // The engine under the type name it accepts for a selection scan.
  const std::string program = EngineProgram(false);
  const std::string typeName = JobOperation::to_str(kSelectionScan);
  const std::string commandLine = "\"" + program + "\" " + typeName + " \"" + file + "\"";
  if (!isInsertable(program) || !isInsertable(file) ||
      csl::splitCommandLine(commandLine) != std::vector<std::string>{program, typeName, file}) {
    process_manager::raiseStatus(Status::START_PROCESS_FAILED, kFunction, __LINE__);
  }
  traceCommand(kFunction, __LINE__, commandLine);
  int descriptor = -1;
  const uint32_t processId = LaunchCommand(commandLine, nullptr, descriptor);
  if (processId == 0) {
    I18NMessage::LogMessage(msg::kSelectionScanStartFailed, "VADI", 3, commandLine, "0");
    process_manager::raiseStatus(Status::START_PROCESS_FAILED, kFunction, __LINE__);
  }
  const ProcessDescriptor held(descriptor);
  RegisterProcess(processId, [&](csl::PROCESS_INFO& info) {
    info.operation = static_cast<uint32_t>(kSelectionScan);
    info.state = csl::kProcessLaunch;
  });
  return processId;
}

}  // namespace vorm
