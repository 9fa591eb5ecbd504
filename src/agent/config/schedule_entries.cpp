#include "agent/config/schedule_entries.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "agent/config/conversions.h"
#include "agent/config/pair_texts.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/record_items.h"
#include "agent/config/task_data_values.h"
#include "formats/record_file.h"
#include "management/enumerations/job_enumerations.h"
#include "management/enumerations/process_enumerations.h"
#include "soapH.h"

namespace schedule_record_items {

constexpr int kPairListCode = 0;
constexpr int kBadTimeBlock = -750;
constexpr int32_t kWeeklyCycle = 0;
constexpr int32_t kMonthlyCycle = 1;
constexpr int32_t kCustomCycle = 2;

using vorm::record_items::ReadBool;
using vorm::record_items::ReadText;

// Decimal; a text without a number gives 0.
inline bool ReadInteger(const csl::Record& record, const char* item, int32_t& member) {
  return vorm::record_items::ReadNumber(record, item, member);
}

// The bits of a day text: character i of the first `width` characters sets
// bit width - n + i (n the characters used), so a full-width text is read
// lowest day first. Every character must be '0' or '1'.
uint32_t BitsOfText(const std::string& text, size_t width) {
  if (text.find_first_not_of("01") != std::string::npos) throw vorm::PelmarException(kBadTimeBlock);
  const size_t used = std::min(text.size(), width);
  uint32_t bits = 0;
  for (size_t i = 0; i < used; ++i)
    if (text[i] == '1') bits |= 1u << (width - used + i);
  return bits;
}

bool AllOnes(const std::string& text) { return text.find('0') == std::string::npos; }

// The first hour set: 24 for every hour, 23 when none of 0..22 is.
int FirstScheduledHour(const ScheduleMask& record) {
  if (record.hours == kScheduleAll) return 24;
  for (int h = 0; h <= 22; ++h)
    if (record.hours & (1u << h)) return h;
  return 23;
}

// The mask toCronText builds for a weekly (monthly) cycle read from
// `record`, taken from the bits rather than through the day, hour and
// minute texts: every month, the hour and minute given, and the days the day
// texts keep, all of them set standing for every day.
ScheduleMask CycleMask(const ScheduleMask& record, int hour, int minute, bool monthly) {
  ScheduleMask mask;
  if (monthly) {
    mask.days = (record.days | 1u) == kScheduleAll ? kScheduleAll : record.days;
    mask.weekdays = kScheduleAll;
  } else {
    mask.days = kScheduleAll;
    const uint32_t week = record.weekdays & 0x7Fu;
    mask.weekdays = week == 0x7Fu ? kScheduleAll : week;
  }
  mask.hours = 1u << hour;
  char digits[8] = {};
  std::to_chars(digits, digits + sizeof digits - 1, minute);
  parseScheduleMinutes(mask, digits);
  mask.months = kScheduleAll;
  return mask;
}

// Whether the block's first field is the minute, as a cycle writes it.
bool StartsWithMinuteField(std::string_view text, int minute) {
  char digits[4];
  const char* end = std::to_chars(digits, digits + sizeof digits, minute).ptr;
  const std::string_view field(digits, static_cast<size_t>(end - digits));
  return text.size() > field.size() && text.starts_with(field) && text[field.size()] == '/';
}

}  // namespace schedule_record_items

void agentdata__ScheduleEntry::fromRecord(const hw_event_record& record) {
  using namespace schedule_record_items;
  bool flag = enabled;
  ReadBool(record, "ScheduleEntryEnabled", flag);
  enabled = flag;
  ReadText(record, "ScheduleEntryIdentifier", identifier);
  flag = legacy;
  ReadBool(record, "ScheduleEntryLegacy", flag);
  legacy = flag;
  if (ReadInteger(record, "ScheduleEntryOperation", operationCode))
    operation = vorm::ScheduleOperation::to_str(operationCode);
  cycle.fromRecord(record);
  options.fromRecord(record);
}

