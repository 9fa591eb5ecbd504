#pragma once

#include <string_view>

namespace csl {

// True for well-formed UTF-8: shortest forms only, no surrogates, nothing
// above U+10FFFF.
bool isValidUtf8(std::string_view text);

}  // namespace csl
