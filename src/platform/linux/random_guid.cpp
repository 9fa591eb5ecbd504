#include "platform/random_guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

namespace platform {

int NewRandomGuid(GuidBytes& guid) {
  std::size_t filled = 0;
  while (filled < guid.size()) {
    const auto n = ::getrandom(guid.data() + filled, guid.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    filled += static_cast<std::size_t>(n);
  }
  guid[6] = static_cast<std::uint8_t>((guid[6] & 0x0F) | 0x40);  // version 4
  guid[8] = static_cast<std::uint8_t>((guid[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return 0;
}

std::string GuidText(const GuidBytes& b) {
  char text[37];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

}  // namespace platform
