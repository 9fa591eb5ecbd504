#include "formats/interprocess_mutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>

#include "csl/facility.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/v_error.h"
#include "ovccl/signature.h"
#include "platform/os_error.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
namespace {
// ThreadSanitizer's timed-lock interceptor counts only a plain success as
// taking the mutex: told nothing, it reports the unlock that follows an
// abandoned mutex taken with a time-out as an unlock of a mutex nobody holds.
void noteTakenAbandoned(pthread_mutex_t* mutex) {
  __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
  __tsan_mutex_post_lock(mutex, __tsan_mutex_try_lock, 0);
}
}  // namespace
#else
namespace {
void noteTakenAbandoned(pthread_mutex_t*) {}
}  // namespace
#endif

namespace csl {

namespace interprocess_mutex_detail {

constexpr uint32_t kReadyMagic = 0x4F49504DU;

struct SharedBlock {
  // Written last, under the object's flock, once the mutex is initialised.
  uint32_t ready;
  pthread_mutex_t mutex;
};

void traceFailure(const char* function, int line, const std::string& text) {
  if (!TraceCategory::UTIL) return;
  OVTrace trace(1);
  trace.Begin(__FILE__, function, line) << text;
}

[[noreturn]] void raiseLockError(const char* function, int line, int error, const char* operation) {
  traceFailure(function, line,
               "ERROR: Failed to lock mutex. Result: result[" + std::to_string(error) +
                   "] Error: error[" + std::to_string(error) + "]");
  throw tracedI18NError(__FILE__, function, line,
                        VI18NError(facility::kUtil, msg::kOperationCheckFailed,
                                   VI18NError::Parameter(error), VI18NError::Parameter(operation)));
}

[[noreturn]] void raiseMisuse(const char* function, int line, const char* text) {
  traceFailure(function, line, std::string("ERROR: ") + text);
  throw tracedI18NError(__FILE__, function, line,
                        VI18NError(facility::kUtil, msg::kOperationCheckFailed,
                                   VI18NError::Parameter(""), VI18NError::Parameter(function)));
}

bool initializeBlock(SharedBlock* block) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            pthread_mutex_init(&block->mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  if (ok) __atomic_store_n(&block->ready, kReadyMagic, __ATOMIC_RELEASE);
  return ok;
}

}  // namespace interprocess_mutex_detail

// One mapping per object and process: a robust mutex must be locked and
// unlocked at the same address, so every object of one name shares it.
struct InterprocessMutex::Mapping {
  std::string objectName;
  interprocess_mutex_detail::SharedBlock* block = nullptr;
  // The thread of this process that holds the mutex (0 for none) and how
  // often; only the holder writes them. unlock refuses a thread that does
  // not hold it before pthread sees the call: a sanitizer counts an unlock
  // by a non-owner as a fault of the process.
  std::atomic<pid_t> holder{0};
  int depth = 0;
  void Acquired() {
    const pid_t self = gettid();
    if (holder.load(std::memory_order_relaxed) == self) {
      ++depth;
    } else {
      // Also after a fork or an owner's death: the record is someone else's.
      holder.store(self, std::memory_order_relaxed);
      depth = 1;
    }
  }
  ~Mapping() {
    if (block != nullptr) munmap(block, sizeof(*block));
  }
};

namespace interprocess_mutex_detail {

std::mutex g_mappingsMutex;
std::map<std::string, std::weak_ptr<InterprocessMutex::Mapping>>
    g_mappings;  // guarded by g_mappingsMutex

// The mapping keeps the open file alive, and with it a flock taken through
// it: close alone would leave every later opener of the name waiting.
void closeUnlocked(int fd) {
  flock(fd, LOCK_UN);
  close(fd);
}

// Creates or opens the object; the flock settles which process initialises it.
std::shared_ptr<InterprocessMutex::Mapping> openMapping(const std::string& objectName, int& error) {
  std::lock_guard<std::mutex> guard(g_mappingsMutex);
  auto found = g_mappings.find(objectName);
  if (found != g_mappings.end()) {
    if (auto existing = found->second.lock()) return existing;
  }
  const int fd = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  int rc;
  do rc = flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    error = errno;
    close(fd);
    return nullptr;
  }
  auto mapping = std::make_shared<InterprocessMutex::Mapping>();
  mapping->objectName = objectName;
  struct stat st {};
  if (fstat(fd, &st) != 0 || (static_cast<size_t>(st.st_size) < sizeof(SharedBlock) &&
                              ftruncate(fd, sizeof(SharedBlock)) != 0)) {
    error = errno;
    close(fd);
    return nullptr;
  }
  void* address = mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) {
    error = errno;
    close(fd);
    return nullptr;
  }
  mapping->block = static_cast<SharedBlock*>(address);
  if (__atomic_load_n(&mapping->block->ready, __ATOMIC_ACQUIRE) != kReadyMagic &&
      !initializeBlock(mapping->block)) {
    error = EINVAL;
    closeUnlocked(fd);
    return nullptr;
  }
  closeUnlocked(fd);
  g_mappings[objectName] = mapping;
  return mapping;
}

}  // namespace interprocess_mutex_detail

