#include "platform/tape_drive.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/temp_folder.h"

namespace {

using namespace std::string_literals;
using platform::testing::Put;
using platform::testing::Slurp;

std::string ReadBlock(platform::TapeDrive& drive, uint32_t* error) {
  char buffer[64] = {};
  uint32_t read = 0;
  *error = drive.Read(buffer, sizeof buffer, &read);
  return std::string(buffer, read);
}

uint32_t WriteBlock(platform::TapeDrive& drive, const std::string& bytes) {
  uint32_t written = 0;
  return drive.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
}

class SimulatedTapeTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::SimulatedTapeLibrary> Library(platform::SimulatedTapeSpec spec) {
    return std::make_shared<platform::SimulatedTapeLibrary>(
        std::vector<platform::SimulatedTapeSpec>{spec});
  }
  platform::SimulatedTapeSpec Spec() {
    platform::SimulatedTapeSpec spec;
    spec.deviceName = "Tape0";
    spec.identifier = "SIM LTO";
    spec.mediumPath = folder_ / "medium";
    return spec;
  }

  platform::testing::TempFolder folder_;
};

TEST_F(SimulatedTapeTest, MediumFileHoldsBlocksAndFilemarksInOrder) {
  auto library = Library(Spec());
  uint32_t error = 0;
  auto drive = library->Open("tape0", &error);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(WriteBlock(*drive, "AB"), platform::kTapeSuccess);
  EXPECT_EQ(drive->WriteFilemarks(1, true), platform::kTapeSuccess);
  EXPECT_EQ(WriteBlock(*drive, "xyz"), platform::kTapeSuccess);
  EXPECT_EQ(Slurp(folder_ / "medium"), "B\x02\0\0\0ABFB\x03\0\0\0xyz"s);

  // Writing in the middle cuts what followed.
  EXPECT_EQ(drive->Rewind(false), platform::kTapeSuccess);
  EXPECT_EQ(drive->SpaceFilemarks(1), platform::kTapeSuccess);
  EXPECT_EQ(WriteBlock(*drive, "Q"), platform::kTapeSuccess);
  EXPECT_EQ(Slurp(folder_ / "medium"), "B\x02\0\0\0ABFB\x01\0\0\0Q"s);
}

TEST_F(SimulatedTapeTest, ReadingStopsAtFilemarksAndTheEndOfData) {
  Put(folder_ / "medium", "B\x02\0\0\0ABFB\x03\0\0\0xyz"s);
  auto library = Library(Spec());
  uint32_t error = 0;
  auto drive = library->Open("Tape0", &error);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(ReadBlock(*drive, &error), "AB");
  EXPECT_EQ(error, platform::kTapeSuccess);
  EXPECT_EQ(ReadBlock(*drive, &error), "");
  EXPECT_EQ(error, platform::kTapeFilemarkDetected);
  EXPECT_EQ(ReadBlock(*drive, &error), "xyz");
  EXPECT_EQ(ReadBlock(*drive, &error), "");
  EXPECT_EQ(error, platform::kTapeNoDataDetected);

  EXPECT_EQ(drive->SpaceFilemarks(-1), platform::kTapeSuccess);
  EXPECT_EQ(drive->SpaceFilemarks(-1), platform::kTapeBeginningOfMedia);
  EXPECT_EQ(drive->SpaceFilemarks(2), platform::kTapeNoDataDetected);
  EXPECT_EQ(drive->Rewind(false), platform::kTapeSuccess);
  EXPECT_EQ(drive->SpaceToEndOfData(), platform::kTapeSuccess);
  EXPECT_EQ(ReadBlock(*drive, &error), "");
  EXPECT_EQ(error, platform::kTapeNoDataDetected);
}

