#include "jobsupport/process_index.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "formats/interprocess_mutex.h"
#include "jobsupport/progress_reporter.h"
#include "platform/os_error.h"

namespace csl {
namespace {

constexpr uint32_t kExpirySeconds = 3600;
constexpr size_t kHeaderSize = sizeof(PROCESS_INDEX_HEADER);
constexpr size_t kProcessSlotsOffset = kHeaderSize + kActivityEventSlots * sizeof(ACTIVITY_EVENT);

void trace(const char* function, int line, const std::string& text) {
  if (!TraceCategory::UTIL) return;
  OVTrace out(1);
  out.Begin(__FILE__, function, line) << text;
}

[[noreturn]] void raise(const char* function, int line, VI18NError error) {
  throw tracedI18NError(__FILE__, function, line, error);
}

[[noreturn]] void raiseCreateFailed(const char* function, int error) {
  raise(function, __LINE__,
        VI18NError(facility::kUtil, msg::kProcessIndexCreateFailed,
                   VI18NError::Parameter(platform::formatOSError(error))));
}

void logUtil(int number, int severity) {
  I18NMessage::LogMessage(number, GetFacilityName(facility::kUtil), severity);
}

// Logs what ended an operation: the error itself, or 4495 naming the
// operation when it carried no message.
void logCaught(const char* function) {
  try {
    throw;
  } catch (VI18NError& error) {
    error.Log();
  } catch (VError* error) {
    // The progress reporter raises its errors as pointers.
    error->Log();
    delete error;
  } catch (...) {
    I18NMessage::LogMessage(msg::kUnexpectedError, GetFacilityName(facility::kUtil), kSeverityError,
                            I18NMessage::Parameter(function));
  }
}

bool isFinished(uint32_t state) {
  return (state & (kProcessActive | kProcessOperatorRequest | kProcessLaunch)) == 0;
}

bool isCounted(uint32_t operation) {
  return operation == 0 || operation == 1 || operation == 3 || operation == 21;
}

bool isSet(const isotime& t) { return !isNullDateTime(t); }

// The task name becomes a file name of the agent folder.
bool isPlainComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}

// Zombies have ended: only their exit status is left.
bool isZombie(const std::string& statPath) {
  std::ifstream in(statPath);
  std::string line;
  if (!std::getline(in, line)) return true;
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
         line[close + 2] == 'X';
}

std::mutex notifierMutex;
std::shared_ptr<FailedJobNotifier> installedNotifier;

}  // namespace

std::shared_ptr<FailedJobNotifier> SetFailedJobNotifier(
    std::shared_ptr<FailedJobNotifier> notifier) {
  std::lock_guard<std::mutex> guard(notifierMutex);
  installedNotifier.swap(notifier);
  return notifier;
}

static std::shared_ptr<FailedJobNotifier> currentNotifier() {
  std::lock_guard<std::mutex> guard(notifierMutex);
  return installedNotifier;
}

void copyProcessInfo(PROCESS_INFO& target, const PROCESS_INFO& source) {
  std::memmove(&target, &source, sizeof(PROCESS_INFO));
  target.taskName[sizeof(target.taskName) - 1] = '\0';
  target.text1[sizeof(target.text1) - 1] = '\0';
  target.text2[sizeof(target.text2) - 1] = '\0';
  target.text3[sizeof(target.text3) - 1] = '\0';
  target.text4[sizeof(target.text4) - 1] = '\0';
}

void resetProcessSlot(PROCESS_ENTRY& slot) {
  slot.procPID = -1;
  slot.tpid = -1;
  PROCESS_INFO& info = slot.procInfo;
  std::memset(&info, 0, sizeof(info));
  info.processId = -1;
  info.secondId = -1;
  info.operation = kNoOperation;
  PROGRESS_RECORD& p = slot.progress;
  p.filename[0] = '\0';
  std::memset(reinterpret_cast<uint8_t*>(&p) + 516, 0, 20);
  p.statusMsg[0] = '\0';
  std::memset(reinterpret_cast<uint8_t*>(&p) + 792, 0, 31);
  std::memset(&p.lastConsoleTime, 0, sizeof(p.lastConsoleTime));
  p.updatesSinceStart = 0;
  p.abbrevFileName[0] = '\0';
  p.extraLongText[0] = '\0';
  p.extraName[0] = '\0';
  p.extraValue[0] = '\0';
  p.extraByte = 1;
  p.additionalText[0] = '\0';
}

