#pragma once

#include <string>

namespace platform {

// The system's text for an errno value, without a final period; "unknown
// error code 0x<HEX>" when the system has none.
std::string formatOSError(int code);

}  // namespace platform
