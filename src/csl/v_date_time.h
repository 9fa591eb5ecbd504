#pragma once

#include <cstdint>
#include <string>

#include "csl/v_object.h"
#include "csl/v_shared_string.h"

// Windows file time: 100-ns intervals since 1 January 1601 (UTC).
#ifndef OSTRAVEL_FILETIME_DEFINED
#define OSTRAVEL_FILETIME_DEFINED
struct FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};
#endif

// The 16-byte date/time record. zone: 0 = universal time without zone;
// otherwise kZoneKind | (offset in minutes as a signed 12-bit number).
struct isotime {
  uint16_t zone;
  int16_t year;
  uint8_t month;
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t hundredths;
  uint8_t tenThousandths;
  uint8_t millionths;
  uint32_t reserved;
};
static_assert(sizeof(isotime) == 16);

inline constexpr uint16_t kZoneKind = 0x1000;
inline constexpr int kUnknownZoneOffset = -2047;

// The zone offset in minutes of a value (0 for no zone).
int zoneOffsetOf(const isotime& t);
// The zone word for an offset in minutes (0 for offset 0).
uint16_t zoneWordFor(int minutes);
bool isValidDateTime(const isotime& t);
bool isNullDateTime(const isotime& t);

// Calendar helpers (Gregorian). Day number 0 is 1 January 1900.
int dayNumber(int day, int month, int year);
int weekdayOf(int day, int month, int year);  // 0 = Sunday
int daysInMonth(int month, int year);
bool isLeapYear(int year);

// A date/time value with the text it was read from (empty unless read).
class VDateTime : public VObject {
 public:
  // The current universal time with the shared time skew.
  VDateTime();
  explicit VDateTime(const isotime& value);

  isotime m_time{};
  VSharedString m_text;

  const isotime& Value() const { return m_time; }

  static int SetToSystemTime(isotime* t);
  static void SetToNow(isotime* t);
  static int SetToNowChecked(isotime* t);
  static void SetToLocalNow(isotime* t);

  // 0 (target unchanged, or a copy of the source) for bad input; 1 on success.
  static int ConvertToZone(isotime* target, const isotime* source, int targetOffset);
  // 1 when a is earlier, -1 when later, 0 when equal; null values as documented.
  static int Compare(const isotime* a, const isotime* b);
  static void AddSeconds(isotime* t, uint32_t seconds);
  static void SubtractSeconds(isotime* t, uint32_t seconds);
  static uint32_t SecondsUntil(const isotime* a, const isotime* b);
  static int DaysBetween(const isotime* a, const isotime* b);
  static int ToFileTime(const isotime* t, FILETIME* out);
  static int FromFileTime(isotime* out, const FILETIME* in);
  // Clears to the null date and parses a text unless it is the null text.
  static int SetNull(isotime* t, const char* text);

  // The ISO 8601 text in the local zone: "YYYY-MM-DDThh:mm:ss.ff+hh:mm".
  std::string ToIsoString() const;
  // Reads a 28- or 25-character ISO text; other texts give the null value.
  static VDateTime FromIsoString(const std::string& text);
  // strftime of the value's own fields plus " +hhmm"; the kept text when invalid.
  std::string FormatWithZone(const char* pattern) const;
};

// Reads "0000-00-00T00:00:00.00+00:00" or "0000-00-00T00:00:00+00:00" from
// fixed positions; any other length and the two all-zero texts give zeros.
isotime isoTextToDateTime(const std::string& text);

// Local zone.
using ZoneOffsetProvider = int (*)();
int getLocalZoneOffset();
// Installs the provider asked by every conversion to local time (null: the
// default); returns the previous one. For tests and the host.
ZoneOffsetProvider setLocalZoneOffsetProvider(ZoneOffsetProvider provider);
int refreshLocalZoneOffset();
int storedLocalZoneOffset();
int parseZoneOffsetText(const char* text);
// Writes "+hhmm"/"-hhmm" (6 bytes with the NUL).
void formatZoneOffset(char* buffer, int minutes);

// The shared time skew: the first signed 32-bit field of a 256-byte block of
// shared memory named by the process id. Created once; the address stays.
// Creating it first removes the blocks of processes that no longer exist.
int32_t* openTimeSkewMemory();
int32_t currentTimeSkew();

struct LocalTimeInfo {
  VDateTime time;
  bool daylight = false;
  std::string zoneName;
};
LocalTimeInfo getCurrentLocalTimeInfo();
LocalTimeInfo getLocalTimeInfo(const VDateTime& value);
std::string getTimeZoneKeyName();

// Text forms; each returns 1 for a valid value (and for the null date).
// Buffers of at least 32 bytes.
int formatDateTimeText(char* buffer, const isotime& value, bool toLocal);
int formatDateTimeTextMs(char* buffer, const isotime& value);
int formatDateTimeRfc822(char* buffer, const isotime& value);
int formatDateTimeIso8601(char* buffer, const isotime& value);
int parseDateTimeText(isotime* value, const char* text);
