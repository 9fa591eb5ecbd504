#pragma once
// The "BandwidthThrottling" section and the backup defaults it becomes.

#include <cstdint>
#include <functional>
#include <string>

#include "patterns/property_set.h"

namespace agent::coordinator {

struct BandwidthThrottlingSettings {
  bool enabled = false;
  std::int32_t maxBandwidthInKilobitsPerSecond = 0;
  std::string daysOfWeek = "0000000";
  std::string startTime;
  std::string endTime;
};

// An absent section (null) gives the defaults; in a present one an absent
// key is false, 0 or the empty text.
BandwidthThrottlingSettings readBandwidthThrottlingSettings(
    const patterns::PropertyReaderInterface* section);
void writeBandwidthThrottlingSettings(const BandwidthThrottlingSettings& settings,
                                      patterns::PropertySetInterface& section);
// A day text a save may store: empty (no day) or seven '0'/'1', Sunday
// first.
bool isStorableDaysOfWeek(const std::string& text);

// Sets the "BandwidthThrottling.*" backup defaults; no day selected is no
// throttling (Unlimited, empty day list). A day text with another
// character than '0' or '1' among its first seven is read as no day and
// given once per process and text to `warn` (when set), so that a stored
// value a start cannot read stops nothing.
void addBandwidthProperties(const BandwidthThrottlingSettings& settings,
                            patterns::PropertySetInterface& defaults,
                            const std::function<void(const std::string&)>& warn = {});

}  // namespace agent::coordinator
