#pragma once
// Names of the parameter files of selection scans, and the moments that
// make names and dataset ids unique.
#include <string>

#include "csl/v_date_time.h"

namespace vorm {

// The current UTC time to the hundredth, without zone; later than every
// moment this function gave before in this process. Thread-safe.
isotime uniqueUtcDateTime();

// "proc-" + the UTC time in compact form + ".vsppx", e.g.
// "proc-2024013109301542+0000.vsppx". The hundredths move on past every name
// this process handed out before and, given a folder, past every file found
// there, so two calls never give the same name. Thread-safe.
std::string makeProcessFileName(const std::string& folder = std::string());

// The name for one moment (a UTC time without zone), as it stands.
std::string processFileNameAt(const isotime& utc);

}  // namespace vorm
