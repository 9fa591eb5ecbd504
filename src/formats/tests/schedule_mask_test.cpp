#include "formats/schedule_mask.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "csl/testing/date_time.h"
#include "csl/testing/scoped_hooks.h"

namespace {

isotime At(int year, int month, int day, int hour, int minute, int second = 0, int hundredths = 0) {
  return csl::testing::MakeTime(year, month, day, hour, minute, second, 0, hundredths);
}

std::string Canonical(const char* text) {
  ScheduleMask mask;
  parseScheduleSpec(mask, text);
  return scheduleSpecText(mask);
}

class ScheduleSpecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zone_.emplace([] { return 0; });
    refreshLocalZoneOffset();
  }
  void TearDown() override {
    zone_.reset();
    refreshLocalZoneOffset();
  }
  std::optional<csl::testing::ScopedZoneOffsetProvider> zone_;
};

TEST_F(ScheduleSpecTest, ParsesAndFormatsCanonically) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  const Case cases[] = {
      {"*/*/*/*/*", "*/*/*/*/*"},
      {"0,5,10-12/8/1-5,LAST/*/1-5", "0,5,10-12/8/1-5,LAST/*/1-5"},
      {"0-59/0-23/*/*/*", "*/0-23/*/*/*"},
      {"0/0/LAST/*/*", "0/0/LAST/*/*"},
      {"0/0/31,L/*/*", "0/0/31,LAST/*/*"},
      {"0/0/25-last/*/*", "0/0/25-LAST/*/*"},
      {"0/,/*/*/*", "0/0/*/*/*"},
      {"3.1..2/25/1/1/1", "1-3/25/1/1/1"},
      {"30,70/1/1/1/1", "30/1/1/1/1"},
      {"0/1/1/1/1 trailing text", "0/1/1/1/1"},
      {"0/1/1/1/1\tx/y", "0/1/1/1/1"},
      {"5-3/1/1/1/1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScheduleMask mask;
    EXPECT_EQ(parseScheduleSpec(mask, c.text), 1);
    EXPECT_EQ(scheduleSpecText(mask), c.canonical);
  }
  EXPECT_EQ(Canonical("0/0/*/*/*"), Canonical(Canonical("0/,/*/*/*").c_str()));
}

TEST_F(ScheduleSpecTest, RejectsMissingOrEmptyFieldsKeepingWhatWasFilled) {
  for (const char* text : {"", "1/2", "1/2/3/4", "1/2//4/5", "1/2/3/4/", "/1/2/3/4"}) {
    SCOPED_TRACE(text);
    ScheduleMask mask;
    EXPECT_EQ(parseScheduleSpec(mask, text), 0);
  }
  ScheduleMask mask;
  ASSERT_EQ(parseScheduleSpec(mask, "1/2"), 0);
  EXPECT_EQ(mask.minutesLow, 1u << 1);
  EXPECT_EQ(mask.hours, 1u << 2);
  EXPECT_EQ(mask.days, 0u);
}

TEST_F(ScheduleSpecTest, FormatsBitSets) {
  char buffer[kScheduleTextBufferSize];
  EXPECT_EQ(formatScheduleBits(buffer, 0, false), 1);
  EXPECT_STREQ(buffer, "0");
  formatScheduleBits(buffer, (1u << 0) | (1u << 6), false);
  EXPECT_STREQ(buffer, "0,6");
  formatScheduleBits(buffer, 1u, true);
  EXPECT_STREQ(buffer, "LAST");
  formatScheduleBits(buffer, 0x7Fu, false);
  EXPECT_STREQ(buffer, "0-6");
  EXPECT_EQ(formatScheduleMinutes(buffer, 0, 0), 0);
  formatScheduleMinutes(buffer, 0, 1u << 27);
  EXPECT_STREQ(buffer, "59");
}

