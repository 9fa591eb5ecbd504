#include "system/helpers/win_version.h"

#include <cstdio>

#include "csl/agent_hooks.h"
#include "system/helpers/win_module.h"

namespace osutils {
namespace {

bool wideArchitecture(uint16_t architecture) { return architecture == 6 || architecture == 9; }

// Counts the field up from 0 until the system reports a match; false when
// none within limit.
bool probeField(platform::OsVersionInfo& probe, uint32_t& field, uint32_t typeBit, uint32_t limit) {
  for (uint32_t value = 0; value <= limit; ++value) {
    field = value;
    if (platform::VerifyVersionInfo(probe, typeBit)) return true;
  }
  field = 0;
  return false;
}

template <class T>
bool probeNarrowField(platform::OsVersionInfo& probe, T& field, uint32_t typeBit, uint32_t limit) {
  for (uint32_t value = 0; value <= limit; ++value) {
    field = static_cast<T>(value);
    if (platform::VerifyVersionInfo(probe, typeBit)) return true;
  }
  field = 0;
  return false;
}

bool predicate(int identifier) {
  return WinVersion::isWindows2000OrLater() && WinVersion::osId() == identifier;
}

}  // namespace

WinVersion::WinVersion() { initialize(); }

WinVersion& WinVersion::instance() {
  static WinVersion record;
  return record;
}

WinVersion& WinVersion::initialize() {
  architectureClass = 0;
  processorCount = majorVersion = minorVersion = buildNumber = platformId = 99999;
  servicePackMajor = servicePackMinor = 99999;
  productType = 1;
  queried = valid = workstation = false;
  versionInfo = {};
  systemInfo = {};
  osIdentifier = kOsIdUnclassified;
  servicePackText.clear();
  cachedVersionCode = 0;
  populate();
  return *this;
}

void WinVersion::rebuild() { instance().initialize(); }

bool WinVersion::populateSystemInfoRtl(platform::OsVersionInfo& out) {
  out = {};
  ClientSource::Win::Module ntdll("ntdll.dll");
  ClientSource::Win::ModuleProc1<int32_t, platform::OsVersionInfo*> rtlGetVersion(ntdll,
                                                                                  "RtlGetVersion");
  if (!ntdll.loaded() || !rtlGetVersion.found()) return false;
  platform::OsVersionInfo info;
  info.size = platform::kOsVersionInfoExWSize;
  if (rtlGetVersion(&info) != 0) return false;
  out = info;
  // The system's buffer holds 127 characters and the terminator.
  if (out.servicePackText.size() > 127) out.servicePackText.resize(127);
  return true;
}

bool WinVersion::populateSystemInfo(platform::OsVersionInfo& out) {
  out = {};
  if (populateSystemInfoRtl(out)) return true;
  platform::OsVersionInfo probe;
  probe.size = platform::kOsVersionInfoExSize;
  // Every field is counted up to a bound: a release that reports no value
  // in range ends the probe instead of looping for ever. The product type
  // is an 8-bit field, so 0..255 covers it.
  probeField(probe, probe.major, platform::kVerMajorVersion, 0x7FFFFF);
  probeField(probe, probe.minor, platform::kVerMinorVersion, 0x7FFFFF);
  probeField(probe, probe.build, platform::kVerBuildNumber, 0x7FFFFF);
  probeNarrowField(probe, probe.servicePackMajor, platform::kVerServicePackMajor, 0x7FFF);
  probeNarrowField(probe, probe.servicePackMinor, platform::kVerServicePackMinor, 0x7FFF);
  probeField(probe, probe.platformId, platform::kVerPlatformId, 0x7FFFFF);
  probeNarrowField(probe, probe.productType, platform::kVerProductType, 0xFF);
  platform::OsVersionInfo text;
  text.size = platform::kOsVersionInfoExSize;
  if (!platform::GetVersionEx(text)) {
    text.size = platform::kOsVersionInfoSize;
    platform::GetVersionEx(text);
  }
  probe.servicePackText = text.servicePackText;
  if (probe.major == 0 || probe.platformId == 0 || probe.productType == 0) return false;
  out = probe;
  return true;
}

bool WinVersion::populate() {
  if (queried) return queried;
  queried = populateSystemInfo(versionInfo);
  if (!queried) return false;
  majorVersion = versionInfo.major;
  minorVersion = versionInfo.minor;
  buildNumber = versionInfo.build;
  platformId = versionInfo.platformId;
  servicePackText = versionInfo.servicePackText;
  valid = true;
  {
    ClientSource::Win::Module kernel32("kernel32.dll");
    ClientSource::Win::ModuleProc1<void, platform::SystemInfo*> native(kernel32,
                                                                       "GetNativeSystemInfo");
    if (native.found()) {
      native(&systemInfo);
    } else {
      platform::GetSystemInfo(systemInfo);
    }
  }
  architectureClass = wideArchitecture(systemInfo.processorArchitecture) ? 2 : 1;
  processorCount = systemInfo.numberOfProcessors;
  servicePackMajor = versionInfo.servicePackMajor;
  servicePackMinor = versionInfo.servicePackMinor;
  productType = versionInfo.productType;
  workstation = productType == 1;
  osIdentifier = classify(platformId, majorVersion, minorVersion, versionInfo.suiteMask,
                          workstation, systemInfo.processorArchitecture);
  return queried;
}

int WinVersion::classify(uint32_t platformId, uint32_t major, uint32_t minor, uint16_t suiteMask,
                         bool workstation, uint16_t processorArchitecture) {
  if (platformId != 2) return kOsIdNotNt;
  if (major <= 4) return kOsIdNt4OrOlder;
  const auto pick = [workstation](int forWorkstation, int forServer) {
    return workstation ? forWorkstation : forServer;
  };
  if (major == 5 && minor == 0) return kOsIdWindows2000;
  if (major == 5 && minor == 1) return kOsIdWindowsXP;
  if (major == 5 && minor == 2) {
    constexpr uint16_t kSuiteHomeServer = 0x2000;
    const bool xpX64 = platform::GetSystemMetrics(platform::kSmServerR2) == 0 &&
                       suiteMask != kSuiteHomeServer && workstation &&
                       wideArchitecture(processorArchitecture);
    return xpX64 ? kOsIdWindowsXP : kOsIdServer2003;
  }
  if (major == 6 && minor == 0) return pick(kOsIdVista, kOsIdServer2008);
  if (major == 6 && minor == 1) return pick(kOsIdWindows7, kOsIdServer2008R2);
  if (major == 6 && minor == 2) return pick(kOsIdWindows8, kOsIdServer2012);
  if (major == 6 && minor == 3) return pick(kOsIdWindows81, kOsIdServer2012R2);
  return pick(kOsIdWindows10, kOsIdServer2016);
}

int WinVersion::osId() { return instance().osIdentifier; }
bool WinVersion::isWindows9x() { return instance().platformId == 1; }
bool WinVersion::isWindows95() { return isWindows9x() && instance().minorVersion == 0; }
bool WinVersion::isWindows98() { return isWindows9x() && instance().minorVersion == 10; }
bool WinVersion::isNT4OrOlder() {
  return instance().platformId == 2 && instance().majorVersion <= 4;
}
bool WinVersion::isWindows2000OrLater() {
  return instance().platformId == 2 && instance().majorVersion >= 5;
}
bool WinVersion::isWindows2000() { return predicate(kOsIdWindows2000); }
bool WinVersion::isWindowsXP() { return predicate(kOsIdWindowsXP); }
bool WinVersion::isWindowsServer2003() { return predicate(kOsIdServer2003); }
bool WinVersion::isWindowsVista() { return predicate(kOsIdVista); }
bool WinVersion::isWindowsServer2008() { return predicate(kOsIdServer2008); }
bool WinVersion::isWindows7() { return predicate(kOsIdWindows7); }
bool WinVersion::isWindowsServer2008R2() { return predicate(kOsIdServer2008R2); }
bool WinVersion::isWindows8() { return predicate(kOsIdWindows8); }
bool WinVersion::isWindowsServer2012() { return predicate(kOsIdServer2012); }
bool WinVersion::isWindows81() { return predicate(kOsIdWindows81); }
bool WinVersion::isWindowsServer2012R2() { return predicate(kOsIdServer2012R2); }
bool WinVersion::isWindows10() { return predicate(kOsIdWindows10); }
bool WinVersion::isWindowsServer2016() { return predicate(kOsIdServer2016); }

void installOsDescription() {
  csl::installOsDescriptionProvider(
      [](bool longForm) { return getOSDescription(/*withServicePack=*/longForm); });
}

}  // namespace osutils

