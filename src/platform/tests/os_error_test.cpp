#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(OsErrorTest, TextsWithAndWithoutTheCode) {
  const struct {
    int code;
    const char* module;
    bool withCode;
    const char* text;
  } cases[] = {
      // The errno table, as the one-argument form gives it.
      {ENOENT, "", false, "No such file or directory"},
      {EACCES, "", true, " (OS error (0xD): Permission denied)"},
      {123456, "", false, "unknown error code 0x1E240"},
      {-1, "", true, " (OS error (0xFFFFFFFF): unknown error code 0xFFFFFFFF)"},
      // A module without a table of its own falls back to the system's.
      {ENOENT, "netmsg.dll", false, "No such file or directory"},
      // The Win32 codes of the stand-ins, their final period removed.
      {86, platform::kWin32MessageModule, false, "The specified network password is not correct"},
      {5, "KERNEL32.DLL", true, " (OS error (0x5): Access is denied)"},
      {1060, platform::kWin32MessageModule, true,
       " (OS error (0x424): The specified service does not exist as an installed service)"},
      {4242, platform::kWin32MessageModule, true,
       " (OS error (0x1092): unknown error code 0x1092)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::formatOSError(c.code, c.module, c.withCode), c.text) << c.code;
  for (int code : {0, EPERM, ENOENT, EIO, EACCES, ENOSPC, 123456})
    EXPECT_EQ(platform::formatOSError(code, "", false), platform::formatOSError(code)) << code;
}

}  // namespace
