#include "cipher/cpu_features.h"

#include <cpuid.h>

namespace Encryption {

uint32_t cpuidLeaf1Ecx() {
  if (__get_cpuid_max(0, nullptr) < 1) return 0;
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(1, eax, ebx, ecx, edx);
  return ecx;
}

}  // namespace Encryption
