#pragma once
// Display elements of a selector's start location. The selector's own
// members (reading and writing selection strings) are declared with the
// schema class. Selection strings are Windows texts of the job's data
// source ("/" separated for vSphere), never paths of this host.
#include <cstdint>
#include <string>
#include <vector>

class agentdata__ObjectSpec;

namespace vorm {

// Clears `displayLocation` and fills it with one element per displayed
// level of `startLocation` (a head element for the volume, except for DPM,
// then the directory levels), shaped by the data-source type.
void fillDisplayLocation(int32_t dataSourceType, const std::string& startLocation,
                         std::vector<agentdata__ObjectSpec>& displayLocation);

}  // namespace vorm
