#pragma once

// Whether the directory service exists on this computer, and on older
// systems whether it is online.

#include <cstdint>

namespace vorm {

class AgentInfo;

// The ActiveDirectoryState code of the component: 0 absent, 1 online, 2
// offline, 3 unknown; 5 for any component other than the directory service
// (1), which nothing examines. Raises -4 when it cannot be asked.
int32_t getActiveDirectoryState(const AgentInfo& info, int32_t component);

}  // namespace vorm
