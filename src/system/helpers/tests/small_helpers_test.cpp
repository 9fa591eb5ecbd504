#include "system/helpers/small_helpers.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "csl/v_date_time.h"

namespace {

TEST(SmallHelpers, GuidTextsAreTheBracedRegistryForm) {
  const platform::GuidBytes guid = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                    0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
  EXPECT_EQ(guidToText(guid), "{01234567-89AB-CDEF-1032-547698BADCFE}");
  EXPECT_EQ(guidToWideText(guid), L"{01234567-89AB-CDEF-1032-547698BADCFE}");
}

int g_offset = 0;
int FixedOffset() { return g_offset; }

std::time_t SecondsOf(const std::string& text) {
  std::tm fields{};
  EXPECT_EQ(std::sscanf(text.c_str(), "%4d-%2d-%2d-%2d-%2d-%2d", &fields.tm_year, &fields.tm_mon,
                        &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec),
            6)
      << text;
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  return timegm(&fields);
}

// The stamp in zones -300, +90 and unknown against UTC, taken between two
// UTC stamps of the same second so that the clock cannot move between them.
TEST(SmallHelpers, LocalTimestampFollowsTheZone) {
  const ZoneOffsetProvider previous = setLocalZoneOffsetProvider(&FixedOffset);
  struct Case {
    int offset;
    int expectedMinutes;
  };
  for (const Case c : {Case{-300, -300}, Case{90, 90}, Case{kUnknownZoneOffset, 0}}) {
    SCOPED_TRACE(c.offset);
    std::string before, zoned, after;
    do {
      g_offset = 0;
      before = localTimestampText();
      g_offset = c.offset;
      zoned = localTimestampText();
      EXPECT_EQ(storedLocalZoneOffset(), c.expectedMinutes);
      g_offset = 0;
      after = localTimestampText();
    } while (before != after);
    EXPECT_EQ(zoned.size(), 19u);
    EXPECT_EQ(SecondsOf(zoned) - SecondsOf(before), c.expectedMinutes * 60);
  }
  setLocalZoneOffsetProvider(previous);
}

TEST(SmallHelpers, InsertIgnoreCaseKeepsTheFirstSpelling) {
  std::map<std::string, int, ovccl::string::CaseInsensitiveCompare> kinds;
  EXPECT_TRUE(insertIgnoreCase(kinds, std::string("Alternate Data"), 1).second);
  const auto again = insertIgnoreCase(kinds, std::string("ALTERNATE data"), 2);
  EXPECT_FALSE(again.second);
  EXPECT_EQ(again.first->first, "Alternate Data");
  EXPECT_EQ(again.first->second, 1);
  EXPECT_EQ(kinds.size(), 1u);
}

TEST(SmallHelpers, WideTextsReachTheTraceRecordNarrow) {
  csl::OVTrace trace(1000);
  appendWideString(trace, L"Sch\u00e4fer ");
  EXPECT_EQ(trace.Text(),
            "Sch\xc3\xa4"
            "fer ");
}

TEST(SmallHelpers, VstrHoldsItsText) {
  const VSTR name("REGISTRY");
  EXPECT_STREQ(name.text().c_str(), "REGISTRY");
}

}  // namespace
