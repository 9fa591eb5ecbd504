#include "csl/system_error_text.h"

#include "platform/os_error.h"

namespace csl {

std::string systemErrorText(unsigned int code) {
  // Codes past INT_MAX wrap to negatives, which the system does not know, so
  // they come back as "unknown error code" with their original hex value.
  return platform::formatOSError(static_cast<int>(code));
}

}  // namespace csl
