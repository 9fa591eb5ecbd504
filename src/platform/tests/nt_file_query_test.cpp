#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/backup_stream.h"
#include "platform/library_loader.h"
#include "platform/service_control.h"
#include "platform/stand_in_exports.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_folder.h"
#include "platform/win32_file.h"

namespace {

using namespace platform;
using platform::testing::Put;
using platform::testing::ShellOutput;

uint64_t Le(const uint8_t* bytes, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value |= uint64_t{bytes[i]} << (8 * i);
  return value;
}

std::string FromUtf16(const uint8_t* bytes, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; i += 2) text.push_back(static_cast<char>(bytes[i]));
  return text;
}

struct Stream {
  std::string name;
  uint64_t size;
  bool operator==(const Stream&) const = default;
};

// The ntdll stand-in, bound by name as its callers bind it.
class NtFileQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string obstacle = platform::testing::XattrTestObstacle(folder_);
    if (!obstacle.empty()) GTEST_SKIP() << obstacle;
    ntdll_ = LoadLibrary("NTDLL.dll");
    ASSERT_NE(ntdll_, nullptr);
    query_ = Bind<exports::NtQueryInformationFile>("NtQueryInformationFile");
    security_ = Bind<exports::NtQuerySecurityObject>("NtQuerySecurityObject");
    length_ = Bind<exports::RtlLengthSecurityDescriptor>("RtlLengthSecurityDescriptor");
  }
  void TearDown() override { FreeLibrary(ntdll_); }
  template <class F>
  F* Bind(const char* name) {
    auto* function = reinterpret_cast<F*>(GetProcAddress(ntdll_, name));
    EXPECT_NE(function, nullptr) << name;
    return function;
  }
  HANDLE Open(const std::string& path, uint32_t flags = FILE_FLAG_BACKUP_SEMANTICS) {
    HANDLE handle =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << path;
    return handle;
  }
  std::vector<Stream> Streams(HANDLE handle) {
    std::vector<uint8_t> buffer(4096);
    exports::IoStatusBlock io;
    EXPECT_EQ(query_(handle, &io, buffer.data(), static_cast<uint32_t>(buffer.size()),
                     exports::kFileStreamInformation),
              exports::kStatusSuccess);
    std::vector<Stream> streams;
    for (size_t at = 0; at + 24 <= io.information;) {
      const uint8_t* entry = buffer.data() + at;
      EXPECT_EQ(at % 8, 0u);
      streams.push_back(
          {FromUtf16(entry + 24, static_cast<size_t>(Le(entry + 4, 4))), Le(entry + 8, 8)});
      if (Le(entry, 4) == 0) break;
      at += Le(entry, 4);
    }
    return streams;
  }

  platform::testing::TempFolder folder_;
  ModuleHandle ntdll_ = nullptr;
  exports::NtQueryInformationFile* query_ = nullptr;
  exports::NtQuerySecurityObject* security_ = nullptr;
  exports::RtlLengthSecurityDescriptor* length_ = nullptr;
};

TEST_F(NtFileQueryTest, StreamInformationListsTheDataAndEachAlternateStream) {
  const std::string path = folder_ / "file.bin";
  Put(path, "12345");
  ASSERT_EQ(std::system(("setfattr -n user.ads.first -v one '" + path +
                         "' && setfattr -n user.ads.second -v 0x00ff10ab '" + path + "'")
                            .c_str()),
            0);
  mkdir((folder_ / "dir").c_str(), 0755);
  HANDLE file = Open(path);
  HANDLE dir = Open(folder_ / "dir");
  const std::vector<Stream> expected = {
      {"::$DATA", 5},
      {":first:$DATA",
       ShellOutput("getfattr --only-values -n user.ads.first '" + path + "'").size()},
      {":second:$DATA", 4}};
  EXPECT_EQ(Streams(file), expected);
  EXPECT_TRUE(Streams(dir).empty());  // a directory has no data stream

  // A buffer that holds only the first entry overflows with that entry.
  uint8_t small[40];
  exports::IoStatusBlock io;
  EXPECT_EQ(query_(file, &io, small, sizeof small, exports::kFileStreamInformation),
            exports::kStatusBufferOverflow);
  EXPECT_EQ(io.information, 24u + 14u);
  EXPECT_EQ(Le(small, 4), 0u);
  EXPECT_EQ(query_(file, &io, small, 20, exports::kFileStreamInformation),
            exports::kStatusInfoLengthMismatch);

  ASSERT_EQ(std::system(("setfattr -x user.ads.first '" + path + "'").c_str()), 0);
  EXPECT_EQ(Streams(file).size(), 2u);
  CloseHandle(file);
  CloseHandle(dir);
}

