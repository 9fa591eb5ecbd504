#pragma once
#include <string>

#include "csl/v_error.h"

namespace disk {

// Logs message 4101 (severity E) of the facility with the text of a Win32
// error code, as the disk code's failed calls report it. Never throws.
void LogWin32Error(const std::string& facility, int code);

// Message 8235 (severity E) of the facility with a Win32 error code and
// that code's text; the system's own table would give the text of the
// errno of the same number. Code 0 is told as 1.
VI18NError Win32SystemError(int facility, int code);

// The Win32 codes of a failed network: path, unexpected error, bad name,
// unreachable network, host or protocol, logon failure.
bool isNetworkFailure(int code);

}  // namespace disk
