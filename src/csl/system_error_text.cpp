#include "csl/system_error_text.h"

#include <cstdio>
#include <cstring>

namespace csl {

std::string systemErrorText(unsigned int code) {
  const char* text = code <= 0x7FFFFFFF ? strerrordesc_np(static_cast<int>(code)) : nullptr;
  if (text != nullptr) return text;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "unknown error code 0x%X", code);
  return buffer;
}

}  // namespace csl
