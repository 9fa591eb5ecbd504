#pragma once

#include <string>

namespace platform {

// The system's text for an errno value, without a final period; "unknown
// error code 0x<HEX>" when the system has none.
std::string formatOSError(int code);

// The message module that holds the texts of the Win32 codes this platform's
// Windows stand-ins answer with (the service, share and connection tables).
inline constexpr const char* kWin32MessageModule = "kernel32.dll";

// The text of a code from a message module's table: kWin32MessageModule
// selects the Win32 table; an empty or unknown module the system's (errno)
// table. Line breaks are cleaned and one final period removed as above.
// withCode wraps it as " (OS error (0x<HEX>): <text>)", with "unknown" for
// an empty text; the leading blank lets callers append it to their own text.
std::string formatOSError(int code, const std::string& module, bool withCode);

}  // namespace platform
