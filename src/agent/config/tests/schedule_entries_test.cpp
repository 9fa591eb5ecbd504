// Schedule entries, cycles and options beyond their hooks, and the option
// text of a backup line.
#include "agent/config/schedule_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/config/pair_texts.h"
#include "agent/config/testing/status_of.h"
#include "formats/record_file.h"
#include "soapH.h"

namespace vorm::schedule_entries_test {

using config_testing::StatusOf;

TEST(ScheduleMaskTexts, DaysOfMonth) {
  struct Case {
    std::string text;
    uint32_t days;
  } cases[] = {
      {"", kScheduleAll},
      {std::string(31, '1'), kScheduleAll},
      {"1" + std::string(30, '0'), 1u << 1},
      {std::string(30, '0') + "1", 1u << 31},
      {"0100000000000000000000000000001", (1u << 2) | (1u << 31)},
  };
  for (const Case& c : cases) {
    ScheduleMask record;
    daysOfMonthFromText(record, c.text);
    EXPECT_EQ(record.days, c.days) << c.text;
    if (c.text.size() == 31) {
      EXPECT_EQ(daysOfMonthToText(record), c.text);
    }
  }
  ScheduleMask lastOnly;
  lastOnly.days = 1;
  EXPECT_EQ(daysOfMonthToText(lastOnly), std::string(31, '0'));
  ScheduleMask every;
  every.days = kScheduleAll;
  EXPECT_EQ(daysOfMonthToText(every), std::string(31, '1'));
}

TEST(ScheduleMaskTexts, DaysOfWeek) {
  struct Case {
    const char* text;
    uint32_t weekdays;
  } cases[] = {
      {"0111111", 0x7Eu}, {"1111111", kScheduleAll}, {"", 0}, {"1000000", 1}, {"0000001", 1u << 6},
  };
  for (const Case& c : cases) {
    ScheduleMask record;
    daysOfWeekFromText(record, c.text);
    EXPECT_EQ(record.weekdays, c.weekdays) << c.text;
    if (std::string(c.text).size() == 7) {
      EXPECT_EQ(daysOfWeekToText(record), c.text);
    }
  }
  // A character the bit conversion refuses is a bad time block; the record
  // keeps its days.
  for (const char* bad : {"01x1111", "2", "0111 11"}) {
    ScheduleMask record;
    record.weekdays = 5;
    record.days = 6;
    EXPECT_EQ(StatusOf([&] { daysOfWeekFromText(record, bad); }), -750) << bad;
    EXPECT_EQ(StatusOf([&] { daysOfMonthFromText(record, bad); }), -750) << bad;
    EXPECT_EQ(record.weekdays, 5u);
    EXPECT_EQ(record.days, 6u);
  }
}

TEST(ScheduleMaskTexts, HoursMinutesAndTheSpecificationText) {
  struct Case {
    const char* field;
    uint32_t hours;
  } cases[] = {{"3-5,7", 0xB8u}, {"*", kScheduleAll}, {"*junk", kScheduleAll}, {"5-3", 0},
               {"1.2", 6u},      {"x", 1u},           {"23", 1u << 23}};
  for (const Case& c : cases) {
    ScheduleMask record;
    record.hours = 0x100;
    parseHourField(record, c.field);
    EXPECT_EQ(record.hours, c.hours) << c.field;
  }
  ScheduleMask record;
  record.minutesHigh = 1u << (45 - 32);
  EXPECT_EQ(firstScheduledMinute(record), 45);
  record.minutesLow = 1u << 15;
  EXPECT_EQ(firstScheduledMinute(record), 15);
  EXPECT_EQ(firstScheduledMinute(ScheduleMask()), 60);

  record.hours = 1u << 22;
  record.days = kScheduleAll;
  record.months = kScheduleAll;
  record.weekdays = 0x3E;
  EXPECT_EQ(scheduleRecordToText(record), "15,45/22/*/*/1-5");
  EXPECT_EQ(scheduleRecordToText(ScheduleMask()), "");
}

TEST(ScheduleTimeBlocks, ReadAsWeeklyMonthlyOrCustomAndWrittenBack) {
  const std::string days1And15 = "1" + std::string(13, '0') + "1" + std::string(16, '0');
  struct Case {
    const char* block;
    int type;
    int hour;
    int minute;
    std::string daysOfWeek;
    std::string daysOfMonth;
    const char* custom;
  } cases[] = {
      {"30/19/*/*/1-6", 0, 19, 30, "0111111", std::string(31, '1'), ""},
      {"5/0/*/*/*", 0, 0, 5, "1111111", std::string(31, '1'), ""},
      {"0/2/1,15/*/*", 1, 2, 0, "1111111", days1And15, ""},
      {"0/2/*/1/*", 2, 0, 0, "", "", "0/2/*/1/*"},
      {"0,30/2/*/*/*", 2, 0, 0, "", "", "0,30/2/*/*/*"},
      {"*/2/*/*/*", 2, 0, 0, "", "", "*/2/*/*/*"},
      {"0/1,2/*/*/*", 2, 0, 0, "", "", "0/1,2/*/*/*"},
  };
  for (const Case& c : cases) {
    agentdata__ScheduleCycle cycle;
    cycle.fromCronText(c.block);
    EXPECT_EQ(cycle.typeCode, c.type) << c.block;
    EXPECT_EQ(cycle.hour, c.hour) << c.block;
    EXPECT_EQ(cycle.minute, c.minute) << c.block;
    EXPECT_EQ(cycle.daysOfWeek, c.daysOfWeek) << c.block;
    EXPECT_EQ(cycle.daysOfMonth, c.daysOfMonth) << c.block;
    EXPECT_EQ(cycle.custom, c.custom) << c.block;
    EXPECT_EQ(cycle.toCronText(), c.block);
  }
  for (const char* bad : {"", "x", "1/2/3"}) {
    agentdata__ScheduleCycle cycle;
    EXPECT_EQ(StatusOf([&] { cycle.fromCronText(bad); }), -750) << bad;
  }
  agentdata__ScheduleCycle unrendered;
  EXPECT_EQ(StatusOf([&] { unrendered.toCronText(); }), -750) << "the default type";
  unrendered.typeCode = 2;
  unrendered.custom = "not a block";
  EXPECT_EQ(StatusOf([&] { unrendered.toCronText(); }), -750);
  agentdata__ScheduleCycle monthly;
  monthly.typeCode = 1;
  monthly.hour = 3;
  monthly.minute = 15;
  monthly.daysOfMonth = std::string(31, '0');
  monthly.lastDayOfMonth = true;
  const std::string lastDay = monthly.toCronText();
  EXPECT_EQ(lastDay, "15/3/LAST/*/*");
  agentdata__ScheduleCycle read;
  read.fromCronText(lastDay);
  EXPECT_EQ(read.typeCode, 1);
  EXPECT_TRUE(read.lastDayOfMonth);
  monthly.daysOfWeek = "junk";
  monthly.typeCode = 0;
  EXPECT_EQ(StatusOf([&] { monthly.toCronText(); }), -750);
}

// A block is weekly or monthly exactly when the cycle its texts describe
// (the day texts, the first hour and the first minute) writes the block
// back; every other block stays custom, verbatim. Checked over a grid of
// fields against that reading done through the texts.
TEST(ScheduleTimeBlocks, WeeklyOrMonthlyExactlyWhenTheTextsWriteTheBlockBack) {
  const char* minutes[] = {"0", "5", "59", "0,30", "*", "60", "-1", "05"};
  const char* hours[] = {"0", "23", "1,2", "*", "24", "22-23", "30"};
  const char* days[] = {"*", "1", "1,15", "LAST", "1-31", "1-30,LAST", "2-31,LAST", "0"};
  const char* months[] = {"*", "1", "1-12"};
  const char* weekdays[] = {"*", "0-6", "1-5", "0,6", "0-7", "7"};
  int kept = 0;
  int custom = 0;
  for (const char* m : minutes)
    for (const char* h : hours)
      for (const char* d : days)
        for (const char* mo : months)
          for (const char* w : weekdays) {
            const std::string block = std::string(m) + "/" + h + "/" + d + "/" + mo + "/" + w;
            ScheduleMask record;
            ASSERT_EQ(parseScheduleSpec(record, block.c_str()), 1) << block;
            agentdata__ScheduleCycle texts;
            texts.typeCode = record.days != kScheduleAll ? 1 : 0;
            texts.daysOfMonth = daysOfMonthToText(record);
            texts.daysOfWeek = daysOfWeekToText(record);
            texts.lastDayOfMonth = (record.days & 1u) != 0;
            texts.hour = 23;
            for (int hour = 22; hour >= 0; --hour)
              if (record.hours & (1u << hour)) texts.hour = hour;
            if (record.hours == kScheduleAll) texts.hour = 24;
            texts.minute = firstScheduledMinute(record);
            std::string written;
            const int status = StatusOf([&] { written = texts.toCronText(); });

            agentdata__ScheduleCycle cycle;
            EXPECT_EQ(StatusOf([&] { cycle.fromCronText(block); }), status) << block;
            if (status != 0) continue;
            if (written == block) {
              ++kept;
              EXPECT_EQ(cycle.typeCode, texts.typeCode) << block;
              EXPECT_EQ(cycle.hour, texts.hour) << block;
              EXPECT_EQ(cycle.minute, texts.minute) << block;
              EXPECT_EQ(cycle.daysOfMonth, texts.daysOfMonth) << block;
              EXPECT_EQ(cycle.daysOfWeek, texts.daysOfWeek) << block;
              EXPECT_EQ(cycle.lastDayOfMonth, texts.lastDayOfMonth) << block;
              EXPECT_EQ(cycle.custom, "") << block;
            } else {
              ++custom;
              EXPECT_EQ(cycle.typeCode, 2) << block;
              EXPECT_EQ(cycle.custom, block);
              EXPECT_EQ(cycle.daysOfMonth, "") << block;
              EXPECT_EQ(cycle.daysOfWeek, "") << block;
            }
            EXPECT_EQ(cycle.toCronText(), block);
          }
  // The grid holds both kinds.
  EXPECT_GT(kept, 20);
  EXPECT_GT(custom, 20);
}

TEST(ScheduleEntries, FromRecordReadsTheEventItems) {
  csl::Record record;
  ASSERT_TRUE(record.fromString(
      "scheduleentryenabled=true,ScheduleEntryIdentifier=NightlyJob,ScheduleEntryLegacy=yes,"
      "ScheduleEntryOperation=1,ScheduleEntryScheduleCycleDaysOfWeek=0111110,"
      "ScheduleEntryScheduleCycleHour=22,ScheduleEntryScheduleCycleMinute=x,"
      "ScheduleEntryScheduleCycleLastDayOfMonth=true,ScheduleEntryScheduleCycleType=0,"
      "ScheduleEntryScheduleOptionsBackupType=incr,ScheduleEntryScheduleOptionsCompressionKey="
      "normal,"
      "ScheduleEntryScheduleOptionsDeferAfter=30,ScheduleEntryScheduleOptionsDeltaProcessing=true,"
      "ScheduleEntryScheduleOptionsRetention=Daily,",
      "test"));
  agentdata__ScheduleEntry entry;
  entry.cycle.minute = 7;
  entry.options.quickFileScan = true;
  entry.fromRecord(record);
  EXPECT_TRUE(entry.enabled);
  EXPECT_FALSE(entry.legacy) << "only \"true\" or \"false\" are read";
  EXPECT_EQ(entry.identifier, "NightlyJob");
  EXPECT_EQ(entry.operationCode, 1);
  EXPECT_EQ(entry.operation, "CUSTOM");
  EXPECT_EQ(entry.cycle.daysOfWeek, "0111110");
  EXPECT_EQ(entry.cycle.hour, 22);
  EXPECT_EQ(entry.cycle.minute, 0) << "no number reads as 0";
  EXPECT_TRUE(entry.cycle.lastDayOfMonth);
  EXPECT_EQ(entry.cycle.typeCode, 0);
  EXPECT_EQ(entry.cycle.type, "WEEKLY");
  EXPECT_EQ(entry.cycle.custom, "") << "missing items leave the member";
  EXPECT_EQ(entry.options.backupTypeCode, 2);
  EXPECT_EQ(entry.options.compressionLevelCode, 4);
  EXPECT_EQ(entry.options.deferAfter, 30);
  EXPECT_TRUE(entry.options.deltaProcessing);
  EXPECT_TRUE(entry.options.quickFileScan);
  EXPECT_EQ(entry.options.retention, "Daily");
}

TEST(ScheduleEntries, OptionFlagsArePairListsMarkedForLocalisation) {
  std::vector<agentdata__CustomObject> info;
  addPairListCustomInfo(info, "ValidateExchangeDB", "true");
  addPairListCustomInfo(info, "ValidateExchangeDB", "false");
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0].objectIdCode, 0);
  const std::string& xml = info[0].xmlObject;
  for (const char* part : {"<PairList", "<agentdata:foolDotNet>true</agentdata:foolDotNet>",
                           "<agentdata:field>ValidateExchangeDB</agentdata:field>",
                           "<agentdata:localizeField>true</agentdata:localizeField>",
                           "<agentdata:value>true</agentdata:value>",
                           "<agentdata:localizeValue>false</agentdata:localizeValue>"}) {
    EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
  }
  EXPECT_TRUE(getCustomInfoBool(info, "validateexchangedb")) << "the first one decides";
  EXPECT_FALSE(getCustomInfoBool(info, "IncludeTransactionLogs"));
}

