#pragma once
#include <string>

namespace disk {

// Logs message 4101 (severity E) of the facility with the text of a Win32
// error code, as the disk code's failed calls report it. Never throws.
void LogWin32Error(const std::string& facility, int code);

// The Win32 codes of a failed network: path, unexpected error, bad name,
// unreachable network, host or protocol, logon failure.
bool isNetworkFailure(int code);

}  // namespace disk
