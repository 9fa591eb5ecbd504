#include "patterns/win/new_guid_string.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "csl/system_error_text.h"
#include "patterns/plib_error.h"

namespace patterns::win {

std::string NewGuidString() {
  std::uint8_t b[16];
  std::size_t filled = 0;
  while (filled < sizeof b) {
    const auto n = getrandom(b + filled, sizeof b - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ThrowPlibText("Failed to create a GUID; " + csl::systemErrorText(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const unsigned data1 =
      (unsigned{b[0]} << 24) | (unsigned{b[1]} << 16) | (unsigned{b[2]} << 8) | b[3];
  const unsigned data2 = (unsigned{b[4]} << 8) | b[5];
  const unsigned data3 = (unsigned{b[6]} << 8) | b[7];
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", data1, data2,
                data3, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

}  // namespace patterns::win
