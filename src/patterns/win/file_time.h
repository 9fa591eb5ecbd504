#pragma once
// File times as the shared client library's date-time record (UTC), by way
// of the Windows file-time count the library converts.

#include <time.h>

#include "csl/v_date_time.h"

namespace patterns::win {

// False when the library cannot convert the time.
bool IsoTimeFromTimespec(const struct timespec& time, isotime* out);
// False for a value the library rejects; the value is first brought to UTC.
bool TimespecFromIsoTime(const isotime& time, struct timespec* out);

}  // namespace patterns::win
