#include "platform/processor_count.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace platform {

namespace {

std::optional<std::string> ReadSmallFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "200000 100000" (v2 cpu.max); "max ..." means no quota.
std::optional<double> QuotaV2(const std::filesystem::path& folder) {
  const auto text = ReadSmallFile(folder / "cpu.max");
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string quota;
  double period = 0;
  if (!(in >> quota >> period) || quota == "max" || period <= 0) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(quota.c_str(), &end);
  if (end == quota.c_str() || *end != '\0' || value <= 0) return std::nullopt;
  return value / period;
}

// cpu.cfs_quota_us of -1 means no quota.
std::optional<double> QuotaV1(const std::filesystem::path& folder) {
  const auto quotaText = ReadSmallFile(folder / "cpu.cfs_quota_us");
  const auto periodText = ReadSmallFile(folder / "cpu.cfs_period_us");
  if (!quotaText || !periodText) return std::nullopt;
  double quota = 0;
  double period = 0;
  if (!(std::istringstream(*quotaText) >> quota) || !(std::istringstream(*periodText) >> period) ||
      quota <= 0 || period <= 0) {
    return std::nullopt;
  }
  return quota / period;
}

void KeepLowest(std::optional<double>& lowest, std::optional<double> value) {
  if (value && (!lowest || *value < *lowest)) lowest = value;
}

// The folder of a cgroup path and of each ancestor, up to the mount itself.
std::vector<std::filesystem::path> WithAncestors(const std::filesystem::path& mount,
                                                 const std::string& cgroupPath) {
  std::vector<std::filesystem::path> folders;
  std::filesystem::path relative = std::filesystem::path(cgroupPath).relative_path();
  for (;;) {
    folders.push_back(mount / relative);
    if (relative.empty()) break;
    relative = relative.parent_path();
  }
  return folders;
}

}  // namespace

std::optional<double> CgroupCpuQuota(const std::filesystem::path& cgroupRoot,
                                     const std::string& selfCgroup) {
  std::optional<double> lowest;
  std::istringstream lines(selfCgroup);
  std::string line;
  while (std::getline(lines, line)) {
    // "hierarchy-id:controllers:path"; the path may hold colons itself.
    const auto first = line.find(':');
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos) continue;
    if (controllers.empty()) {
      for (const auto& folder : WithAncestors(cgroupRoot, path))
        KeepLowest(lowest, QuotaV2(folder));
      continue;
    }
    std::istringstream names(controllers);
    std::string name;
    bool cpu = false;
    while (std::getline(names, name, ',')) cpu = cpu || name == "cpu";
    if (!cpu) continue;
    for (const char* mount : {"cpu,cpuacct", "cpuacct,cpu", "cpu"}) {
      for (const auto& folder : WithAncestors(cgroupRoot / mount, path))
        KeepLowest(lowest, QuotaV1(folder));
    }
  }
  return lowest;
}

unsigned UsableProcessorCount() {
  unsigned count = 0;
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) count = CPU_COUNT(&set);
  if (count == 0) count = std::max(1u, std::thread::hardware_concurrency());
  const auto selfCgroup = ReadSmallFile("/proc/self/cgroup");
  if (selfCgroup) {
    if (const auto quota = CgroupCpuQuota("/sys/fs/cgroup", *selfCgroup)) {
      count = std::min(count, static_cast<unsigned>(std::max(1.0, std::ceil(*quota))));
    }
  }
  return count;
}

}  // namespace platform
