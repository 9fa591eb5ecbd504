#pragma once

#include <cstdint>
#include <exception>

namespace patterns {

// Handles an exception that escaped background work. error may be null
// (nothing to report). An implementation must not let an exception escape.
// severityOverride: 0 keeps the error's own severity.
class ExceptionStrategyInterface {
 public:
  virtual void HandleException(std::exception_ptr error, std::int32_t severityOverride) = 0;

 protected:
  ~ExceptionStrategyInterface() = default;
};

}  // namespace patterns