void clearActivityEvent(ACTIVITY_EVENT& slot) {
  slot.eventCode = 0;
  slot.name[0] = '\0';
  slot.instance[0] = '\0';
  std::memset(&slot.timestamp, 0, sizeof(slot.timestamp));
  std::memset(&slot.lastAccess, 0, sizeof(slot.lastAccess));
  for (int pair = 0; pair < 5; ++pair) {
    slot.reserved[pair * 192] = '\0';
    slot.reserved[pair * 192 + 64] = '\0';
  }
}

ExistingIndexAction JudgeExistingIndex(const ExistingIndexFacts& facts) {
  if (!facts.headerReadable || facts.header.magicNum != kProcessIndexMagic ||
      facts.header.version != kProcessIndexVersion)
    return ExistingIndexAction::kRefuse;
  const bool damaged = !facts.sizeRight || facts.header.regionSize != kProcessIndexSize ||
                       facts.header.processSlotCount != kProcessSlots;
  if (!damaged) return ExistingIndexAction::kKeep;
  return facts.openElsewhere || facts.registeredAlive ? ExistingIndexAction::kRefuse
                                                      : ExistingIndexAction::kRebuild;
}

// ---------------------------------------------------------------- the lock

ProcessIndexLock::ProcessIndexLock(const std::string& name)
    : mutex_(std::make_shared<InterprocessMutex>(name)) {
  if (!mutex_->Initialize())
    raise("OS::LockableImpl::LockableImpl", __LINE__,
          VI18NError(facility::kUtil, msg::kProcessIndexLockOpenFailed, VI18NError::Parameter(name),
                     VI18NError::Parameter(platform::formatOSError(errno))));
}

ProcessIndexLock::~ProcessIndexLock() = default;

bool ProcessIndexLock::Lock() {
  section_.lock();
  try {
    mutex_->lock();
  } catch (...) {
    section_.unlock();
    raise("OS::LockableImpl::Lock", __LINE__,
          VI18NError(facility::kUtil, msg::kProcessIndexLockFailed,
                     VI18NError::Parameter(platform::formatOSError(errno))));
  }
  return true;
}

bool ProcessIndexLock::TryLock(unsigned milliseconds) {
  // One attempt, then one every 100 ms until the time is up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!section_.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  int result = kWaitTimeout;
  try {
    result = mutex_->timedLock(milliseconds);
  } catch (...) {
    section_.unlock();
    raise("OS::LockableImpl::TryLock", __LINE__,
          VI18NError(facility::kUtil, msg::kProcessIndexTryLockFailed,
                     VI18NError::Parameter(platform::formatOSError(errno))));
  }
  if (result == kWaitTimeout) {
    section_.unlock();
    return false;
  }
  return true;
}

bool ProcessIndexLock::Unlock() {
  mutex_->unlock();
  section_.unlock();
  return true;
}

// --------------------------------------------------------- the manager

ProcessManager& ProcessManager::instance() {
  static std::once_flag once;
  static ProcessManager* manager = nullptr;
  std::call_once(once, [] {
    static ProcessManager theManager;
    manager = &theManager;
  });
  return *manager;
}

ProcessManager::ProcessManager(ProcessIndexSettings settings) : settings_(std::move(settings)) {}

ProcessManager::~ProcessManager() { Release(); }

void ProcessManager::Configure(const ProcessIndexSettings& settings) { settings_ = settings; }

void ProcessManager::SetClock(Clock clock) { clock_ = std::move(clock); }

isotime ProcessManager::Now() const {
  if (clock_) return clock_();
  isotime now{};
  VDateTime::SetToNow(&now);
  return now;
}

void ProcessManager::Release() {
  if (lock_) {
    try {
      ProcessIndexGuard guard(*lock_);
      if (view_) munmap(view_, kProcessIndexSize);
      if (fd_ >= 0) close(fd_);
    } catch (...) {
      if (view_) munmap(view_, kProcessIndexSize);
      if (fd_ >= 0) close(fd_);
    }
  }
  view_ = nullptr;
  fd_ = -1;
  initialized_ = false;
  lock_.reset();
}

