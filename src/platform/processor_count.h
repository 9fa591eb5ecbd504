#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Processors this process may use: those of its affinity mask, lowered to its
// cgroup's CPU quota where one is set (rounded up). At least 1. A count from
// the machine alone oversizes thread pools in a pinned process or a container.
unsigned UsableProcessorCount();

// The CPU quota, in processors, that the cgroup files under cgroupRoot (for
// example "/sys/fs/cgroup") set for the cgroups listed in selfCgroup (text of
// the form of /proc/self/cgroup), their ancestors included: the lowest one.
// Empty when none sets a quota or the files cannot be read.
std::optional<double> CgroupCpuQuota(const std::filesystem::path& cgroupRoot,
                                     const std::string& selfCgroup);

}  // namespace platform
