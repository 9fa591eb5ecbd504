#include "platform/win32_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>

#include "platform/os_error.h"
#include "platform/service_control.h"
#include "platform/system_tables.h"
#include "platform/testing/temp_folder.h"

namespace {

using namespace platform;
using platform::testing::Put;
using platform::testing::TempFolder;

// Drive T: is the test's folder for the test's life.
class Win32FileTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDriveTable({{'T', folder_.path(), DriveKind::Fixed, ""}}); }
  void TearDown() override { SetDriveTable({}); }
  bool UserXattrs() {
    const std::string probe = folder_ / "xattr.probe";
    Put(probe, "");
    const bool ok = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    unlink(probe.c_str());
    return ok;
  }

  TempFolder folder_;
};

TEST(Win32Error, ErrnoCodesAndTheirTexts) {
  const struct {
    int error;
    int code;
    const char* text;
  } cases[] = {
      {ENOENT, 2, "The system cannot find the file specified"},
      {ENOTDIR, 3, "The system cannot find the path specified"},
      {EACCES, 5, "Access is denied"},
      {EPERM, 5, "Access is denied"},
      {EBUSY, 32, "The process cannot access the file because it is being used by another process"},
      {EAGAIN, 33,
       "The process cannot access the file because another process has locked a portion of the "
       "file"},
      {ENOSPC, 112, "There is not enough space on the disk"},
      {EDQUOT, 112, "There is not enough space on the disk"},
      {EHOSTUNREACH, 53, "The network path was not found"},
      {ETIMEDOUT, 59, "An unexpected network error occurred"},
      {ESTALE, 64, "The specified network name is no longer available"},
      {ECONNRESET, 64, "The specified network name is no longer available"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Win32ErrorFromErrno(c.error), c.code) << c.error;
    EXPECT_EQ(formatOSError(c.code, kWin32MessageModule, false), c.text) << c.code;
  }
}

