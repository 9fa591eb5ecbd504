#pragma once
// Logging of file name failures (facility FNAM).
#include <string_view>

namespace csl {

// Logs FNAM `messageNumber` with severity E and the parameters (limit, name).
void logFileNameError(int messageNumber, int limit, std::string_view name) noexcept;

// Logs a system error of a file name operation (FNAM 4101, severity E).
void logFileNameSystemError(int error) noexcept;

// Logs the failure of a wildcard match (NONE 4723, 4096 candidate, 4096
// pattern, 4724; severity I).
void logWildcardFailure(const char* candidate, const char* pattern) noexcept;

}  // namespace csl
