#include "disk/tape_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "disk/device_client.h"
#include "platform/tape_drive.h"
#include "platform/testing/temp_folder.h"

namespace {

using csl::testing::LoggedNumbers;
using csl::testing::RecordingLogger;
using csl::testing::ScopedGlobalLogger;

std::string TapeNumbers(std::initializer_list<int> ids) {
  std::string text;
  for (int id : ids) text += std::to_string(id) + " ";
  return text;
}

// Simulated drives Tape0..TapeN-1 whose media are files of a temporary
// folder; the device list and the library are put back afterwards.
class TapeDeviceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int64_t drive : open_) disk::closeTapeDevice(drive);
    platform::SetTapeLibrary(std::make_shared<platform::SimulatedTapeLibrary>(
        std::vector<platform::SimulatedTapeSpec>{}));
    disk::getTapeDeviceEntry(0, nullptr);
    platform::SetTapeLibrary(nullptr);
  }

  platform::SimulatedTapeSpec Spec(int number) {
    platform::SimulatedTapeSpec spec;
    spec.deviceName = "Tape" + std::to_string(number);
    spec.identifier = "SIM DRIVE " + std::to_string(number);
    spec.mediumPath = folder_ / ("medium" + std::to_string(number));
    return spec;
  }
  void Install(std::vector<platform::SimulatedTapeSpec> specs) {
    library_ = std::make_shared<platform::SimulatedTapeLibrary>(std::move(specs));
    platform::SetTapeLibrary(library_);
  }
  int64_t Open(const std::string& name) {
    int64_t drive = -1;
    EXPECT_EQ(disk::openTapeDevice(name, &drive), 1) << name;
    open_.push_back(drive);
    return drive;
  }
  static int Write(disk::TapeItem* item, const std::string& bytes) {
    size_t count = 0;
    return disk::tapeWrite(item, bytes.data(), bytes.size(), &count);
  }
  static std::string Read(disk::TapeItem* item, int* result) {
    char buffer[64] = {};
    size_t count = 0;
    *result = disk::tapeRead(item, buffer, sizeof buffer, &count);
    return std::string(buffer, count);
  }

  platform::testing::TempFolder folder_;
  std::shared_ptr<platform::SimulatedTapeLibrary> library_;
  std::vector<int64_t> open_;
};

