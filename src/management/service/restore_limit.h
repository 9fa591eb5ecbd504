#pragma once

// How many restore processes one startJobsRestore request may start.

#include <cstdint>
#include <string>

namespace vorm {

class AgentInfo;

// Global settings key "Restore.Maximum_Concurrent_Restore_Processes".
inline constexpr int kMaximumConcurrentRestoreProcessesKey = 2060;
inline constexpr uint32_t kDefaultRestoreProcessLimit = 50;

// The limit from the agent's global settings: the default when they cannot
// be read or the key is absent.
uint32_t restoreProcessLimit(const AgentInfo& info);
// A value made only of decimal digits gives its number (empty: 0, which
// refuses every start); any other character, or a number beyond 32 bits,
// gives the default.
uint32_t restoreProcessLimitFromText(const std::string& text);

}  // namespace vorm
