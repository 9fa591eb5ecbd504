#include "csl/testing/date_time.h"

#include <cstdint>

namespace csl::testing {

isotime MakeTime(int year, int month, int day, int hour, int minute, int second, int offset,
                 int hundredths) {
  isotime t{};
  t.year = static_cast<std::int16_t>(year);
  t.month = static_cast<std::uint8_t>(month);
  t.day = static_cast<std::uint8_t>(day);
  t.hour = static_cast<std::uint8_t>(hour);
  t.minute = static_cast<std::uint8_t>(minute);
  t.second = static_cast<std::uint8_t>(second);
  t.hundredths = static_cast<std::uint8_t>(hundredths);
  t.zone = zoneWordFor(offset);
  return t;
}

}  // namespace csl::testing
