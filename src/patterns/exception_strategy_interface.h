#pragma once

#include <cstdint>

namespace patterns {

// Handles an exception that escaped background work. Called only from inside
// a catch-all handler, so an implementation may rethrow the exception in
// flight to inspect it; it must not let an exception escape.
// severityOverride: 0 keeps the error's own severity.
class ExceptionStrategyInterface {
 public:
  virtual void HandleException(std::int32_t severityOverride) = 0;

 protected:
  ~ExceptionStrategyInterface() = default;
};

}  // namespace patterns
