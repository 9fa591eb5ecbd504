#pragma once
// The shared process index: a block of named shared memory in which the agent
// and the job engines it starts keep one slot per job process and a table of
// activity events for the console. Every process that opens the same names
// sees the same block; a named recursive lock guards it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "csl/v_date_time.h"

namespace csl {

class InterprocessMutex;
class ProgressReporter;

inline constexpr uint32_t kProcessIndexMagic = 0xDEADBEEF;
inline constexpr uint32_t kProcessIndexVersion = 4;
inline constexpr uint32_t kProcessIndexSize = 4596184;
inline constexpr int kActivityEventSlots = 303;
inline constexpr int kProcessSlots = 300;

// Process states (bits of PROCESS_INFO::state).
inline constexpr uint32_t kProcessActive = 1;
inline constexpr uint32_t kProcessOperatorRequest = 2;
inline constexpr uint32_t kProcessAnswerGiven = 8;
inline constexpr uint32_t kProcessLaunch = 16;
inline constexpr uint32_t kNoOperation = 255;
// PROCESS_INFO::flags
inline constexpr uint32_t kFlagNoFailedJobNotice = 1;
inline constexpr uint32_t kFlagFailedJobNoticeWritten = 2;

// Activity event codes.
inline constexpr uint32_t kGlobalConfigUpdated = 1;
inline constexpr uint32_t kScheduleUpdated = 2;
inline constexpr uint32_t kUpdateAvailable = 3;
inline constexpr uint32_t kJobConfigUpdated = 100;

#pragma pack(push, 1)
struct PROCESS_INDEX_HEADER {
  uint32_t magicNum;
  uint32_t version;
  uint32_t regionSize;
  uint32_t reserved;
  int32_t activeCount;
  int32_t processSlotCount;
  uint8_t schedulerActive;
  uint8_t padding[3];
};

struct ACTIVITY_EVENT {
  uint32_t eventCode;
  char name[128];
  char instance[128];
  isotime timestamp;
  isotime lastAccess;
  char reserved[960];
};

struct PROCESS_INFO {
  int32_t processId;
  int32_t secondId;
  char taskName[516];
  uint32_t operation;
  uint32_t state;
  isotime startTime;
  isotime endTime;
  isotime expiryTime;
  char text1[100];
  uint32_t number1;
  int32_t number2;
  char text2[1000];
  char text3[200];
  uint32_t number3;
  uint32_t number4;
  char text4[200];
  uint32_t flags;
  char eventGuid[50];
  char agentId[50];
  char jobReference[551];
  uint8_t padding;
};

// The progress record of a slot (written by the progress reporter).
struct PROGRESS_RECORD {
  char filename[516];
  uint32_t objectStatus;
  uint32_t objectSizeLow;
  uint32_t objectSizeHigh;
  uint32_t objectProgressLow;
  uint32_t objectProgressHigh;
  char statusMsg[256];
  uint32_t totalObjects;
  uint32_t totalBytesLow;
  uint32_t totalBytesHigh;
  uint64_t safesetBytes;
  uint32_t auxValueHigh;
  uint32_t auxValueLow;
  uint8_t abortRequested;
  uint8_t consoleOutput;
  uint8_t newObject;
  isotime lastConsoleTime;
  uint8_t padding;
  uint16_t updatesSinceStart;
  char abbrevFileName[80];
  char extraLongText[5121];
  char extraName[64];
  char extraValue[64];
  uint8_t extraByte;
  char additionalText[256];
};

struct PROCESS_ENTRY {
  int32_t procPID;
  int32_t tpid;
  PROCESS_INFO procInfo;
  PROGRESS_RECORD progress;
  uint8_t reserved[4868];
};
#pragma pack(pop)

static_assert(sizeof(PROCESS_INDEX_HEADER) == 28);
static_assert(sizeof(ACTIVITY_EVENT) == 1252);
static_assert(sizeof(PROCESS_INFO) == 2752);
static_assert(sizeof(PROGRESS_RECORD) == 6428);
static_assert(sizeof(PROCESS_ENTRY) == 14056);
static_assert(28 + kActivityEventSlots * sizeof(ACTIVITY_EVENT) +
                  kProcessSlots * sizeof(PROCESS_ENTRY) ==
              kProcessIndexSize);

// The index's lock: a recursive in-process mutex (the threads of this
// process) in front of the named interprocess mutex (the processes).
class ProcessIndexLock {
 public:
  // Raises UTIL 7511 when the named mutex cannot be created or opened.
  explicit ProcessIndexLock(const std::string& name);
  virtual ~ProcessIndexLock();
  ProcessIndexLock(const ProcessIndexLock&) = delete;
  ProcessIndexLock& operator=(const ProcessIndexLock&) = delete;

