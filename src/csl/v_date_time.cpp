#include "csl/v_date_time.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace {

constexpr const char kMonthList[] = "JAN_FEB_MAR_APR_MAY_JUN_JUL_AUG_SEP_OCT_NOV_DEC";
constexpr const char* kMonthMixed[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

struct ZoneAbbreviation {
  int minutes;
  const char* abbreviation;
  const char* name;
};

constexpr ZoneAbbreviation kZones[] = {
    {-600, "HST", "Hawaii Standard Time"},   {-540, "YST", "Yukon Standard Time"},
    {-480, "PST", "Pacific Standard Time"},  {-420, "MST", "Mountain Standard Time"},
    {-360, "CST", "Central Standard Time"},  {-300, "EST", "Eastern Standard Time"},
    {-240, "AST", "Atlantic Standard Time"}, {-210, "NST", "Newfoundland Standard Time"},
    {0, "GMT", "Greenwich Mean Time"},       {60, "WET", "Western Europe Time"},
    {120, "CET", "Central Europe Time"},     {180, "EET", "Eastern Europe Time"},
    {480, "SST", "Singapore Standard Time"}, {540, "JST", "Japan Standard Time"},
    {720, "NZT", "New Zealand Time"},
};

constexpr const char kNullText[] = "00-000-0000 00:00:00 +0000";
constexpr const char kBadText[] = "?\?-?\?\?-?\?\?\? ?\?:?\?:?\? +?\?\?\?";

std::atomic<int> g_localOffset{kUnknownZoneOffset};
std::atomic<ZoneOffsetProvider> g_provider{nullptr};

// Days since 1 January 1970 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  *month = m;
  *day = d;
}

constexpr int64_t kDays1900 = -25567;  // daysFromCivil(1900, 1, 1)

// Seconds since 1 January 1970 of the value's own fields (its zone ignored).
int64_t fieldSeconds(const isotime& t) {
  return daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

void setFieldSeconds(isotime* t, int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int y = 0, m = 0, d = 0;
  civilFromDays(days, &y, &m, &d);
  t->year = static_cast<int16_t>(y);
  t->month = static_cast<uint8_t>(m);
  t->day = static_cast<uint8_t>(d);
  t->hour = static_cast<uint8_t>(rest / 3600);
  t->minute = static_cast<uint8_t>(rest % 3600 / 60);
  t->second = static_cast<uint8_t>(rest % 60);
}

int fixedInt(const char* text, size_t pos, size_t width) {
  char part[8] = {};
  std::memcpy(part, text + pos, width);
  return std::atoi(part);
}

// Both values brought to universal time when their offsets differ.
void align(const isotime* a, const isotime* b, isotime* outA, isotime* outB) {
  *outA = *a;
  *outB = *b;
  if (zoneOffsetOf(*a) != zoneOffsetOf(*b)) {
    VDateTime::ConvertToZone(outA, a, 0);
    VDateTime::ConvertToZone(outB, b, 0);
  }
}

int64_t fractionOf(const isotime& t) {
  return t.hundredths * 10000 + t.tenThousandths * 100 + t.millionths;
}

bool toLocal(const isotime& value, isotime* out) {
  *out = value;
  return VDateTime::ConvertToZone(out, &value, refreshLocalZoneOffset()) == 1;
}

// Writes the null or the question-mark text for an invalid value; returns
// -1 when the value is valid and should be formatted.
int invalidForm(char* buffer, const isotime& value, const char* nullText, const char* badText) {
  if (isValidDateTime(value)) return -1;
  if (isNullDateTime(value)) {
    std::strcpy(buffer, nullText);
    return 1;
  }
  std::strcpy(buffer, badText);
  return 0;
}

void monthUpper(int month, char out[4]) {
  std::memcpy(out, kMonthList + (month - 1) * 4, 3);
  out[3] = 0;
}

struct SkewBlock {
  int32_t* address = nullptr;
  std::string name;
  pid_t creator = 0;
  ~SkewBlock() {
    // The mapping stays valid after the name is gone; late readers are safe.
    // A forked child that exits must not remove its parent's block.
    if (!name.empty() && getpid() == creator) shm_unlink(name.c_str());
  }
};

alignas(8) int32_t g_staticSkewBlock[64] = {};
constexpr off_t kSkewBlockSize = 256;
constexpr const char kSharedMemoryFolder[] = "/dev/shm";

// A block is named after its creator's process id, in decimal.
bool skewBlockOwner(const char* name, pid_t& pid) {
  if (name[0] < '1' || name[0] > '9') return false;
  long long value = 0;
  for (const char* c = name; *c != 0; ++c) {
    if (*c < '0' || *c > '9' || value > 0x7FFFFFFF) return false;
    value = value * 10 + (*c - '0');
  }
  if (value > 0x7FFFFFFF) return false;
  pid = static_cast<pid_t>(value);
  return true;
}

bool processIsGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the blocks of processes that ended without removing their own
// (killed or aborted). Every creator holds a shared lock on its block while
// it lives, so a block that can be locked exclusively, of our size and user,
// whose process is gone before and after taking the lock, is nobody's.
void removeStaleSkewBlocks() {
  DIR* folder = opendir(kSharedMemoryFolder);
  if (folder == nullptr) return;
  while (const dirent* entry = readdir(folder)) {
    pid_t pid = 0;
    if (!skewBlockOwner(entry->d_name, pid) || pid == getpid() || !processIsGone(pid)) continue;
    const std::string name = std::string("/") + entry->d_name;
    const int fd = shm_open(name.c_str(), O_RDONLY | O_NOFOLLOW, 0);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == kSkewBlockSize &&
        st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 && processIsGone(pid)) {
      shm_unlink(name.c_str());
    }
    close(fd);
  }
  closedir(folder);
}

