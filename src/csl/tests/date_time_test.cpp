#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "csl/testing/scoped_hooks.h"
#include "csl/testing/test_support.h"
#include "csl/v_date_time.h"

namespace {

using csl_test::MakeTime;

std::string Fields(const isotime& t) {
  char b[64];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d z%d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, zoneOffsetOf(t));
  return b;
}

int g_fixedOffset = 60;
int FixedOffset() { return g_fixedOffset; }

class LocalZone : public ::testing::Test {
 protected:
  void TearDown() override { g_fixedOffset = 60; }

 private:
  csl::testing::ScopedZoneOffsetProvider m_zone{&FixedOffset};
};

TEST(DateTime, LeapYearsFollowTheGregorianRule) {
  EXPECT_FALSE(isLeapYear(1900));
  EXPECT_TRUE(isLeapYear(2000));
  EXPECT_FALSE(isLeapYear(2100));
  EXPECT_TRUE(isLeapYear(2012));
  EXPECT_EQ(daysInMonth(2, 1900), 28);
  EXPECT_EQ(daysInMonth(2, 2000), 29);
  EXPECT_EQ(daysInMonth(2, 2100), 28);
  EXPECT_EQ(daysInMonth(4, 2013), 30);
  EXPECT_EQ(daysInMonth(12, 2013), 31);
}

