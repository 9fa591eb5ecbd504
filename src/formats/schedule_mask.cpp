#include "formats/schedule_mask.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/ascii_case.h"

namespace {

constexpr int kMinuteLimit = 59;
constexpr int kFieldLimit = 31;

// atoi: leading white space, an optional sign, digits up to the first other
// character; no digits gives 0. Saturates instead of overflowing.
long atoiLike(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < 100000) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

bool startsWithL(std::string_view text) {
  return !text.empty() && (text[0] == 'L' || text[0] == 'l');
}

// Calls item(text) for every item of a field's list, empty ones included,
// split where the parser splits them.
template <class Item>
void forEachItemText(std::string_view field, Item item) {
  std::size_t start = 0;
  while (start <= field.size()) {
    std::size_t end = field.find_first_of(",.", start);
    if (end == std::string_view::npos) end = field.size();
    item(field.substr(start, end - start));
    start = end + 1;
  }
}

// Calls item(first, last) for every number or range of the list, as
// written (a single number is first == last; a range ending in 'L' ends at
// 31), and lastDay() for an 'L' day item or range end.
template <class Item, class LastDay>
void forEachItem(std::string_view field, bool allowLast, Item item, LastDay lastDay) {
  forEachItemText(field, [&](std::string_view text) {
    if (text.empty()) return;
    if (allowLast && startsWithL(text)) {
      lastDay();
      return;
    }
    // A '-' at the front is the number's sign, not a range.
    const std::size_t dash = text.find('-', 1);
    const long first = atoiLike(text.substr(0, dash));
    long last = first;
    if (dash != std::string_view::npos) {
      const std::string_view tail = text.substr(dash + 1);
      if (allowLast && startsWithL(tail)) {
        last = kFieldLimit;
        lastDay();
      } else {
        last = atoiLike(tail);
      }
    }
    item(first, last);
  });
}

// Calls select(value) for every value the list selects, values outside
// 0..limit left out; lastDay(true) for an 'L' day item or range end.
template <class Select, class LastDay>
void parseList(std::string_view field, int limit, bool allowLast, Select select, LastDay lastDay) {
  forEachItem(
      field, allowLast,
      [&](long first, long last) {
        if (first < 0) first = 0;
        if (last > limit) last = limit;
        for (long v = first; v <= last; ++v) select(static_cast<int>(v));
      },
      lastDay);
}

// Splits the text into its fields; returns how many leading fields are
// present and non-empty. The weekday field ends at a blank or a tab too.
int splitFields(std::string_view rest, std::string_view (&fields)[5]) {
  for (int k = 0; k < 5; ++k) {
    std::size_t end = k < 4 ? rest.find('/') : rest.find_first_of("/ \t");
    if (end == std::string_view::npos) end = rest.size();
    fields[k] = rest.substr(0, end);
    if (fields[k].empty()) return k;
    if (end == rest.size()) return k < 4 ? k + 1 : 5;
    rest.remove_prefix(end + 1);
  }
  return 5;
}

void parseMinutesField(ScheduleMask& mask, std::string_view field) {
  mask.minutesLow = mask.minutesHigh = 0;
  if (!field.empty() && field[0] == '*') {
    mask.minutesLow = mask.minutesHigh = kScheduleAll;
    return;
  }
  parseList(
      field, kMinuteLimit, false,
      [&](int m) {
        if (m < 32)
          mask.minutesLow |= 1u << m;
        else
          mask.minutesHigh |= 1u << (m - 32);
      },
      [] {});
}

void parseBitsField(std::uint32_t& set, std::string_view field, bool lastDay) {
  set = 0;
  if (!field.empty() && field[0] == '*') {
    set = kScheduleAll;
    return;
  }
  parseList(
      field, kFieldLimit, lastDay, [&](int v) { set |= 1u << v; }, [&] { set |= 1u; });
}

bool minuteSelected(const ScheduleMask& mask, int minute) {
  return minute < 32 ? (mask.minutesLow >> minute) & 1u : (mask.minutesHigh >> (minute - 32)) & 1u;
}

// Gregorian calendar: counting 1900 as a leap year would put every later
// weekday one day off.
int monthLength(int month, int year) { return daysInMonth(month, year); }
int weekday(int day, int month, int year) { return weekdayOf(day, month, year); }

int localZoneOffset() {
  const int stored = storedLocalZoneOffset();
  return stored == kUnknownZoneOffset ? refreshLocalZoneOffset() : stored;
}

// Appends the separator and a number below 100, as "%s%u" would, without
// the cost of a formatted print per item.
int AppendScheduleNumber(char* buffer, const char* separator, unsigned value) {
  int length = 0;
  while (*separator != '\0') buffer[length++] = *separator++;
  if (value >= 10) buffer[length++] = static_cast<char>('0' + value / 10 % 10);
  buffer[length++] = static_cast<char>('0' + value % 10);
  buffer[length] = '\0';
  return length;
}

// Appends a fixed text, as "%s" would.
int AppendScheduleText(char* buffer, const char* text) {
  int length = 0;
  while (text[length] != '\0') {
    buffer[length] = text[length];
    ++length;
  }
  buffer[length] = '\0';
  return length;
}

}  // namespace