SkewBlock& skewBlock() {
  static SkewBlock block = [] {
    removeStaleSkewBlocks();
    SkewBlock b;
    const std::string name = "/" + std::to_string(static_cast<unsigned>(getpid()));
    shm_unlink(name.c_str());  // a block left by an ended process of the same id
    const int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd >= 0) {
      void* mapped = MAP_FAILED;
      if (ftruncate(fd, kSkewBlockSize) == 0)
        mapped = mmap(nullptr, kSkewBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (mapped != MAP_FAILED) {
        // Held (and the descriptor kept open) for the life of the process:
        // it tells the sweep above that the block is in use.
        flock(fd, LOCK_SH);
        b.address = static_cast<int32_t*>(mapped);
        b.name = name;
        b.creator = getpid();
        return b;
      }
      close(fd);
      shm_unlink(name.c_str());
    }
    b.address = g_staticSkewBlock;
    return b;
  }();
  return block;
}

// Made by the library's static initialisation, before any TLS work.
[[maybe_unused]] const int32_t* g_skewAtStart = openTimeSkewMemory();

}  // namespace

int zoneOffsetOf(const isotime& t) {
  if (t.zone == 0) return 0;
  int v = t.zone & 0x0FFF;
  if (v & 0x0800) v -= 0x1000;
  return v;
}

uint16_t zoneWordFor(int minutes) {
  if (minutes == 0) return 0;
  // Offsets beyond 12 bits get a kind no valid value has.
  if (minutes < -2048 || minutes > 2047) return 0xF000;
  return static_cast<uint16_t>(kZoneKind | (static_cast<unsigned>(minutes) & 0x0FFF));
}

bool isNullDateTime(const isotime& t) {
  return t.zone == 0 && t.year == 0 && t.month == 0 && t.day == 0 && t.hour == 0 && t.minute == 0 &&
         t.second == 0 && t.hundredths == 0 && t.tenThousandths == 0 && t.millionths == 0;
}

bool isValidDateTime(const isotime& t) {
  if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31)
    return false;
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
  if (t.hundredths > 99 || t.tenThousandths > 99 || t.millionths > 99) return false;
  if (t.zone == 0) return true;
  if ((t.zone & 0xF000) != kZoneKind) return false;
  const int offset = zoneOffsetOf(t);
  return offset >= -1440 && offset <= 1440;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int month, int year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

int dayNumber(int day, int month, int year) {
  return static_cast<int>(daysFromCivil(year, month, day) - kDays1900);
}

int weekdayOf(int day, int month, int year) {
  const int w = (dayNumber(day, month, year) + 1) % 7;
  return w < 0 ? w + 7 : w;
}

VDateTime::VDateTime() { SetToNow(&m_time); }

