#include "coordinator/core/bandwidth_throttling.h"

#include <algorithm>
#include <stdexcept>

#include "coordinator/core/record_fields.h"
#include "formats/schedule_mask.h"

namespace agent::coordinator {

namespace {

// Seven days from '0'/'1' text the way a seven-position bit set reads it
// (the last counted character is bit 0), then reversed so that character i
// from the left is day i.
std::uint32_t daysOfWeekBits(const std::string& text) {
  const std::size_t n = std::min<std::size_t>(text.size(), 7);
  std::uint32_t bits = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (text[j] != '0' && text[j] != '1') throw std::invalid_argument("invalid bitset<N> char");
    if (text[j] == '1') bits |= 1u << (n - 1 - j);
  }
  std::uint32_t reversed = 0;
  for (int i = 0; i < 7; ++i) {
    if ((bits >> i) & 1u) reversed |= 1u << (6 - i);
  }
  return reversed;
}

}  // namespace

BandwidthThrottlingSettings readBandwidthThrottlingSettings(
    const patterns::PropertyReaderInterface* section) {
  BandwidthThrottlingSettings s;
  if (section == nullptr) return s;
  s = BandwidthThrottlingSettings{false, 0, "", "", ""};
  readBool(*section, "Enabled", s.enabled);
  readInteger(*section, "MaxBandwidthInKilobitsPerSecond", s.maxBandwidthInKilobitsPerSecond);
  readString(*section, "DaysOfWeek", s.daysOfWeek);
  readString(*section, "StartTime", s.startTime);
  readString(*section, "EndTime", s.endTime);
  return s;
}

void writeBandwidthThrottlingSettings(const BandwidthThrottlingSettings& s,
                                      patterns::PropertySetInterface& section) {
  patterns::WriteBool(section, "Enabled", s.enabled);
  patterns::WriteInteger(section, "MaxBandwidthInKilobitsPerSecond",
                         s.maxBandwidthInKilobitsPerSecond);
  patterns::WriteString(section, "DaysOfWeek", s.daysOfWeek);
  patterns::WriteString(section, "StartTime", s.startTime);
  patterns::WriteString(section, "EndTime", s.endTime);
}

void addBandwidthProperties(const BandwidthThrottlingSettings& s,
                            patterns::PropertySetInterface& defaults) {
  const std::uint32_t days = daysOfWeekBits(s.daysOfWeek);
  // The day list writes no day as "0", which an engine reads as Sunday: no
  // day means no throttling, and the list stays empty as "Global.wyvc" has it.
  char buffer[kScheduleTextBufferSize] = {};
  if (days != 0) formatScheduleBits(buffer, days, false);
  patterns::WriteBool(defaults, "BandwidthThrottling.Unlimited", !s.enabled || days == 0);
  patterns::WriteInteger(defaults, "BandwidthThrottling.Usage", s.maxBandwidthInKilobitsPerSecond);
  patterns::WriteString(defaults, "BandwidthThrottling.DOW", buffer);
  patterns::WriteString(defaults, "BandwidthThrottling.StartTime", s.startTime);
  patterns::WriteString(defaults, "BandwidthThrottling.EndTime", s.endTime);
}

}  // namespace agent::coordinator
