// The process manager's operations on running job processes: listing them
// with their progress, relaying operator questions and stopping them. All
// state lives in the shared process index, which the job engines write too.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pair_texts.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/status.h"
#include "agent/process/process_manager.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/operator_request.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "jobsupport/process_index.h"
#include "jobsupport/progress_reporter.h"
#include "management/enumerations/process_enumerations.h"
#include "ovccl/string_utils.h"
#include "patterns/async_callback_interface.h"
#include "patterns/null_exception_strategy.h"
#include "patterns/threadpool_interface.h"
#include "patterns/win/threadpool.h"
#include "soapH.h"

namespace vorm {

namespace {

constexpr const char* kProcessesSource = "process_manager_processes.cpp";

// ProcessStatus codes.
constexpr int32_t kStatusLaunch = 0;
constexpr int32_t kStatusOperatorRequest = 1;
constexpr int32_t kStatusActive = 2;
constexpr int32_t kStatusFinished = 3;
// OperatorPromptOption codes.
constexpr int32_t kParanoidPrompt = 0;
constexpr int32_t kPasswordBox = 1;
constexpr int32_t kEditBox = 2;
constexpr int32_t kDeferrable = 3;
constexpr uint32_t kPromptNotParanoid = 0x01;
constexpr uint32_t kPromptPasswordBox = 0x02;
constexpr uint32_t kPromptEditBox = 0x04;
constexpr uint32_t kPromptDeferrable = 0x08;
constexpr int32_t kXmlMessage = 1;
// The longest answer the engine reads.
constexpr size_t kAnswerLength = 199;
constexpr int kExitPolls = 7;
constexpr int kExitPollMs = 700;

[[noreturn]] void raiseStatus(int32_t status, const char* function, int line,
                              const std::vector<std::string>& args = {}) {
  PelmarException source(-status, args);
  PelmarException target(0);
  tracePelmarException(target, kProcessesSource, function, line, source);
  throw target;
}

#define PM_RAISE(status, ...) raiseStatus(Status::status, __func__, __LINE__, ##__VA_ARGS__)

// Runs the body of an operation: a management status passes unchanged, any
// other failure becomes `status` with `args`.
template <class Body>
void failingAs(int32_t status, const std::vector<std::string>& args, const char* function,
               Body&& body) {
  try {
    body();
  } catch (const PelmarException&) {
    throw;
  } catch (VError* e) {
    delete e;
    raiseStatus(status, function, __LINE__, args);
  } catch (...) {
    raiseStatus(status, function, __LINE__, args);
  }
}

bool iequals(const std::string& a, const std::string& b) {
  return ovccl::string::icompare(a, b) == 0;
}

// ---- killing through a pidfd ------------------------------------------------

int openPidfd(int processId) {
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0));
}

