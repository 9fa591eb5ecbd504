#pragma once

#include <cstdint>

#include "csl/v_error.h"

namespace agent {

// The code with which the worker service reports every failed cancel.
inline constexpr std::uint16_t kCancelFailedCode = 11;

// An I18N error that carries the operation error code of a failed request
// about an operation; copies keep the code.
class OperationException : public VI18NError {
 public:
  OperationException(const VI18NError& error, std::uint16_t code)
      : VI18NError(error), code_(code) {}
  std::uint16_t code() const { return code_; }

 private:
  std::uint16_t code_;
};

}  // namespace agent
