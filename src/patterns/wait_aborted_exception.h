#pragma once

#include "csl/v_error.h"

namespace patterns {

// Raised by a wait that the application's shutdown interrupted. Caught as
// VI18NError too.
class WaitAbortedException : public VI18NError {
 public:
  explicit WaitAbortedException(const VI18NError& error) : VI18NError(error) {}
};

}  // namespace patterns
