#include "csl/agent_log.h"

namespace csl {

void logAgentMessage(int /*number*/, const char* /*facilityTag*/, int /*severity*/, std::string_view /*text*/) noexcept {}

}  // namespace csl
