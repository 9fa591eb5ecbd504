#pragma once

#include <cstdint>

namespace Encryption {

// ECX of CPUID leaf 1 (feature bits such as AES at bit 25 and PCLMULQDQ at
// bit 1), or 0 when the processor's highest basic leaf is below 1.
uint32_t cpuidLeaf1Ecx();

}  // namespace Encryption
