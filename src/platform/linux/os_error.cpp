#include "platform/os_error.h"

#include <cstdio>
#include <cstring>

namespace platform {

std::string formatOSError(int code) {
  char buffer[256];
  // GNU strerror_r returns the text, which may live outside the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  std::string result = text != nullptr ? text : "";
  if (result.empty() || result.rfind("Unknown error", 0) == 0) {
    std::snprintf(buffer, sizeof buffer, "unknown error code 0x%X", static_cast<unsigned>(code));
    return buffer;
  }
  for (char& c : result)
    if (c == '\r') c = ' ';
  std::erase(result, '\n');
  if (!result.empty() && result.back() == ' ') result.pop_back();
  if (!result.empty() && result.back() == '.') result.pop_back();
  return result;
}

}  // namespace platform
