#pragma once
#include <cstdint>
#include <string>

// True with the value of a decimal text (digits only); the empty text gives
// 0 and true. False, value unchanged, for anything else, or a number that
// does not fit 64 bits.
bool parseUnsigned64Text(uint64_t& value, const std::string& text);