int sendSignal(int pidfd, int signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

void logStopOutcome(bool stopped) {
  if (stopped)
    VI18NError(facility::kVadi, msg::kJobProcessStopped, csl::kSeverityInformation).Log();
  else
    VI18NError(facility::kVadi, msg::kJobProcessNotStopped, csl::kSeverityError).Log();
}

// Kills the process behind the pidfd and waits a little for its end. True
// when it has ended (or had ended already).
bool terminateThrough(int pidfd, int processId, bool raiseOnFailure) {
  if (sendSignal(pidfd, SIGKILL) != 0) {
    if (errno == ESRCH) return true;  // ended in the meantime
    if (errno == EPERM && raiseOnFailure)
      raiseStatus(Status::STOP_PROCESS_FAILED, __func__, __LINE__, {std::to_string(processId)});
    logStopOutcome(false);
    return false;
  }
  for (int i = 0; i < kExitPolls; ++i) {
    pollfd p{pidfd, POLLIN, 0};
    const int ready = poll(&p, 1, kExitPollMs);
    if (ready > 0) {
      logStopOutcome(true);
      return true;
    }
    if (ready < 0 && errno != EINTR) break;
  }
  logStopOutcome(false);
  return false;
}

bool TerminateProcess(int processId, bool raiseOnFailure) {
  const int pidfd = openPidfd(processId);
  if (pidfd < 0) {
    if (errno == ESRCH) return true;  // gone already: nothing to log
    if (raiseOnFailure)
      raiseStatus(Status::STOP_PROCESS_FAILED, __func__, __LINE__, {std::to_string(processId)});
    logStopOutcome(false);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{pidfd};
  return terminateThrough(pidfd, processId, raiseOnFailure);
}

// The kill that follows a graceful stop. It holds the pidfd taken when the
// stop was asked, so a process id used again meanwhile is never hit.
class DelayedTerminate : public patterns::AsyncCallbackInterface {
 public:
  DelayedTerminate(int processId, int pidfd) : processId_(processId), pidfd_(pidfd) {}
  ~DelayedTerminate() { close(pidfd_); }
  DelayedTerminate(const DelayedTerminate&) = delete;
  DelayedTerminate& operator=(const DelayedTerminate&) = delete;

  void Run() override {
    try {
      terminateThrough(pidfd_, processId_, false);
    } catch (...) {
      // Nobody waits for this outcome; the log has it.
    }
  }

 private:
  int processId_;
  int pidfd_;
};

patterns::ThreadpoolInterface& stopScheduler(patterns::ThreadpoolInterface* given) {
  if (given != nullptr) return *given;
  static patterns::NullExceptionStrategy strategy;
  static patterns::win::Threadpool pool(strategy);
  return pool;
}

// The pidfd is taken now, while the pid still names the process asked to stop.
void scheduleDelayedTerminate(int processId, const ProcessManagerOptions& options) {
  const int pidfd = openPidfd(processId);
  if (pidfd < 0) return;  // ended already
  const auto delay = options.gracefulStopDelay.count();
  const auto delayMs = static_cast<std::uint32_t>(delay < 0            ? 0
                                                  : delay > UINT32_MAX ? UINT32_MAX
                                                                       : delay);
  stopScheduler(options.pool)
      .ScheduleAfter(std::make_shared<DelayedTerminate>(processId, pidfd), delayMs);
}

// The stop's outcome on the process's progress display; a display that
// cannot be written does not change the outcome.
void showOnProgress(csl::ProcessEntry& entry, int message) {
  try {
    entry.Progress().ShowMessage(message);
  } catch (VError* e) {
    delete e;
  } catch (...) {
  }
}

std::vector<std::string> splitChoices(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    names.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) return names;
    start = comma + 1;
  }
}

}  // namespace

csl::ProcessManager& ProcessManager::openedIndex() const {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (!index_->isInitialized()) index_->initialize();
  return *index_;
}

// ---- conversions --------------------------------------------------------------

int ProcessManager::convertToStatus(uint32_t state) {
  if (state & csl::kProcessOperatorRequest) return kStatusOperatorRequest;
  if (state & csl::kProcessLaunch) return kStatusLaunch;
  if (state & csl::kProcessActive) return kStatusActive;
  return kStatusFinished;
}

int ProcessManager::convertToCommand(int operation) {
  switch (operation) {
    case 0:
      return 0;  // BACKUP
    case 1:
      return 1;  // RESTORE
    case 3:
      return 2;  // SYNC
    case 19:
      return 3;  // MAPI_VERIFY
    case 20:
      return 4;  // SELECTION_SCAN
    case 21:
      return 5;  // MOUNT
    default:
      return 7;
  }
}

std::string ProcessManager::convertToAction(const std::string& answer) {
  static const std::pair<const char*, const char*> kActions[] = {{"YES_TO_ALL", "YES TO ALL"},
                                                                 {"NO_TO_ALL", "NO TO ALL"},
                                                                 {"REBOOT_NOW", "REBOOT NOW"},
                                                                 {"REBOOT_LATER", "REBOOT LATER"}};
  for (const auto& [name, text] : kActions)
    if (answer == name) return text;
  return answer;
}

// ---- listing and progress ---------------------------------------------------

void ProcessManager::getProcessList(const std::string& filter,
                                    std::vector<agentdata__Process>& processes) {
  try {
    std::vector<std::unique_ptr<csl::ProcessEntry>> entries;
    if (!openedIndex().getProcessList(entries, true)) PM_RAISE(CANNOT_GET_PROCESS_INFORMATION);
    ParentAgentFacts facts;
    const bool haveFacts = agentInfo().getParentFacts(facts);
    const int mode = haveFacts ? facts.kind : 0;
    const std::string agentName = haveFacts ? facts.virtualServerName : std::string();
    for (const std::unique_ptr<csl::ProcessEntry>& entry : entries) {
      csl::PROCESS_INFO info{};
      if (!entry->get(info)) PM_RAISE(CANNOT_GET_PROCESS_INFORMATION);
      const std::string runAgent = csl::FieldText(info.text1);
      switch (info.operation) {
        case 0:
        case 1:
        case 3:
        case 19:
        case 20:
        case 21:
          if (mode == 1 ? runAgent.empty() || !iequals(runAgent, agentName) : !runAgent.empty())
            continue;
          break;
        default:
          break;
      }
      const std::string taskName = csl::FieldText(info.taskName);
      if (!filter.empty() && !iequals(taskName, filter)) continue;

      agentdata__Process process;
      process.processId = info.processId;
      std::string jobName = taskName.substr(taskName.rfind('\\') + 1);
      jobName = jobName.substr(0, jobName.find('~'));
      process.jobName = jobName;
      process.jobId = csl::FieldText(info.jobReference);
      process.commandCode = convertToCommand(static_cast<int32_t>(info.operation));
      process.registered = true;
      try {
        getProgressInfo(info.processId, process.progress);
      } catch (...) {
        // A process without readable progress is still listed.
      }
      processes.push_back(std::move(process));
    }
  } catch (const PelmarException& e) {
    if (e.code == -Status::CANNOT_GET_PROCESS_INFORMATION) throw;
    PM_RAISE(CANNOT_GET_PROCESS_INFORMATION);
  } catch (VError* e) {
    delete e;
    PM_RAISE(CANNOT_GET_PROCESS_INFORMATION);
  } catch (...) {
    PM_RAISE(CANNOT_GET_PROCESS_INFORMATION);
  }
}

