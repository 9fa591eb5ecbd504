#pragma once

#include <string>

namespace csl {

// The system's text for an error code (errno values on this platform), or
// "unknown error code 0x%X" with the code when the system has none.
std::string systemErrorText(unsigned int code);

}  // namespace csl