TEST_F(TapeDeviceTest, LabelReadAnswersTheMediumSilently) {
  auto empty = Spec(0);
  empty.mediumPath.clear();
  Install({empty, Spec(1)});
  const int64_t noMedium = Open("Tape0:");
  const int64_t blank = Open("Tape1");

  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  char buffer[16];
  std::memset(buffer, 0xAA, sizeof buffer);
  EXPECT_EQ(disk::tapeReadLabel(noMedium, nullptr, buffer, sizeof buffer), 0);
  EXPECT_EQ(LoggedNumbers(logger), "");

  EXPECT_EQ(disk::tapeReadLabel(blank, nullptr, buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\0'));
  int32_t loaded = 0;
  EXPECT_EQ(disk::tapeGetInfo(blank, 1, &loaded), 1);
  EXPECT_EQ(loaded, 1);
  // Loaded: answered at once, the buffer left alone.
  std::memset(buffer, 0xAA, sizeof buffer);
  EXPECT_EQ(disk::tapeReadLabel(blank, nullptr, buffer, sizeof buffer), 1);
  EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0xAA);
  EXPECT_EQ(LoggedNumbers(logger), "");
}

TEST_F(TapeDeviceTest, WriteProtectedMediumRefusesItsLabel) {
  auto spec = Spec(0);
  spec.writeProtected = true;
  Install({spec});
  const int64_t drive = Open("Tape0");
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  EXPECT_EQ(disk::tapeWriteLabel(drive, "LABEL", 5), 2);
  EXPECT_EQ(LoggedNumbers(logger), TapeNumbers({msg::kTapeWriteFailed, msg::kSystemError}));
}

TEST_F(TapeDeviceTest, LabelFilesAndTrailerReadBackAfterARewind) {
  Install({Spec(0)});
  const int64_t drive = Open("Tape0");
  char label[16] = {};
  ASSERT_EQ(disk::tapeReadLabel(drive, nullptr, label, sizeof label), 2);
  ASSERT_EQ(disk::tapeWriteLabel(drive, "LABEL", 5), 1);
  std::string created;
  for (const std::string file : {"first", "second"}) {
    auto item = disk::tapeCreate(drive, "C:\\set\\" + file, 0, &created);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(created, "C:\\set\\" + file);
    EXPECT_EQ(Write(item.get(), file + "-data"), 1);
    EXPECT_EQ(disk::tapeClose(std::move(item)), 1);
  }
  ASSERT_EQ(disk::tapeWriteTrailer(drive, "TRAILER", 7), 1);
  ASSERT_EQ(disk::tapeDismount(drive, 0, 1), 1);

  char buffer[16] = {};
  ASSERT_EQ(disk::tapeReadLabel(drive, nullptr, buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer), "LABEL");
  std::string found;
  const std::string name = "C:\\set\\any";
  auto search = disk::tapeFindFile(drive, nullptr, &name, &found);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(found, name);
  auto item = disk::tapeAccess(drive);
  int result = 0;
  EXPECT_EQ(Read(item.get(), &result), "first-data");
  EXPECT_EQ(result, 1);
  search = disk::tapeFindFile(drive, std::move(search), &name, &found);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(Read(item.get(), &result), "second-data");
  search = disk::tapeFindFile(drive, std::move(search), &name, &found);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(Read(item.get(), &result), "TRAILER");

  // The end of the data ends the item, and every later read of the drive.
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  EXPECT_EQ(Read(item.get(), &result), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(disk::tapeEndOfData(item.get()), 1);
  EXPECT_EQ(disk::tapeLastError(item.get()), 0);
  auto next = disk::tapeAccess(drive);
  EXPECT_EQ(Read(next.get(), &result), "");
  EXPECT_EQ(LoggedNumbers(logger), TapeNumbers({msg::kTapeEndOfData, msg::kTapeEndOfData}));
  // No filemark follows the trailer: the search ends; without a name it ends too.
  EXPECT_EQ(disk::tapeFindFile(drive, std::move(search), &name, &found), nullptr);
  EXPECT_EQ(found, "");
  EXPECT_EQ(disk::tapeFindFile(drive, nullptr, nullptr, &found), nullptr);
  EXPECT_EQ(disk::tapeClose(std::move(item)), 1);
  EXPECT_EQ(disk::tapeClose(nullptr), 0);
}

TEST_F(TapeDeviceTest, DriveWithoutLongFilemarksGetsPlainOnes) {
  auto spec = Spec(0);
  spec.longFilemarks = false;
  Install({spec});
  const int64_t drive = Open("Tape0");
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  auto item = disk::tapeCreate(drive, "file", 0, nullptr);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Write(item.get(), "d"), 1);
  EXPECT_GE(library_->refusedLongFilemarks(), 1);
  EXPECT_EQ(platform::testing::Slurp(spec.mediumPath), std::string("FB\x01\0\0\0d", 7));
  EXPECT_EQ(LoggedNumbers(logger), "");
}

TEST_F(TapeDeviceTest, CreateOverTheLastFileAtTheBeginningRewindsToTheCountedFilemarks) {
  Install({Spec(0)});
  const int64_t drive = Open("Tape0");
  auto item = disk::tapeCreate(drive, "file", disk::kTapeCreateOverLastFile, nullptr);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->writing, 1);
  EXPECT_EQ(Write(item.get(), "d"), 1);
  // Nothing was spaced over: the data stands at the beginning.
  EXPECT_EQ(platform::testing::Slurp(Spec(0).mediumPath), std::string("B\x01\0\0\0d", 6));
}

TEST_F(TapeDeviceTest, FullMediumEndsTheWrite) {
  auto spec = Spec(0);
  spec.capacity = 4;
  Install({spec});
  const int64_t drive = Open("Tape0");
  auto item = disk::tapeCreate(drive, "file", 0, nullptr);
  ASSERT_NE(item, nullptr);
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  EXPECT_EQ(Write(item.get(), "12345"), 0);
  EXPECT_EQ(disk::tapeEndOfData(item.get()), 1);
  EXPECT_EQ(LoggedNumbers(logger), TapeNumbers({msg::kTapeEndOfData}));
  // A rewind clears the mark.
  EXPECT_EQ(disk::tapeDismount(drive, 0, 0), 1);
  EXPECT_EQ(Write(item.get(), "1234"), 1);
}

TEST_F(TapeDeviceTest, TwentyFirstDriveDoesNotOpen) {
  std::vector<platform::SimulatedTapeSpec> specs;
  for (int i = 0; i < 21; ++i) specs.push_back(Spec(i));
  Install(specs);
  for (int i = 0; i < 20; ++i) Open("Tape" + std::to_string(i));
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  int64_t drive = -1;
  EXPECT_EQ(disk::openTapeDevice("Tape20", &drive), 0);
  EXPECT_EQ(LoggedNumbers(logger), "");
}

TEST_F(TapeDeviceTest, InformationCodesOfADrive) {
  Install({Spec(0)});
  const int64_t drive = Open("Tape0");
  const struct {
    int code;
    int result;
    int32_t value;
  } cases[] = {{1, 1, 0}, {5, 1, 2}, {7, 0, -1}, {8, 1, 0}, {10, 1, 5}, {11, 1, 0}};
  for (const auto& c : cases) {
    int32_t value = -1;
    EXPECT_EQ(disk::tapeGetInfo(drive, c.code, &value), c.result) << c.code;
    EXPECT_EQ(value, c.value) << c.code;
  }
  disk::TapeDriveFlags flags;
  ASSERT_EQ(disk::tapeGetInfo(drive, 9, &flags), 1);
  const uint8_t expected[12] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0};
  EXPECT_EQ(std::memcmp(flags.flags, expected, sizeof expected), 0);
  // A closed drive answers nothing.
  int32_t value = 0;
  EXPECT_EQ(disk::tapeGetInfo(19, 5, &value), 0);
}

