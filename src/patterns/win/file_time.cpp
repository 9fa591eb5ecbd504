#include "patterns/win/file_time.h"

#include <cstdint>

namespace patterns::win {
namespace {

constexpr std::int64_t kEpochDifference = 11644473600;  // seconds from 1601 to 1970
constexpr std::int64_t kTicksPerSecond = 10000000;

}  // namespace

bool IsoTimeFromTimespec(const struct timespec& time, isotime* out) {
  const std::int64_t seconds = static_cast<std::int64_t>(time.tv_sec) + kEpochDifference;
  if (seconds < 0) return false;
  const auto ticks = static_cast<std::uint64_t>(seconds * kTicksPerSecond + time.tv_nsec / 100);
  // A zero count would read as "now".
  if (ticks == 0) return false;
  const FILETIME file_time{static_cast<std::uint32_t>(ticks),
                           static_cast<std::uint32_t>(ticks >> 32)};
  return VDateTime::FromFileTime(out, &file_time) == 1;
}

bool TimespecFromIsoTime(const isotime& time, struct timespec* out) {
  FILETIME file_time{};
  if (VDateTime::ToFileTime(&time, &file_time) != 1) return false;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime;
  out->tv_sec =
      static_cast<time_t>(static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDifference);
  out->tv_nsec = static_cast<long>(ticks % kTicksPerSecond) * 100;
  return true;
}

}  // namespace patterns::win