using osutils::WinVersion;

int getOSVersionCode() {
  WinVersion& record = WinVersion::instance();
  if (const int cached = record.cachedVersionCode.load(); cached != 0) return cached;
  struct Rule {
    bool (*test)();
    int code;
  };
  // Table order decides: 8.1 (12) is tested after Server 2012 (13).
  static constexpr Rule kRules[] = {
      {&WinVersion::isWindows95, 1},    {&WinVersion::isWindows98, 2},
      {&WinVersion::isNT4OrOlder, 3},   {&WinVersion::isWindows2000, 4},
      {&WinVersion::isWindowsXP, 5},    {&WinVersion::isWindowsServer2003, 6},
      {&WinVersion::isWindowsVista, 7}, {&WinVersion::isWindowsServer2008, 8},
      {&WinVersion::isWindows7, 9},     {&WinVersion::isWindowsServer2008R2, 10},
      {&WinVersion::isWindows8, 11},    {&WinVersion::isWindowsServer2012, 13},
      {&WinVersion::isWindows81, 12},   {&WinVersion::isWindowsServer2012R2, 14},
      {&WinVersion::isWindows10, 15},   {&WinVersion::isWindowsServer2016, 16},
  };
  for (const Rule& rule : kRules) {
    if (rule.test()) {
      record.cachedVersionCode = rule.code;
      return rule.code;
    }
  }
  return 0;  // not cached: a later call evaluates again
}