TEST_F(TapeDeviceTest, DeviceListHoldsTenWithoutRepeats) {
  std::vector<platform::SimulatedTapeSpec> specs;
  for (int i = 0; i < 12; ++i) specs.push_back(Spec(i));
  specs[0].identifier = "VENDOR  MODEL-WITH-A-LONG-NAME   ";
  specs[1].identifier = "SHORT   ";
  specs.push_back(Spec(0));  // listed twice by the system
  specs.back().deviceName = "Changer0";
  Install(specs);

  EXPECT_EQ(disk::getTapeDeviceEntry(0, nullptr), 0);
  auto entries = [] {
    std::vector<std::string> names;
    char buffer[disk::kTapeEntrySize];
    for (int index = 0; (index = disk::getTapeDeviceEntry(index, buffer)) != 0;)
      names.push_back(std::string(buffer) + "|" + (buffer + disk::kTapeEntryNameOffset));
    return names;
  };
  auto listed = entries();
  ASSERT_EQ(listed.size(), 10u);
  EXPECT_EQ(listed[0], "VENDOR  MODEL-WITH-A-LON|Tape0:");
  EXPECT_EQ(listed[1], "SHORT|Tape1:");
  EXPECT_EQ(listed[9], "SIM DRIVE 9|Tape9:");
  char buffer[disk::kTapeEntrySize];
  EXPECT_EQ(disk::getTapeDeviceEntry(10, buffer), 0);

  // Each first assignment lists again without emptying the list.
  for (int round = 0; round < 2; ++round) {
    auto record = disk::dev_assign("Tape3", 0, "", "", "");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(disk::TapeAssignCount(), 1);
  }
  EXPECT_EQ(disk::TapeAssignCount(), 0);
  listed = entries();
  EXPECT_EQ(listed.size(), 10u);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), 10u);
}

TEST_F(TapeDeviceTest, AssignedTapeRecordGoesThroughTheTapeBackEnd) {
  Install({Spec(0)});
  // Callers name drives as the device list gives them, with ":".
  auto record = disk::dev_assign("tape0:", 0, "", "", "");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->backEnd(), disk::DeviceBackEnd::Tape);
  EXPECT_EQ(record->shortName(), "tape0:");
  EXPECT_TRUE(disk::tapeDriveOpen(record->tapeDrive()));
  int32_t value = 0;
  EXPECT_EQ(disk::dev_getinfo(record.get(), 5, &value), 1);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(disk::dev_getinfo(record.get(), 10, &value), 1);
  EXPECT_EQ(value, 5);
  char label[8];
  ASSERT_EQ(disk::tapeReadLabel(record->tapeDrive(), nullptr, label, sizeof label), 2);
  EXPECT_EQ(disk::dev_getinfo(record.get(), 1, &value), 1);
  EXPECT_EQ(value, 1);
  // The trailer goes through the record; an unload dismounts the medium.
  EXPECT_EQ(record->write("END", 3), 1);
  EXPECT_EQ(platform::testing::Slurp(Spec(0).mediumPath), std::string("FB\x03\0\0\0END", 9));
  EXPECT_EQ(disk::dev_dismount(record.get(), 1, 1, 0, nullptr), 1);
  EXPECT_EQ(disk::dev_getinfo(record.get(), 1, &value), 1);
  EXPECT_EQ(value, 0);

  const int64_t drive = record->tapeDrive();
  record.reset();
  EXPECT_FALSE(disk::tapeDriveOpen(drive));
  EXPECT_EQ(disk::TapeAssignCount(), 0);
}

TEST_F(TapeDeviceTest, FailedOpenGivesNoRecordAndTakesBackTheCount) {
  Install({Spec(0)});
  auto held = disk::dev_assign("Tape0", 0, "", "", "");
  ASSERT_NE(held, nullptr);
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  for (const char* name : {"Tape0", "Tape5"}) {
    EXPECT_EQ(disk::dev_assign(name, 0, "", "", ""), nullptr) << name;
    EXPECT_EQ(disk::TapeAssignCount(), 1) << name;
  }
  EXPECT_EQ(
      LoggedNumbers(logger),
      TapeNumbers({msg::kTapeDeviceOpenFailed, msg::kSystemError, msg::kTapeDeviceNotOpened,
                   msg::kTapeDeviceOpenFailed, msg::kSystemError, msg::kTapeDeviceNotOpened}));
}

}  // namespace
