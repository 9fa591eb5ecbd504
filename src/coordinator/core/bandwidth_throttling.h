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
// The day text as a start uses a stored one, which is also what a load
// answers: empty stays empty (no day); otherwise seven '0'/'1', Sunday
// first. Only the first seven characters count, and a shorter text (as an
// earlier version stored it) is the last days of the week ("0111" is
// "0000111"). A text with another character among those counted is read as
// no day, "0000000", with `readable` (when given) set to false.
std::string usedDaysOfWeek(const std::string& text, bool* readable = nullptr);
// A day text a save may store: one that is its own used form, so empty or
// seven '0'/'1'.
bool isStorableDaysOfWeek(const std::string& text);

// Sets the "BandwidthThrottling.*" backup defaults from the used day text;
// no day selected is no throttling (Unlimited, empty day list). A text read
// as no day for its characters is given once per process and text to
// `warn` (when set), so that a stored value a start cannot read stops
// nothing.
void addBandwidthProperties(const BandwidthThrottlingSettings& settings,
                            patterns::PropertySetInterface& defaults,
                            const std::function<void(const std::string&)>& warn = {});

}  // namespace agent::coordinator
