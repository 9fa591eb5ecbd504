#include "disk/disk_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "csl/v_error.h"
#include "disk/encrypted_file.h"
#include "platform/library_loader.h"
#include "platform/system_tables.h"
#include "platform/testing/child_process.h"
#include "platform/testing/scoped_hooks.h"
#include "platform/testing/temp_folder.h"

namespace {

using namespace platform;
using csl::testing::LoggedNumbers;
using csl::testing::RecordingLogger;
using csl::testing::ScopedGlobalLogger;
using platform::testing::OutputAsOrdinaryUser;
using platform::testing::Put;
using platform::testing::ShellOutput;

uint64_t FileTimeOf(const char* utc) {
  const std::string seconds = ShellOutput(std::string("date -u -d '") + utc + "' +%s");
  return (std::stoull(seconds) + 11644473600ULL) * 10000000ULL;
}

// What a backup read gathers of a file's metadata, and its checksums.
struct RawHeader {
  int result = -1;
  FileBasicRecord basic{};
  bool hasData = false;
  size_t securityCopy = 0;
  ItemChecksums sums;
};

RawHeader ReadRawHeader(const std::string& path, uint32_t options = 0) {
  RawHeader raw;
  DiskFile file(path, options, DiskFile::kBackupRead, GetFileAttributesW(path));
  EXPECT_EQ(file.OpenFile(DiskFile::kOpenReadAttributes, FILE_SHARE_READ | FILE_SHARE_WRITE, 0), 0)
      << path;
  RawInfoBuffer security, streams, eas, objectId;
  std::vector<uint8_t> copy;
  raw.result = file.GetRawFileHeaderInformation(security, raw.basic, streams, eas, objectId, &copy,
                                                &raw.hasData);
  raw.securityCopy = copy.size();
  EXPECT_EQ(copy.size(), security.valid);
  computeItemChecksums(raw.sums, security.bytes.data(), security.valid, raw.basic, eas.bytes.data(),
                       eas.valid, streams.bytes.data(), streams.valid, objectId.bytes.data(),
                       objectId.valid, !raw.hasData);
  return raw;
}

// Drive M: is the test's folder (a drive is an NTFS volume here).
class DiskFileMetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string obstacle = platform::testing::XattrTestObstacle(folder_);
    if (!obstacle.empty()) GTEST_SKIP() << obstacle;
  }
  void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  static std::string Drive(const std::string& name) { return "M:\\" + name; }

  platform::testing::TempFolder folder_;
  platform::testing::ScopedSystemTables tables_{
      {{'M', folder_.path(), platform::DriveKind::Fixed, ""}}, {}, {}};
};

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

