#pragma once
// Logging of file name failures (facility FNAM).
#include <string_view>

namespace csl {

// Logs FNAM `messageNumber` with severity E and the parameters (limit, name).
void logFileNameError(int messageNumber, int limit, std::string_view name) noexcept;

}  // namespace csl
