#pragma once

// Text rules of the WMI stand-in: names compare without regard to ASCII
// case (platform/ascii_case.h); key values in object paths escape '"' and
// '\' with a backslash.

#include <string>
#include <string_view>

#include "platform/ascii_case.h"

namespace platform::wbem_text {

inline std::string EscapePathValue(std::string_view value) {
  std::string escaped;
  for (char c : value) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace platform::wbem_text