TEST_F(DiskFileMetadataTest, RawHeaderInformationOfFilesAndDirectories) {
  const std::string path = folder_ / "data.bin";
  Put(path, std::string(5000, 'd'));
  Shell("touch -d '2012-03-04 05:06:07 UTC' '" + path + "'");
  ASSERT_TRUE(SetFileAttributesW(path, FILE_ATTRIBUTE_HIDDEN));
  RawHeader raw = ReadRawHeader(Drive("data.bin"));
  ASSERT_EQ(raw.result, 0);
  EXPECT_TRUE(raw.hasData);
  EXPECT_EQ(uint64_t{raw.basic.lastWriteTime}, FileTimeOf("2012-03-04 05:06:07 UTC"));
  EXPECT_EQ(uint32_t{raw.basic.dataSizeHigh}, 0u);
  EXPECT_EQ(uint32_t{raw.basic.dataSizeLow}, 5000u);
  EXPECT_EQ(uint64_t{raw.basic.allocationSizeLow},
            std::stoull(ShellOutput("stat -c %b '" + path + "'")) * 512);
  EXPECT_EQ(uint32_t{raw.basic.attributes}, FILE_ATTRIBUTE_HIDDEN);
  EXPECT_NE(raw.securityCopy, 0u);
  const ItemChecksums plain = raw.sums;
  EXPECT_EQ(plain.words[6], kPresenceData | kPresenceSecurity | kPresenceStreams);
  EXPECT_EQ(plain.words[2], 0u);
  EXPECT_EQ(plain.words[4], 0u);

  // Extended attributes and an object id count when present; security only
  // when it is wanted (option bit 22 clear).
  Shell("setfattr -n user.ea.colour -v blue '" + path + "' && setfattr -n user.win.objectid -v " +
        "0x000102030405060708090a0b0c0d0e0f '" + path + "'");
  raw = ReadRawHeader(Drive("data.bin"));
  EXPECT_EQ(raw.sums.words[6], plain.words[6] | kPresenceExtendedAttributes | kPresenceObjectId);
  EXPECT_NE(raw.sums.words[2], 0u);
  EXPECT_NE(raw.sums.words[4], 0u);
  raw = ReadRawHeader(Drive("data.bin"), 1u << 22);
  EXPECT_EQ(raw.sums.words[0], 0u);
  EXPECT_EQ(raw.sums.words[6] & kPresenceSecurity, 0u);
  EXPECT_EQ(raw.securityCopy, 0u);

  // A directory has no data stream.
  const std::string dir = folder_ / "dir";
  mkdir(dir.c_str(), 0755);
  raw = ReadRawHeader(Drive("dir"));
  ASSERT_EQ(raw.result, 0);
  EXPECT_FALSE(raw.hasData);
  EXPECT_EQ(uint32_t{raw.basic.dataSizeLow} | raw.basic.allocationSizeLow, 0u);
  EXPECT_EQ(uint32_t{raw.basic.attributes} & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(raw.sums.words[3], 0u);
  EXPECT_EQ(raw.sums.words[6], kPresenceSecurity);

  // Without an open handle.
  DiskFile closed(Drive("data.bin"), 0, DiskFile::kBackupRead, FILE_ATTRIBUTE_NORMAL);
  RawInfoBuffer security, streams, eas, objectId;
  FileBasicRecord basic{};
  bool hasData = true;
  EXPECT_EQ(closed.GetRawFileHeaderInformation(security, basic, streams, eas, objectId, nullptr,
                                               &hasData),
            4317);
  EXPECT_FALSE(hasData);
}

TEST_F(DiskFileMetadataTest, ChecksumsTellWhatChanged) {
  const std::string path = folder_ / "changing.txt";
  Put(path, "content");
  Shell("touch -d '2015-06-07 08:09:10 UTC' '" + path + "'");
  const ItemChecksums before = ReadRawHeader(Drive("changing.txt")).sums;

  // Only the archive attribute: the mask drops it.
  ASSERT_TRUE(SetFileAttributesW(path, GetFileAttributesW(path) | FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_NE(GetFileAttributesW(path) & FILE_ATTRIBUTE_ARCHIVE, 0u);
  const ItemChecksums archived = ReadRawHeader(Drive("changing.txt")).sums;
  EXPECT_EQ(archived.words[1], before.words[1]);
  EXPECT_EQ(archived.words[5], before.words[5]);
  EXPECT_TRUE(basicHeaderUnchanged(&before, &archived));

  Shell("touch -d '2016-01-01 00:00:00 UTC' '" + path + "'");
  const ItemChecksums touched = ReadRawHeader(Drive("changing.txt")).sums;
  EXPECT_NE(touched.words[1], before.words[1]);
  EXPECT_NE(touched.words[5], before.words[5]);
  EXPECT_FALSE(basicHeaderUnchanged(&before, &touched));

  // A named stream comes and goes; the file's data stream stays listed.
  Shell("setfattr -n user.ads.note -v hello '" + path + "'");
  const ItemChecksums withStream = ReadRawHeader(Drive("changing.txt")).sums;
  EXPECT_FALSE(checksumComponentUnchanged(&touched, &withStream, 3, kPresenceStreams));
  Shell("setfattr -x user.ads.note '" + path + "'");
  const ItemChecksums without = ReadRawHeader(Drive("changing.txt")).sums;
  EXPECT_TRUE(checksumComponentUnchanged(&touched, &without, 3, kPresenceStreams));

  // A directory's only stream is a named one: losing it zeroes word 3.
  const std::string dir = folder_ / "dir";
  mkdir(dir.c_str(), 0755);
  Shell("setfattr -n user.ads.only -v x '" + dir + "'");
  const ItemChecksums dirWith = ReadRawHeader(Drive("dir")).sums;
  EXPECT_NE(dirWith.words[3], 0u);
  EXPECT_EQ(dirWith.words[6] & kPresenceStreams, kPresenceStreams);
  Shell("setfattr -x user.ads.only '" + dir + "'");
  const ItemChecksums dirWithout = ReadRawHeader(Drive("dir")).sums;
  EXPECT_EQ(dirWithout.words[3], 0u);
  EXPECT_EQ(dirWithout.words[6] & kPresenceStreams, 0u);
  EXPECT_FALSE(checksumComponentUnchanged(&dirWith, &dirWithout, 3, kPresenceStreams));
}

TEST_F(DiskFileMetadataTest, CompressionStateFollowsTheHeader) {
  const std::string path = folder_ / "packed.txt";
  Put(path, "p");
  DiskFile file(Drive("packed.txt"), 0, DiskFile::kRestoreWrite, FILE_ATTRIBUTE_NORMAL);
  ASSERT_EQ(file.OpenFile(DiskFile::kOpenWriteData | DiskFile::kOpenWriteAttributes, 0, 0), 0);
  for (uint32_t attributes : {FILE_ATTRIBUTE_COMPRESSED, 0u, FILE_ATTRIBUTE_COMPRESSED}) {
    file.header.fhdr_attributes = attributes;
    EXPECT_TRUE(file.ApplyCompressionState());
    EXPECT_EQ(GetFileAttributesW(path) & FILE_ATTRIBUTE_COMPRESSED, attributes);
  }
}

TEST(DiskFile, MissingSecurityPrivilegeIsToldOncePerProcess) {
  platform::testing::TempFolder folder;
  chmod(folder.path().c_str(), 0755);
  for (const char* name : {"one.txt", "two.txt"}) {
    Put(folder / name, name);
    chmod((folder / name).c_str(), 0644);
  }
  // Root holds the privilege: an ordinary user shows its absence. Security
  // is wanted on an NTFS volume: a drive.
  const platform::testing::ScopedSystemTables tables(
      {{'P', folder.path(), platform::DriveKind::Fixed, ""}}, {}, {});
  const auto output = OutputAsOrdinaryUser([&] {
    ForgetSecurityAccessDecision();  // this process may have decided as root
    RecordingLogger logger;
    ScopedGlobalLogger scoped(&logger);
    std::string results;
    for (const char* name : {"one.txt", "two.txt"}) {
      DiskFile file(std::string("P:\\") + name, 0, DiskFile::kBackupRead, FILE_ATTRIBUTE_NORMAL);
      results += std::to_string(file.OpenFile(DiskFile::kOpenReadData, FILE_SHARE_READ, 0)) + " ";
    }
    return results + "|" + LoggedNumbers(logger);
  });
  ASSERT_TRUE(output);
  EXPECT_EQ(*output, "0 0 |" + std::to_string(msg::kNoSecurityPrivilege) + " ");
}

TEST(DiskFile, ShortNamesThatCannotBeSetAreToldOncePerVolume) {
  platform::testing::TempFolder folder;
  for (int i = 0; i < 100; ++i) Put(folder / ("long name " + std::to_string(i) + ".text"), "n");
  Put(folder / "README.TXT", "r");
  // In a child: the set of volumes already told of lives as long as the process.
  const pid_t child = platform::testing::ForkChild([&] {
    platform::SetDriveTable({{'Q', folder.path(), platform::DriveKind::Fixed, ""}});
    RecordingLogger logger;
    ScopedGlobalLogger scoped(&logger);
    int failed = 0;
    for (int i = 0; i < 100; ++i) {
      DiskFile file("Q:\\long name " + std::to_string(i) + ".text", 0, DiskFile::kRestoreWrite,
                    FILE_ATTRIBUTE_NORMAL);
      std::strcpy(file.header.fhdr_alt_file_name, "LONGNA~1.TEX");
      if (!file.SetFileShortNameA()) ++failed;
    }
    // A name that is its own short form, and no recorded short name.
    DiskFile own("Q:\\README.TXT", 0, DiskFile::kRestoreWrite, FILE_ATTRIBUTE_NORMAL);
    std::strcpy(own.header.fhdr_alt_file_name, "readme.txt");
    DiskFile none("Q:\\README.TXT", 0, DiskFile::kRestoreWrite, FILE_ATTRIBUTE_NORMAL);
    if (!own.SetFileShortNameA() || !none.SetFileShortNameA()) return 1;
    if (failed != 100) return 2;
    if (LoggedNumbers(logger) != std::to_string(msg::kShortNameNotSet) + " ") return 3;
    if (logger.severities != std::vector<int>{2}) return 4;
    if (logger.texts[0].find("Q\\ : Short names are not enabled on this volume") ==
        std::string::npos)
      return 5;
    // Another error is told each time, with the file's path.
    LogShortNameFailure("Q:\\x.txt", ERROR_ACCESS_DENIED);
    LogShortNameFailure("Q:\\x.txt", ERROR_ACCESS_DENIED);
    return logger.severities == std::vector<int>{2, 1, 1} ? 0 : 6;
  });
  EXPECT_EQ(platform::testing::ExitStatus(child), 0);
}

// Raw functions over a string: the export hands it out in 1000-byte pieces,
// the import collects what it is given.
struct RawOverString {
  std::string exported;
  std::string imported;
  RawEncryptedFileApi Api() {
    RawEncryptedFileApi api;
    api.open = [](const std::string&, uint32_t, void** raw) {
      *raw = reinterpret_cast<void*>(1);
      return 0u;
    };
    api.read = [this](RawEncryptedFileApi::ExportCallback callback, void* context, void*) {
      for (size_t at = 0; at < exported.size(); at += 1000) {
        const auto piece = static_cast<uint32_t>(std::min<size_t>(1000, exported.size() - at));
        if (uint32_t result =
                callback(reinterpret_cast<const uint8_t*>(exported.data() + at), context, piece))
          return result;
      }
      return 0u;
    };
    api.write = [this](RawEncryptedFileApi::ImportCallback callback, void* context, void*) {
      uint8_t chunk[777];
      for (;;) {
        uint32_t length = sizeof chunk;
        if (uint32_t result = callback(chunk, context, &length)) return result;
        if (length == 0) return 0u;
        imported.append(reinterpret_cast<char*>(chunk), length);
      }
    };
    api.close = [](void*) {};
    return api;
  }
};

class RawApiInstalled {
 public:
  explicit RawApiInstalled(RawEncryptedFileApi api)
      : previous_(NTFSEncryptedFile::SetRawApi(std::move(api))) {}
  ~RawApiInstalled() { NTFSEncryptedFile::SetRawApi(previous_); }

 private:
  RawEncryptedFileApi previous_;
};

TEST(DiskFile, EncryptedFilesGoThroughTheRawCalls) {
  platform::testing::TempFolder folder;
  // A restore of an encrypted file needs an NTFS volume: a drive.
  const platform::testing::ScopedSystemTables tables(
      {{'E', folder.path(), platform::DriveKind::Fixed, ""}}, {}, {});
  const std::string path = "E:\\secret.bin";
  Put(folder / "secret.bin", "old");
  const uint32_t encrypted = FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_ARCHIVE;
  try {
    DiskFile unbound(path, 0, DiskFile::kBackupRead, encrypted);
    ADD_FAILURE() << "an encrypted file opened without raw functions";
  } catch (const VI18NError& error) {
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kEncryptedSetupFailed);
  }

  RawOverString raw;
  for (int i = 0; i < 20000; ++i) raw.exported.push_back(static_cast<char>(i * 31 + 7));
  const RawApiInstalled installed(raw.Api());
  {
    DiskFile backup(path, 0, DiskFile::kBackupRead, encrypted);
    ASSERT_NE(backup.encryptedFile(), nullptr);
    EXPECT_NE(backup.streamFile(), nullptr);
    EXPECT_TRUE(backup.securityWanted());
    EXPECT_FALSE(backup.alternateStreamsWanted() || backup.otherStreamsWanted());
    EXPECT_EQ(backup.header.fhdr_attributes, encrypted);
    backup.encryptedFile()->openFile(true);
    std::string pulled;
    bool more = true;
    char buffer[4096];
    while (more) {
      uint32_t read = 0;
      ASSERT_TRUE(backup.ReadFile("", buffer, sizeof buffer, &read, nullptr, &more, 0, -1));
      pulled.append(buffer, read);
    }
    EXPECT_EQ(pulled, raw.exported);

    // A restore deletes the file it replaces, then writes the raw form.
    DiskFile restore(path, 0, DiskFile::kRestoreWrite, encrypted);
    EXPECT_NE(access((folder / "secret.bin").c_str(), F_OK), 0);
    restore.encryptedFile()->openFile(false);
    for (size_t at = 0; at < pulled.size(); at += 3000) {
      uint32_t written = 0;
      const auto piece = static_cast<uint32_t>(std::min<size_t>(3000, pulled.size() - at));
      ASSERT_TRUE(restore.WriteFile(pulled.data() + at, piece, &written, nullptr));
      EXPECT_EQ(written, piece);
    }
    restore.WriteFile(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(raw.imported, raw.exported);

    // An encrypted directory is no raw file.
    DiskFile dir("E:\\", 0, DiskFile::kBackupRead, encrypted | FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(dir.encryptedFile(), nullptr);
  }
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
