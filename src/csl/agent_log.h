#pragma once
// Logging of the agent utilities' failures through the process-wide logger.
#include <string_view>

namespace csl {

inline constexpr int kSeverityInformation = 1;
inline constexpr int kSeverityError = 3;

// Logs message `number` of the facility tag with one text parameter.
void logAgentMessage(int number, const char* facilityTag, int severity, std::string_view text) noexcept;

}  // namespace csl
