#include "patterns/current_thread.h"

#include <chrono>

#include "csl/message_ids.h"
#include "patterns/plib_error.h"
#include "patterns/wait_aborted_exception.h"

namespace patterns {

void CurrentThread::Sleep(std::int32_t seconds) {
  std::unique_lock lock(mutex_);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(std::max(seconds, 0));
  wake_.wait_until(lock, deadline, [this] { return shuttingDown_; });
  if (shuttingDown_) {
    throw WaitAbortedException(
        MakeError(kPlibFacility, msg::kFreeText,
                  {"The wait was aborted because the application is shutting down."}));
  }
}

void CurrentThread::Shutdown() {
  std::lock_guard lock(mutex_);
  shuttingDown_ = true;
  wake_.notify_all();
}

}  // namespace patterns