std::string getServicePackText() {
  const WinVersion& record = WinVersion::instance();
  if (!record.valid || (record.servicePackMajor == 0 && record.servicePackMinor == 0)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "SP%u.%u ", record.servicePackMajor, record.servicePackMinor);
  return text;
}

std::string getOSDescription(bool withServicePack) {
  const WinVersion& record = WinVersion::instance();
  std::string text;
  if (record.platformId == 0) {
    text = "Win32s on Windows 3.1 ";
  } else if (record.platformId == 1) {
    text = record.minorVersion == 0    ? "Windows 95 "
           : record.minorVersion == 10 ? "Windows 98 "
           : record.minorVersion == 90 ? "Windows Me "
                                       : "";
  } else if (WinVersion::isNT4OrOlder()) {
    char nt[64];
    std::snprintf(nt, sizeof nt, "Windows NT%u.%u (Build %u) ", record.majorVersion,
                  record.minorVersion, record.buildNumber & 0xFFFF);
    text = nt;
  } else {
    switch (record.osIdentifier) {
      case osutils::kOsIdWindows2000:
        text = "Windows 2000 ";
        break;
      case osutils::kOsIdWindowsXP:
        text = "Windows XP ";
        break;
      case osutils::kOsIdServer2003:
        text = "Windows Server 2003 ";
        if (platform::GetSystemMetrics(platform::kSmServerR2) != 0) text += "R2 ";
        break;
      case osutils::kOsIdVista:
        text = "Windows Vista ";
        break;
      case osutils::kOsIdServer2008:
        text = "Windows Server 2008 ";
        break;
      case osutils::kOsIdWindows7:
        text = "Windows 7 ";
        break;
      case osutils::kOsIdServer2008R2:
        text = "Windows Server 2008 R2 ";
        break;
      case osutils::kOsIdWindows8:
        text = "Windows 8 ";
        break;
      case osutils::kOsIdServer2012:
        text = "Windows Server 2012 ";
        break;
      case osutils::kOsIdWindows81:
        text = "Windows 8.1 ";
        break;
      case osutils::kOsIdServer2012R2:
        text = "Windows Server 2012 R2 ";
        break;
      case osutils::kOsIdWindows10:
        text = "Windows 10 ";
        break;
      case osutils::kOsIdServer2016:
        text = "Windows 2016 ";
        break;
      default:
        break;
    }
  }
  if (record.architectureClass == 2) text += "x64 ";
  if (withServicePack) text += getServicePackText();
  return text;
}