void ProcessManager::initialize() {
  static const char* const kFunction = "csl::ProcessManager::initialize";
  Release();
  try {
    lock_ = std::make_unique<ProcessIndexLock>(settings_.mutexName);
    ProcessIndexGuard guard(*lock_);
    const mode_t mode = settings_.shareGroup >= 0 ? 0660 : 0600;
    bool created = true;
    fd_ = shm_open(settings_.indexName.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
    if (fd_ < 0 && errno == EEXIST) {
      created = false;
      fd_ = shm_open(settings_.indexName.c_str(), O_RDWR, 0);
    }
    if (fd_ < 0) {
      const int error = errno;
      trace(kFunction, __LINE__,
            "Failed to create file mapping, GetLastError()=" + std::to_string(error));
      raiseCreateFailed(kFunction, error);
    }
    struct stat status {};
    if (fstat(fd_, &status) != 0) status.st_size = -1;
    // A creator that died before sizing the block left it empty: build it.
    if (!created && status.st_size == 0) created = true;
    if (created) {
      // The umask must not widen or narrow what the block allows.
      const bool ok =
          fchmod(fd_, mode) == 0 &&
          (settings_.shareGroup < 0 ||
           fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(settings_.shareGroup)) == 0) &&
          ftruncate(fd_, kProcessIndexSize) == 0;
      if (!ok) raiseCreateFailed(kFunction, errno);
    } else {
      trace(kFunction, __LINE__, "Shared memory already exists");
    }
    // Every process of this system that has the block open holds a shared
    // flock on it, so an exclusive one is granted only when none does.
    const bool alone = flock(fd_, LOCK_EX | LOCK_NB) == 0;
    // A block shorter than this is read only within its size below.
    void* view = mmap(nullptr, kProcessIndexSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED) {
      const int error = errno;
      trace(
          kFunction, __LINE__,
          "Failed to attach shared memory to the process, GetLastError()=" + std::to_string(error));
      raise(kFunction, __LINE__,
            VI18NError(facility::kUtil, msg::kProcessIndexMapFailed,
                       VI18NError::Parameter(platform::formatOSError(error))));
    }
    view_ = static_cast<uint8_t*>(view);
    PROCESS_INDEX_HEADER* header = Header();
    bool rebuilt = false;
    if (!created) {
      const ExistingIndexFacts facts = ExistingFacts(status.st_size, !alone);
      const ExistingIndexAction action = JudgeExistingIndex(facts);
      if (action != ExistingIndexAction::kKeep)
        trace(kFunction, __LINE__,
              "Detected wrong shared memory header magicNum[" +
                  std::to_string(facts.header.magicNum) + "] version[" +
                  std::to_string(facts.header.version) + "]");
      if (action == ExistingIndexAction::kRefuse) {
        char text[32];
        std::snprintf(text, sizeof(text), "%d %x", static_cast<int>(facts.header.version),
                      facts.header.magicNum);
        raise(kFunction, __LINE__,
              VI18NError(facility::kUtil, msg::kProcessIndexHeaderWrong,
                         VI18NError::Parameter(std::string(text))));
      }
      if (action == ExistingIndexAction::kRebuild) {
        if (!facts.sizeRight && ftruncate(fd_, kProcessIndexSize) != 0)
          raiseCreateFailed(kFunction, errno);
        rebuilt = true;
      }
    }
    if (created || rebuilt) {
      trace(kFunction, __LINE__,
            rebuilt ? "Rebuilding damaged shared memory" : "Initializing shared memory");
      std::memset(view_, 0, kProcessIndexSize);
      header->magicNum = kProcessIndexMagic;
      header->version = kProcessIndexVersion;
      header->regionSize = kProcessIndexSize;
      header->reserved = 0;
      header->activeCount = 0;
      header->schedulerActive = 1;
      for (int i = 0; i < kActivityEventSlots; ++i) clearActivityEvent(*ActivitySlot(i));
      header->processSlotCount = kProcessSlots;
      for (int i = 0; i < kProcessSlots; ++i) resetProcessSlot(*ProcessSlot(i));
    }
    // Others initialize only under the mutex held here, so this never waits.
    if (flock(fd_, LOCK_SH) != 0) raiseCreateFailed(kFunction, errno);
    initialized_ = true;
  } catch (VI18NError&) {
    trace(kFunction, __LINE__, "failed");
    Release();
    throw;
  } catch (...) {
    trace(kFunction, __LINE__, "failed");
    Release();
    raise(kFunction, __LINE__,
          VI18NError(facility::kUtil, msg::kUnexpectedError, VI18NError::Parameter(kFunction)));
  }
}