VDateTime::VDateTime(const isotime& value) : m_time(value) {}

int VDateTime::SetToSystemTime(isotime* t) {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  *t = isotime{};
  setFieldSeconds(t, ts.tv_sec);
  const long ms = ts.tv_nsec / 1000000;
  t->hundredths = static_cast<uint8_t>(ms / 10);
  t->tenThousandths = static_cast<uint8_t>((ms % 10) * 10);
  return 1;
}

int VDateTime::SetToNowChecked(isotime* t) {
  const int result = SetToSystemTime(t);
  const int32_t skew = currentTimeSkew();
  if (skew > 0) AddSeconds(t, static_cast<uint32_t>(skew));
  if (skew < 0) SubtractSeconds(t, static_cast<uint32_t>(-static_cast<int64_t>(skew)));
  return result;
}

void VDateTime::SetToNow(isotime* t) { SetToNowChecked(t); }

void VDateTime::SetToLocalNow(isotime* t) {
  isotime now{};
  SetToNow(&now);
  ConvertToZone(t, &now, refreshLocalZoneOffset());
}

int VDateTime::ConvertToZone(isotime* target, const isotime* source, int targetOffset) {
  if (target == nullptr || source == nullptr) return 0;
  const isotime src = *source;
  if (targetOffset < -1440 || targetOffset > 1440 || !isValidDateTime(src)) {
    *target = src;
    return 0;
  }
  const int sourceOffset = zoneOffsetOf(src);
  *target = src;
  if (targetOffset == sourceOffset) return 1;
  setFieldSeconds(target,
                  fieldSeconds(src) + static_cast<int64_t>(targetOffset - sourceOffset) * 60);
  target->zone = zoneWordFor(targetOffset);
  return 1;
}

int VDateTime::Compare(const isotime* a, const isotime* b) {
  if (a == nullptr) return b == nullptr ? 0 : 1;
  if (b == nullptr) return -1;
  if (std::memcmp(a, b, 12) == 0) return 0;
  isotime x{}, y{};
  align(a, b, &x, &y);
  const int64_t fx[] = {x.year,       x.month,          x.day,       x.hour, x.minute, x.second,
                        x.hundredths, x.tenThousandths, x.millionths};
  const int64_t fy[] = {y.year,       y.month,          y.day,       y.hour, y.minute, y.second,
                        y.hundredths, y.tenThousandths, y.millionths};
  for (size_t i = 0; i < std::size(fx); ++i) {
    if (fx[i] < fy[i]) return 1;
    if (fx[i] > fy[i]) return -1;
  }
  return 0;
}

void VDateTime::AddSeconds(isotime* t, uint32_t seconds) {
  setFieldSeconds(t, fieldSeconds(*t) + seconds);
}

void VDateTime::SubtractSeconds(isotime* t, uint32_t seconds) {
  setFieldSeconds(t, fieldSeconds(*t) - seconds);
}

uint32_t VDateTime::SecondsUntil(const isotime* a, const isotime* b) {
  if (a == nullptr || b == nullptr) return 0;
  isotime x{}, y{};
  align(a, b, &x, &y);
  const int64_t diff = fieldSeconds(y) - fieldSeconds(x);
  if (diff <= 0) return 0;
  return diff > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(diff);
}

int VDateTime::DaysBetween(const isotime* a, const isotime* b) {
  if (a == nullptr || b == nullptr) return 0;
  isotime x{}, y{};
  align(a, b, &x, &y);
  if (Compare(&x, &y) < 0) std::swap(x, y);  // x earlier
  int days = dayNumber(y.day, y.month, y.year) - dayNumber(x.day, x.month, x.year);
  const int64_t tx = (x.hour * 3600 + x.minute * 60 + x.second) * int64_t{1000000} + fractionOf(x);
  const int64_t ty = (y.hour * 3600 + y.minute * 60 + y.second) * int64_t{1000000} + fractionOf(y);
  if (ty > tx) ++days;
  return days;
}

namespace {
constexpr int64_t kFileTimeEpochDays = -134774;  // daysFromCivil(1601, 1, 1)
}

