#pragma once
// File times as the shared client library's date-time record (UTC).

#include <time.h>

#include "csl/v_date_time.h"

namespace patterns::win {

// Hundredths = milliseconds / 10, the next byte = (milliseconds % 10) * 10.
isotime IsoTimeFromTimespec(const struct timespec& time);
// False for a value the library rejects; the value is first brought to UTC.
bool TimespecFromIsoTime(const isotime& time, struct timespec* out);

}  // namespace patterns::win
