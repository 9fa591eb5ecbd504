#pragma once

#include <cstdint>

#include "csl/v_date_time.h"

namespace tavro::test {

// A value without zone.
inline isotime MakeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  isotime t{};
  t.year = static_cast<std::int16_t>(year);
  t.month = static_cast<std::uint8_t>(month);
  t.day = static_cast<std::uint8_t>(day);
  t.hour = static_cast<std::uint8_t>(hour);
  t.minute = static_cast<std::uint8_t>(minute);
  t.second = static_cast<std::uint8_t>(second);
  return t;
}

}  // namespace tavro::test
