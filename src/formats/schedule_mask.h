#pragma once
// The schedule specification text: five fields separated by '/' (minutes,
// hours, days, months, weekdays), each "*" or a list of numbers and ranges
// separated by ',' or '.'; a day item beginning with 'L' means the last day
// of the month.

#include <cstdint>
#include <string>
#include <string_view>

#include "csl/v_date_time.h"

// Six bit sets; all bits set (-1) stands for "*".
struct ScheduleMask {
  std::uint32_t minutesLow = 0;   // minutes 0..31
  std::uint32_t minutesHigh = 0;  // bit n: minute 32 + n
  std::uint32_t hours = 0;
  std::uint32_t days = 0;  // bits 1..31; bit 0: the last day of the month
  std::uint32_t months = 0;
  std::uint32_t weekdays = 0;  // 0 = Sunday
};

inline constexpr std::uint32_t kScheduleAll = 0xFFFFFFFFu;
// Longest canonical text plus its terminating zero.
inline constexpr std::size_t kScheduleTextBufferSize = 512;
// Only this many characters of a specification text count.
inline constexpr std::size_t kScheduleTextLimit = 127;

// 1 on success; 0 when a field is missing or empty (the fields before it
// stay filled). The mask is cleared first.
int parseScheduleSpec(ScheduleMask& mask, const char* text);
// Parses one minute field into the two minute sets; always 1.
int parseScheduleMinutes(ScheduleMask& mask, const char* text);
// Parses one other field; lastDay enables the 'L' day items. Always 1.
int parseScheduleField(std::uint32_t& set, const char* text, bool lastDay);

// The writers put the text and its terminating zero into a buffer of at
// least kScheduleTextBufferSize bytes and return its length.
// 0 (nothing written) when the minute set is empty.
int formatScheduleSpec(char* buffer, const ScheduleMask& mask);
// 0 (nothing written) when both sets are empty.
int formatScheduleMinutes(char* buffer, std::uint32_t low, std::uint32_t high);
// At least 1: the empty set is written "0".
int formatScheduleBits(char* buffer, std::uint32_t set, bool lastDay);

// The canonical text, or empty when the mask cannot be written.
std::string scheduleSpecText(const ScheduleMask& mask);

// Whether the mask selects a minute that exists: a minute 0..59, an hour
// 0..23, a weekday 0..6 and a month 1..12 that holds a selected day (29
// February counts) or the last day. The next-run search finds a run for
// every mask this accepts and none for any other, so a save and the
// scheduler's start judge a schedule alike.
bool scheduleCanEverRun(const ScheduleMask& mask);

// Whether every reader reads the whole block as written: it is at most
// kScheduleTextLimit characters, has its five fields, and each field is "*"
// or a list of items, each a number its field holds (minutes 0..59, hours
// 0..23, days 0..31 with 0 the last day, months 1..12, weekdays 0..6) or a
// range of two such numbers joined by '-', the first not above the second;
// in the day field "L" or "LAST" may stand alone or end a range. The parser
// reads any other item as another time ('x' as 0, "5-3" as none, "*,9" as
// every minute) and a longer block only in part.
bool scheduleBlockReadWhole(std::string_view text);

// Moves the time to the first minute at or after it (in the process's local
// zone) that the schedule text selects and returns 1. Returns 0 with the
// time unchanged when the text does not parse or the time is invalid, and 0
// with the time cleared when nothing matches within the search window.
int computeNextScheduledRun(isotime& time, const char* text);
// The same for a parsed mask.
int computeNextScheduledRun(isotime& time, const ScheduleMask& mask);