// Day numbers and weekdays as Python's datetime.date gives them:
// (date(y, m, d) - date(1900, 1, 1)).days and date(y, m, d).isoweekday() % 7.
TEST(DateTime, DayNumbersAcrossCenturies) {
  struct Case {
    int y, m, d, number, weekday;
  } cases[] = {
      {1900, 1, 1, 0, 1},      {1900, 3, 1, 59, 4},      {1999, 12, 31, 36523, 5},
      {2000, 2, 29, 36583, 2}, {2000, 3, 1, 36584, 3},   {2014, 3, 5, 41701, 3},
      {2100, 3, 1, 73108, 1},  {1601, 1, 1, -109207, 1}, {9999, 12, 31, 2958463, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dayNumber(c.d, c.m, c.y), c.number) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(weekdayOf(c.d, c.m, c.y), c.weekday) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(DateTime, AddAndSubtractSeconds) {
  struct Case {
    isotime from;
    uint32_t seconds;
    const char* expected;
  } cases[] = {
      {MakeTime(2013, 2, 28), 86400, "2013-03-01 00:00:00 z0"},
      {MakeTime(2012, 2, 28), 86400, "2012-02-29 00:00:00 z0"},
      {MakeTime(1900, 2, 28), 86400, "1900-03-01 00:00:00 z0"},
      {MakeTime(2100, 2, 28), 86400, "2100-03-01 00:00:00 z0"},
      {MakeTime(2000, 2, 28), 86400, "2000-02-29 00:00:00 z0"},
      {MakeTime(1999, 12, 31, 23, 59, 59), 1, "2000-01-01 00:00:00 z0"},
      {MakeTime(2013, 1, 1), 400u * 86400u + 3661, "2014-02-05 01:01:01 z0"},
  };
  for (const Case& c : cases) {
    isotime t = c.from;
    VDateTime::AddSeconds(&t, c.seconds);
    EXPECT_EQ(Fields(t), c.expected);
    VDateTime::SubtractSeconds(&t, c.seconds);
    EXPECT_EQ(Fields(t), Fields(c.from));
  }
}

TEST(DateTime, ConvertToZone) {
  isotime target{};
  const isotime a = MakeTime(2012, 3, 1, 0, 30, 0, 60);
  EXPECT_EQ(VDateTime::ConvertToZone(&target, &a, 0), 1);
  EXPECT_EQ(Fields(target), "2012-02-29 23:30:00 z0");
  EXPECT_EQ(target.zone, 0);
  const isotime b = MakeTime(2013, 12, 31, 23, 0, 0, -720);
  EXPECT_EQ(VDateTime::ConvertToZone(&target, &b, 840), 1);
  EXPECT_EQ(Fields(target), "2014-01-02 01:00:00 z840");
  EXPECT_EQ(VDateTime::ConvertToZone(&target, &b, 1441), 0);
  EXPECT_EQ(Fields(target), Fields(b));
  isotime bad = MakeTime(2013, 13, 1);
  EXPECT_EQ(VDateTime::ConvertToZone(&target, &bad, 0), 0);
  EXPECT_EQ(VDateTime::ConvertToZone(nullptr, &b, 0), 0);
}

TEST(DateTime, CompareAcrossZones) {
  const isotime ten = MakeTime(2014, 3, 5, 10);
  const isotime elevenPlusOne = MakeTime(2014, 3, 5, 11, 0, 0, 60);
  const isotime nine = MakeTime(2014, 3, 5, 9);
  EXPECT_EQ(VDateTime::Compare(&ten, &elevenPlusOne), 0);
  EXPECT_EQ(VDateTime::Compare(&nine, &ten), 1);
  EXPECT_EQ(VDateTime::Compare(&ten, &nine), -1);
  EXPECT_EQ(VDateTime::Compare(nullptr, &ten), 1);
  EXPECT_EQ(VDateTime::Compare(&ten, nullptr), -1);
  EXPECT_EQ(VDateTime::Compare(nullptr, nullptr), 0);
}

TEST(DateTime, DifferencesInSecondsAndDays) {
  const isotime a = MakeTime(2014, 1, 1, 12);
  const isotime b = MakeTime(2014, 1, 2, 11);
  const isotime c = MakeTime(2014, 1, 2, 12, 0, 1);
  EXPECT_EQ(VDateTime::SecondsUntil(&a, &b), 23u * 3600u);
  EXPECT_EQ(VDateTime::SecondsUntil(&b, &a), 0u);
  EXPECT_EQ(VDateTime::DaysBetween(&a, &b), 1);
  EXPECT_EQ(VDateTime::DaysBetween(&a, &c), 2);
  EXPECT_EQ(VDateTime::DaysBetween(&c, &a), 2);
  const isotime centuryA = MakeTime(1899, 12, 31);
  const isotime centuryB = MakeTime(2100, 3, 1);
  EXPECT_EQ(VDateTime::DaysBetween(&centuryA, &centuryB), 73109);
}

TEST(DateTime, FileTimeRoundTrip) {
  isotime t = MakeTime(2014, 3, 5, 17, 4, 9, 60, 25);
  t.tenThousandths = 70;
  FILETIME ft{};
  ASSERT_EQ(VDateTime::ToFileTime(&t, &ft), 1);
  // 2014-03-05 16:04:09.257 UTC, as Python computes it from 1601-01-01.
  const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  EXPECT_EQ(ticks, 130385090492570000ull);
  isotime back{};
  ASSERT_EQ(VDateTime::FromFileTime(&back, &ft), 1);
  EXPECT_EQ(Fields(back), "2014-03-05 16:04:09 z0");
  EXPECT_EQ(back.hundredths, 25);
  EXPECT_EQ(back.tenThousandths, 70);
  FILETIME zero{};
  EXPECT_EQ(VDateTime::FromFileTime(&back, &zero), 1);
  EXPECT_GE(back.year, 2024);
  FILETIME huge{0, 0x80000000u};
  EXPECT_EQ(VDateTime::FromFileTime(&back, &huge), 0);
}

TEST_F(LocalZone, TextForms) {
  char buffer[64];
  const isotime t = MakeTime(2014, 3, 5, 16, 4, 9, 0, 25);
  EXPECT_EQ(formatDateTimeText(buffer, t, false), 1);
  EXPECT_STREQ(buffer, "05-MAR-2014 16:04:09.25 +0000");
  EXPECT_EQ(formatDateTimeText(buffer, t, true), 1);
  EXPECT_STREQ(buffer, "05-MAR-2014 17:04:09.25 +0100");
  EXPECT_EQ(formatDateTimeTextMs(buffer, t), 1);
  EXPECT_STREQ(buffer, "05-MAR-2014 17:04:09.250");
  EXPECT_EQ(formatDateTimeRfc822(buffer, t), 1);
  EXPECT_STREQ(buffer, "Wed, 05 Mar 2014 17:04:09 +0100");
  EXPECT_EQ(formatDateTimeIso8601(buffer, t), 1);
  EXPECT_STREQ(buffer, "2014-03-05T17:04:09.25+01:00");
  g_fixedOffset = -210;
  EXPECT_EQ(VDateTime(t).ToIsoString(), "2014-03-05T12:34:09.25-03:30");
  g_fixedOffset = kUnknownZoneOffset;
  EXPECT_EQ(VDateTime(t).ToIsoString(), "2014-03-05T16:04:09.25+00:00");

  EXPECT_EQ(formatDateTimeText(buffer, isotime{}, true), 1);
  EXPECT_STREQ(buffer, "00-000-0000 00:00:00 +0000");
  EXPECT_EQ(formatDateTimeText(buffer, MakeTime(2014, 13, 1), false), 0);
  EXPECT_STREQ(buffer, "?\?-?\?\?-?\?\?\? ?\?:?\?:?\? +?\?\?\?");
  EXPECT_EQ(formatDateTimeTextMs(buffer, isotime{}), 1);
  EXPECT_STREQ(buffer, "00-000-0000 00:00:00.000");
}

// The ISO form is written digit by digit; a year that a zone shift takes
// past 9999 keeps its full width.
TEST_F(LocalZone, IsoFormsAtTheEdges) {
  struct Case {
    isotime time;
    int offset;
    const char* text;
  };
  const Case cases[] = {
      {MakeTime(2014, 3, 5, 16, 4, 9, 0, 25), -210, "2014-03-05T12:34:09.25-03:30"},
      {MakeTime(987, 6, 7, 8, 9, 10, 0, 5), 0, "0987-06-07T08:09:10.05+00:00"},
      {MakeTime(1, 1, 1, 23, 59, 59, 0, 99), 1, "0001-01-02T00:00:59.99+00:01"},
      {MakeTime(9999, 12, 31, 23, 59, 59, 0, 99), -1440, "9999-12-30T23:59:59.99-24:00"},
      {MakeTime(9999, 12, 31, 23, 59, 59, 0, 99), 840, "10000-01-01T13:59:59.99+14:00"},
  };
  char buffer[40];
  for (const Case& c : cases) {
    g_fixedOffset = c.offset;
    EXPECT_EQ(formatDateTimeIso8601(buffer, c.time), 1);
    EXPECT_STREQ(buffer, c.text) << c.offset;
  }
}

TEST_F(LocalZone, ParseTextForms) {
  isotime t = MakeTime(2001, 1, 1);
  t.tenThousandths = 42;
  EXPECT_EQ(parseDateTimeText(&t, "05-MAR-2014 17:04:09.25 +0100"), 1);
  EXPECT_EQ(Fields(t), "2014-03-05 17:04:09 z60");
  EXPECT_EQ(t.hundredths, 25);
  EXPECT_EQ(t.tenThousandths, 42);
  isotime unchanged = MakeTime(2001, 1, 1);
  EXPECT_EQ(parseDateTimeText(&unchanged, "05-mar-2014 17:04:09.25 +0100"), 0);
  EXPECT_EQ(Fields(unchanged), "2001-01-01 00:00:00 z0");
  EXPECT_EQ(parseDateTimeText(&unchanged, "05-MAR"), 0);
  isotime null = MakeTime(2001, 1, 1);
  EXPECT_EQ(VDateTime::SetNull(&null, "00-000-0000 00:00:00 +0000"), 1);
  EXPECT_TRUE(isNullDateTime(null));
}

TEST_F(LocalZone, ZoneOffsetTexts) {
  refreshLocalZoneOffset();
  struct Case {
    const char* text;
    int minutes;
  } cases[] = {{"+0530", 330}, {"-0100", -60}, {" +0100", 60}, {"EST", -300}, {"NST", -210},
               {"NZT", 720},   {"GMT", 0},     {"XYZ", 60},    {"est", 60},   {nullptr, 60}};
  for (const Case& c : cases)
    EXPECT_EQ(parseZoneOffsetText(c.text), c.minutes) << (c.text ? c.text : "null");
  char buffer[8];
  formatZoneOffset(buffer, -210);
  EXPECT_STREQ(buffer, "-0330");
  formatZoneOffset(buffer, 0);
  EXPECT_STREQ(buffer, "+0000");
}

TEST(DateTime, IsoTextReader) {
  const isotime a = isoTextToDateTime("2024-05-06T07:08:09.10+02:00");
  EXPECT_EQ(Fields(a), "2024-05-06 07:08:09 z120");
  EXPECT_EQ(a.hundredths, 10);
  const isotime b = isoTextToDateTime("2024-05-06T07:08:09-03:30");
  EXPECT_EQ(Fields(b), "2024-05-06 07:08:09 z-210");
  EXPECT_EQ(isoTextToDateTime("2024-05-06T07:08:09.10+00:00").zone, 0);
  EXPECT_TRUE(isNullDateTime(isoTextToDateTime("0000-00-00T00:00:00.00+00:00")));
  EXPECT_TRUE(isNullDateTime(isoTextToDateTime("2024-05-06")));
  EXPECT_FALSE(isValidDateTime(isoTextToDateTime("2024-05-06T07:08:09.10+99:99")));
  VDateTime kept = VDateTime::FromIsoString("not a date");
  EXPECT_TRUE(isNullDateTime(kept.m_time));
  EXPECT_STREQ(kept.m_text.c_str(), "not a date");
  EXPECT_EQ(kept.FormatWithZone("%Y"), "not a date");
  EXPECT_EQ(VDateTime(MakeTime(2014, 3, 5, 17, 4, 0, -60)).FormatWithZone("%d.%m.%Y %H:%M"),
            "05.03.2014 17:04 -0100");
}

TEST(DateTime, TimeSkewShiftsNow) {
  int32_t* skew = openTimeSkewMemory();
  ASSERT_NE(skew, nullptr);
  EXPECT_EQ(skew, openTimeSkewMemory());
  *skew = -30;
  isotime now{}, system{};
  VDateTime::SetToNow(&now);
  VDateTime::SetToSystemTime(&system);
  *skew = 0;
  const uint32_t behind = VDateTime::SecondsUntil(&now, &system);
  EXPECT_GE(behind, 29u);
  EXPECT_LE(behind, 31u);
}

TEST(DateTime, AnotherProcessSetsTheSkew) {
  openTimeSkewMemory();
  const std::string name = "/" + std::to_string(getpid());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    void* block =
        fd >= 0 ? mmap(nullptr, 256, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (block == MAP_FAILED) _exit(1);
    *static_cast<int32_t*>(block) = -30;
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(currentTimeSkew(), -30);
  *openTimeSkewMemory() = 0;
}

TEST(DateTime, TimeSkewBlockIsSharedAndOwnerOnly) {
  const std::string path = "/dev/shm/" + std::to_string(getpid());
  struct stat st {};
  openTimeSkewMemory();
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 256);
}

// A shared memory object as a block of the given process would be.
std::string MakeBlock(pid_t pid, off_t size) {
  const std::string name = "/" + std::to_string(pid);
  const int fd = shm_open(name.c_str(), O_CREAT | O_RDWR, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, size), 0);
  close(fd);
  return name;
}

bool BlockExists(const std::string& name) {
  struct stat st {};
  return stat(("/dev/shm" + name).c_str(), &st) == 0;
}

pid_t EndedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return pid;
}

