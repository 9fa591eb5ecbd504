#pragma once
// Schedule entries beyond their hooks: the option flags kept as custom
// objects, and the conversions between a cycle's texts and the bit sets of
// a schedule specification. The fromRecord, to_str and parse members are
// declared with the classes.
#include <string>
#include <string_view>
#include <vector>

#include "agent/config/management_helpers.h"
#include "formats/schedule_mask.h"

class agentdata__CustomObject;
class agentdata__ScheduleCycle;
class agentdata__ScheduleOptions;

namespace vorm {

// Appends one flag: a pair list holding (name, value) alone, its field
// marked for localisation.
void addPairListCustomInfo(std::vector<agentdata__CustomObject>& customInfo,
                           const std::string& name, const std::string& value);

// The times a cycle selects: a custom cycle's block as parsed, a weekly or
// monthly cycle's fields as they stand, so a day set left empty stays empty
// (its block would write it "0": Sunday, or the last day of the month).
// PelmarException -750 for an unknown type or a custom block that does not
// parse.
ScheduleMask cycleMask(const agentdata__ScheduleCycle& cycle);
// The canonical specification text; empty when it cannot be written.
std::string scheduleRecordToText(const ScheduleMask& record);
// The lowest minute set; 60 when none is.
int firstScheduledMinute(const ScheduleMask& record);
// "*" (leading) sets every hour; else items "a" and "a-b" separated by ','
// or '.'; the result replaces the hours.
void parseHourField(ScheduleMask& record, const std::string& text);
// 31 characters, character i for day i + 1 (the last-day bit is left out).
std::string daysOfMonthToText(const ScheduleMask& record);
// Seven characters, character i for weekday i (0 Sunday).
std::string daysOfWeekToText(const ScheduleMask& record);
// The inverses for texts of those lengths: all '1' gives every day (for the
// month an empty text too). A text holding another character than '0' and
// '1' throws PelmarException -750 and leaves the record as it was.
void daysOfMonthFromText(ScheduleMask& record, const std::string& text);
void daysOfWeekFromText(ScheduleMask& record, const std::string& text);

// The separators of a schedule line and of its option text: blank, tab, CR
// and LF. The first separator at or after `from`, and the first other
// character; npos when there is none.
inline bool isScheduleSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
size_t findScheduleSeparator(std::string_view text, size_t from = 0);
size_t skipScheduleSeparators(std::string_view text, size_t from);

// The members behind agentdata__ScheduleCycle::fromCronText and
// agentdata__ScheduleOptions::parse, for texts that are parts of a line.
void cycleFromCronText(agentdata__ScheduleCycle& cycle, std::string_view text);
int parseScheduleOptions(agentdata__ScheduleOptions& options, std::string_view text);

}  // namespace vorm