TEST(Win32Wildcard, WindowsRules) {
  const struct {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"report.txt", "*.txt", true},
      {"REPORT.TXT", "*.txt", true},
      {"report.txt.bak", "*.txt", false},
      {"noext", "*.*", true},
      {"a.b", "?.?", true},
      {"ab.b", "?.?", false},
      {"noext", "*.", true},
      {"with.ext", "*.", false},
      {"file1.log", "file?.log", true},
      {"file.log", "file*.log", true},
      {"x", "y", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

TEST_F(Win32FileTest, OpenReadWriteSeekAndTheOpenErrors) {
  HANDLE file =
      CreateFileW("T:\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  uint32_t count = 0;
  ASSERT_TRUE(WriteFile(file, "hello world", 11, &count, nullptr));
  EXPECT_EQ(count, 11u);
  int64_t position = -1;
  ASSERT_TRUE(SetFilePointerEx(file, 6, &position, FILE_BEGIN));
  EXPECT_EQ(position, 6);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), "world");
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));  // end: success, 0 bytes
  EXPECT_EQ(count, 0u);
  int64_t size = 0;
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size, 11);
  ASSERT_TRUE(CloseHandle(file));
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  const struct {
    const char* name;
    uint32_t disposition;
    uint32_t flags;
    int error;
  } failures[] = {
      {"T:\\missing.bin", OPEN_EXISTING, 0, ERROR_FILE_NOT_FOUND},
      {"T:\\nodir\\missing.bin", OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
      {"T:\\data.bin", CREATE_NEW, 0, ERROR_FILE_EXISTS},
      {"T:\\", OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},  // a directory needs backup semantics
      {"Q:\\nodrive.bin", OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& f : failures) {
    EXPECT_EQ(CreateFileW(f.name, GENERIC_READ, FILE_SHARE_READ, nullptr, f.disposition, f.flags,
                          nullptr),
              INVALID_HANDLE_VALUE)
        << f.name;
    EXPECT_EQ(GetLastError(), f.error) << f.name;
  }
  HANDLE folder = CreateFileW("\\\\?\\T:\\", 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(GetFileInformationByHandle(folder, &info));
  EXPECT_TRUE(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(folder);

  // CREATE_ALWAYS empties an existing file and says it existed.
  file = CreateFileW("T:\\data.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size, 0);
  CloseHandle(file);
}

TEST_F(Win32FileTest, ShareModesBetweenHandlesOfThisProcess) {
  Put(folder_ / "shared.txt", "x");
  const struct {
    uint32_t firstAccess, firstShare, secondAccess, secondShare;
    bool opens;
  } cases[] = {
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ, false},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      // Attribute-only opens take no part in sharing.
      {GENERIC_READ, 0, FILE_READ_ATTRIBUTES, 0, true},
      {FILE_READ_ATTRIBUTES, 0, GENERIC_WRITE, 0, true},
  };
  for (const auto& c : cases) {
    HANDLE first = CreateFileW("T:\\shared.txt", c.firstAccess, c.firstShare, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = CreateFileW("T:\\shared.txt", c.secondAccess, c.secondShare, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens)
        << std::hex << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/"
        << c.secondShare;
    if (second == INVALID_HANDLE_VALUE)
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    else
      CloseHandle(second);
    CloseHandle(first);
  }
  // A refused CREATE_ALWAYS leaves the content alone.
  HANDLE reader = CreateFileW("T:\\shared.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(CreateFileW("T:\\shared.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                        nullptr),
            INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  EXPECT_EQ(platform::testing::Slurp(folder_ / "shared.txt"), "x");
}

TEST_F(Win32FileTest, AttributesTimesAndReadOnly) {
  Put(folder_ / "a.txt", "abc");
  EXPECT_EQ(GetFileAttributesW("T:\\a.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW("T:\\none.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  ASSERT_TRUE(SetFileAttributesW("T:\\a.txt", FILE_ATTRIBUTE_READONLY));
  struct stat status;
  ASSERT_EQ(stat((folder_ / "a.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0222, 0u);
  EXPECT_EQ(GetFileAttributesW("T:\\a.txt"), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(SetFileAttributesW("T:\\a.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW("T:\\a.txt"), FILE_ATTRIBUTE_NORMAL);

  if (!UserXattrs()) GTEST_SKIP() << "the test folder's file system keeps no user xattrs";
  const uint32_t kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                        FILE_ATTRIBUTE_OFFLINE;
  ASSERT_TRUE(SetFileAttributesW("T:\\a.txt", kept | FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW("T:\\a.txt"), kept | FILE_ATTRIBUTE_READONLY);

  HANDLE file = CreateFileW("T:\\a.txt", FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const FILETIME creation{0x12345678, 0x01D00000};
  const FILETIME access = FileTimeFromTimespec(1700000000, 250000000);
  const FILETIME write = FileTimeFromTimespec(1600000000, 0);
  ASSERT_TRUE(SetFileTime(file, &creation, &access, &write));
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(GetFileInformationByHandle(file, &info));
  CloseHandle(file);
  EXPECT_EQ(info.ftCreationTime.dwLowDateTime, creation.dwLowDateTime);
  EXPECT_EQ(info.ftCreationTime.dwHighDateTime, creation.dwHighDateTime);
  EXPECT_EQ(info.ftLastWriteTime.dwLowDateTime, write.dwLowDateTime);
  EXPECT_EQ(info.nFileSizeLow, 3u);
  ASSERT_EQ(stat((folder_ / "a.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(status.st_atim.tv_sec, 1700000000);
  EXPECT_EQ(status.st_atim.tv_nsec, 250000000);

  // The record's bytes: bits, then the creation time, little-endian.
  unsigned char bytes[32];
  ASSERT_EQ(getxattr((folder_ / "a.txt").c_str(), kAttributeXattr, bytes, sizeof bytes), 12);
  const unsigned char expected[12] = {0x26, 0x10, 0, 0, 0x78, 0x56, 0x34, 0x12, 0, 0, 0xD0, 0x01};
  EXPECT_TRUE(std::equal(bytes, bytes + 12, expected));
}

TEST_F(Win32FileTest, ListingsFollowTheWildcardAndMarkReparsePoints) {
  mkdir((folder_ / "dir").c_str(), 0755);
  Put(folder_ / "dir/One.txt", "1");
  Put(folder_ / "dir/two.TXT", "22");
  Put(folder_ / "dir/three.log", "333");
  mkdir((folder_ / "dir/sub").c_str(), 0755);
  ASSERT_EQ(symlink("..", (folder_ / "dir/loop").c_str()), 0);

  // Each name with the attributes and reparse tag it lists with.
  using Listing = std::map<std::string, std::pair<uint32_t, uint32_t>>;
  auto list = [](const std::string& spec, bool namesOnly = false) {
    Listing names;
    WIN32_FIND_DATAW data;
    HANDLE find = namesOnly ? FindFirstFileNamesW(spec, &data) : FindFirstFileW(spec, &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names[data.cFileName] = {data.dwFileAttributes, data.dwReserved0};
    while (FindNextFileW(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    return names;
  };
  auto names = [](const Listing& listing) {
    std::set<std::string> keys;
    for (const auto& [name, attributes] : listing) keys.insert(name);
    return keys;
  };
  EXPECT_EQ(names(list("T:\\dir\\*.txt")), (std::set<std::string>{"One.txt", "two.TXT"}));
  const Listing all = list("T:\\dir\\*");
  EXPECT_EQ(names(all),
            (std::set<std::string>{".", "..", "One.txt", "two.TXT", "three.log", "sub", "loop"}));
  EXPECT_EQ(names(list("T:\\dir\\three.log")), (std::set<std::string>{"three.log"}));
  // A names-only listing finds the same entries; all but the plain files
  // keep their attributes, so a walker still knows what to enter.
  const Listing namesOnly = list("T:\\dir\\*", true);
  EXPECT_EQ(names(namesOnly), names(all));
  for (const auto& [name, attributes] : namesOnly) {
    if (name.find('.') == std::string::npos || name == "." || name == "..")
      EXPECT_EQ(attributes, all.at(name)) << name;
    else
      EXPECT_EQ(attributes, (std::pair<uint32_t, uint32_t>{FILE_ATTRIBUTE_NORMAL, 0})) << name;
  }

  WIN32_FIND_DATAW data;
  EXPECT_EQ(FindFirstFileW("T:\\dir\\*.doc", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileW("T:\\nodir\\*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  HANDLE find = FindFirstFileW("T:\\dir\\loop", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  EXPECT_EQ(data.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY),
            FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(data.dwReserved0, IO_REPARSE_TAG_SYMLINK);
  find = FindFirstFileW("T:\\dir\\three.log", &data);
  FindClose(find);
  EXPECT_EQ(data.nFileSizeLow, 3u);
  EXPECT_EQ(data.dwReserved0, 0u);
  EXPECT_TRUE(data.cAlternateFileName.empty());

  // /proc is another file system than /: a mount point.
  find = FindFirstFileW("/proc", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(data.dwReserved0, IO_REPARSE_TAG_MOUNT_POINT);
}

TEST_F(Win32FileTest, ByteRangeLocksConflictBetweenHandles) {
  Put(folder_ / "locked.bin", std::string(100, 'x'));
  HANDLE first =
      CreateFileW("T:\\locked.bin", GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE second = CreateFileW("T:\\locked.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  OVERLAPPED at10;
  at10.Offset = 10;
  ASSERT_TRUE(
      LockFileEx(first, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 20, 0, &at10));
  OVERLAPPED whole;
  EXPECT_FALSE(LockFileEx(second, LOCKFILE_FAIL_IMMEDIATELY, 0, 100, 0, &whole));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  OVERLAPPED at50;
  at50.Offset = 50;
  EXPECT_TRUE(LockFileEx(second, LOCKFILE_FAIL_IMMEDIATELY, 0, 10, 0, &at50));
  ASSERT_TRUE(UnlockFileEx(first, 0, 20, 0, &at10));
  EXPECT_TRUE(LockFileEx(second, LOCKFILE_FAIL_IMMEDIATELY, 0, 100, 0, &whole));
  CloseHandle(second);
  CloseHandle(first);
}

}  // namespace
