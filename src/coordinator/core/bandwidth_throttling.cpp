#include "coordinator/core/bandwidth_throttling.h"

#include <mutex>
#include <set>

#include "coordinator/core/record_fields.h"
#include "formats/schedule_mask.h"

namespace agent::coordinator {

namespace {

// True the first time this process meets the text.
bool firstTimeFor(const std::string& text) {
  static std::mutex lock;
  static std::set<std::string> seen;
  std::lock_guard<std::mutex> hold(lock);
  return seen.insert(text).second;
}

}  // namespace

std::string usedDaysOfWeek(const std::string& text, bool* readable) {
  constexpr std::size_t kDays = 7;
  if (readable != nullptr) *readable = true;
  if (text.empty()) return text;
  const std::string counted = text.substr(0, kDays);
  if (counted.find_first_not_of("01") != std::string::npos) {
    if (readable != nullptr) *readable = false;
    return std::string(kDays, '0');
  }
  // Read as a bit set once was: the missing leading days are unset.
  return std::string(kDays - counted.size(), '0') + counted;
}

bool isStorableDaysOfWeek(const std::string& text) { return usedDaysOfWeek(text) == text; }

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
  bool readable = true;
  const std::string used = usedDaysOfWeek(s.daysOfWeek, &readable);
  if (!readable && warn && firstTimeFor(s.daysOfWeek))
    warn("The bandwidth-throttling day set \"DaysOfWeek\" '" + s.daysOfWeek +
         "' of the \"BandwidthThrottling\" section is not a text of 0 and 1 per day; it is read "
         "as no day, without throttling.");
  std::uint32_t days = 0;
  for (std::size_t day = 0; day < used.size(); ++day)
    if (used[day] == '1') days |= 1u << day;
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