ExistingIndexFacts ProcessManager::ExistingFacts(off_t size, bool openElsewhere) const {
  ExistingIndexFacts facts;
  facts.openElsewhere = openElsewhere;
  facts.sizeRight = size == static_cast<off_t>(kProcessIndexSize);
  facts.headerReadable = size >= static_cast<off_t>(kHeaderSize);
  if (!facts.headerReadable) return facts;
  std::memcpy(&facts.header, view_, kHeaderSize);
  if (facts.header.magicNum != kProcessIndexMagic || facts.header.version != kProcessIndexVersion)
    return facts;
  // Every slot the block holds, whatever its damaged count says; a process
  // that cannot be told alive or dead counts as alive.
  const off_t readable = std::min(size, static_cast<off_t>(kProcessIndexSize));
  for (int i = 0; i < kProcessSlots && !facts.registeredAlive; ++i) {
    const off_t end =
        static_cast<off_t>(kProcessSlotsOffset + i * sizeof(PROCESS_ENTRY) + 2 * sizeof(int32_t));
    if (end > readable) break;
    const PROCESS_ENTRY* slot = ProcessSlot(i);
    if (slot->procPID <= 0) continue;
    bool alive = false;
    if (!ProcessEntry::checkIfProcessAlive(slot->procPID, slot->tpid, alive) || alive)
      facts.registeredAlive = true;
  }
  return facts;
}

bool ProcessManager::isInitialized() const { return initialized_; }

void ProcessManager::requireInitialized(const char* function) const {
  if (!initialized_)
    raise(function, __LINE__,
          VI18NError(facility::kUtil, msg::kUnexpectedError, VI18NError::Parameter(function)));
}

PROCESS_INDEX_HEADER* ProcessManager::Header() const {
  return reinterpret_cast<PROCESS_INDEX_HEADER*>(view_);
}

ACTIVITY_EVENT* ProcessManager::ActivitySlot(int index) const {
  return reinterpret_cast<ACTIVITY_EVENT*>(view_ + kHeaderSize) + index;
}

PROCESS_ENTRY* ProcessManager::ProcessSlot(int index) const {
  return reinterpret_cast<PROCESS_ENTRY*>(view_ + kProcessSlotsOffset) + index;
}

int ProcessManager::ProcessSlotCount() const {
  // Never beyond the block, whatever another process wrote.
  return std::min(std::max(Header()->processSlotCount, 0), kProcessSlots);
}

// ------------------------------------------------------------ processes

// The reporter is bound when the entry is made, so that it is the process's
// current reporter from then on.
ProcessEntry::ProcessEntry(int32_t pid, int32_t tid, ProcessManager& manager, PROCESS_ENTRY* slot)
    : pid_(pid),
      tid_(tid),
      manager_(manager),
      slot_(slot),
      progress_(std::make_unique<ProgressReporter>(&manager)) {
  progress_->attach(pid_, tid_);
}

ProcessEntry::~ProcessEntry() = default;

ProgressReporter& ProcessEntry::Progress() { return *progress_; }

bool ProcessEntry::get(PROCESS_INFO& info) {
  try {
    ProcessIndexGuard guard(manager_.GlobalLock());
    copyProcessInfo(info, slot_->procInfo);
    return true;
  } catch (...) {
    logCaught("csl::ProcessEntry::get");
    return false;
  }
}

bool ProcessEntry::set(const PROCESS_INFO& info) {
  return update([&](PROCESS_INFO& record) { copyProcessInfo(record, info); });
}

