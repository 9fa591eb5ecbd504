#include "system/helpers/win_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csl/agent_hooks.h"
#include "csl/agent_utils.h"
#include "platform/registry.h"
#include "platform/testing/temp_folder.h"
#include "system/helpers/system_utilities.h"
#include "system/helpers/testing/scoped_os_version.h"

namespace {

using osutils::WinVersion;
using osutils::testing::ScopedOsVersion;

platform::OsVersionProfile profileOf(const std::string& text) {
  platform::OsVersionProfile profile;
  std::string error;
  EXPECT_TRUE(platform::ParseOsVersionProfile(text, profile, error)) << text << ": " << error;
  return profile;
}

struct Release {
  const char* profile;
  int osId;
  int code;
  const char* description;  // without the service pack
};

// Releases by their profiles; "arch=0" is a 32-bit system.
const std::vector<Release> kReleases = {
    {"", 23, 16, "Windows 2016 x64 "},
    {"version=6.3.9600;product=1", 20, 12, "Windows 8.1 x64 "},
    {"version=6.2.9200;product=3", 19, 13,
     "Windows Server 2012 "
     "x64 "},
    {"version=6.2.9200;product=1;arch=0", 18, 11, "Windows 8 "},
    {"version=6.3.9600;product=2", 21, 14, "Windows Server 2012 R2 x64 "},
    {"version=5.2.3790;product=1;arch=9", 11, 5, "Windows XP x64 "},
    {"version=5.2.3790;product=1;arch=6", 11, 5, "Windows XP x64 "},
    {"version=5.2.3790;product=3;arch=9", 12, 6, "Windows Server 2003 x64 "},
    {"version=5.2.3790;product=1;arch=9;suite=0x2000", 12, 6, "Windows Server 2003 x64 "},
    {"version=5.2.3790;product=1;arch=0", 12, 6, "Windows Server 2003 "},
    {"version=5.2.3790;product=3;arch=0;r2=1", 12, 6, "Windows Server 2003 R2 "},
    {"version=5.1.2600;product=1;arch=0", 11, 5, "Windows XP "},
    {"version=5.0.2195;product=3;arch=0", 10, 4, "Windows 2000 "},
    {"version=6.0.6000;product=1", 13, 7, "Windows Vista x64 "},
    {"version=6.0.6001;product=3", 14, 8, "Windows Server 2008 x64 "},
    {"version=6.1.7601;product=1", 16, 9, "Windows 7 x64 "},
    {"version=6.1.7601;product=3", 17, 10, "Windows Server 2008 R2 x64 "},
    {"version=10.0.19045;product=1", 22, 15, "Windows 10 x64 "},
    // Releases no row names count as the newest.
    {"version=6.4.9841;product=1", 22, 15, "Windows 10 x64 "},
    {"version=6.4.9841;product=3", 23, 16, "Windows 2016 x64 "},
    {"version=5.3.1;product=3", 23, 16, "Windows 2016 x64 "},
    {"version=7.0.1;product=1", 22, 15, "Windows 10 x64 "},
    {"version=4.0.1381;product=1;arch=0", 9, 3, "Windows NT4.0 (Build 1381) "},
    {"version=3.51.0x10000421;arch=0", 9, 3, "Windows NT3.51 (Build 1057) "},
    {"version=4.0.950;platform=1;arch=0", 8, 1, "Windows 95 "},
    {"version=4.10.1998;platform=1;arch=0", 8, 2, "Windows 98 "},
    {"version=4.90.3000;platform=1;arch=0", 8, 0, "Windows Me "},
    {"version=4.20;platform=1;arch=0", 8, 0, ""},
    {"version=3.10;platform=0;arch=0", 8, 0, "Win32s on Windows 3.1 "},
    // Without GetNativeSystemInfo a 32-bit process sees a 32-bit system.
    {"native=0", 23, 16, "Windows 2016 "},
};

TEST(WinVersion, ReleasesClassifyCodeAndDescribe) {
  for (const Release& r : kReleases) {
    ScopedOsVersion scoped(profileOf(r.profile));
    SCOPED_TRACE(r.profile);
    EXPECT_TRUE(WinVersion::instance().valid);
    EXPECT_EQ(WinVersion::osId(), r.osId);
    EXPECT_EQ(getOSVersionCode(), r.code);
    EXPECT_EQ(getOSVersionCode(), r.code);  // also once cached
    EXPECT_EQ(WinVersion::instance().cachedVersionCode.load(), r.code);
    EXPECT_EQ(getOSDescription(false), r.description);
    EXPECT_EQ(getOSDescription(true), r.description);  // no service pack
  }
}

// Without RtlGetVersion the release is probed field by field. Left out: the
// rows that need the suite mask (not probed), a build number beyond the
// probe's bound, and Win32s (a platform id 0 fails the probe).
TEST(WinVersion, ProbingFindsTheSameRelease) {
  for (const Release& r : kReleases) {
    const std::string text = r.profile;
    if (text.find("suite=") != std::string::npos || text.find(".0x") != std::string::npos ||
        text.find("platform=0") != std::string::npos) {
      continue;
    }
    platform::OsVersionProfile profile = profileOf(r.profile);
    profile.servicePackMajor = 3;
    profile.servicePackMinor = 1;
    profile.servicePackText = "Service Pack 3";
    profile.rtlGetVersion = false;
    ScopedOsVersion scoped(profile);
    SCOPED_TRACE(r.profile);
    const WinVersion& record = WinVersion::instance();
    ASSERT_TRUE(record.valid);
    EXPECT_EQ(record.majorVersion, profile.major);
    EXPECT_EQ(record.minorVersion, profile.minor);
    EXPECT_EQ(record.buildNumber, profile.build);
    EXPECT_EQ(record.platformId, profile.platformId);
    EXPECT_EQ(record.productType, static_cast<int32_t>(profile.productType));
    EXPECT_EQ(record.servicePackText, "Service Pack 3");
    EXPECT_EQ(WinVersion::osId(), r.osId);
    EXPECT_EQ(getOSVersionCode(), r.code);
    EXPECT_EQ(getOSDescription(true), std::string(r.description) + "SP3.1 ");
  }
}

TEST(WinVersion, AFailedQueryKeepsThePresets) {
  // The product-type probe gives up after the 8-bit range; a platform id,
  // product type or major version 0 fails the probe as well.
  for (const char* text :
       {"rtl=0;product=300", "rtl=0;product=0", "rtl=0;platform=0", "rtl=0;version=0.1"}) {
    ScopedOsVersion scoped(profileOf(text));
    SCOPED_TRACE(text);
    const WinVersion& record = WinVersion::instance();
    EXPECT_FALSE(record.queried);
    EXPECT_FALSE(record.valid);
    EXPECT_EQ(record.majorVersion, 99999u);
    EXPECT_EQ(record.platformId, 99999u);
    EXPECT_EQ(record.processorCount, 99999u);
    EXPECT_EQ(record.architectureClass, 0);
    EXPECT_EQ(WinVersion::osId(), osutils::kOsIdUnclassified);
    EXPECT_FALSE(WinVersion::isWindows9x() || WinVersion::isNT4OrOlder() ||
                 WinVersion::isWindows2000OrLater() || WinVersion::isWindowsServer2016());
    EXPECT_EQ(getOSVersionCode(), 0);
    EXPECT_EQ(getOSDescription(true), "");
    EXPECT_EQ(getServicePackText(), "");
  }
}

TEST(WinVersion, ServicePackTextsAndSystemInformation) {
  {
    ScopedOsVersion scoped(
        profileOf("version=4.0.1381;product=1;arch=0;sp=6.0;csd=Service Pack 6;processors=2"));
    EXPECT_EQ(getOSDescription(true), "Windows NT4.0 (Build 1381) SP6.0 ");
    EXPECT_EQ(WinVersion::instance().servicePackText, "Service Pack 6");
    EXPECT_EQ(WinVersion::instance().processorCount, 2u);
    EXPECT_EQ(WinVersion::instance().architectureClass, 1);
  }
  {
    ScopedOsVersion scoped(profileOf("sp=0.2;arch=6"));
    EXPECT_EQ(getServicePackText(), "SP0.2 ");
    EXPECT_EQ(getOSDescription(true), "Windows 2016 x64 SP0.2 ");
    EXPECT_EQ(WinVersion::instance().architectureClass, 2);
  }
  {
    // The system's buffer holds 127 characters.
    platform::OsVersionProfile profile;
    profile.servicePackText = std::string(127, 'x');
    ScopedOsVersion scoped(profile);
    EXPECT_EQ(WinVersion::instance().servicePackText, std::string(127, 'x'));
  }
}

TEST(WinVersion, TheSettingOfTheAgentKeyAndCslsDescription) {
  platform::testing::TempFolder temp;
  platform::testing::ScopedRegistryFolder folder(temp.path());
  const platform::RegistryValue setting{platform::kRegSz,
                                        std::string("version=6.3.9600;product=3;sp=1.0\0", 34)};
  ASSERT_EQ(platform::LocalMachine().WriteValue(platform::kAgentSettingsKey,
                                                platform::kOsVersionProfileValue, setting),
            0);
  WinVersion::rebuild();
  EXPECT_EQ(getOSVersionCode(), 14);

  struct ScopedDescription {
    ScopedDescription() { osutils::installOsDescription(); }
    ~ScopedDescription() { csl::installOsDescriptionProvider(nullptr); }
  } installed;
  char buffer[64];
  csl::copyOsVersionText(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Windows Server 2012 R2 x64 SP1.0 ");
  // Too long for the buffer: the short form.
  csl::copyOsVersionText(buffer, 30);
  EXPECT_STREQ(buffer, "Windows Server 2012 R2 x64 ");

  ASSERT_EQ(platform::LocalMachine().DeleteValue(platform::kAgentSettingsKey,
                                                 platform::kOsVersionProfileValue),
            0);
  WinVersion::rebuild();
  EXPECT_EQ(getOSVersionCode(), 16);
}

TEST(WinVersion, MajorVersionFromText) {
  struct Case {
    const char* text;
    int major;
  };
  const std::vector<Case> cases = {
      {"14.0.639.21", 14}, {"8.0.685.24", -1}, {" 8.0", 8},  {"-1.5", -1}, {"-7.5", -7},
      {"x14.3", 14},       {"1x.0", -1},       {"14", -1},   {"", -1},     {".5", -1},
      {"5.", -1},          {"  .1", -1},       {"- .1", -1}, {"+5.1", -1}, {"15.1.2", 15},
      {"a.b.99.1", -1},    {"v 6.0", 6},       {"6 .0", 6},  {"--.0", -1}, {"00.1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(majorVersionFromText(c.text), c.major) << c.text;
}

}  // namespace