int VDateTime::ToFileTime(const isotime* t, FILETIME* out) {
  if (t == nullptr || out == nullptr) return 0;
  isotime utc{};
  if (ConvertToZone(&utc, t, 0) == 0 || utc.year < 1601) return 0;
  const int64_t seconds = fieldSeconds(utc) - kFileTimeEpochDays * 86400;
  const int64_t ms = utc.hundredths * 10 + utc.tenThousandths / 10;
  const uint64_t ticks =
      static_cast<uint64_t>(seconds) * 10000000ULL + static_cast<uint64_t>(ms) * 10000ULL;
  out->dwLowDateTime = static_cast<uint32_t>(ticks);
  out->dwHighDateTime = static_cast<uint32_t>(ticks >> 32);
  return 1;
}

int VDateTime::FromFileTime(isotime* out, const FILETIME* in) {
  if (out == nullptr) return 0;
  if (in == nullptr || (in->dwLowDateTime == 0 && in->dwHighDateTime == 0))
    return SetToSystemTime(out);
  const uint64_t ticks = (static_cast<uint64_t>(in->dwHighDateTime) << 32) | in->dwLowDateTime;
  if (ticks >= 0x8000000000000000ULL) return 0;
  const int64_t seconds = static_cast<int64_t>(ticks / 10000000ULL);
  isotime t{};
  setFieldSeconds(&t, seconds + kFileTimeEpochDays * 86400);
  if (t.year > 30827) return 0;
  const int ms = static_cast<int>(ticks % 10000000ULL / 10000ULL);
  t.hundredths = static_cast<uint8_t>(ms / 10);
  t.tenThousandths = static_cast<uint8_t>((ms % 10) * 10);
  *out = t;
  return 1;
}

int VDateTime::SetNull(isotime* t, const char* text) {
  *t = isotime{};
  if (text != nullptr && std::strcmp(text, kNullText) == 0) return 1;
  return parseDateTimeText(t, text);
}

std::string VDateTime::ToIsoString() const {
  char buffer[40];
  formatDateTimeIso8601(buffer, m_time);
  return buffer;
}

VDateTime VDateTime::FromIsoString(const std::string& text) {
  VDateTime v(isoTextToDateTime(text));
  v.m_text = text;
  return v;
}