void ProcessManager::getProgressInfo(int processId, agentdata__Progress& progress) {
  const std::string pidText = std::to_string(processId);
  failingAs(Status::CANNOT_GET_PROCESS_PROGRESS, {pidText}, __func__, [&] {
    std::unique_ptr<csl::ProcessEntry> entry =
        openedIndex().findProcess(static_cast<uint32_t>(processId));
    if (!entry) PM_RAISE(PROCESS_NO_LONGER_EXISTS, {pidText});
    csl::ProgressReporter& block = entry->Progress();

    uint32_t objectStatus = 0;
    uint64_t size = 0;
    uint64_t done = 0;
    block.getObjectProgress(progress.objectName, objectStatus, size, done);
    // The engine keeps the object's state as an ObjectStatus code.
    progress.objectStatusCode = objectStatus <= 2 ? static_cast<int32_t>(objectStatus) : 4;
    progress.objectStatus = ObjectStatus::to_str(progress.objectStatusCode);
    progress.objectSize = static_cast<LONG64>(size);
    progress.objectProgress = static_cast<LONG64>(done);
    uint64_t totalBytes = 0;
    uint32_t totalObjects = 0;
    uint64_t safesetBytes = 0;
    block.getTotals(progress.statusMessage, totalBytes, totalObjects, safesetBytes);
    progress.totalBytes = static_cast<LONG64>(totalBytes);
    progress.totalObjects = static_cast<int>(totalObjects);
    progress.safesetBytes = static_cast<LONG64>(safesetBytes);

    csl::PROCESS_INFO info{};
    if (!entry->get(info)) PM_RAISE(CANNOT_GET_PROCESS_PROGRESS, {pidText});
    bool alive = false;
    if (!entry->checkIfProcessAlive(alive)) alive = (info.state & csl::kProcessActive) != 0;
    const uint32_t state = alive ? info.state : info.state & ~csl::kProcessActive;
    progress.alive = alive;
    progress.statusCode = convertToStatus(state);
    progress.status = ProcessStatus::to_str(progress.statusCode);

    // The volume-image mount values: share user, share path and partition
    // types in the extra texts, the local-mount flag in their byte, the
    // mounted volumes in the additional text.
    std::string shareUser;
    std::string sharePath;
    std::string partitionTypes;
    uint8_t localMount = 1;
    std::string mountedVolumes;
    block.getExtraTexts(shareUser, sharePath, partitionTypes, localMount);
    block.getAdditionalText(mountedVolumes);
    const PairTexts pairs = {{"SharePath", sharePath.empty() ? " " : sharePath},
                             {"ShareUser", shareUser.empty() ? " " : shareUser},
                             {"PartitionTypeList", partitionTypes},
                             {"LocalMount", std::to_string(localMount)},
                             {"MountedVolumes", mountedVolumes}};
    progress.customInfo.emplace_back(0, PairListXmlText(pairs));
  });
}

// ---- operator questions -------------------------------------------------------