TEST_F(SimulatedTapeTest, DrivesAnswerTheirConditions) {
  const struct {
    const char* what;
    bool medium;
    bool writeProtected;
    bool longFilemarks;
    uint64_t capacity;
    uint32_t load, write, longMark, plainMark;
  } cases[] = {
      {"ordinary", true, false, true, 0, 0, 0, 0, 0},
      {"no medium", false, false, true, 0, platform::kTapeNoMediaInDrive,
       platform::kTapeNoMediaInDrive, platform::kTapeNoMediaInDrive, platform::kTapeNoMediaInDrive},
      {"write-protected", true, true, true, 0, 0, platform::kTapeWriteProtect,
       platform::kTapeWriteProtect, platform::kTapeWriteProtect},
      {"no long filemarks", true, false, false, 0, 0, 0, platform::kTapeInvalidFunction, 0},
      {"full", true, false, true, 4, 0, platform::kTapeEndOfMedia, 0, 0},
  };
  for (const auto& c : cases) {
    auto spec = Spec();
    spec.mediumPath = c.medium ? folder_ / c.what : "";
    spec.writeProtected = c.writeProtected;
    spec.longFilemarks = c.longFilemarks;
    spec.capacity = c.capacity;
    auto library = Library(spec);
    uint32_t error = 0;
    auto drive = library->Open("Tape0", &error);
    ASSERT_NE(drive, nullptr) << c.what;
    EXPECT_EQ(drive->Load(), c.load) << c.what;
    EXPECT_EQ(WriteBlock(*drive, "12345"), c.write) << c.what;
    EXPECT_EQ(drive->WriteFilemarks(1, true), c.longMark) << c.what;
    EXPECT_EQ(drive->WriteFilemarks(1, false), c.plainMark) << c.what;
  }
}

TEST_F(SimulatedTapeTest, UnloadedMediumAnswersNoMediaUntilLoaded) {
  auto library = Library(Spec());
  uint32_t error = 0;
  auto drive = library->Open("Tape0", &error);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(WriteBlock(*drive, "A"), platform::kTapeSuccess);
  EXPECT_EQ(drive->Unload(false), platform::kTapeSuccess);
  EXPECT_EQ(ReadBlock(*drive, &error), "");
  EXPECT_EQ(error, platform::kTapeNoMediaInDrive);
  EXPECT_EQ(drive->Load(), platform::kTapeSuccess);
  EXPECT_EQ(ReadBlock(*drive, &error), "A");
}

TEST_F(SimulatedTapeTest, ADriveOpensOnceAndUnknownNamesNotAtAll) {
  auto library = Library(Spec());
  uint32_t error = 0;
  auto first = library->Open("Tape0", &error);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(library->Open("Tape0", &error), nullptr);
  EXPECT_EQ(error, platform::kTapeSharingViolation);
  first.reset();
  EXPECT_NE(library->Open("Tape0", &error), nullptr);
  EXPECT_EQ(library->Open("Tape1", &error), nullptr);
  EXPECT_EQ(error, platform::kTapeFileNotFound);
  ASSERT_EQ(library->List().size(), 1u);
  EXPECT_EQ(library->List()[0].identifier, "SIM LTO");
}

TEST_F(SimulatedTapeTest, InstalledLibraryReplacesTheDriverUntilReset) {
  auto library = Library(Spec());
  platform::SetTapeLibrary(library);
  EXPECT_EQ(platform::CurrentTapeLibrary(), library);
  platform::SetTapeLibrary(nullptr);
  EXPECT_EQ(platform::CurrentTapeLibrary(), platform::ScsiTapeLibrary());
}

// The driver's names: only "Tape<digits>" maps to a node, and a node that
// does not exist is not found. No drive is attached where the tests run.
TEST(ScsiTapeTest, NamesWithoutANodeAreNotFound) {
  for (const char* name : {"Tape", "TapeX", "Tape1x", "Tape987654:"}) {
    uint32_t error = 0;
    EXPECT_EQ(platform::ScsiTapeLibrary()->Open(name, &error), nullptr) << name;
    EXPECT_EQ(error, platform::kTapeFileNotFound) << name;
  }
}

}  // namespace