int parseScheduleMinutes(ScheduleMask& mask, const char* text) {
  parseMinutesField(mask, std::string_view(text, strnlen(text, kScheduleTextLimit)));
  return 1;
}

int parseScheduleField(std::uint32_t& set, const char* text, bool lastDay) {
  parseBitsField(set, std::string_view(text, strnlen(text, kScheduleTextLimit)), lastDay);
  return 1;
}

int parseScheduleSpec(ScheduleMask& mask, const char* text) {
  mask = ScheduleMask{};
  if (text == nullptr) return 0;
  std::string_view fields[5];
  const int present =
      splitFields(std::string_view(text, strnlen(text, kScheduleTextLimit)), fields);
  std::uint32_t* sets[5] = {nullptr, &mask.hours, &mask.days, &mask.months, &mask.weekdays};
  for (int k = 0; k < present; ++k) {
    if (k == 0)
      parseMinutesField(mask, fields[k]);
    else
      parseBitsField(*sets[k], fields[k], k == 2);
  }
  return present == 5 ? 1 : 0;
}

int formatScheduleMinutes(char* buffer, std::uint32_t low, std::uint32_t high) {
  if (low == kScheduleAll && (high & 0x0FFFFFFFu) == 0x0FFFFFFFu) {
    std::strcpy(buffer, "*");
    return 1;
  }
  ScheduleMask mask;
  mask.minutesLow = low;
  mask.minutesHigh = high;
  int length = 0;
  buffer[0] = '\0';
  for (int m = 0; m <= kMinuteLimit;) {
    if (!minuteSelected(mask, m)) {
      ++m;
      continue;
    }
    int last = m;
    while (last + 1 <= kMinuteLimit && minuteSelected(mask, last + 1)) ++last;
    const char* separator = length == 0 ? "" : ",";
    length += AppendScheduleNumber(buffer + length, separator, static_cast<unsigned>(m));
    if (last != m)
      length += AppendScheduleNumber(buffer + length, "-", static_cast<unsigned>(last));
    m = last + 1;
  }
  return length;
}

int formatScheduleBits(char* buffer, std::uint32_t set, bool lastDay) {
  bool pending = lastDay && (set & 1u) != 0;
  int length = 0;
  buffer[0] = '\0';
  for (unsigned v = pending ? 1 : 0; v <= 31;) {
    if (((set >> v) & 1u) == 0) {
      ++v;
      continue;
    }
    unsigned last = v;
    while (last + 1 <= 31 && ((set >> (last + 1)) & 1u) != 0) ++last;
    const char* separator = length == 0 ? "" : ",";
    length += AppendScheduleNumber(buffer + length, separator, v);
    if (last != v && pending && last == 31) {
      length += AppendScheduleText(buffer + length, "-LAST");
      pending = false;
    } else if (last != v) {
      length += AppendScheduleNumber(buffer + length, "-", last);
    }
    v = last + 1;
  }
  if (pending) length += AppendScheduleText(buffer + length, length == 0 ? "LAST" : ",LAST");
  if (length == 0) length = AppendScheduleText(buffer, "0");
  return length;
}

int formatScheduleSpec(char* buffer, const ScheduleMask& mask) {
  int length = formatScheduleMinutes(buffer, mask.minutesLow, mask.minutesHigh);
  if (length == 0) return 0;
  const std::uint32_t sets[4] = {mask.hours, mask.days, mask.months, mask.weekdays};
  for (int k = 0; k < 4; ++k) {
    buffer[length++] = '/';
    if (sets[k] == kScheduleAll)
      length += AppendScheduleText(buffer + length, "*");
    else
      length += formatScheduleBits(buffer + length, sets[k], k == 1);
  }
  return length;
}