bool ProcessEntry::update(const std::function<void(PROCESS_INFO&)>& change) {
  try {
    ProcessIndexGuard guard(manager_.GlobalLock());
    PROCESS_INFO next;
    copyProcessInfo(next, slot_->procInfo);
    const uint32_t before = next.state;
    change(next);
    if (next.state == kProcessLaunch && before == kProcessActive) {
      trace("csl::ProcessEntry::set", __LINE__, "alive => launch: do not change anything");
      return true;
    }
    copyProcessInfo(slot_->procInfo, next);
    const uint32_t after = next.state;
    if (after != before && isCounted(next.operation)) {
      // A job waiting on the operator gave its count up when it began to
      // wait: it counts only while active and not waiting, so leaving ACTIVE
      // from a question takes nothing back a second time.
      const auto counts = [](uint32_t state) {
        return (state & kProcessActive) != 0 && (state & kProcessOperatorRequest) == 0 ? 1 : 0;
      };
      const int delta = counts(after) - counts(before);
      if (delta != 0) manager_.addProcessCounter(delta);
    }
    return true;
  } catch (...) {
    logCaught("csl::ProcessEntry::set");
    return false;
  }
}

bool ProcessEntry::checkIfProcessAlive(bool& alive) {
  if (checkIfProcessAlive(pid_, tid_, alive)) return true;
  trace("csl::ProcessManager::checkIfProcessAlive", __LINE__,
        "Cannot determine if the process is alive");
  return false;
}

bool ProcessEntry::checkIfProcessAlive(int32_t pid, int32_t tid, bool& alive) {
  alive = false;
  if (pid == -1) return true;
  if (pid <= 0) return true;  // no single process stands behind these ids
  const std::string procDir = "/proc/" + std::to_string(pid);
  if (tid == -1) {
    if (kill(pid, 0) != 0) {
      const int error = errno;
      if (error == EPERM) {
        VI18NError(facility::kUtil, msg::kProcessQueryDenied, VI18NError::Parameter(pid),
                   VI18NError::Parameter(platform::formatOSError(error)))
            .Log();
        return false;
      }
      return true;
    }
    alive = !isZombie(procDir + "/stat");
    return true;
  }
  alive = !isZombie(procDir + "/task/" + std::to_string(tid) + "/stat");
  return true;
}

void ProcessManager::addProcessCounter(int amount) { Header()->activeCount += amount; }

int32_t ProcessManager::activeCount() {
  requireInitialized("csl::ProcessManager::activeCount");
  ProcessIndexGuard guard(*lock_);
  return Header()->activeCount;
}

void ProcessManager::removeProcessIndx(PROCESS_ENTRY* slot) {
  releaseActiveCount(slot->procInfo);
  resetProcessSlot(*slot);
}

// A job that counts as active and is freed or found dead takes its count
// along: nothing else would ever take it back. A job waiting on the operator
// gave its count up when it began to wait.
void ProcessManager::releaseActiveCount(const PROCESS_INFO& info) {
  if (isCounted(info.operation) && (info.state & kProcessActive) != 0 &&
      (info.state & kProcessOperatorRequest) == 0)
    addProcessCounter(-1);
}

PROCESS_ENTRY* ProcessManager::findProcessEntry(int32_t pid, int32_t tid) {
  static const char* const kFunction = "csl::ProcessManager::findProcessEntry";
  if (pid == -1) {
    trace(kFunction, __LINE__, " Unknown pid is passed");
    return nullptr;
  }
  PROCESS_ENTRY* found = nullptr;
  const int count = ProcessSlotCount();
  for (int i = 0; i < count; ++i) {
    PROCESS_ENTRY* slot = ProcessSlot(i);
    if (slot->procPID != pid || (tid != -1 && slot->tpid != tid)) continue;
    if (!found) {
      found = slot;
      continue;
    }
    trace(kFunction, __LINE__, "Found duplicate process entry. The shared memory is corrupted!");
    logUtil(msg::kProcessIndexDuplicate, kSeverityError);
    break;
  }
  return found;
}

PROCESS_ENTRY* ProcessManager::findFreeProcessEntrySlot() {
  removeExpiredProcesses();
  PROCESS_ENTRY* free = nullptr;
  const int count = ProcessSlotCount();
  for (int i = 0; i < count; ++i)
    if (ProcessSlot(i)->procPID == -1) free = ProcessSlot(i);
  return free;
}

