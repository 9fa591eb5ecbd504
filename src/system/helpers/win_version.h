#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/os_version.h"

namespace osutils {

// The OS identifier: the internal classification of the release.
inline constexpr int kOsIdNotNt = 8;
inline constexpr int kOsIdNt4OrOlder = 9;
inline constexpr int kOsIdWindows2000 = 10;
inline constexpr int kOsIdWindowsXP = 11;
inline constexpr int kOsIdServer2003 = 12;
inline constexpr int kOsIdVista = 13;
inline constexpr int kOsIdServer2008 = 14;
inline constexpr int kOsIdWindows7 = 16;
inline constexpr int kOsIdServer2008R2 = 17;
inline constexpr int kOsIdWindows8 = 18;
inline constexpr int kOsIdServer2012 = 19;
inline constexpr int kOsIdWindows81 = 20;
inline constexpr int kOsIdServer2012R2 = 21;
inline constexpr int kOsIdWindows10 = 22;
inline constexpr int kOsIdServer2016 = 23;
inline constexpr int kOsIdUnclassified = 24;

// The process-wide record of the release, filled once on first use from
// the platform's version calls. Read from any thread without locking.
class WinVersion {
 public:
  static WinVersion& instance();

  // Presets every field, then fills the record.
  WinVersion& initialize();
  // Fills the record once; the result of the version query.
  bool populate();
  static bool populateSystemInfo(platform::OsVersionInfo& out);
  static int classify(uint32_t platformId, uint32_t major, uint32_t minor, uint16_t suiteMask,
                      bool workstation, uint16_t processorArchitecture);

  static int osId();
  static bool isWindows9x();
  static bool isWindows95();
  static bool isWindows98();
  static bool isNT4OrOlder();
  static bool isWindows2000OrLater();
  static bool isWindows2000();
  static bool isWindowsXP();
  static bool isWindowsServer2003();
  static bool isWindowsVista();
  static bool isWindowsServer2008();
  static bool isWindows7();
  static bool isWindowsServer2008R2();
  static bool isWindows8();
  static bool isWindowsServer2012();
  static bool isWindows81();
  static bool isWindowsServer2012R2();
  static bool isWindows10();
  static bool isWindowsServer2016();

  // Refills the process-wide record from the current profile. Tests only
  // (osutils::testing::ScopedOsVersion), while no other thread reads it.
  static void rebuild();

  int32_t architectureClass = 0;  // 2 for IA64 or AMD64, 1 for others, 0 until filled
  uint32_t processorCount = 99999;
  uint32_t majorVersion = 99999;
  uint32_t minorVersion = 99999;
  uint32_t buildNumber = 99999;
  uint32_t platformId = 99999;
  uint32_t servicePackMajor = 99999;
  uint32_t servicePackMinor = 99999;
  int32_t productType = 1;
  bool queried = false;
  bool valid = false;
  bool workstation = false;
  platform::OsVersionInfo versionInfo;
  platform::SystemInfo systemInfo;
  int32_t osIdentifier = kOsIdUnclassified;
  std::string servicePackText;
  // The OS version code once one matched (0: not yet).
  std::atomic<int> cachedVersionCode{0};

 private:
  WinVersion();
  static bool populateSystemInfoRtl(platform::OsVersionInfo& out);
};

}  // namespace osutils

// The public OS version code that callers compare with thresholds:
// 1 Windows 95 ... 16 Windows Server 2016, 0 when not classified.
int getOSVersionCode();
// The release as text, every piece ending in a blank ("Windows 2016 x64 ").
std::string getOSDescription(bool withServicePack);
// "SP<major>.<minor> ", or empty without a service pack.
std::string getServicePackText();

namespace osutils {
// Installs the release description as the one csl reports (the service
// host does so at start).
void installOsDescription();
}  // namespace osutils