std::string VDateTime::FormatWithZone(const char* pattern) const {
  if (!isValidDateTime(m_time)) return m_text.ToStdString();
  std::tm tm{};
  tm.tm_year = m_time.year - 1900;
  tm.tm_mon = m_time.month - 1;
  tm.tm_mday = m_time.day;
  tm.tm_hour = m_time.hour;
  tm.tm_min = m_time.minute;
  tm.tm_sec = m_time.second;
  char buffer[64];
  const size_t n = std::strftime(buffer, sizeof buffer, pattern == nullptr ? "" : pattern, &tm);
  buffer[n] = 0;
  const int offset = zoneOffsetOf(m_time);
  const int a = offset < 0 ? -offset : offset;
  char zone[16];
  std::snprintf(zone, sizeof zone, " %c%02d%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
  return std::string(buffer) + zone;
}

isotime isoTextToDateTime(const std::string& text) {
  isotime t{};
  const size_t n = text.size();
  if ((n != 28 && n != 25) || text == "0000-00-00T00:00:00.00+00:00" ||
      text == "0000-00-00T00:00:00+00:00")
    return t;
  const char* s = text.c_str();
  t.year = static_cast<int16_t>(fixedInt(s, 0, 4));
  t.month = static_cast<uint8_t>(fixedInt(s, 5, 2));
  t.day = static_cast<uint8_t>(fixedInt(s, 8, 2));
  t.hour = static_cast<uint8_t>(fixedInt(s, 11, 2));
  t.minute = static_cast<uint8_t>(fixedInt(s, 14, 2));
  t.second = static_cast<uint8_t>(fixedInt(s, 17, 2));
  const size_t sign = n == 28 ? 22 : 19;
  if (n == 28) t.hundredths = static_cast<uint8_t>(fixedInt(s, 20, 2));
  int offset = fixedInt(s, sign + 1, 2) * 60 + fixedInt(s, sign + 4, 2);
  if (s[sign] == '-') offset = -offset;
  t.zone = zoneWordFor(offset);
  return t;
}

int getLocalZoneOffset() {
  const time_t now = time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return kUnknownZoneOffset;
  return static_cast<int>(local.tm_gmtoff / 60);
}

ZoneOffsetProvider setLocalZoneOffsetProvider(ZoneOffsetProvider provider) {
  return g_provider.exchange(provider);
}

int refreshLocalZoneOffset() {
  const ZoneOffsetProvider provider = g_provider.load();
  int offset = provider != nullptr ? provider() : getLocalZoneOffset();
  if (offset == kUnknownZoneOffset) offset = 0;
  g_localOffset.store(offset);
  return offset;
}

int storedLocalZoneOffset() { return g_localOffset.load(); }

int parseZoneOffsetText(const char* text) {
  if (text != nullptr) {
    if (*text == ' ') ++text;
    if ((text[0] == '+' || text[0] == '-') && std::strlen(text) >= 5) {
      bool digits = true;
      for (int i = 1; i <= 4; ++i) digits = digits && text[i] >= '0' && text[i] <= '9';
      if (digits) {
        const int minutes = fixedInt(text, 1, 2) * 60 + fixedInt(text, 3, 2);
        return text[0] == '-' ? -minutes : minutes;
      }
    }
    if (std::strlen(text) >= 3) {
      for (const ZoneAbbreviation& z : kZones) {
        if (std::strncmp(text, z.abbreviation, 3) == 0) return z.minutes;
      }
    }
  }
  // Never asked yet: ask now rather than answer "unknown" as an offset.
  const int stored = g_localOffset.load();
  return stored == kUnknownZoneOffset ? refreshLocalZoneOffset() : stored;
}

void formatZoneOffset(char* buffer, int minutes) {
  const int a = minutes < 0 ? -minutes : minutes;
  std::snprintf(buffer, 6, "%c%02d%02d", minutes < 0 ? '-' : '+', (a / 60) % 100, a % 60);
}

int32_t* openTimeSkewMemory() { return skewBlock().address; }

int32_t currentTimeSkew() { return __atomic_load_n(openTimeSkewMemory(), __ATOMIC_RELAXED); }

std::string getTimeZoneKeyName() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != 0)
    return tz[0] == ':' ? tz + 1 : tz;
  std::ifstream in("/etc/timezone");
  std::string line;
  if (in && std::getline(in, line) && !line.empty()) return line;
  char target[512];
  const ssize_t n = readlink("/etc/localtime", target, sizeof target - 1);
  if (n > 0) {
    target[n] = 0;
    const char* z = std::strstr(target, "zoneinfo/");
    if (z != nullptr) return z + 9;
  }
  return "";
}

LocalTimeInfo getLocalTimeInfo(const VDateTime& value) {
  LocalTimeInfo info;
  info.time = value;
  isotime utc{};
  if (VDateTime::ConvertToZone(&utc, &value.m_time, 0) == 0) return info;
  const time_t when = static_cast<time_t>(fieldSeconds(utc));
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return info;
  const int offset = static_cast<int>(local.tm_gmtoff / 60);
  VDateTime::ConvertToZone(&info.time.m_time, &utc, offset);
  info.daylight = local.tm_isdst > 0;
  info.zoneName = local.tm_zone != nullptr ? local.tm_zone : "";
  return info;
}

LocalTimeInfo getCurrentLocalTimeInfo() {
  for (;;) {
    const time_t before = time(nullptr);
    std::tm tmBefore{};
    localtime_r(&before, &tmBefore);
    const std::string nameBefore = getTimeZoneKeyName();
    LocalTimeInfo info;
    VDateTime::SetToLocalNow(&info.time.m_time);
    const time_t after = time(nullptr);
    std::tm tmAfter{};
    localtime_r(&after, &tmAfter);
    info.daylight = tmAfter.tm_isdst == 1;
    info.zoneName = getTimeZoneKeyName();
    if ((tmBefore.tm_isdst == 1) == info.daylight && nameBefore == info.zoneName) return info;
  }
}

int formatDateTimeText(char* buffer, const isotime& value, bool toLocalZone) {
  if (const int r = invalidForm(buffer, value, kNullText, kBadText); r >= 0) return r;
  isotime t = value;
  if (toLocalZone) toLocal(value, &t);
  char month[4];
  monthUpper(t.month, month);
  char zone[8];
  formatZoneOffset(zone, zoneOffsetOf(t));
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d:%02d.%02d %s", t.day, month, t.year,
                t.hour, t.minute, t.second, t.hundredths, zone);
  std::memcpy(buffer, text, 30);
  return 1;
}