PROCESS_ENTRY* ProcessManager::removeOldestNonAliveProcess() {
  try {
    const isotime now = Now();
    isotime oldest = now;
    PROCESS_ENTRY* candidate = nullptr;
    const int count = ProcessSlotCount();
    for (int i = 0; i < count; ++i) {
      PROCESS_ENTRY* slot = ProcessSlot(i);
      if (slot->procPID == -1) {
        candidate = slot;
        break;
      }
      if (slot->procInfo.state == kProcessLaunch) continue;
      bool alive = false;
      if (!ProcessEntry::checkIfProcessAlive(slot->procPID, slot->tpid, alive) || alive) continue;
      const isotime expiry = slot->procInfo.expiryTime;
      if (isSet(expiry)) {
        if (VDateTime::Compare(&expiry, &oldest) >= 0) {  // not later
          oldest = expiry;
          candidate = slot;
        }
      } else if (VDateTime::Compare(&oldest, &now) == 0) {
        candidate = slot;
      }
    }
    if (candidate) removeProcessIndx(candidate);
    return candidate;
  } catch (...) {
    logCaught("csl::ProcessManager::removeOldestNonAliveProcess");
    logUtil(msg::kProcessExpiryPassFailed, kSeverityError);
    return nullptr;
  }
}

std::unique_ptr<ProcessEntry> ProcessManager::addProcess(int32_t pid) {
  static const char* const kFunction = "csl::ProcessManager::addProcess";
  try {
    requireInitialized(kFunction);
    ProcessIndexGuard guard(*lock_);
    removeExpiredProcesses();
    PROCESS_ENTRY* slot = findProcessEntry(pid, -1);
    if (!slot) slot = findFreeProcessEntrySlot();
    if (!slot) slot = removeOldestNonAliveProcess();
    if (!slot) {
      trace(kFunction, __LINE__, "Failed to find a free process entry");
      raise(kFunction, __LINE__, VI18NError(facility::kUtil, msg::kProcessIndexFull));
    }
    removeProcessIndx(slot);
    slot->procPID = pid;
    slot->tpid = -1;
    return std::make_unique<ProcessEntry>(pid, -1, *this, slot);
  } catch (...) {
    trace(kFunction, __LINE__, "failed");
    logCaught(kFunction);
    return nullptr;
  }
}

std::unique_ptr<ProcessEntry> ProcessManager::findProcess(uint32_t pid) {
  requireInitialized("csl::ProcessManager::findProcess");
  ProcessIndexGuard guard(*lock_);
  PROCESS_ENTRY* slot = findProcessEntry(static_cast<int32_t>(pid), -1);
  if (!slot) return nullptr;
  return std::make_unique<ProcessEntry>(static_cast<int32_t>(pid), -1, *this, slot);
}

bool ProcessManager::getProcessList(std::vector<std::unique_ptr<ProcessEntry>>& list,
                                    bool removeExpired) {
  static const char* const kFunction = "csl::ProcessManager::getProcessList";
  list.clear();
  try {
    requireInitialized(kFunction);
    ProcessIndexGuard guard(*lock_);
    if (removeExpired) removeExpiredProcesses();
    const int count = ProcessSlotCount();
    for (int i = 0; i < count; ++i) {
      PROCESS_ENTRY* slot = ProcessSlot(i);
      if (slot->procPID == -1) continue;
      list.push_back(std::make_unique<ProcessEntry>(slot->procPID, slot->tpid, *this, slot));
    }
    return true;
  } catch (...) {
    trace(kFunction, __LINE__, "failed");
    logCaught(kFunction);
    return false;
  }
}

bool ProcessManager::removeProcessEntry(int32_t pid) {
  requireInitialized("csl::ProcessManager::removeProcessEntry");
  ProcessIndexGuard guard(*lock_);
  removeExpiredProcesses();
  const int count = ProcessSlotCount();
  for (int i = 0; i < count; ++i) {
    if (ProcessSlot(i)->procPID != pid) continue;
    removeProcessIndx(ProcessSlot(i));
    break;
  }
  return true;
}

