#pragma once

#include <string>

namespace agent {

// RFC 3492 Punycode of 16-bit characters (each one code point; surrogate
// halves are not combined), without mixed-case annotation or prefix. The
// output has room for 5 characters per input character and stops, without
// error, where the room ends. A delta overflow throws VI18NError.
std::string EncodePunycode(const std::u16string& text);

}  // namespace agent
