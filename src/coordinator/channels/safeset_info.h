#pragma once
// A safeset record of a vault as the management schema describes it to the
// console.

#include <cstdint>
#include <string>

#include "csl/v_date_time.h"

class VSynchEntry;
class agentdata__SafesetInfo;

namespace agent::coordinator {

// The status name of a safeset's location kind ("LOCAL", "ONLINE", ...,
// "UNKNOWN").
std::string safesetStatusOfLocation(std::uint32_t locationKind);

// The expiry date of a safeset stored at `locationKind` and backed up at
// `backupTime`, by its retention counters (days online, nearline, offline).
std::string safesetExpiryText(std::uint32_t locationKind, const isotime& backupTime,
                              const std::uint32_t (&retention)[6]);

// Fills `info` from the safeset record; its times are given in the zone
// `localZoneOffset` (minutes east of UTC).
void fillSafesetInfo(const VSynchEntry& entry, int localZoneOffset, agentdata__SafesetInfo& info);

}  // namespace agent::coordinator