void ProcessManager::removeExpiredProcesses() {
  static const char* const kFunction = "csl::ProcessManager::removeExpiredProcesses";
  try {
    requireInitialized(kFunction);
    ProcessIndexGuard guard(*lock_);
    const int count = ProcessSlotCount();
    for (int i = 0; i < count; ++i) {
      PROCESS_ENTRY* slot = ProcessSlot(i);
      if (slot->procPID == -1) continue;
      PROCESS_INFO copy;
      copyProcessInfo(copy, slot->procInfo);
      bool changed = false;
      if (isSet(copy.endTime) && !isSet(copy.expiryTime)) {
        copy.expiryTime = copy.endTime;
        VDateTime::AddSeconds(&copy.expiryTime, kExpirySeconds);
        changed = true;
      }
      bool alive = false;
      if (!ProcessEntry::checkIfProcessAlive(slot->procPID, slot->tpid, alive)) continue;
      if (!alive) NotifyPortalAboutFailedJob(slot, copy, changed);
      const isotime now = Now();
      const bool keep = copy.state == kProcessLaunch || alive ||
                        (isFinished(copy.state) && VDateTime::Compare(&copy.expiryTime, &now) <= 0);
      if (!keep) {
        if (isSet(copy.expiryTime) || isSet(copy.endTime)) {
          removeProcessIndx(slot);
          continue;
        }
        copy.expiryTime = now;
        VDateTime::AddSeconds(&copy.expiryTime, kExpirySeconds);
        releaseActiveCount(copy);
        copy.state = 0;
        changed = true;
      }
      if (changed) copyProcessInfo(slot->procInfo, copy);
    }
  } catch (...) {
    trace(kFunction, __LINE__, "failed");
    logCaught(kFunction);
    logUtil(msg::kProcessExpiryPassFailed, kSeverityError);
  }
}

bool ProcessManager::NotifyPortalAboutFailedJob(PROCESS_ENTRY* slot, PROCESS_INFO& copy,
                                                bool& changed) {
  static const char* const kFunction = "csl::ProcessManager::NotifyPortalAboutFailedJob";
  const uint32_t flags = slot->procInfo.flags;
  if (flags & (kFlagNoFailedJobNotice | kFlagFailedJobNoticeWritten)) return true;
  FailedJobFacts facts;
  facts.processId = slot->procPID;
  facts.taskName = FieldText(slot->procInfo.taskName);
  facts.agentId = FieldText(slot->procInfo.agentId);
  facts.eventGuid = FieldText(slot->procInfo.eventGuid);
  if (facts.taskName.empty() || facts.agentId.empty() || facts.eventGuid.empty()) return true;
  if (!isPlainComponent(facts.taskName)) {
    I18NMessage::LogMessage(msg::kProcessSlotTaskNameUnsafe, GetFacilityName(facility::kUtil),
                            kSeverityWarning, I18NMessage::Parameter(facts.processId),
                            I18NMessage::Parameter(facts.taskName));
    return true;
  }
  auto notifier = currentNotifier();
  if (!notifier) {
    I18NMessage::LogMessage(msg::kFailedJobNoEventSink, GetFacilityName(facility::kUtil),
                            kSeverityWarning, I18NMessage::Parameter(facts.taskName));
    return false;
  }
  bool appended = false;
  try {
    appended = notifier->AppendFailedJobEvent(facts);
  } catch (...) {
    logCaught(kFunction);
  }
  if (!appended) return false;
  copy.flags |= kFlagFailedJobNoticeWritten;
  changed = true;
  return true;
}

// ------------------------------------------------------ activity events

ActivityEventEntry::ActivityEventEntry(const ACTIVITY_EVENT& slot)
    : code_(slot.eventCode),
      name_(FieldText(slot.name)),
      instance_(FieldText(slot.instance)),
      timestamp_(slot.timestamp) {}