int formatDateTimeTextMs(char* buffer, const isotime& value) {
  if (const int r = invalidForm(buffer, value, "00-000-0000 00:00:00.000",
                                "?\?-?\?\?-?\?\?\? ?\?:?\?:?\?.?\?\?");
      r >= 0)
    return r;
  isotime t{};
  toLocal(value, &t);
  char month[4];
  monthUpper(t.month, month);
  std::snprintf(buffer, 32, "%02d-%s-%04d %02d:%02d:%02d.%03d", t.day, month, t.year, t.hour,
                t.minute, t.second, t.hundredths * 10 + t.tenThousandths / 10);
  return 1;
}

int formatDateTimeRfc822(char* buffer, const isotime& value) {
  if (const int r = invalidForm(buffer, value, kNullText, kBadText); r >= 0) return r;
  isotime t{};
  toLocal(value, &t);
  char zone[8];
  formatZoneOffset(zone, zoneOffsetOf(t));
  std::snprintf(buffer, 40, "%s, %02d %s %04d %02d:%02d:%02d %s",
                kWeekdays[weekdayOf(t.day, t.month, t.year)], t.day, kMonthMixed[t.month - 1],
                t.year, t.hour, t.minute, t.second, zone);
  return 1;
}

int formatDateTimeIso8601(char* buffer, const isotime& value) {
  if (const int r = invalidForm(buffer, value, kNullText, kBadText); r >= 0) return r;
  isotime t{};
  toLocal(value, &t);
  const int offset = zoneOffsetOf(t);
  const int a = offset < 0 ? -offset : offset;
  // Every log line carries one of these: the digits are written directly
  // when every field has its usual width, as they do after a zone shift
  // unless the year leaves 0-9999.
  if (t.year >= 0 && t.year <= 9999 && t.month <= 99 && t.day <= 99 && t.hour <= 99 &&
      t.minute <= 99 && t.second <= 99 && t.hundredths <= 99) {
    // Two digits each, and what follows them.
    const int fields[] = {t.year / 100, t.year % 100, t.month,      t.day,          t.hour,
                          t.minute,     t.second,     t.hundredths, (a / 60) % 100, a % 60};
    const char after[] = {0, '-', '-', 'T', ':', ':', '.', offset < 0 ? '-' : '+', ':', 0};
    char* at = buffer;
    for (std::size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
      *at++ = static_cast<char>('0' + fields[i] / 10);
      *at++ = static_cast<char>('0' + fields[i] % 10);
      if (after[i] != 0) *at++ = after[i];
    }
    *at = 0;
    return 1;
  }
  std::snprintf(buffer, 40, "%04d-%02d-%02dT%02d:%02d:%02d.%02d%c%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.hundredths, offset < 0 ? '-' : '+', (a / 60) % 100,
                a % 60);
  return 1;
}

int parseDateTimeText(isotime* value, const char* text) {
  if (value == nullptr || text == nullptr || std::strlen(text) < 23) return 0;
  const char* found = nullptr;
  for (int m = 0; m < 12 && found == nullptr; ++m) {
    if (std::strncmp(kMonthList + m * 4, text + 3, 3) == 0) found = kMonthList + m * 4;
  }
  if (found == nullptr) return 0;
  value->month = static_cast<uint8_t>((found - kMonthList) / 4 + 1);
  value->day = static_cast<uint8_t>(fixedInt(text, 0, 2));
  value->year = static_cast<int16_t>(fixedInt(text, 7, 4));
  value->hour = static_cast<uint8_t>(fixedInt(text, 12, 2));
  value->minute = static_cast<uint8_t>(fixedInt(text, 15, 2));
  value->second = static_cast<uint8_t>(fixedInt(text, 18, 2));
  value->hundredths = static_cast<uint8_t>(fixedInt(text, 21, 2));
  const int offset = parseZoneOffsetText(std::strlen(text) > 24 ? text + 24 : nullptr);
  value->zone = offset != 0 ? zoneWordFor(offset) : static_cast<uint16_t>(value->zone & 0xF000);
  return 1;
}
