#include "disk/disk_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/library_loader.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_folder.h"

namespace {

using namespace platform;
using platform::testing::Put;
using platform::testing::ShellOutput;

TEST(DiskFileCache, SizesAreClampedToSteps) {
  const struct {
    int64_t value;
    uint32_t size;
  } cases[] = {{100, 32768},   {100000, 98304},      {20000000, 16777216},   {-1, 16777216},
               {32768, 32768}, {16777216, 16777216}, {1048576 + 1, 1048576}, {0, 32768}};
  for (const auto& c : cases) EXPECT_EQ(clampReaderCacheSize(c.value), c.size) << c.value;
  EXPECT_EQ(SequentialReaderCacheSize(), 1048576u);  // nothing configured here
}

TEST(DiskFileCache, SmallFilesBypassTheCacheAndLargeOnesFillIt) {
  platform::testing::TempFolder folder;
  const struct {
    size_t size;
    uint64_t reads;  // reads that reach the file for 4 KiB pieces
  } cases[] = {{20 * 1024, 5 + 1}, {3 * 1048576 + 10, 4 + 1}};
  for (const auto& c : cases) {
    const std::string path = folder / "file.bin";
    std::string content(c.size, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    Put(path, content);
    DiskFileCacheRead file(path, 0, FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(file.cacheReady());
    file.header.fhdr_data_size_low = static_cast<uint32_t>(c.size);
    ASSERT_EQ(
        file.OpenFile(DiskFile::kOpenReadData | DiskFile::kOpenReadAttributes, FILE_SHARE_READ, 0),
        0);
    std::string back;
    char piece[4096];
    for (;;) {
      uint32_t read = 0;
      bool more = true;
      ASSERT_TRUE(file.ReadFile("", piece, sizeof piece, &read, nullptr, &more, 0, -1));
      if (read == 0) break;
      back.append(piece, read);
    }
    EXPECT_EQ(back == content, true) << c.size;
    EXPECT_EQ(file.underlyingReads(), c.reads) << c.size;
  }
}

TEST(DiskFile, LastAccessTimeIsPutBackAndTheHandleKept) {
  platform::testing::TempFolder folder;
  const std::string path = folder / "read.txt";
  Put(path, "some content");
  ASSERT_EQ(std::system(("touch -a -d '2001-02-03 04:05:06 UTC' '" + path + "'").c_str()), 0);
  const std::string before = ShellOutput("stat -c %X '" + path + "'");
  DiskFile file(path, 0, DiskFile::kBackupRead, FILE_ATTRIBUTE_NORMAL);
  ASSERT_EQ(file.OpenFile(DiskFile::kOpenReadData, FILE_SHARE_READ, 0), 0);
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(GetFileInformationByHandle(file.handle(), &info));
  file.header.fhdr_access_time =
      (uint64_t{info.ftLastAccessTime.dwHighDateTime} << 32) | info.ftLastAccessTime.dwLowDateTime;
  // The open in use stays; another open is refused.
  EXPECT_NE(file.OpenFile(DiskFile::kOpenReadData, FILE_SHARE_READ, 0), 0);
  file.CloseFileHandle();
  ASSERT_EQ(std::system(("touch -a '" + path + "'").c_str()), 0);
  EXPECT_NE(ShellOutput("stat -c %X '" + path + "'"), before);
  EXPECT_TRUE(file.RestoreLastAccessTime());
  EXPECT_EQ(ShellOutput("stat -c %X '" + path + "'"), before);

  // A missing file cannot be put back.
  DiskFile missing(folder / "none.txt", 0, DiskFile::kBackupRead, FILE_ATTRIBUTE_NORMAL);
  EXPECT_FALSE(missing.RestoreLastAccessTime());
}

TEST(DiskFile, RawHeaderInformationNeedsTheNtdllQueries) {
  platform::testing::TempFolder folder;
  const std::string path = folder / "f.txt";
  Put(path, "x");
  DiskFile file(path, 0, DiskFile::kBackupRead, FILE_ATTRIBUTE_NORMAL);
  RawInfoBuffer security, streams, eas, objectId;
  FileBasicRecord basic{};
  bool hasData = true;
  EXPECT_EQ(
      file.GetRawFileHeaderInformation(security, basic, streams, eas, objectId, nullptr, &hasData),
      4317);  // not open
  ASSERT_EQ(file.OpenFile(DiskFile::kOpenReadAttributes, FILE_SHARE_READ, 0), 0);
  EXPECT_EQ(
      file.GetRawFileHeaderInformation(security, basic, streams, eas, objectId, nullptr, &hasData),
      kErrorProcNotFound);
  EXPECT_FALSE(hasData);
  EXPECT_EQ(streams.valid, 0u);
}

TEST(DiskFile, HandleKeeperClosesOnce) {
  platform::testing::TempFolder folder;
  Put(folder / "k.txt", "k");
  csl::HandleKeeper keeper;
  EXPECT_EQ(keeper.path(), "Not initialized");
  EXPECT_TRUE(keeper.Close());
  HANDLE handle = CreateFileW(folder / "k.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  keeper.Take(handle, "k.txt");
  EXPECT_TRUE(keeper.isOpen());
  EXPECT_TRUE(keeper.Close());
  EXPECT_FALSE(keeper.isOpen());
  EXPECT_EQ(keeper.path(), "");
  EXPECT_FALSE(CloseHandle(handle));  // already closed by the keeper
}

}  // namespace
