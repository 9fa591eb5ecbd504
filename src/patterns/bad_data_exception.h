#pragma once
// Content that cannot be read or represented: callers catch this to tell bad
// content from other failures.

#include <string>

#include "patterns/plib_error.h"

namespace patterns {

class BadDataException : public PendingI18NError {
 public:
  explicit BadDataException(const PendingI18NError& error) : PendingI18NError(error) {}
};

// Message 8383 of facility 117 with the text, as a BadDataException.
[[noreturn]] void ThrowBadData(const std::string& text);

}  // namespace patterns
