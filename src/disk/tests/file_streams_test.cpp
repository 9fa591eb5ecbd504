#include "disk/file_streams.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "csl/v_error.h"
#include "platform/backup_stream.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_folder.h"

namespace {

using namespace platform;
using csl::testing::LoggedNumbers;
using csl::testing::RecordingLogger;
using csl::testing::ScopedGlobalLogger;
using platform::testing::Put;
using platform::testing::ShellOutput;
using platform::testing::Slurp;

class FileStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string obstacle = platform::testing::XattrTestObstacle(folder_);
    if (!obstacle.empty()) GTEST_SKIP() << obstacle;
    source_ = folder_ / "source.bin";
    Put(source_, "the data");
    ASSERT_EQ(std::system(("setfattr -n user.ads.alpha -v first '" + source_ +
                           "' && setfattr -n user.ads.beta -v second '" + source_ +
                           "' && setfattr -n user.ea.note -v x '" + source_ + "'")
                              .c_str()),
              0);
  }
  HANDLE Open(const std::string& path, bool write) {
    HANDLE handle = CreateFileW(path, write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                FILE_SHARE_READ, nullptr, write ? CREATE_ALWAYS : OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    return handle;
  }

  platform::testing::TempFolder folder_;
  std::string source_;
};

TEST_F(FileStreamsTest, ReadStreamsListsEachKindWithItsIndex) {
  HANDLE handle = Open(source_, false);
  NTFSFile file;
  ASSERT_TRUE(file.Initialize(handle, source_));
  EXPECT_FALSE(file.Initialize(handle, source_));  // once only
  ASSERT_TRUE(file.ReadStreams(0));
  std::vector<std::pair<uint32_t, uint32_t>> kinds;
  for (int32_t i = file.getNextStream(true); i >= 0; i = file.getNextStream(false))
    kinds.emplace_back(file.getStream(static_cast<size_t>(i))->id,
                       file.getStream(static_cast<size_t>(i))->index);
  EXPECT_EQ(kinds, (std::vector<std::pair<uint32_t, uint32_t>>{{BACKUP_SECURITY_DATA, 0},
                                                               {BACKUP_EA_DATA, 0},
                                                               {BACKUP_DATA, 0},
                                                               {BACKUP_ALTERNATE_DATA, 0},
                                                               {BACKUP_ALTERNATE_DATA, 1}}));
  EXPECT_EQ(file.GetStream(BACKUP_ALTERNATE_DATA)->name, ":alpha:$DATA");
  EXPECT_EQ(file.alternateStreamCount(), 2);
  EXPECT_EQ(file.alternateTotalSize(), 11u);
  const uint32_t checksum = file.alternateNameChecksum();

  ASSERT_TRUE(file.ReadStreams(BACKUP_ALTERNATE_DATA));  // stops at the first
  EXPECT_EQ(file.streamCount(), 1u);
  EXPECT_EQ(file.alternateStreamCount(), 1);
  CloseHandle(handle);

  // Renaming a stream changes the names' checksum.
  ASSERT_EQ(std::system(("setfattr -x user.ads.beta '" + source_ +
                         "' && setfattr -n user.ads.gamma -v second '" + source_ + "'")
                            .c_str()),
            0);
  handle = Open(source_, false);
  NTFSFile again;
  again.Initialize(handle, source_);
  ASSERT_TRUE(again.ReadStreams(0));
  EXPECT_EQ(again.alternateStreamCount(), 2);
  EXPECT_NE(again.alternateNameChecksum(), checksum);
  CloseHandle(handle);
}

TEST_F(FileStreamsTest, ReadStreamFindsAStreamByNameOrIndex) {
  HANDLE handle = Open(source_, false);
  NTFSFile file;
  file.Initialize(handle, source_);
  std::vector<uint8_t> buffer;
  uint32_t read = 0;
  int64_t left = -1;
  ASSERT_TRUE(file.ReadStream(BACKUP_ALTERNATE_DATA, 100, buffer, &read, &left, ":beta:$DATA", -1));
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + read),
            ShellOutput("getfattr --only-values -n user.ads.beta '" + source_ + "'"));
  EXPECT_EQ(left, 0);
  // In pieces: the count of bytes left runs down to 0.
  buffer.assign(3, 0);
  ASSERT_TRUE(file.ReadStream(BACKUP_DATA, 3, buffer, &read, &left, "", -1));
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(left, 5);
  ASSERT_TRUE(file.ReadStream(BACKUP_DATA, 5, buffer, &read, &left, "", -1));
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + read), " data");
  EXPECT_EQ(left, 0);
  // A kind the file lacks: success, nothing.
  std::vector<uint8_t> none;
  ASSERT_TRUE(file.ReadStream(BACKUP_OBJECT_ID, 64, none, &read, &left, "", -1));
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(left, 0);
  CloseHandle(handle);
}

