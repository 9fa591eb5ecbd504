#pragma once

#include <string>

namespace patterns::win {

// A new random (version 4) GUID as 36 upper-case hexadecimal characters and
// dashes, without braces: "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX".
// Thread-safe; throws VI18NError 117/8383 when no random bytes can be had.
std::string NewGuidString();

}  // namespace patterns::win