std::unique_ptr<ActivityEventEntry> ProcessManager::setActivityEvent(uint32_t code,
                                                                     const std::string& name,
                                                                     const std::string& instance) {
  if (code > kJobConfigUpdated && name.empty()) {
    trace("csl::ProcessManager::setActivityEvent", __LINE__, "ERROR: no name or event. Failing...");
    throw -1;
  }
  requireInitialized("csl::ProcessManager::setActivityEvent");
  const isotime now = Now();
  ProcessIndexGuard guard(*lock_);
  const bool byName = code >= kJobConfigUpdated;
  ACTIVITY_EVENT* match = nullptr;
  ACTIVITY_EVENT* free = nullptr;
  for (int i = 0; i < kActivityEventSlots && !match; ++i) {
    ACTIVITY_EVENT* slot = ActivitySlot(i);
    if (slot->eventCode == 0) {
      if (!free) free = slot;
      continue;
    }
    if (slot->eventCode == code && (!byName || FieldText(slot->name) == name) &&
        FieldText(slot->instance) == instance)
      match = slot;
  }
  if (!match) {
    if (!free) {
      expireActivityEvents();
      for (int i = 0; i < kActivityEventSlots && !free; ++i)
        if (ActivitySlot(i)->eventCode == 0) free = ActivitySlot(i);
      if (!free) return nullptr;
    }
    match = free;
    clearActivityEvent(*match);
    match->eventCode = code;
    if (byName) StoreText(match->name, name, 127);
    if (!instance.empty()) StoreText(match->instance, instance, 127);
  }
  match->timestamp = now;
  match->lastAccess = now;
  return std::make_unique<ActivityEventEntry>(*match);
}

int ProcessManager::findActivityEvents(std::vector<std::unique_ptr<ActivityEventEntry>>& list,
                                       uint32_t code, const std::string& name,
                                       const std::string& instance) {
  list.clear();
  requireInitialized("csl::ProcessManager::findActivityEvents");
  ProcessIndexGuard guard(*lock_);
  const bool single = code != 0 && (code < kJobConfigUpdated || !name.empty());
  for (int i = 0; i < kActivityEventSlots; ++i) {
    ACTIVITY_EVENT* slot = ActivitySlot(i);
    if (slot->eventCode == 0) continue;
    if (code != 0 && slot->eventCode != code) continue;
    if (!name.empty() && FieldText(slot->name) != name) continue;
    if (!instance.empty() && FieldText(slot->instance) != instance) continue;
    slot->lastAccess = Now();
    list.push_back(std::make_unique<ActivityEventEntry>(*slot));
    if (single) break;
  }
  return static_cast<int>(list.size());
}

void ProcessManager::removeActivityEvents(const std::string& name, const std::string& instance) {
  requireInitialized("csl::ProcessManager::removeActivityEvents");
  ProcessIndexGuard guard(*lock_);
  for (int i = 0; i < kActivityEventSlots; ++i) {
    ACTIVITY_EVENT* slot = ActivitySlot(i);
    if (slot->eventCode != kUpdateAvailable) continue;
    if (!name.empty() && FieldText(slot->name) != name) continue;
    if (!instance.empty() && FieldText(slot->instance) != instance) continue;
    clearActivityEvent(*slot);
  }
}

void ProcessManager::expireActivityEvents() {
  requireInitialized("csl::ProcessManager::expireActivityEvents");
  ProcessIndexGuard guard(*lock_);
  isotime cutoff = Now();
  VDateTime::SubtractSeconds(&cutoff, 86400);
  for (int i = 0; i < kActivityEventSlots; ++i) {
    ACTIVITY_EVENT* slot = ActivitySlot(i);
    const isotime lastAccess = slot->lastAccess;
    if (VDateTime::Compare(&lastAccess, &cutoff) >= 0) clearActivityEvent(*slot);
  }
}

bool ProcessManager::SchedulerActive() {
  requireInitialized("csl::ProcessManager::SchedulerActive");
  ProcessIndexGuard guard(*lock_);
  return Header()->schedulerActive != 0;
}

bool ProcessManager::SchedulerActive(bool active) {
  requireInitialized("csl::ProcessManager::SchedulerActive");
  ProcessIndexGuard guard(*lock_);
  const uint8_t wanted = active ? 1 : 0;
  if (Header()->schedulerActive != wanted) {
    Header()->schedulerActive = wanted;
    I18NMessage::LogMessage(active ? msg::kSchedulerResumed : msg::kSchedulerPaused,
                            GetFacilityName(facility::kVadi), kSeverityInformation);
  }
  return Header()->schedulerActive != 0;
}

}  // namespace csl