InterprocessMutex::InterprocessMutex(const std::string& name)
    : name_(name), openedName_("Not initialized") {}

InterprocessMutex::~InterprocessMutex() = default;

std::string InterprocessMutex::SharedObjectName(const std::string& name) {
  return "/ostravel-mutex-" + ovccl::Signature::hexDigest(name);
}

bool InterprocessMutex::Initialize() {
  mapping_.reset();
  openedName_ = "Not initialized";
  int error = 0;
  auto mapping = interprocess_mutex_detail::openMapping(SharedObjectName(name_), error);
  if (!mapping) {
    interprocess_mutex_detail::traceFailure(
        "csl::InterprocessMutex::Initialize", __LINE__,
        "ERROR: Failed to create/open a mutex error[" + std::to_string(error) + "]");
    I18NMessage::LogMessage(msg::kMutexOpenFailed, GetFacilityName(facility::kUtil), 3,
                            I18NMessage::Parameter("csl::InterprocessMutex::Initialize"),
                            I18NMessage::Parameter(name_),
                            I18NMessage::Parameter(platform::formatOSError(error)));
    return false;
  }
  mapping_ = std::move(mapping);
  openedName_ = name_;
  return true;
}

int InterprocessMutex::lock() {
  if (!mapping_)
    interprocess_mutex_detail::raiseLockError("csl::InterprocessMutex::lock", __LINE__, EBADF,
                                              "csl::InterprocessMutex::lock");
  const int rc = pthread_mutex_lock(&mapping_->block->mutex);
  if (rc == 0) {
    mapping_->Acquired();
    return kWaitObject0;
  }
  if (rc == EOWNERDEAD) {
    // The owner ended while holding it: we hold it now, and the state it
    // guards is the caller's to check.
    pthread_mutex_consistent(&mapping_->block->mutex);
    mapping_->Acquired();
    return kWaitAbandoned;
  }
  interprocess_mutex_detail::raiseLockError("csl::InterprocessMutex::lock", __LINE__, rc,
                                            "csl::InterprocessMutex::lock");
}

int InterprocessMutex::timedLock(unsigned milliseconds) {
  if (!mapping_)
    interprocess_mutex_detail::raiseLockError("csl::InterprocessMutex::timedLock", __LINE__, EBADF,
                                              "csl::InterprocessMutex::timedLock");
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    ++deadline.tv_sec;
    deadline.tv_nsec -= 1000000000L;
  }
  const int rc = pthread_mutex_timedlock(&mapping_->block->mutex, &deadline);
  if (rc == ETIMEDOUT) return kWaitTimeout;
  if (rc == 0 || rc == EOWNERDEAD) {
    if (rc == EOWNERDEAD) {
      noteTakenAbandoned(&mapping_->block->mutex);
      pthread_mutex_consistent(&mapping_->block->mutex);
    }
    mapping_->Acquired();
    return rc == 0 ? kWaitObject0 : kWaitAbandoned;
  }
  interprocess_mutex_detail::raiseLockError("csl::InterprocessMutex::timedLock", __LINE__, rc,
                                            "csl::InterprocessMutex::timedLock");
}

int InterprocessMutex::unlock() {
  int rc = EBADF;
  if (mapping_) {
    if (mapping_->holder.load(std::memory_order_relaxed) != gettid()) {
      rc = EPERM;
    } else {
      if (--mapping_->depth == 0) mapping_->holder.store(0, std::memory_order_relaxed);
      rc = pthread_mutex_unlock(&mapping_->block->mutex);
    }
  }
  if (rc != 0)
    interprocess_mutex_detail::raiseLockError("csl::InterprocessMutex::unlock", __LINE__, rc,
                                              "csl::InterprocessMutex::unlock");
  return 1;
}

InterprocessMutexScopedLock::InterprocessMutexScopedLock(std::shared_ptr<InterprocessMutex> mutex)
    : mutex_(std::move(mutex)) {}

InterprocessMutexScopedLock::~InterprocessMutexScopedLock() {
  if (!locked_) return;
  try {
    mutex_->unlock();
  } catch (...) {
  }
}

int InterprocessMutexScopedLock::lock() {
  if (locked_)
    interprocess_mutex_detail::raiseMisuse("csl::InterprocessMutexScopedLock::lock", __LINE__,
                                           "Scoped mutex is already locked.");
  const int result = mutex_->lock();
  locked_ = true;
  return result;
}

void InterprocessMutexScopedLock::unlock() {
  if (!locked_)
    interprocess_mutex_detail::raiseMisuse("csl::InterprocessMutexScopedLock::unlock", __LINE__,
                                           "Scoped mutex is already unlocked.");
  mutex_->unlock();
  locked_ = false;
}

}  // namespace csl
