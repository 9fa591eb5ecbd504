#include "patterns/win/file_time.h"

namespace patterns::win {

isotime IsoTimeFromTimespec(const struct timespec& time) {
  isotime result{};
  struct tm parts {};
  if (gmtime_r(&time.tv_sec, &parts) == nullptr) return result;
  const long milliseconds = time.tv_nsec / 1000000;
  result.zone = 0;
  result.year = static_cast<std::int16_t>(parts.tm_year + 1900);
  result.month = static_cast<std::uint8_t>(parts.tm_mon + 1);
  result.day = static_cast<std::uint8_t>(parts.tm_mday);
  result.hour = static_cast<std::uint8_t>(parts.tm_hour);
  result.minute = static_cast<std::uint8_t>(parts.tm_min);
  result.second = static_cast<std::uint8_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
  result.hundredths = static_cast<std::uint8_t>(milliseconds / 10);
  result.tenThousandths = static_cast<std::uint8_t>((milliseconds % 10) * 10);
  return result;
}

bool TimespecFromIsoTime(const isotime& time, struct timespec* out) {
  isotime utc{};
  if (VDateTime::ConvertToZone(&utc, &time, 0) != 1) return false;
  struct tm parts {};
  parts.tm_year = utc.year - 1900;
  parts.tm_mon = utc.month - 1;
  parts.tm_mday = utc.day;
  parts.tm_hour = utc.hour;
  parts.tm_min = utc.minute;
  parts.tm_sec = utc.second;
  out->tv_sec = timegm(&parts);
  out->tv_nsec = (static_cast<long>(utc.hundredths) * 10 + utc.tenThousandths / 10) * 1000000L;
  return true;
}

}  // namespace patterns::win
