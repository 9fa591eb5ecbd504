#pragma once

#include <cstdint>

#include "patterns/exception_strategy_interface.h"

namespace patterns {

// Swallows the exception: for private helpers whose failures have nowhere
// better to go (a log writer's own clock, for instance).
class NullExceptionStrategy : public ExceptionStrategyInterface {
 public:
  void HandleException(std::exception_ptr, std::int32_t) override {}
  virtual ~NullExceptionStrategy() = default;
};

}  // namespace patterns
