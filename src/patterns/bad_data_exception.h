#pragma once
// Content that cannot be read or represented: callers catch this to tell bad
// content from other failures.

#include <string>

#include "csl/v_error.h"

namespace patterns {

class BadDataException : public VI18NError {
 public:
  explicit BadDataException(const VI18NError& error) : VI18NError(error) {}
};

// Message 8383 of facility 117 with the text, as a BadDataException.
[[noreturn]] void ThrowBadData(const std::string& text);

}  // namespace patterns
