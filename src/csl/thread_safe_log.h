#pragma once
// The agent log as the older agent's helpers share it: one process-wide
// adapter, held through shared pointers, that writes an error and the system
// error nested in it as consecutive lines, whatever other threads log
// through it meanwhile.

#include <memory>

class VI18NError;

namespace csl {

class ThreadSafeLog {
 public:
  // The update facility, under which the agent's upgrade code logs.
  static constexpr int kFacility = 6;

  // The process's adapter, made on the first call.
  static std::shared_ptr<ThreadSafeLog> instance();

  // Writes the error's message and, when it carries one, the message of its
  // nested error to the agent log under the facility with the severity (the
  // error itself is left as it is). An error without a message writes
  // nothing. Never throws.
  void logError(int facility, const VI18NError& error, int severity);
};

}  // namespace csl
