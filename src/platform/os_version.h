#pragma once

#include <cstdint>
#include <string>

// The Windows release this agent presents to the older code. Linux has no
// such release, so it is a profile: a setting of the agent key (text value
// "OsVersionProfile"), by default 64-bit Windows Server 2016, 10.0.14393.
// The calls below answer from the current profile, as the system's version
// calls would.
namespace platform {

// The agent key of HKEY_LOCAL_MACHINE, which holds the profile and the
// other settings of the stand-in system libraries.
inline constexpr const char* kAgentSettingsKey = "SOFTWARE\\Orvanta\\Tessaline\\Agent";
inline constexpr const char* kOsVersionProfileValue = "OsVersionProfile";

struct OsVersionProfile {
  uint32_t platformId = 2;
  uint32_t major = 10;
  uint32_t minor = 0;
  uint32_t build = 14393;
  uint16_t servicePackMajor = 0;
  uint16_t servicePackMinor = 0;
  uint16_t suiteMask = 0;
  // Wider than the system's 8-bit field, so that a profile can hold a type
  // that no version probe matches.
  uint32_t productType = 3;
  std::string servicePackText;
  uint16_t processorArchitecture = 9;  // AMD64
  uint32_t processorCount = 0;         // 0: the processors online
  bool serverR2 = false;               // what GetSystemMetrics(SM_SERVERR2) answers
  bool rtlGetVersion = true;           // ntdll exports RtlGetVersion
  bool nativeSystemInfo = true;        // kernel32 exports GetNativeSystemInfo
};

// Parses the profile text: "key=value" pairs separated by ";", every key
// optional (the default stays), e.g. "version=6.3.9600;product=1;arch=0".
// Keys: version (major.minor[.build]), platform, product, suite, sp
// (major.minor), csd, arch, processors, r2, rtl, native. Numbers are decimal
// or 0x-hexadecimal; flags 0 or 1. False with a reason for anything else.
bool ParseOsVersionProfile(const std::string& text, OsVersionProfile& profile, std::string& error);

// The profile in force: the one installed for tests, else the registry
// setting, else the default. A setting that does not parse gives the
// default (and a syslog warning once per text).
OsVersionProfile CurrentOsVersionProfile();
// Installs (or, with null, removes) a profile that wins over the setting.
void SetOsVersionProfile(const OsVersionProfile* profile);

// OSVERSIONINFOEX: texts are UTF-8, the service-pack text at most 127 bytes.
struct OsVersionInfo {
  uint32_t size = 0;
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platformId = 0;
  std::string servicePackText;
  uint16_t servicePackMajor = 0;
  uint16_t servicePackMinor = 0;
  uint16_t suiteMask = 0;
  uint8_t productType = 0;
  uint8_t reserved = 0;
};
inline constexpr uint32_t kOsVersionInfoExSize = 156;
inline constexpr uint32_t kOsVersionInfoSize = 148;
inline constexpr uint32_t kOsVersionInfoExWSize = 284;

// SYSTEM_INFO, the two fields the agent reads.
struct SystemInfo {
  uint16_t processorArchitecture = 0;
  uint32_t numberOfProcessors = 0;
};

// VerifyVersionInfo's type bits; the comparison is always equality.
inline constexpr uint32_t kVerMinorVersion = 0x1;
inline constexpr uint32_t kVerMajorVersion = 0x2;
inline constexpr uint32_t kVerBuildNumber = 0x4;
inline constexpr uint32_t kVerPlatformId = 0x8;
inline constexpr uint32_t kVerServicePackMinor = 0x10;
inline constexpr uint32_t kVerServicePackMajor = 0x20;
inline constexpr uint32_t kVerProductType = 0x80;

// True when every field named by typeMask equals the running release's.
bool VerifyVersionInfo(const OsVersionInfo& query, uint32_t typeMask);
// Fills info for its size (156 or 148); false for any other size.
bool GetVersionEx(OsVersionInfo& info);
inline constexpr int kSmServerR2 = 89;
// Only SM_SERVERR2 is known; other metrics are 0.
int GetSystemMetrics(int index);
// The processor architecture the profile names, as a 32-bit process on that
// system would see it.
void GetSystemInfo(SystemInfo& info);

}  // namespace platform
