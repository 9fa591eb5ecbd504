#include "platform/os_error.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/ascii_case.h"

namespace platform {
namespace {

struct Win32Text {
  uint32_t code;
  const char* text;
};

// Only the codes the stand-ins produce; others read as unknown.
constexpr Win32Text kWin32Texts[] = {
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {18, "There are no more files."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33,
     "The process cannot access the file because another process has locked a portion of the "
     "file."},
    {38, "Reached the end of the file."},
    {50, "The request is not supported."},
    {53, "The network path was not found."},
    {59, "An unexpected network error occurred."},
    {64, "The specified network name is no longer available."},
    {67, "The network name cannot be found."},
    {80, "The file exists."},
    {86, "The specified network password is not correct."},
    {112, "There is not enough space on the disk."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {183, "Cannot create a file when that file already exists."},
    {234, "More data is available."},
    {305, "Short names are not enabled on this volume."},
    {1056, "An instance of the service is already running."},
    {1058,
     "The service cannot be started, either because it is disabled or because it has no enabled "
     "devices associated with it."},
    {1060, "The specified service does not exist as an installed service."},
    {1062, "The service has not been started."},
    {1300, "Not all privileges or groups referenced are assigned to the caller."},
    {1332, "No mapping between account names and security IDs was done."},
    {2118, "The share name is already in use on this server."},
    {2310, "This shared resource does not exist."},
    {4392, "The data present in the reparse point buffer is invalid."},
};

std::string unknownCodeText(int code) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "unknown error code 0x%X", static_cast<unsigned>(code));
  return buffer;
}

std::string cleanText(std::string text) {
  for (char& c : text)
    if (c == '\r') c = ' ';
  std::erase(text, '\n');
  if (!text.empty() && text.back() == ' ') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::string win32Text(int code) {
  for (const Win32Text& entry : kWin32Texts)
    if (entry.code == static_cast<uint32_t>(code)) return cleanText(entry.text);
  return unknownCodeText(code);
}

}  // namespace

std::string formatOSError(int code) {
  char buffer[256];
  // GNU strerror_r returns the text, which may live outside the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  std::string result = text != nullptr ? text : "";
  if (result.empty() || result.rfind("Unknown error", 0) == 0) return unknownCodeText(code);
  return cleanText(std::move(result));
}

std::string formatOSError(int code, const std::string& module, bool withCode) {
  const std::string text =
      EqualsIgnoringCase(module, kWin32MessageModule) ? win32Text(code) : formatOSError(code);
  if (!withCode) return text;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, " (OS error (0x%X): ", static_cast<unsigned>(code));
  return prefix + (text.empty() ? std::string("unknown") : text) + ")";
}

}  // namespace platform