std::string scheduleSpecText(const ScheduleMask& mask) {
  char buffer[kScheduleTextBufferSize];
  const int length = formatScheduleSpec(buffer, mask);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

bool scheduleCanEverRun(const ScheduleMask& mask) {
  if ((mask.minutesLow == 0 && (mask.minutesHigh & 0x0FFFFFFFu) == 0) ||
      (mask.hours & 0x00FFFFFFu) == 0 || (mask.weekdays & 0x7Fu) == 0)
    return false;
  const bool lastDay = (mask.days & 1u) != 0;
  for (int month = 1; month <= 12; ++month) {
    if (((mask.months >> month) & 1u) == 0) continue;
    if (lastDay) return true;
    // A leap year's lengths: 29 February comes round, and each date falls on
    // every weekday within the search's years.
    const int length = daysInMonth(month, 2000);
    const std::uint32_t held = (length == 31 ? kScheduleAll : (2u << length) - 1u) & ~1u;
    if ((mask.days & held) != 0) return true;
  }
  return false;
}

bool scheduleBlockReadWhole(std::string_view text) {
  // A reader stops at the limit, or at a zero before it.
  if (text.size() > kScheduleTextLimit || text.find('\0') != std::string_view::npos) return false;
  // Day 0 is the last day, as the parser has always read it.
  constexpr long kLowest[5] = {0, 0, 0, 1, 0};
  constexpr long kHighest[5] = {kMinuteLimit, 23, kFieldLimit, 12, 6};
  const auto isNumber = [](std::string_view item) {
    return !item.empty() &&
           std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto isLastDay = [](std::string_view item) {
    return platform::EqualsIgnoringCase(item, "L") || platform::EqualsIgnoringCase(item, "LAST");
  };
  std::string_view fields[5];
  if (splitFields(text, fields) != 5) return false;
  for (int k = 0; k < 5; ++k) {
    if (fields[k] == "*") continue;
    const bool dayField = k == 2;
    bool whole = true;
    forEachItemText(fields[k], [&](std::string_view item) {
      if (dayField && isLastDay(item)) return;
      const std::size_t dash = item.find('-');
      const std::string_view head = item.substr(0, dash);
      const std::string_view tail = dash == std::string_view::npos ? head : item.substr(dash + 1);
      const bool toLastDay = dayField && dash != std::string_view::npos && isLastDay(tail);
      if (!isNumber(head) || (!toLastDay && !isNumber(tail))) {
        whole = false;
        return;
      }
      const long first = atoiLike(head);
      const long last = toLastDay ? kFieldLimit : atoiLike(tail);
      if (first < kLowest[k] || last > kHighest[k] || first > last) whole = false;
    });
    if (!whole) return false;
  }
  return true;
}

int computeNextScheduledRun(isotime& time, const char* text) {
  ScheduleMask mask;
  if (parseScheduleSpec(mask, text) != 1) return 0;
  return computeNextScheduledRun(time, mask);
}

int computeNextScheduledRun(isotime& time, const ScheduleMask& mask) {
  if (!isValidDateTime(time)) return 0;
  isotime start{};
  VDateTime::ConvertToZone(&start, &time, localZoneOffset());
  if (start.second != 0 || start.hundredths != 0 || start.tenThousandths != 0 ||
      start.millionths != 0)
    VDateTime::AddSeconds(&start, 60u - start.second);

  const bool lastDay = (mask.days & 1u) != 0;
  const std::uint32_t days = mask.days & ~1u;
  // Without this the search would walk 99 years before giving up.
  const bool hopeless = !scheduleCanEverRun(mask);
  // The search walks only selected months, days and hours: at most
  // 99 * 12 * 31 day checks, each with at most 24 * 60 minute checks.
  bool first = true;
  for (int year = start.year; !hopeless && year <= start.year + 98 && year <= 9999; ++year) {
    for (int month = first ? start.month : 1; month <= 12; ++month) {
      const bool firstMonth = first;
      if (((mask.months >> month) & 1u) == 0) {
        first = false;
        continue;
      }
      const int length = monthLength(month, year);
      std::uint32_t monthDays = days;
      if (lastDay) monthDays |= 1u << length;
      for (int day = firstMonth ? start.day : 1; day <= length; ++day) {
        const bool firstDay = first;
        first = false;
        if (((monthDays >> day) & 1u) == 0 ||
            ((mask.weekdays >> weekday(day, month, year)) & 1u) == 0)
          continue;
        for (int hour = firstDay ? start.hour : 0; hour <= 23; ++hour) {
          if (((mask.hours >> hour) & 1u) == 0) continue;
          const bool firstHour = firstDay && hour == start.hour;
          for (int minute = firstHour ? start.minute : 0; minute <= kMinuteLimit; ++minute) {
            if (!minuteSelected(mask, minute)) continue;
            isotime found{};
            found.zone = start.zone;
            found.year = static_cast<std::int16_t>(year);
            found.month = static_cast<std::uint8_t>(month);
            found.day = static_cast<std::uint8_t>(day);
            found.hour = static_cast<std::uint8_t>(hour);
            found.minute = static_cast<std::uint8_t>(minute);
            time = found;
            return 1;
          }
        }
      }
      first = false;
    }
    first = false;
  }
  time = isotime{};
  return 0;
}