  virtual bool TryLock(unsigned milliseconds);
  // Raises UTIL 7512 when the wait fails; an abandoned mutex is taken.
  virtual bool Lock();
  virtual bool Unlock();

 private:
  std::recursive_mutex section_;
  std::shared_ptr<InterprocessMutex> mutex_;
};

class ProcessIndexGuard {
 public:
  explicit ProcessIndexGuard(ProcessIndexLock& lock) : lock_(lock) { lock_.Lock(); }
  ~ProcessIndexGuard() { lock_.Unlock(); }
  ProcessIndexGuard(const ProcessIndexGuard&) = delete;
  ProcessIndexGuard& operator=(const ProcessIndexGuard&) = delete;

 private:
  ProcessIndexLock& lock_;
};

// What a failed-job event needs from the slot of a job process that died.
struct FailedJobFacts {
  int32_t processId = -1;
  std::string taskName;
  std::string agentId;
  std::string eventGuid;
};

// The management side's job events, installed at start: appends one
// failed-job event to the unsent events; true when it was appended.
class FailedJobNotifier {
 public:
  virtual ~FailedJobNotifier() = default;
  virtual bool AppendFailedJobEvent(const FailedJobFacts& facts) = 0;
};
std::shared_ptr<FailedJobNotifier> SetFailedJobNotifier(
    std::shared_ptr<FailedJobNotifier> notifier);

struct ProcessIndexSettings {
  std::string indexName = "/pelmarProcessIndx";
  std::string mutexName = "pelmarProcessIndxMutex";
  // A group that may also open the block (0660): only when job engines run
  // under another account. -1: the block is 0600.
  long shareGroup = -1;
};

// What initialize does with a block that already exists. A block whose
// header names another magic or version belongs to programs outside this
// system, which take no flock, so it is refused and never touched. A block of
// our own whose size, region size or slot count is damaged is rebuilt only
// when no process of this system has it open and no process it names is
// alive (or cannot be told).
enum class ExistingIndexAction { kKeep, kRefuse, kRebuild };
struct ExistingIndexFacts {
  bool headerReadable = false;  // the block holds at least its header
  PROCESS_INDEX_HEADER header{};
  bool sizeRight = false;  // the block is kProcessIndexSize bytes
  bool openElsewhere = false;
  bool registeredAlive = false;
};
ExistingIndexAction JudgeExistingIndex(const ExistingIndexFacts& facts);

class ProcessManager;

// One slot of the index, seen from this process. The ids are copies made
// when the object was made.
class ProcessEntry {
 public:
  ProcessEntry(int32_t pid, int32_t tid, ProcessManager& manager, PROCESS_ENTRY* slot);
  virtual ~ProcessEntry();

  int32_t ProcessId() const { return pid_; }
  int32_t ThreadId() const { return tid_; }
  PROCESS_ENTRY* Slot() const { return slot_; }
  // The reporter over this slot's progress record, attached when the entry
  // was made.
  ProgressReporter& Progress();

  bool get(PROCESS_INFO& info);
  // Writes the record; moves activeCount for counted operations. A LAUNCH
  // over an ACTIVE slot changes nothing.
  bool set(const PROCESS_INFO& info);
  // Reads, changes and writes the record in one hold of the lock, so that a
  // job engine's write cannot fall between the read and the write.
  bool update(const std::function<void(PROCESS_INFO&)>& change);
  virtual bool checkIfProcessAlive(bool& alive);
  // false when the answer cannot be known (the process is another
  // account's); alive tells the answer otherwise.
  static bool checkIfProcessAlive(int32_t pid, int32_t tid, bool& alive);

