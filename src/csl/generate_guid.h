#pragma once

#include <string>

namespace csl {

// A new random GUID in its registry text form: 38 characters, the
// upper-case hexadecimal groups of 8, 4, 4, 4 and 12 digits joined by
// hyphens, in braces. Raises VI18NError UTIL 4495 when the system's random
// source fails.
std::string GenerateGuid();

}  // namespace csl
