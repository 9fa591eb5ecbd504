#pragma once

namespace patterns {

// Called inside a catch-all handler; deals with the exception in flight.
// severityOverride 0 keeps the error's own severity.
class ExceptionStrategyInterface {
 public:
  virtual void HandleException(int severityOverride) = 0;

 protected:
  ~ExceptionStrategyInterface() = default;
};

}  // namespace patterns
