#pragma once

#include "patterns/synchronization_interface.h"

namespace agent::coordinator {

// Holds the process-wide console call lock (the one registered under
// agent::key::kNotificationChannelLock) for one call on the notification
// wrapper: the wrapper is one SOAP context and serves one call at a time.
// Never take a sender's own lock while holding it.
class ConsoleCallLock {
 public:
  explicit ConsoleCallLock(patterns::SynchronizationInterface& lock) : lock_(lock) { lock_.Lock(); }
  ~ConsoleCallLock() { lock_.Unlock(); }
  ConsoleCallLock(const ConsoleCallLock&) = delete;
  ConsoleCallLock& operator=(const ConsoleCallLock&) = delete;

 private:
  patterns::SynchronizationInterface& lock_;
};

}  // namespace agent::coordinator