TEST_F(NtFileQueryTest, BasicAndExtendedAttributeInformation) {
  const std::string path = folder_ / "file.txt";
  Put(path, "text");
  ASSERT_EQ(std::system(("touch -d '2011-12-13 14:15:16.5 UTC' '" + path + "'").c_str()), 0);
  ASSERT_TRUE(SetFileAttributesW(path, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  HANDLE file = Open(path);
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(GetFileInformationByHandle(file, &info));
  uint8_t basic[40];
  exports::IoStatusBlock io;
  ASSERT_EQ(query_(file, &io, basic, sizeof basic, exports::kFileBasicInformation),
            exports::kStatusSuccess);
  EXPECT_EQ(io.information, 40u);
  const uint64_t write = Le(basic + 16, 8);
  EXPECT_EQ(write, (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                       info.ftLastWriteTime.dwLowDateTime);
  EXPECT_EQ(write, (1323785716ULL + 11644473600ULL) * 10000000ULL + 5000000ULL);
  EXPECT_EQ(Le(basic + 24, 8) / 10000000 - 11644473600ULL,
            std::stoull(ShellOutput("stat -c %Z '" + path + "'")));
  EXPECT_EQ(Le(basic + 32, 4), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);

  uint8_t ea[4];
  ASSERT_EQ(query_(file, &io, ea, sizeof ea, exports::kFileEaInformation), exports::kStatusSuccess);
  EXPECT_EQ(Le(ea, 4), 0u);
  ASSERT_EQ(std::system(("setfattr -n user.ea.colour -v blue '" + path + "'").c_str()), 0);
  ASSERT_EQ(query_(file, &io, ea, sizeof ea, exports::kFileEaInformation), exports::kStatusSuccess);
  EXPECT_EQ(Le(ea, 4), 8u + 6 + 1 + 4);  // one FILE_FULL_EA_INFORMATION entry

  // Refusals, and their Win32 codes through advapi32.
  ModuleHandle advapi = LoadLibrary("advapi32.dll");
  auto* toWin32 = reinterpret_cast<exports::LsaNtStatusToWinError*>(
      GetProcAddress(advapi, "LsaNtStatusToWinError"));
  ASSERT_NE(toWin32, nullptr);
  const struct {
    HANDLE handle;
    uint32_t length;
    int informationClass;
    uint32_t status;
    uint32_t win32;
  } refusals[] = {
      {file, 39, exports::kFileBasicInformation, exports::kStatusInfoLengthMismatch, 24},
      {file, 40, 99, exports::kStatusInvalidInfoClass, 87},
      {INVALID_HANDLE_VALUE, 40, exports::kFileBasicInformation, exports::kStatusInvalidHandle, 6},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(query_(r.handle, &io, basic, r.length, r.informationClass), r.status);
    EXPECT_EQ(toWin32(r.status), r.win32);
  }
  EXPECT_EQ(toWin32(exports::kStatusWin32Facility | ERROR_ACCESS_DENIED), 5u);
  EXPECT_EQ(toWin32(exports::kStatusBufferOverflow), 234u);
  FreeLibrary(advapi);
  CloseHandle(file);
}

TEST_F(NtFileQueryTest, SecurityObjectIsTheSecurityStreamRecord) {
  const std::string path = folder_ / "secured.txt";
  Put(path, "s");
  chmod(path.c_str(), 0640);
  HANDLE file = Open(path);
  uint8_t small[8];
  uint32_t needed = 0;
  EXPECT_EQ(security_(file, exports::kAllSecurityInformation, small, sizeof small, &needed),
            exports::kStatusBufferTooSmall);
  ASSERT_GE(needed, 24u);
  std::vector<uint8_t> descriptor(needed);
  ASSERT_EQ(security_(file, exports::kAllSecurityInformation, descriptor.data(), needed, &needed),
            exports::kStatusSuccess);
  EXPECT_EQ(length_(descriptor.data()), needed);
  char owner[64];
  std::snprintf(owner, sizeof owner, "%u %u %o\n", static_cast<unsigned>(Le(&descriptor[4], 4)),
                static_cast<unsigned>(Le(&descriptor[8], 4)),
                static_cast<unsigned>(Le(&descriptor[12], 4)));
  EXPECT_EQ(owner, ShellOutput("stat -c '%u %g %a' '" + path + "'"));

  // The same bytes as the security stream of a backup read.
  void* context = nullptr;
  std::vector<uint8_t> sequence(20 + needed);
  uint32_t read = 0;
  ASSERT_TRUE(BackupRead(file, sequence.data(), static_cast<uint32_t>(sequence.size()), &read,
                         false, true, &context));
  BackupRead(file, nullptr, 0, nullptr, true, true, &context);
  EXPECT_EQ(Le(sequence.data(), 4), BACKUP_SECURITY_DATA);
  EXPECT_EQ(std::vector<uint8_t>(sequence.begin() + 20, sequence.end()), descriptor);
  EXPECT_EQ(security_(INVALID_HANDLE_VALUE, 15, descriptor.data(), needed, &needed),
            exports::kStatusInvalidHandle);
  CloseHandle(file);
}

TEST(NtBitmap, ClearBitsStaysInsideTheMap) {
  ModuleHandle ntdll = LoadLibrary("ntdll.dll");
  auto* initialize =
      reinterpret_cast<exports::RtlInitializeBitMap*>(GetProcAddress(ntdll, "RtlInitializeBitMap"));
  auto* clear = reinterpret_cast<exports::RtlClearBits*>(GetProcAddress(ntdll, "RtlClearBits"));
  ASSERT_NE(initialize, nullptr);
  ASSERT_NE(clear, nullptr);
  const struct {
    uint32_t start, count;
    uint32_t word0, word1, guard;
  } cases[] = {
      {0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
      {0, 1, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF},
      {30, 4, 0x3FFFFFFF, 0xFFFFFFFC, 0xFFFFFFFF},
      {40, 100, 0xFFFFFFFF, 0x000000FF, 0xFFFFFFFF},  // the map holds 48 bits
  };
  for (const auto& c : cases) {
    uint32_t words[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    exports::RtlBitmap map;
    initialize(&map, words, 48);
    EXPECT_EQ(map.sizeOfBitMap, 48u);
    clear(&map, c.start, c.count);
    EXPECT_EQ(words[0], c.word0) << c.start;
    EXPECT_EQ(words[1], c.word1 | 0xFFFF0000) << c.start;
    EXPECT_EQ(words[2], c.guard) << c.start;
  }
  FreeLibrary(ntdll);
}

TEST_F(NtFileQueryTest, ControlCodesKeepTheObjectIdAndCompression) {
  const std::string path = folder_ / "controlled.txt";
  Put(path, "c");
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  uint8_t id[kObjectIdSize];
  for (uint32_t i = 0; i < kObjectIdSize; ++i) id[i] = static_cast<uint8_t>(i * 3 + 1);
  uint8_t out[kObjectIdSize] = {};
  uint32_t returned = 99;
  EXPECT_FALSE(
      DeviceIoControl(file, FSCTL_GET_OBJECT_ID, nullptr, 0, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(returned, 0u);
  ASSERT_TRUE(
      DeviceIoControl(file, FSCTL_SET_OBJECT_ID, id, sizeof id, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(ShellOutput("getfattr --only-values -n user.win.objectid '" + path + "'"),
            std::string(id, id + sizeof id));
  EXPECT_FALSE(
      DeviceIoControl(file, FSCTL_SET_OBJECT_ID, id, sizeof id, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(
      DeviceIoControl(file, FSCTL_GET_OBJECT_ID, nullptr, 0, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(returned, kObjectIdSize);
  EXPECT_EQ(std::string(out, out + sizeof out), std::string(id, id + sizeof id));
  EXPECT_FALSE(DeviceIoControl(file, FSCTL_GET_OBJECT_ID, nullptr, 0, out, 16, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  for (int round = 0; round < 2; ++round)  // deleting none is no failure
    EXPECT_TRUE(
        DeviceIoControl(file, FSCTL_DELETE_OBJECT_ID, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(getxattr(path.c_str(), kObjectIdXattr, nullptr, 0), -1);

  const struct {
    uint16_t format;
    bool ok;
    bool compressed;
  } formats[] = {{COMPRESSION_FORMAT_DEFAULT, true, true},
                 {COMPRESSION_FORMAT_NONE, true, false},
                 {COMPRESSION_FORMAT_LZNT1, true, true},
                 {7, false, true}};
  for (const auto& f : formats) {
    const uint8_t input[2] = {static_cast<uint8_t>(f.format), 0};
    EXPECT_EQ(
        DeviceIoControl(file, FSCTL_SET_COMPRESSION, input, 2, nullptr, 0, &returned, nullptr),
        f.ok)
        << f.format;
    EXPECT_EQ((GetFileAttributesW(path) & FILE_ATTRIBUTE_COMPRESSED) != 0, f.compressed)
        << f.format;
  }
  EXPECT_TRUE(DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_FALSE(DeviceIoControl(file, 0x90000, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(DeviceIoControl(INVALID_HANDLE_VALUE, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0,
                               &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(file);
}

TEST_F(NtFileQueryTest, NoShortNames) {
  const std::string path = folder_ / "A long name.text";
  Put(path, "n");
  std::string shortPath;
  EXPECT_EQ(GetShortPathNameW(path, shortPath), path.size());
  EXPECT_EQ(shortPath, path);
  EXPECT_EQ(GetShortPathNameW(folder_ / "missing.txt", shortPath), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE file = Open(path);
  EXPECT_FALSE(SetFileShortNameW(file, "ALONGN~1.TEX"));
  EXPECT_EQ(GetLastError(), ERROR_SHORT_NAMES_NOT_ENABLED_ON_VOLUME);
  EXPECT_FALSE(SetFileShortNameW(INVALID_HANDLE_VALUE, "X.TXT"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(file);
}

}  // namespace
