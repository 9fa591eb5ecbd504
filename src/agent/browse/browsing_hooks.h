#pragma once

namespace vorm {
namespace browse {

// Gives the job definitions and schedules below this layer what they ask of
// browsing: the backup devices, the Exchange MAPI server name and the
// schedule scripts. Once at start, before jobs are loaded.
void installBrowsingHooks();

}  // namespace browse
}  // namespace vorm
