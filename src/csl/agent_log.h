#pragma once
// Logging of the agent utilities' failures through the process-wide logger.
#include <string_view>

#include "csl/severity.h"

namespace csl {

// Logs message `number` of the facility tag with one text parameter.
void logAgentMessage(int number, const char* facilityTag, int severity,
                     std::string_view text) noexcept;

}  // namespace csl
