#include "patterns/rolling_out_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "csl/v_error.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"

namespace patterns {
namespace {

using platform::testing::Slurp;
using platform::testing::TempFolder;
using testing::At;
using testing::FakeClock;

// Every file of the folder with its content.
std::map<std::string, std::string> Files(const TempFolder& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    files[entry.path().filename().string()] = Slurp(entry.path().string());
  }
  return files;
}

void Write(RollingOutStream& stream, const std::string& text) {
  try {
    stream.Write(text.data(), text.size());
  } catch (const VI18NError& e) {
    FAIL() << e.GetMessage()->ToString();
  }
}

// One write far from today, so that the period no longer depends on the
// file's real creation time; the archive it may leave is removed.
void Prime(RollingOutStream& stream, FakeClock& clock, const TempFolder& folder,
           const isotime& start) {
  clock.Set(start);
  Write(stream, "");
  for (const auto& [name, unused] : Files(folder)) {
    if (stream.IsArchive(name)) std::filesystem::remove(folder / name);
  }
}

TEST(RollingOutStream, RefusesBadArguments) {
  TempFolder folder;
  win::FileStorage storage(folder.path());
  FakeClock clock(At(2030, 1, 1, 0, 0, 0));
  try {
    RollingOutStream(storage, clock, "trace.log", 0, 0, 100, 0);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The number of archives cannot be less than 1.");
  }
  EXPECT_THROW(RollingOutStream(storage, clock, "trace.log", RollingOutStream::Hourly, 1,
                                RollingOutStream::kNoSizeLimit, 3),
               std::invalid_argument);
}

TEST(RollingOutStream, NumberedArchivesShiftAndTheOldestGoes) {
  TempFolder folder;
  win::FileStorage storage(folder.path());
  FakeClock clock(At(2030, 1, 1, 0, 0, 0));
  // Look-alikes that are not archives of trace.log, and one that is.
  platform::testing::Put(folder / "trace.01.log", "a");
  platform::testing::Put(folder / "trace.0.log", "b");
  platform::testing::Put(folder / "trace.1x.log", "c");
  platform::testing::Put(folder / "other.1.log", "d");
  platform::testing::Put(folder / "TRACE.7.LOG", "old");
  {
    RollingOutStream stream(storage, clock, "trace.log", RollingOutStream::None, 0, 100, 3);
    for (char c : std::string("ABCDE")) {
      Write(stream, std::string(60, c));
      Write(stream, std::string(60, c));  // past the limit: the next write rolls
    }
  }
  const auto files = Files(folder);
  EXPECT_EQ(files.at("trace.01.log"), "a");
  EXPECT_EQ(files.at("trace.0.log"), "b");
  EXPECT_EQ(files.at("trace.1x.log"), "c");
  EXPECT_EQ(files.at("other.1.log"), "d");
  EXPECT_EQ(files.at("trace.log"), std::string(120, 'E'));
  EXPECT_EQ(files.at("trace.1.log"), std::string(120, 'D'));
  EXPECT_EQ(files.at("trace.2.log"), std::string(120, 'C'));
  EXPECT_EQ(files.at("trace.3.log"), std::string(120, 'B'));
  // The oldest archives (A's file and the old upper-case one) went.
  EXPECT_EQ(files.count("TRACE.7.LOG") + files.count("trace.8.log") + files.count("trace.4.log"),
            0u);
  EXPECT_EQ(files.size(), 8u);
}

TEST(RollingOutStream, OneArchiveKeepsOnlyTheLastFile) {
  TempFolder folder;
  win::FileStorage storage(folder.path());
  FakeClock clock(At(2030, 1, 1, 0, 0, 0));
  RollingOutStream stream(storage, clock, "trace", RollingOutStream::None, 0, 10, 1);
  for (char c : std::string("ABC")) Write(stream, std::string(11, c));
  const auto files = Files(folder);
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("trace"), std::string(11, 'C'));
  EXPECT_EQ(files.at("trace.1"), std::string(11, 'B'));  // no extension: ends with the number
}