 private:
  int32_t pid_;
  int32_t tid_;
  ProcessManager& manager_;
  PROCESS_ENTRY* slot_;
  std::unique_ptr<ProgressReporter> progress_;
};

// A handle on one activity event: a copy of the slot made under the lock.
class ActivityEventEntry {
 public:
  explicit ActivityEventEntry(const ACTIVITY_EVENT& slot);
  virtual ~ActivityEventEntry() = default;
  uint32_t Code() const { return code_; }
  const std::string& Name() const { return name_; }
  const std::string& Instance() const { return instance_; }
  const isotime& Timestamp() const { return timestamp_; }

 private:
  uint32_t code_;
  std::string name_;
  std::string instance_;
  isotime timestamp_;
};

class ProcessManager {
 public:
  using Clock = std::function<isotime()>;

  // The process-wide index; opens nothing.
  static ProcessManager& instance();

  explicit ProcessManager(ProcessIndexSettings settings = {});
  virtual ~ProcessManager();
  ProcessManager(const ProcessManager&) = delete;
  ProcessManager& operator=(const ProcessManager&) = delete;

  // Before initialize: the names and the group of the block.
  void Configure(const ProcessIndexSettings& settings);
  // Now for expiry and events (universal time); the system clock by default.
  void SetClock(Clock clock);

  // Opens or creates the lock and the block; raises a VI18NError (UTIL) on
  // failure and then holds nothing, so that a later call can succeed.
  virtual void initialize();
  virtual bool isInitialized() const;

  ProcessIndexLock& GlobalLock() { return *lock_; }
  PROCESS_INDEX_HEADER* Header() const;
  ACTIVITY_EVENT* ActivitySlot(int index) const;
  PROCESS_ENTRY* ProcessSlot(int index) const;
  int ProcessSlotCount() const;

  // Process entries. Callers own what comes back.
  std::unique_ptr<ProcessEntry> addProcess(int32_t pid);
  std::unique_ptr<ProcessEntry> findProcess(uint32_t pid);
  virtual bool getProcessList(std::vector<std::unique_ptr<ProcessEntry>>& list, bool removeExpired);
  bool removeProcessEntry(int32_t pid);
  int32_t activeCount();
  // These expect the lock held by the caller.
  void removeExpiredProcesses();
  PROCESS_ENTRY* findProcessEntry(int32_t pid, int32_t tid);
  PROCESS_ENTRY* findFreeProcessEntrySlot();
  PROCESS_ENTRY* removeOldestNonAliveProcess();
  void removeProcessIndx(PROCESS_ENTRY* slot);
  void addProcessCounter(int amount);
  void releaseActiveCount(const PROCESS_INFO& info);

  // Activity events and the scheduler flag.
  std::unique_ptr<ActivityEventEntry> setActivityEvent(uint32_t code, const std::string& name,
                                                       const std::string& instance);
  int findActivityEvents(std::vector<std::unique_ptr<ActivityEventEntry>>& list, uint32_t code,
                         const std::string& name, const std::string& instance);
  void removeActivityEvents(const std::string& name, const std::string& instance);
  void expireActivityEvents();
  bool SchedulerActive();
  bool SchedulerActive(bool active);

  isotime Now() const;

 private:
  void Release();
  // Facts about an existing block of `size` bytes, read through the view.
  ExistingIndexFacts ExistingFacts(off_t size, bool openElsewhere) const;
  bool NotifyPortalAboutFailedJob(PROCESS_ENTRY* slot, PROCESS_INFO& copy, bool& changed);
  void requireInitialized(const char* function) const;

  ProcessIndexSettings settings_;
  Clock clock_;
  std::unique_ptr<ProcessIndexLock> lock_;
  int fd_ = -1;
  uint8_t* view_ = nullptr;
  bool initialized_ = false;
};

// The text of a field of the block, never beyond the field.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  size_t length = 0;
  while (length < N && field[length] != '\0') ++length;
  return std::string(field, length);
}

// Stores at most `most` characters (and never more than the field holds
// with its terminator).
template <size_t N>
void StoreText(char (&field)[N], const std::string& text, size_t most = N - 1) {
  size_t length = text.size() < most ? text.size() : most;
  if (length > N - 1) length = N - 1;
  text.copy(field, length);
  field[length] = '\0';
}

// Copies a process information record; every text ends inside its field.
void copyProcessInfo(PROCESS_INFO& target, const PROCESS_INFO& source);
void resetProcessSlot(PROCESS_ENTRY& slot);
void clearActivityEvent(ACTIVITY_EVENT& slot);

}  // namespace csl