void ProcessManager::getOperatorAction(int processId, agentdata__OperatorAction& action) {
  failingAs(Status::CANNOT_GET_OPERATOR_ACTION, {}, __func__, [&] {
    std::unique_ptr<csl::ProcessEntry> entry =
        openedIndex().findProcess(static_cast<uint32_t>(processId));
    if (!entry) PM_RAISE(PROCESS_NO_LONGER_EXISTS);
    csl::PROCESS_INFO info{};
    if (!entry->get(info) || (info.state & csl::kProcessOperatorRequest) == 0)
      PM_RAISE(CANNOT_GET_OPERATOR_ACTION);

    action.requestId = info.number1;
    if (info.number2 >= 0 && info.number2 <= 4) action.severityCode = info.number2;
    const uint32_t flags = info.number4;
    action.optionCodes.clear();
    if ((flags & kPromptNotParanoid) == 0) action.optionCodes.push_back(kParanoidPrompt);
    if (flags & kPromptPasswordBox) action.optionCodes.push_back(kPasswordBox);
    if (flags & kPromptEditBox) action.optionCodes.push_back(kEditBox);
    if (flags & kPromptDeferrable) action.optionCodes.push_back(kDeferrable);
    action.messageTypeCode = kXmlMessage;
    action.parameters = {csl::FieldText(info.text2)};

    const std::string choiceText = csl::FieldText(info.text3);
    if (flags & (kPromptPasswordBox | kPromptEditBox)) {
      action.defaultText = choiceText;
    } else {
      const std::vector<std::string> names = splitChoices(choiceText);
      action.choiceCodes.clear();
      for (const std::string& name : names)
        action.choiceCodes.push_back(OperatorChoice::from_str(name));
      action.defaultChoiceCode = OperatorChoice::from_str(names.at(info.number3));
    }
    // The texts follow the codes, as the writer would set them.
    action.severity = OperatorSeverity::to_str(action.severityCode);
    action.messageType = OperatorMessageType::to_str(action.messageTypeCode);
    action.defaultChoice = OperatorChoice::to_str(action.defaultChoiceCode);
    action.choices = OperatorChoice::to_str_list(action.choiceCodes);
    action.options = OperatorPromptOption::to_str_list(action.optionCodes);
  });
}

// The answer is neither logged nor traced: it may be a password.
void ProcessManager::setOperatorAction(int processId, unsigned int requestId,
                                       const std::string& answer) {
  failingAs(Status::CANNOT_SET_OPERATOR_ACTION, {}, __func__, [&] {
    const std::string text = convertToAction(answer);
    std::unique_ptr<csl::ProcessEntry> entry =
        openedIndex().findProcess(static_cast<uint32_t>(processId));
    if (!entry) PM_RAISE(PROCESS_NO_LONGER_EXISTS);
    bool pending = false;
    // One hold of the index's lock: the engine cannot post a new question
    // between the check and the write.
    const bool written = entry->update([&](csl::PROCESS_INFO& info) {
      pending = (info.state & csl::kProcessOperatorRequest) != 0 && info.number1 == requestId;
      if (!pending) return;
      csl::StoreText(info.text4, text, kAnswerLength);
      info.state = (info.state & ~csl::kProcessOperatorRequest) | csl::kProcessAnswerGiven;
    });
    if (!written || !pending) PM_RAISE(CANNOT_SET_OPERATOR_ACTION);
    signalGlobalEvent("OperResult", static_cast<unsigned>(processId));
  });
}

// ---- stop ---------------------------------------------------------------------

void ProcessManager::stopProcess(int processId, bool forced) {
  const std::string pidText = std::to_string(processId);
  try {
    std::unique_ptr<csl::ProcessEntry> entry =
        openedIndex().findProcess(static_cast<uint32_t>(processId));
    if (!entry) {
      if (forced) return;
      if (signalGlobalEvent("Terminate", static_cast<unsigned>(processId)) != 1)
        PM_RAISE(STOP_PROCESS_FAILED, {pidText});
      return;
    }
    bool alive = false;
    if (!entry->checkIfProcessAlive(alive)) PM_RAISE(STOP_PROCESS_FAILED, {pidText});
    if (!alive) {
      index().removeProcessEntry(processId);
      return;
    }
    if (forced) {
      showOnProgress(*entry, msg::kJobProcessStopping);
      const bool stopped = TerminateProcess(processId, true);
      showOnProgress(*entry, stopped ? msg::kJobProcessStopped : msg::kJobProcessNotStopped);
      if (!stopped) PM_RAISE(STOP_PROCESS_FAILED, {pidText});
      return;
    }
    if (signalGlobalEvent("Terminate", static_cast<unsigned>(processId)) != 1)
      PM_RAISE(STOP_PROCESS_FAILED, {pidText});
    scheduleDelayedTerminate(processId, options());
    // Reported FINISHED from now on, even while the process winds down.
    entry->update([](csl::PROCESS_INFO& info) { info.state = 0; });
  } catch (VError* e) {
    delete e;
    PM_RAISE(STOP_PROCESS_FAILED, {pidText});
  } catch (const VError&) {
    PM_RAISE(STOP_PROCESS_FAILED, {pidText});
  }
}

}  // namespace vorm