void agentdata__ScheduleCycle::fromRecord(const hw_event_record& record) {
  using namespace schedule_record_items;
  ReadText(record, "ScheduleEntryScheduleCycleCustom", custom);
  ReadText(record, "ScheduleEntryScheduleCycleDaysOfMonth", daysOfMonth);
  ReadText(record, "ScheduleEntryScheduleCycleDaysOfWeek", daysOfWeek);
  ReadInteger(record, "ScheduleEntryScheduleCycleHour", hour);
  bool flag = lastDayOfMonth;
  ReadBool(record, "ScheduleEntryScheduleCycleLastDayOfMonth", flag);
  lastDayOfMonth = flag;
  ReadInteger(record, "ScheduleEntryScheduleCycleMinute", minute);
  if (ReadInteger(record, "ScheduleEntryScheduleCycleType", typeCode))
    type = vorm::ScheduleCycleType::to_str(typeCode);
}

void agentdata__ScheduleOptions::fromRecord(const hw_event_record& record) {
  using namespace schedule_record_items;
  if (const std::string* value = record.FindValue("ScheduleEntryScheduleOptionsBackupType")) {
    backupType = *value;
    backupTypeCode = vorm::BackupType::from_str(backupType);
  }
  if (const std::string* value = record.FindValue("ScheduleEntryScheduleOptionsCompressionKey")) {
    compressionLevel = *value;
    compressionLevelCode = vorm::CompressionLevel::from_str(compressionLevel);
  }
  ReadInteger(record, "ScheduleEntryScheduleOptionsDeferAfter", deferAfter);
  bool flag = deleteDataSourceLogs;
  ReadBool(record, "ScheduleEntryScheduleOptionsDeleteDataSourceLogs", flag);
  deleteDataSourceLogs = flag;
  flag = deltaProcessing;
  ReadBool(record, "ScheduleEntryScheduleOptionsDeltaProcessing", flag);
  deltaProcessing = flag;
  flag = quickFileScan;
  ReadBool(record, "ScheduleEntryScheduleOptionsQuickFileScan", flag);
  quickFileScan = flag;
  ReadText(record, "ScheduleEntryScheduleOptionsRetention", retention);
}

// The time block of a weekly or monthly cycle, or a custom one as it
// stands; anything that cannot be written is a bad time block.
hw_string agentdata__ScheduleCycle::toCronText() const {
  using namespace schedule_record_items;
  const ScheduleMask record = vorm::cycleMask(*this);
  if (typeCode == kCustomCycle) return custom;
  const std::string text = vorm::scheduleRecordToText(record);
  if (text.empty()) throw vorm::PelmarException(kBadTimeBlock);
  return text;
}

void agentdata__ScheduleCycle::fromCronText(const hw_string& text) {
  vorm::cycleFromCronText(*this, text);
}