TEST_F(FileStreamsTest, WrittenStreamsMakeTheSameFile) {
  const std::string copy = folder_ / "copy.bin";
  HANDLE handle = Open(copy, true);
  {
    NTFSFile file;
    file.Initialize(handle, copy);
    const std::string data(100000, 'd');
    StreamDescriptor stream;
    stream.sidfCode = 0;
    stream.size = static_cast<int64_t>(data.size());
    // Ten pieces, one header: a second header would land in the data.
    for (size_t at = 0; at < data.size(); at += data.size() / 10)
      file.WriteStream(stream, data.data() + at, static_cast<uint32_t>(data.size() / 10), false);
    for (const auto& [name, value] : {std::pair<std::string, std::string>{":alpha:$DATA", "first"},
                                      {":beta:$DATA", "second"}}) {
      StreamDescriptor alternate;
      alternate.sidfCode = 11;
      alternate.size = static_cast<int64_t>(value.size());
      alternate.name = name;
      file.WriteStream(alternate, value.data(), 2, false);
      file.WriteStream(alternate, value.data() + 2, static_cast<uint32_t>(value.size() - 2), false);
    }
    // A refused name fails the write and releases the context.
    StreamDescriptor bad;
    bad.sidfCode = 11;
    bad.size = 1;
    bad.name = ":../x:$DATA";
    EXPECT_THROW(file.WriteStream(bad, "x", 1, false), VI18NError);
  }
  CloseHandle(handle);
  EXPECT_EQ(Slurp(copy), std::string(100000, 'd'));
  EXPECT_EQ(ShellOutput("getfattr --only-values -n user.ads.alpha '" + copy + "'"), "first");
  EXPECT_EQ(ShellOutput("getfattr --only-values -n user.ads.beta '" + copy + "'"), "second");
}

TEST_F(FileStreamsTest, RefsRestoreReportsEachDroppedKindOnce) {
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  const std::string copy = folder_ / "refs.bin";
  HANDLE handle = Open(copy, true);
  {
    csl::ReFSFile file;
    file.Initialize(handle, copy);
    StreamDescriptor ea{15, 0, 10, 0, 4, ""};
    StreamDescriptor first{30, 0, 11, 0, 2, ":a:$DATA"};
    StreamDescriptor second{30, 1, 11, 0, 2, ":b:$DATA"};
    StreamDescriptor data{20, 0, 0, 0, 2, ""};
    for (int round = 0; round < 2; ++round)
      for (const StreamDescriptor* d : {&ea, &first, &second}) file.WriteStream(*d, "xy", 2, false);
    file.WriteStream(data, "ok", 2, false);
  }
  CloseHandle(handle);
  const std::string one = std::to_string(msg::kStreamNotRestoredOnRefs) + " ";
  EXPECT_EQ(LoggedNumbers(logger), one + one + one);
  EXPECT_EQ(Slurp(copy), "ok");
}

TEST_F(FileStreamsTest, ControlCodesReplaceTheObjectIdAndReportFailures) {
  HANDLE handle = CreateFileW(source_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  NTFSFile file;
  ASSERT_TRUE(file.Initialize(handle, source_));
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  // A second object id replaces the first.
  for (const std::string& id : {std::string(64, 'a'), std::string("0123456789abcdef")}) {
    ASSERT_TRUE(file.WriteObjectID(id.data(), static_cast<uint32_t>(id.size())));
    EXPECT_EQ(ShellOutput("getfattr --only-values -n user.win.objectid '" + source_ + "'"), id);
  }
  EXPECT_EQ(LoggedNumbers(logger), "");

  constexpr uint32_t kUnknownCode = 0x90000;
  EXPECT_TRUE(file.WriteIOControlCode(kUnknownCode, nullptr, 0, true));
  EXPECT_EQ(LoggedNumbers(logger), "");
  EXPECT_FALSE(file.WriteIOControlCode(kUnknownCode, nullptr, 0, false));
  EXPECT_EQ(LoggedNumbers(logger), std::to_string(msg::kSystemError) + " " +
                                       std::to_string(msg::kStreamDataWriteFailed) + " ");
  NTFSFile unopened;
  logger.texts.clear();
  EXPECT_FALSE(unopened.WriteIOControlCode(FSCTL_SET_SPARSE, nullptr, 0, false));
  EXPECT_EQ(LoggedNumbers(logger), std::to_string(msg::kStreamFileHandleInvalid) + " ");
  CloseHandle(handle);
}

TEST(FileStreamKinds, NumberingsIgnoreListAndTheBase) {
  NTFSFile file;
  const struct {
    uint32_t id;
    int sidf;
    int device;
  } rows[] = {{1, 0, 20},  {2, 10, 15}, {3, 12, 10}, {4, 11, 30}, {5, 18, 0}, {6, 15, 32},
              {7, 16, 33}, {8, 14, 31}, {9, 17, 34}, {10, 18, 0}, {99, 18, 0}};
  for (const auto& row : rows) {
    EXPECT_EQ(file.StreamTypeNtfsToSIDF(row.id), row.sidf) << row.id;
    EXPECT_EQ(file.StreamTypeNtfsToDev(row.id), row.device) << row.id;
    if (row.sidf != 18) {
      EXPECT_EQ(file.StreamTypeSIDFToWIN(row.sidf), row.id) << row.id;
    }
  }
  EXPECT_EQ(file.StreamTypeSIDFToWIN(13), 5u);
  EXPECT_THROW(file.StreamTypeSIDFToWIN(18), int);
  EXPECT_EQ(file.GetVolumeFileSystemType(), 2);

  EXPECT_EQ(parseStreamsIgnoreList("BACKUP_EA_DATA; ,backup_object_id|BACKUP_SPARSE_BLOCK"),
            (std::set<uint32_t>{2, 9}));
  EXPECT_EQ(parseStreamsIgnoreList(""), std::set<uint32_t>{});

  EXPECT_EQ(csl::IFile::CreateIFile(2)->GetVolumeFileSystemType(), 2);
  EXPECT_EQ(csl::IFile::CreateIFile(3)->GetVolumeFileSystemType(), 3);
  try {
    csl::IFile::CreateIFile(1);
    ADD_FAILURE() << "no stream file for FAT";
  } catch (const VI18NError& error) {
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kInvalidArgument);
    EXPECT_EQ(error.GetMessage()->GetParameters().at(0).GetText(), "csl::IFile::CreateIFile");
  }
}

}  // namespace