agentdata__ScheduleOptions Options(int jobType, int backupType, int compression = 4) {
  agentdata__ScheduleOptions o;
  o.jobTypeCode = jobType;
  o.backupTypeCode = backupType;
  o.compressionLevelCode = compression;
  o.retention = "Daily";
  return o;
}

TEST(ScheduleOptionText, WrittenByJobType) {
  const std::string common = "/deferafter=0 /delta=false /quickscan=false /retention=Daily ";
  struct Case {
    int jobType;
    int backupType;
    bool deleteLogs;
    std::vector<std::pair<std::string, std::string>> flags;
    std::string text;
    int backupTypeAfter;
  } cases[] = {
      {23, 2, false, {}, common + "/compression=NORMAL /type=FULL", 2},
      {8, 2, false, {}, common + "/compression=NORMAL /type=INCREMENTAL", 2},
      {8, 4, false, {}, common + "/compression=NORMAL /type=FULL", 1},
      {8, 5, false, {}, common + "/compression=NORMAL /type=FULL", 1},
      {3, 2, true, {}, common + "/compression=NORMAL /type=FULL /delEXCHlog=yes /EXCHtype=Incr", 2},
      {3, 1, false, {}, common + "/compression=NORMAL /type=FULL /EXCHtype=Full", 1},
      {11,
       1,
       false,
       {},
       common + "/compression=NORMAL /type=FULL /EXCHtype=Full /VALIDATEDB=false",
       1},
      {13,
       2,
       false,
       {{"ValidateExchangeDB", "yes"}, {"validateexchangedb", "True"}},
       common + "/compression=NORMAL /type=FULL /EXCHtype=Incr /VALIDATEDB=True",
       2},
      {5, 3, false, {}, common + "/compression=NORMAL /type=FULL /sqltype=Differential", 3},
      {5, 4, false, {}, common + "/compression=NORMAL /type=FULL /sqltype=TransactionLog", 4},
      {15,
       2,
       false,
       {{"IncludeTransactionLogs", "true"}},
       common + "/compression=NORMAL /type=FULL /sqlbackuptype=Incremental /sqltranslog=true",
       2},
      {16, 1, false, {}, common + "/compression=NORMAL /type=FULL /sqltruncatelog=false", 1},
  };
  for (const Case& c : cases) {
    agentdata__ScheduleOptions o = Options(c.jobType, c.backupType);
    o.deleteDataSourceLogs = c.deleteLogs;
    for (const auto& [name, value] : c.flags) addPairListCustomInfo(o.customInfo, name, value);
    EXPECT_EQ(o.to_str(), c.text) << c.jobType;
    EXPECT_EQ(o.backupTypeCode, c.backupTypeAfter) << c.jobType;
  }
  agentdata__ScheduleOptions unknown = Options(23, 1, 10);
  unknown.compressionLevel = "bogus";
  try {
    unknown.to_str();
    ADD_FAILURE();
  } catch (const PelmarException& e) {
    EXPECT_EQ(e.code, 752);
    EXPECT_EQ(e.args, std::vector<std::string>{"bogus"});
  }
  // No compression stored (as loaded, or as a console sends it back): none written.
  for (const char* absent : {"", "UNKNOWN", "unknown"}) {
    agentdata__ScheduleOptions none = Options(23, 1, 10);
    none.compressionLevel = absent;
    EXPECT_EQ(none.to_str(),
              "/deferafter=0 /delta=false /quickscan=false /retention=Daily /type=FULL")
        << absent;
  }
}