TEST(RollingOutStream, DailyDatedAcrossMidnightAndMonthEnd) {
  TempFolder folder;
  win::FileStorage storage(folder.path());
  FakeClock clock(At(2030, 1, 1, 0, 0, 0));
  RollingOutStream stream(storage, clock, "trace.log", RollingOutStream::Daily, 1,
                          RollingOutStream::kNoSizeLimit, 3);
  Prime(stream, clock, folder, At(2030, 1, 30, 22, 0, 0));
  const struct {
    isotime now;
    const char* text;
  } steps[] = {
      {At(2030, 1, 30, 23, 59, 59), "a"}, {At(2030, 1, 31, 0, 0, 1), "b"},
      {At(2030, 1, 31, 23, 0, 0), "c"},   {At(2030, 2, 1, 0, 0, 0), "d"},
      {At(2030, 2, 28, 12, 0, 0), "e"},   {At(2030, 3, 1, 0, 30, 0), "f"},
  };
  for (const auto& step : steps) {
    clock.Set(step.now);
    Write(stream, step.text);
  }
  const auto files = Files(folder);
  EXPECT_EQ(files.at("trace.log"), "f");
  EXPECT_EQ(files.at("trace.2030-02-28.log"), "e");
  EXPECT_EQ(files.at("trace.2030-02-01.log"), "d");
  EXPECT_EQ(files.at("trace.2030-01-31.log"), "bc");
  EXPECT_EQ(files.count("trace.2030-01-30.log"), 0u);  // the oldest went
  EXPECT_EQ(files.size(), 4u);
}

TEST(RollingOutStream, MonthlyRollsAtMonthEndAndAfterALongGap) {
  TempFolder folder;
  win::FileStorage storage(folder.path());
  FakeClock clock(At(2030, 1, 1, 0, 0, 0));
  RollingOutStream stream(storage, clock, "m.log", RollingOutStream::Monthly, 1,
                          RollingOutStream::kNoSizeLimit, 5);
  Prime(stream, clock, folder, At(2030, 1, 31, 23, 0, 0));
  clock.Set(At(2030, 1, 31, 23, 59, 59));
  Write(stream, "jan");
  clock.Set(At(2030, 2, 1, 0, 0, 0));
  Write(stream, "feb");
  clock.Set(At(2031, 2, 2, 0, 0, 0));  // same month number a year later
  Write(stream, "next year");
  const auto files = Files(folder);
  EXPECT_EQ(files.at("m.2030-01-31.log"), "jan");
  EXPECT_EQ(files.at("m.2030-02-01.log"), "feb");
  EXPECT_EQ(files.at("m.log"), "next year");
}

TEST(RollingOutStream, SecondRollInOnePeriodAddsToItsArchive) {
  TempFolder folder;
  win::FileStorage storage(folder.path());
  FakeClock clock(At(2030, 1, 1, 0, 0, 0));
  RollingOutStream stream(storage, clock, "t.log", RollingOutStream::Daily, 1, 4, 3);
  Prime(stream, clock, folder, At(2030, 5, 5, 10, 0, 0));
  for (const char* text : {"11111", "22222", "33333"}) Write(stream, text);
  const auto files = Files(folder);
  EXPECT_EQ(files.at("t.2030-05-05.log"), "1111122222");
  EXPECT_EQ(files.at("t.log"), "33333");
}

TEST(RollingOutStream, RestartRollsOnlyOnALaterDay) {
  TempFolder folder;
  win::FileStorage storage(folder.path());
  isotime today{};
  VDateTime::SetToNow(&today);  // the file's real creation day, in UTC
  FakeClock clock(today);
  {
    RollingOutStream stream(storage, clock, "r.log", RollingOutStream::Daily, 1,
                            RollingOutStream::kNoSizeLimit, 3);
    Write(stream, "first run\n");
  }
  {
    RollingOutStream stream(storage, clock, "r.log", RollingOutStream::Daily, 1,
                            RollingOutStream::kNoSizeLimit, 3);
    Write(stream, "second run\n");
  }
  EXPECT_EQ(Files(folder).size(), 1u);
  isotime tomorrow = today;
  VDateTime::AddSeconds(&tomorrow, 86400);
  clock.Set(tomorrow);
  {
    RollingOutStream stream(storage, clock, "r.log", RollingOutStream::Daily, 1,
                            RollingOutStream::kNoSizeLimit, 3);
    Write(stream, "third run\n");
  }
  const auto files = Files(folder);
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("r.log"), "third run\n");
}

}  // namespace
}  // namespace patterns
