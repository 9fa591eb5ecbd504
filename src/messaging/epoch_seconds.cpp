#include "messaging/epoch_seconds.h"

namespace tavro {

namespace {

isotime Epoch() {
  isotime epoch{};
  epoch.year = 1970;
  epoch.month = 1;
  epoch.day = 1;
  return epoch;
}

}  // namespace

std::uint32_t SecondsSinceEpoch(const isotime& time) {
  const isotime epoch = Epoch();
  return VDateTime::SecondsUntil(&epoch, &time);
}

isotime TimeFromEpochSeconds(std::uint64_t seconds) {
  isotime time = Epoch();
  const auto low = static_cast<std::uint32_t>(seconds);
  if (low != 0) VDateTime::AddSeconds(&time, low);
  return time;
}

}  // namespace tavro