TEST(ScheduleOptionText, ReadByJobType) {
  struct Case {
    int jobType;
    const char* text;
    int backupType;
    int compression;
    int deferAfter;
    bool delta;
    bool deleteLogs;
    size_t flags;
  } cases[] = {
      {23, "/compression=bogus", 5, 0, 0, false, false, 0},
      {5, "/type=incr", 5, 10, 0, false, false, 0},
      {5, "/sqltype=Differential", 3, 10, 0, false, false, 0},
      {23, "/deferafter=15 /Delta=TRUE", 5, 10, 15, true, false, 0},
      {3, "/type=FULL /delEXCHlog=yes /EXCHtype=Incr", 2, 10, 0, false, true, 0},
      {23, "/delEXCHlog=yes /EXCHtype=Incr /validatedb=yes", 5, 10, 0, false, false, 0},
      {13, "/validatedb=yes\t/validatedb=yes", 5, 10, 0, false, false, 2},
      {15, "/sqlbackuptype=incremental /sqltranslog=yes", 2, 10, 0, false, false, 1},
      {23, "/deferafter=abc", 5, 10, 0, false, false, 0},
      // A bare keyword has an empty value; an empty token ends the text.
      {8, "/type", 5, 10, 0, false, false, 0},
      {23, " /deferafter=9", 5, 10, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    agentdata__ScheduleOptions o;
    o.jobTypeCode = c.jobType;
    EXPECT_EQ(o.parse(c.text), 0);
    EXPECT_EQ(o.backupTypeCode, c.backupType) << c.text;
    EXPECT_EQ(o.compressionLevelCode, c.compression) << c.text;
    EXPECT_EQ(o.deferAfter, c.deferAfter) << c.text;
    EXPECT_EQ(o.deltaProcessing, c.delta) << c.text;
    EXPECT_EQ(o.deleteDataSourceLogs, c.deleteLogs) << c.text;
    EXPECT_EQ(o.customInfo.size(), c.flags) << c.text;
  }
  agentdata__ScheduleOptions o;
  o.jobTypeCode = 13;
  o.parse("/VALIDATEDB=yes /retention=Monthly /quickscan=YES");
  EXPECT_TRUE(getCustomInfoBool(o.customInfo, "ValidateExchangeDB"));
  EXPECT_EQ(o.retention, "Monthly");
  EXPECT_TRUE(o.quickFileScan);
}

TEST(ScheduleOptionText, WrittenTextsReadBack) {
  for (int jobType : {3, 5, 8, 11, 13, 15, 16, 23}) {
    agentdata__ScheduleOptions written = Options(jobType, 2, 6);
    written.deferAfter = 12;
    written.deltaProcessing = true;
    written.deleteDataSourceLogs = jobType == 3;
    const std::string text = written.to_str();
    agentdata__ScheduleOptions read;
    read.jobTypeCode = jobType;
    read.parse(text);
    EXPECT_EQ(read.to_str(), text) << jobType;
    EXPECT_EQ(read.deferAfter, 12);
    EXPECT_EQ(read.compressionLevelCode, 6);
  }
}

}  // namespace vorm::schedule_entries_test