TEST(DateTime, AStartingProcessRemovesOnlyTheSkewBlocksOfEndedProcesses) {
  openTimeSkewMemory();
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  const pid_t live = fork();
  if (live == 0) {
    close(release[1]);
    char c;
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  const struct {
    const char* name;
    std::string block;
    bool kept;
  } cases[] = {
      {"an ended process", MakeBlock(EndedProcess(), 256), false},
      {"a live process", MakeBlock(live, 256), true},
      {"an ended process, another size", MakeBlock(EndedProcess(), 4096), true},
      {"this process", "/" + std::to_string(getpid()), true},
  };
  // A new process of this program starts (and ends at once).
  const pid_t starter = fork();
  if (starter == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl("/proc/self/exe", "date_time_test", "--gtest_list_tests", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(starter, &status, 0), starter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const auto& c : cases) {
    EXPECT_EQ(BlockExists(c.block), c.kept) << c.name;
    if (c.block != "/" + std::to_string(getpid())) shm_unlink(c.block.c_str());
  }
  close(release[1]);
  ASSERT_EQ(waitpid(live, &status, 0), live);
  close(release[0]);
}

}  // namespace

namespace {

// Local times of universal instants as Python's zoneinfo gives them:
// datetime(..., tzinfo=timezone.utc).astimezone(ZoneInfo(zone)).
TEST(DateTime, LocalTimeInfoMatchesZoneinfo) {
  struct Case {
    const char* zone;
    isotime utc;
    const char* local;
    int offset;
    bool daylight;
  } cases[] = {
      {"Europe/Berlin", MakeTime(2014, 3, 5, 16, 4, 9), "2014-03-05 17:04:09", 60, false},
      {"Europe/Berlin", MakeTime(2014, 7, 1, 12, 0, 0), "2014-07-01 14:00:00", 120, true},
      {"Europe/Berlin", MakeTime(2014, 3, 30, 1, 0, 0), "2014-03-30 03:00:00", 120, true},
      {"America/New_York", MakeTime(2000, 2, 29, 3, 30, 0), "2000-02-28 22:30:00", -300, false},
      {"America/New_York", MakeTime(2021, 11, 7, 6, 30, 0), "2021-11-07 01:30:00", -300, false},
      {"Asia/Kolkata", MakeTime(2100, 2, 28, 20, 0, 0), "2100-03-01 01:30:00", 330, false},
      {"Australia/Adelaide", MakeTime(2012, 12, 31, 14, 0, 0), "2013-01-01 00:30:00", 630, true},
      {"Pacific/Auckland", MakeTime(1999, 12, 31, 11, 0, 0), "2000-01-01 00:00:00", 780, true},
      {"America/St_Johns", MakeTime(2014, 1, 15, 0, 0, 0), "2014-01-14 20:30:00", -210, false},
  };
  const char* saved = std::getenv("TZ");
  const std::string previous = saved != nullptr ? saved : "";
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    const LocalTimeInfo info = getLocalTimeInfo(VDateTime(c.utc));
    EXPECT_EQ(Fields(info.time.m_time), std::string(c.local) + " z" + std::to_string(c.offset))
        << c.zone;
    EXPECT_EQ(info.daylight, c.daylight) << c.zone;
    EXPECT_FALSE(info.zoneName.empty());
  }
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  EXPECT_EQ(getTimeZoneKeyName(), "Europe/Berlin");
  const LocalTimeInfo now = getCurrentLocalTimeInfo();
  EXPECT_TRUE(isValidDateTime(now.time.m_time));
  EXPECT_EQ(now.zoneName, "Europe/Berlin");
  if (saved != nullptr)
    setenv("TZ", previous.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
