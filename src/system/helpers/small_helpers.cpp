#include "system/helpers/small_helpers.h"

#include <cstdio>
#include <stdexcept>

#include "csl/v_date_time.h"
#include "ovccl/encoding.h"

std::string guidToText(const platform::GuidBytes& guid) {
  return "{" + platform::GuidText(guid) + "}";
}

std::wstring guidToWideText(const platform::GuidBytes& guid) {
  const std::string text = guidToText(guid);
  return std::wstring(text.begin(), text.end());  // hexadecimal, braces and hyphens only
}

std::string localTimestampText() {
  isotime now{};
  VDateTime::SetToNow(&now);
  // Unknown counts as 0; the offset is stored as the process's last known.
  const int offset = refreshLocalZoneOffset();
  isotime local = now;
  VDateTime::ConvertToZone(&local, &now, offset);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d-%02d-%02d", local.year, local.month,
                local.day, local.hour, local.minute, local.second);
  return text;
}

csl::OVTrace& appendWideString(csl::OVTrace& trace, const std::wstring& text) {
  try {
    return trace << ovccl::toNarrow(text);
  } catch (const std::runtime_error&) {
    return trace << "?";
  }
}
