#include "coordinator/core/bandwidth_throttling.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

#include "coordinator/core/record_fields.h"
#include "formats/schedule_mask.h"

namespace agent::coordinator {

namespace {

// Seven days from '0'/'1' text the way a seven-position bit set reads it
// (the last counted character is bit 0), then reversed so that character i
// from the left is day i; none for another character among those seven.
std::optional<std::uint32_t> daysOfWeekBits(const std::string& text) {
  const std::size_t n = std::min<std::size_t>(text.size(), 7);
  std::uint32_t bits = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (text[j] != '0' && text[j] != '1') return std::nullopt;
    if (text[j] == '1') bits |= 1u << (n - 1 - j);
  }
  std::uint32_t reversed = 0;
  for (int i = 0; i < 7; ++i) {
    if ((bits >> i) & 1u) reversed |= 1u << (6 - i);
  }
  return reversed;
}

// True the first time this process meets the text.
bool firstTimeFor(const std::string& text) {
  static std::mutex lock;
  static std::set<std::string> seen;
  std::lock_guard<std::mutex> hold(lock);
  return seen.insert(text).second;
}

}  // namespace

bool isStorableDaysOfWeek(const std::string& text) {
  return text.empty() || (text.size() == 7 && text.find_first_not_of("01") == std::string::npos);
}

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
                            patterns::PropertySetInterface& defaults,
                            const std::function<void(const std::string&)>& warn) {
  const std::optional<std::uint32_t> read = daysOfWeekBits(s.daysOfWeek);
  if (!read && warn && firstTimeFor(s.daysOfWeek))
    warn("The bandwidth-throttling day set \"DaysOfWeek\" '" + s.daysOfWeek +
         "' of the \"BandwidthThrottling\" section is not a text of 0 and 1 per day; it is read "
         "as no day, without throttling.");
  const std::uint32_t days = read.value_or(0);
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
