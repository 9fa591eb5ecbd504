#pragma once

#include "csl/v_date_time.h"

namespace csl::testing {

// A date-time value at the given zone offset in minutes (0: zone word 0).
isotime MakeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                 int offset = 0, int hundredths = 0);

}  // namespace csl::testing
