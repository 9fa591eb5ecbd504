#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {

// A version-4 GUID from the kernel's random source, in the byte order of its
// text: Data1..Data3 big-endian, then the eight bytes of Data4.
using GuidBytes = std::array<std::uint8_t, 16>;

// 0, or the errno value of the failed getrandom call.
int NewRandomGuid(GuidBytes& guid);

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper-case hexadecimal.
std::string GuidText(const GuidBytes& guid);

}  // namespace platform
