#pragma once
// Installs a sink as the process's event log for a test's duration.

#include "platform/event_log.h"

namespace platform::testing {

class ScopedEventLog {
 public:
  explicit ScopedEventLog(EventLogInterface& sink) { SetEventLog(&sink); }
  // Back to the system log.
  ~ScopedEventLog() { SetEventLog(nullptr); }
  ScopedEventLog(const ScopedEventLog&) = delete;
  ScopedEventLog& operator=(const ScopedEventLog&) = delete;
};

}  // namespace platform::testing
