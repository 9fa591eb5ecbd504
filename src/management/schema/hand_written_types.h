#pragma once

// Aliases for the hand-written members of the generated management classes.
// The gSOAP interface headers declare them extern, so the generated code
// leaves them alone; this header passes through to the generated stub.

#include <cstdint>
#include <string>

namespace vorm {
class AgentInfo;
}

using hw_string = std::string;
using hw_int32 = std::int32_t;
using hw_agent_info = vorm::AgentInfo*;
