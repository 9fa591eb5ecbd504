#include "hyperv/wmi/error_text.h"

#include <cstdio>

#include "platform/wbem.h"

namespace wmi {

std::string GetErrorText(std::int32_t hr) {
  const auto code = static_cast<std::uint32_t>(hr);
  // WMI's own codes have their texts in the WMI utilities module.
  const platform::MessageSource source = code >= 0x80041000u && code <= 0x800440FFu
                                             ? platform::MessageSource::WmiModule
                                             : platform::MessageSource::System;
  std::string text;
  if (!platform::FormatMessageText(hr, source, text)) text.clear();
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  text.erase(end == std::string::npos ? 0 : end + 1);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", code);
  return text + " (0x" + hex + ")";
}

}  // namespace wmi