TEST_F(ScheduleSpecTest, NextRunTable) {
  struct Case {
    const char* text;
    isotime from;
    int result;
    isotime expected;
  };
  const Case cases[] = {
      {"*/*/*/*/*", At(2024, 5, 1, 10, 0, 0, 0), 1, At(2024, 5, 1, 10, 0)},
      {"*/*/*/*/*", At(2024, 5, 1, 10, 0, 30, 0), 1, At(2024, 5, 1, 10, 1)},
      {"*/*/*/*/*", At(2024, 5, 1, 10, 0, 0, 1), 1, At(2024, 5, 1, 10, 1)},
      {"0/0/LAST/*/*", At(2024, 2, 15, 0, 0), 1, At(2024, 2, 29, 0, 0)},
      {"0/0/LAST/*/*", At(2025, 2, 15, 0, 0), 1, At(2025, 2, 28, 0, 0)},
      // Friday the 13th: day and weekday must both match.
      {"0/12/13/*/5", At(2024, 1, 1, 0, 0), 1, At(2024, 9, 13, 12, 0)},
      {"30/23/31/12/*", At(2024, 12, 31, 23, 31), 1, At(2025, 12, 31, 23, 30)},
      {"0/10/*/*/*", At(2024, 5, 1, 10, 0, 1, 0), 1, At(2024, 5, 2, 10, 0)},
      {"15,45/*/*/*/*", At(2024, 5, 1, 23, 50), 1, At(2024, 5, 2, 0, 15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    isotime t = c.from;
    ASSERT_EQ(computeNextScheduledRun(t, c.text), c.result);
    EXPECT_EQ(t.year, c.expected.year);
    EXPECT_EQ(t.month, c.expected.month);
    EXPECT_EQ(t.day, c.expected.day);
    EXPECT_EQ(t.hour, c.expected.hour);
    EXPECT_EQ(t.minute, c.expected.minute);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.hundredths, 0);
  }
}

TEST_F(ScheduleSpecTest, NextRunFailures) {
  // Nothing ever matches: the time is cleared.
  for (const char* never : {"0/0/31/2/*", "5-3/*/*/*/*", "0/25/*/*/*", "0/0/*/0/*", "0/0/*/*/7"}) {
    SCOPED_TRACE(never);
    isotime t = At(2024, 1, 1, 0, 0);
    EXPECT_EQ(computeNextScheduledRun(t, never), 0);
    EXPECT_TRUE(isNullDateTime(t) || t.year == 0);
  }
  // A text that does not parse or an invalid time: unchanged.
  isotime t = At(2024, 1, 1, 0, 0);
  EXPECT_EQ(computeNextScheduledRun(t, "1/2/3"), 0);
  EXPECT_EQ(t.year, 2024);
  isotime bad{};
  bad.year = 2024;
  EXPECT_EQ(computeNextScheduledRun(bad, "*/*/*/*/*"), 0);
  EXPECT_EQ(bad.year, 2024);
}

// Whether the mask selects a date of the calendar from 2024 to 2122 (the
// search's years from the starts below), found by walking those dates, and
// a minute and an hour of a day.
bool SelectsACalendarMinute(const ScheduleMask& mask) {
  static const auto dates = [] {
    // dates[month][day][weekday]; day 0: the month's last day.
    std::vector<std::array<std::array<bool, 7>, 32>> found(13);
    for (int year = 2024; year <= 2122; ++year)
      for (int month = 1; month <= 12; ++month)
        for (int day = 1; day <= daysInMonth(month, year); ++day) {
          const int weekday = weekdayOf(day, month, year);
          found[month][day][weekday] = true;
          if (day == daysInMonth(month, year)) found[month][0][weekday] = true;
        }
    return found;
  }();
  bool minute = false;
  for (int m = 0; m < 60; ++m)
    minute = minute || ((m < 32 ? mask.minutesLow >> m : mask.minutesHigh >> (m - 32)) & 1u);
  bool hour = false;
  for (int h = 0; h < 24; ++h) hour = hour || ((mask.hours >> h) & 1u);
  if (!minute || !hour) return false;
  for (int month = 1; month <= 12; ++month)
    for (int day = 0; day <= 31; ++day)
      for (int weekday = 0; weekday < 7; ++weekday)
        if (((mask.months >> month) & 1u) && ((mask.days >> day) & 1u) &&
            ((mask.weekdays >> weekday) & 1u) && dates[month][day][weekday])
          return true;
  return false;
}

// A save judges a block without searching; over a grid of fields that
// judgement is what the calendar holds, and the search agrees from any
// start, one just before a 29 February that the non-leap 2100 delays too.
TEST_F(ScheduleSpecTest, CanEverRunExactlyWhenTheCalendarHoldsASelectedMinute) {
  const char* minutes[] = {"0", "59", "60", "5-3"};
  const char* hours[] = {"0", "23", "24", "24,3"};
  const char* days[] = {"*", "1", "29", "30", "31", "LAST", "0", "32", "30-31"};
  const char* months[] = {"*", "2", "4,6,9,11", "13", "2,13", "1"};
  const char* weekdays[] = {"*", "0", "6", "7", "1,7"};
  const isotime starts[] = {At(2024, 1, 1, 0, 0), At(2096, 3, 1, 0, 0)};
  int runs = 0;
  int never = 0;
  for (const char* m : minutes)
    for (const char* h : hours)
      for (const char* d : days)
        for (const char* mo : months)
          for (const char* w : weekdays) {
            const std::string block = std::string(m) + "/" + h + "/" + d + "/" + mo + "/" + w;
            ScheduleMask mask;
            ASSERT_EQ(parseScheduleSpec(mask, block.c_str()), 1) << block;
            const bool canRun = SelectsACalendarMinute(mask);
            (canRun ? runs : never)++;
            EXPECT_EQ(scheduleCanEverRun(mask), canRun) << block;
            for (const isotime& start : starts) {
              isotime t = start;
              EXPECT_EQ(computeNextScheduledRun(t, mask), canRun ? 1 : 0)
                  << block << " from " << start.year;
            }
          }
  EXPECT_GT(runs, 100);
  EXPECT_GT(never, 100);
}

// A block is read whole when every number a field names is one the field
// holds, whether it stands alone, in a list or at either end of a range, and
// every item is a number, an ascending range, the day field's "L" or "LAST"
// (alone or ending a range) or a whole field "*"; anything else the parser
// reads as another time ('x' as 0, "5-3" as none, "*,99" as every minute).
// Day 0 is the parser's last day. Past 127 characters a reader stops.
TEST_F(ScheduleSpecTest, BlockReadWholeJudgesEveryItemOfEveryField) {
  struct Case {
    std::string block;
    bool whole;
  };
  std::string everyOtherMinute = "0";
  for (int m = 2; m < 60; m += 2) everyOtherMinute += "," + std::to_string(m);
  const std::string longest = everyOtherMinute + "/0-23/1-31/1-12/0,1,2,3,4,5,6,0,1,2,3,4,5,6";
  ASSERT_EQ(longest.size(), 127u);
  const Case cases[] = {
      {"0/0/*/*/*", true},
      {"59/23/31/12/6", true},
      {"0-59/0-23/1-31/1-12/0-6", true},
      {"0,30/2/1,15,L/2.4/1-5", true},
      {"0/0/5-L/*/*", true},
      {"0/0/5-LAST/*/*", true},
      {"0/0/LAST/*/*", true},
      {"0/0/l/*/*", true},
      {"0/0/0/*/*", true},
      {"3-3/0/*/*/*", true},
      {"05/0/*/*/*", true},
      {"0/0/*/*/1 trailing text", true},
      {longest, true},
      {longest + ",2", false},
      {"60/0/*/*/*", false},
      {"0,61/0/*/*/*", false},
      {"50-70/0/*/*/*", false},
      {"0,-5/0/*/*/*", false},
      {"0/24/*/*/*", false},
      {"0/0,25/*/*/*", false},
      {"0/0/32/*/*", false},
      {"0/0/1,32/*/*", false},
      {"0/0/*/0,5/*", false},
      {"0/0/*/5,13/*", false},
      {"0/0/*/*/7", false},
      {"0/0/*/*/1,7", false},
      {"0/0/*/*/6-7", false},
      // Items the parser reads as something else.
      {"0/0/*/*/1,x", false},
      {"0,x/0/*/*/*", false},
      {"0/0,x/*/*/*", false},
      {"5-3/0/*/*/*", false},
      {"0,5-3/0/*/*/*", false},
      {"0/0/1,20-10/*/*", false},
      {"*,99/0/*/*/*", false},
      {"*5/0/*/*/*", false},
      {"0/0/*/1-*/*", false},
      {"+5/0/*/*/*", false},
      {"0 /0/*/*/*", false},
      {"0/0/1-2-3/*/*", false},
      {"0/0/*/*/1-", false},
      {"0/0/*/*/-1", false},
      {"0/0/1,,2/*/*", false},
      {"0/0/1,/*/*", false},
      {"0/0/L-5/*/*", false},
      {"0/0/Lx/*/*", false},
      {"0/0/LASTING/*/*", false},
      {"0/0/5-Lx/*/*", false},
      {"0/L/*/*/*", false},
      {"0/0/*/*/L", false},
      {"0/0/*/*", false},
      {std::string("0/0/*/*/1\0,2", 12), false},
  };
  for (const Case& c : cases) EXPECT_EQ(scheduleBlockReadWhole(c.block), c.whole) << c.block;
}

TEST_F(ScheduleSpecTest, NextRunIsInTheLocalZone) {
  setLocalZoneOffsetProvider([] { return 120; });
  refreshLocalZoneOffset();
  isotime t = At(2024, 5, 1, 7, 30);  // 09:30 at +02:00
  ASSERT_EQ(computeNextScheduledRun(t, "0/10/*/*/*"), 1);
  EXPECT_EQ(zoneOffsetOf(t), 120);
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.day, 1);
}

}  // namespace