namespace vorm {

void addPairListCustomInfo(std::vector<agentdata__CustomObject>& customInfo,
                           const std::string& name, const std::string& value) {
  customInfo.emplace_back(static_cast<hw_int32>(schedule_record_items::kPairListCode),
                          PairListXmlText({{name, value}}, true, true));
}

ScheduleMask cycleMask(const agentdata__ScheduleCycle& cycle) {
  using namespace schedule_record_items;
  ScheduleMask record;
  if (cycle.typeCode == kCustomCycle) {
    if (cycle.custom.empty() || parseScheduleSpec(record, cycle.custom.c_str()) == 0)
      throw vorm::PelmarException(kBadTimeBlock);
    return record;
  }
  if (cycle.typeCode != kWeeklyCycle && cycle.typeCode != kMonthlyCycle)
    throw vorm::PelmarException(kBadTimeBlock);
  if (cycle.typeCode == kMonthlyCycle) {
    daysOfMonthFromText(record, cycle.daysOfMonth);
    if (cycle.lastDayOfMonth) record.days |= 1u;
    record.weekdays = kScheduleAll;
  } else {
    record.days = kScheduleAll;
    daysOfWeekFromText(record, cycle.daysOfWeek);
  }
  parseHourField(record, std::to_string(cycle.hour));
  parseScheduleMinutes(record, std::to_string(cycle.minute).c_str());
  record.months = kScheduleAll;
  return record;
}

std::string scheduleRecordToText(const ScheduleMask& record) {
  char buffer[kScheduleTextBufferSize] = {};
  return formatScheduleSpec(buffer, record) == 0 ? std::string() : std::string(buffer);
}

int firstScheduledMinute(const ScheduleMask& record) {
  for (int minute = 0; minute < 60; ++minute) {
    const uint32_t bits = minute < 32 ? record.minutesLow : record.minutesHigh;
    if (bits & (1u << (minute % 32))) return minute;
  }
  return 60;
}

void parseHourField(ScheduleMask& record, const std::string& text) {
  if (!text.empty() && text[0] == '*') {
    record.hours = kScheduleAll;
    return;
  }
  const std::string limited = text.substr(0, kScheduleTextLimit);
  uint32_t hours = 0;
  size_t start = 0;
  while (start <= limited.size()) {
    const size_t end = limited.find_first_of(",.", start);
    const std::string item = limited.substr(start, end == std::string::npos ? end : end - start);
    const size_t dash = item.find('-');
    const int first = std::atoi(item.c_str());
    const int last = dash == std::string::npos ? first : std::atoi(item.c_str() + dash + 1);
    for (int hour = std::max(first, 0); hour <= last && hour < 32; ++hour) hours |= 1u << hour;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  record.hours = hours;
}

std::string daysOfMonthToText(const ScheduleMask& record) {
  if (record.days == kScheduleAll) return std::string(31, '1');
  std::string text(31, '0');
  for (int i = 0; i < 31; ++i)
    if (record.days & (1u << (i + 1))) text[i] = '1';
  return text;
}

std::string daysOfWeekToText(const ScheduleMask& record) {
  if (record.weekdays == kScheduleAll) return std::string(7, '1');
  std::string text(7, '0');
  for (int i = 0; i < 7; ++i)
    if (record.weekdays & (1u << i)) text[i] = '1';
  return text;
}

void daysOfMonthFromText(ScheduleMask& record, const std::string& text) {
  using namespace schedule_record_items;
  const uint32_t bits = BitsOfText(text, 32);
  record.days = AllOnes(text) ? kScheduleAll : bits;
}

void daysOfWeekFromText(ScheduleMask& record, const std::string& text) {
  using namespace schedule_record_items;
  const uint32_t bits = BitsOfText(text, 7);
  record.weekdays = text.size() == 7 && AllOnes(text) ? kScheduleAll : bits;
}

size_t findScheduleSeparator(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (isScheduleSeparator(text[i])) return i;
  return std::string::npos;
}

size_t skipScheduleSeparators(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (!isScheduleSeparator(text[i])) return i;
  return std::string::npos;
}

// A block that names one hour and one minute of every month, and every day
// of the month or every weekday, becomes a weekly or monthly cycle; any
// other is kept verbatim as a custom one.
void cycleFromCronText(agentdata__ScheduleCycle& cycle, std::string_view text) {
  using namespace schedule_record_items;
  // Only the first kScheduleTextLimit characters of a block count.
  char spec[kScheduleTextLimit + 1];
  spec[text.copy(spec, kScheduleTextLimit)] = '\0';
  ScheduleMask record;
  if (text.empty() || parseScheduleSpec(record, spec) == 0)
    throw vorm::PelmarException(kBadTimeBlock);
  const int hour = FirstScheduledHour(record);
  const int minute = firstScheduledMinute(record);
  const bool monthly = record.days != kScheduleAll;
  // The cycle's text holds its one minute, so it can be written whenever
  // there is a minute, and a block whose first field is not that minute
  // differs from it without writing it.
  const bool writable = minute < 60;
  char written[kScheduleTextBufferSize];
  if (writable && (!StartsWithMinuteField(text, minute) ||
                   (formatScheduleSpec(written, CycleMask(record, hour, minute, monthly)) != 0 &&
                    text != written))) {
    cycle.typeCode = kCustomCycle;
    cycle.custom = text;
    cycle.daysOfMonth.clear();
    cycle.daysOfWeek.clear();
    cycle.lastDayOfMonth = false;
    cycle.hour = 0;
    cycle.minute = 0;
    return;
  }
  cycle.daysOfMonth = daysOfMonthToText(record);
  cycle.lastDayOfMonth = (record.days & 1u) != 0;
  cycle.daysOfWeek = daysOfWeekToText(record);
  cycle.hour = hour;
  cycle.minute = minute;
  cycle.custom.clear();
  cycle.typeCode = monthly ? kMonthlyCycle : kWeeklyCycle;
  // A record without a minute has no block to write back.
  if (!writable) throw vorm::PelmarException(kBadTimeBlock);
}

}  // namespace vorm
