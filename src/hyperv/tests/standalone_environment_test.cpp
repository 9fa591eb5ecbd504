#include "hyperv/standalone_environment.h"

#include <gtest/gtest.h>

#include "hyperv/testing/hyperv_test_support.h"

namespace hyperv::testing {
namespace {

using platform::WbemCall;

constexpr const char* kComputer = "hv1/root/cimv2/Win32_ComputerSystem.xml";
constexpr const char* kOperatingSystem = "hv1/root/cimv2/Win32_OperatingSystem.xml";
constexpr const char* kAdapters = "hv1/root/cimv2/Win32_NetworkAdapterConfiguration.xml";
constexpr const char* kVolumes = "hv1/root/cimv2/Win32_Volume.xml";

std::string Value(const std::string& name, const std::string& text) {
  return "<PROPERTY NAME=\"" + name + "\" TYPE=\"string\"><VALUE>" + text + "</VALUE></PROPERTY>";
}

struct FileEdit {
  const char* file;
  std::string from;
  std::string to;
};

TEST(StandaloneEnvironmentInformationTest, HostNameDomainAndOperatingSystem) {
  struct Case {
    const char* what;
    std::vector<FileEdit> edits;
    std::string hostName;
    std::string fqdn;
    int error;
  };
  const std::vector<Case> cases = {
      {"as described", {}, "hv1", "hv1.lab.test", 0},
      {"upper-case name in a domain",
       {{kComputer, Value("DNSHostName", "hv1"), Value("DNSHostName", "HV1")}},
       "hv1",
       "hv1.lab.test",
       0},
      {"empty domain",
       {{kComputer, Value("Domain", "lab.test"), Value("Domain", "")}},
       "hv1",
       "hv1",
       0},
      {"no version",
       {{kOperatingSystem,
         "<PROPERTY NAME=\"Version\" TYPE=\"string\"><VALUE>10.0.20348</VALUE></PROPERTY>", ""}},
       "",
       "",
       9895},
      {"no host name", {{kComputer, Value("DNSHostName", "hv1"), ""}}, "", "", 9895},
      {"no caption",
       {{kOperatingSystem, Value("Caption", "Fixture Server 2022 Datacenter"),
         Value("Caption", "")}},
       "",
       "",
       9895},
  };
  for (const Case& c : cases) {
    Hv1Harness hv1;
    for (const FileEdit& edit : c.edits) hv1.Edit(edit.file, edit.from, edit.to);
    if (c.error != 0) {
      const auto error = ::wmi::testing::CatchError([&] { hv1.Env().getEnvironmentInformation(); });
      EXPECT_EQ(error.facility, "OSTV") << c.what;
      EXPECT_EQ(error.number, c.error) << c.what;
      continue;
    }
    const EnvironmentInformation information = hv1.Env().getEnvironmentInformation();
    EXPECT_EQ(information.hostName, c.hostName) << c.what;
    EXPECT_EQ(information.fqdn, c.fqdn) << c.what;
    EXPECT_EQ(information.platform, "Microsoft HyperV") << c.what;
    EXPECT_EQ(information.osVersion, "10.0.20348") << c.what;
    EXPECT_FALSE(information.isWorkstation) << c.what;
    EXPECT_TRUE(information.is64Bit) << c.what;
    EXPECT_EQ(information.suiteMask, 272) << c.what;
  }
}

class StandaloneEnvironmentTest : public EnvironmentTest {
 protected:
  HostMachineInformation OnlyHost(unsigned flags) {
    auto hosts = Env().getHosts(flags);
    EXPECT_TRUE(hosts->MoveNext());
    HostMachineInformation host = hosts->Current();
    EXPECT_FALSE(hosts->MoveNext());
    return host;
  }
};

TEST_F(StandaloneEnvironmentTest, HostRecordFilledAsTheFlagsAsk) {
  const std::string caption = "Fixture Server 2022 Datacenter";
  const std::vector<std::string> v4 = {"192.0.2.11"};
  const std::vector<std::string> v6 = {"fe80::1"};
  struct Case {
    unsigned flags;
    HostMachineInformation expected;
  };
  const std::vector<Case> cases = {
      {0, {}},
      {HOST_NAME, {}},
      {HOST_NAME | HOST_DNS_NAME, {"hv1", "", false, "hv1", "", {}, {}}},
      {HOST_ADDRESS, {"", "hv1", false, "", "", {}, {}}},
      {HOST_STATE, {"", "", true, "", "", {}, {}}},
      {HOST_OPERATING_SYSTEM, {"", "", false, "", caption, {}, {}}},
      {HOST_IP_ADDRESSES, {"", "", false, "", "", v4, v6}},
      {0x3D, {"hv1", "", true, "hv1", caption, v4, v6}},
      {0x3F, {"hv1", "hv1", true, "hv1", caption, v4, v6}},
  };
  for (const Case& c : cases) EXPECT_EQ(OnlyHost(c.flags), c.expected) << c.flags;
  EXPECT_TRUE(strategy_.texts.empty());
}

TEST_F(StandaloneEnvironmentTest, AddressesThatAreNotIpv6CountAsIpv4) {
  Edit(kAdapters, "<VALUE>fe80::1</VALUE>",
       "<VALUE>fe80::1</VALUE><VALUE>10.0.0.1</VALUE><VALUE>junk</VALUE><VALUE>2001:db8::7</VALUE>"
       "<VALUE>1::2::3</VALUE>");
  const HostMachineInformation host = OnlyHost(HOST_IP_ADDRESSES);
  EXPECT_EQ(host.ipV4Addresses,
            (std::vector<std::string>{"192.0.2.11", "10.0.0.1", "junk", "1::2::3"}));
  EXPECT_EQ(host.ipV6Addresses, (std::vector<std::string>{"fe80::1", "2001:db8::7"}));
}

TEST_F(StandaloneEnvironmentTest, UnreachableCimv2LeavesAnOnlineRecordAndAWarning) {
  unreachable_ = wmi::kCimv2Namespace;
  const HostMachineInformation host = OnlyHost(0x3D);
  EXPECT_EQ(host, (HostMachineInformation{"", "", true, "", "", {}, {}}));
  // The host name's failure, then the operating system's.
  EXPECT_EQ(strategy_.texts, (std::vector<std::string>{"9615", "9615"}));
  ASSERT_EQ(trace_.lines.size(), 1u);
  EXPECT_EQ(trace_.lines[0],
            std::make_pair(1, std::string("Failed to connect to WMI namespace 'root\\cimv2' on "
                                          "stand alone host ''; Unable to get operating system "
                                          "and IP addresses")));
}

TEST_F(StandaloneEnvironmentTest, NamespacesAndTheHyperVProbe) {
  unreachable_ = wmi::kVirtualizationNamespace;
  const auto error =
      ::wmi::testing::CatchError([&] { Env().connectNamespace(wmi::kVirtualizationNamespace); });
  EXPECT_EQ(error.facility, "HYPV");
  EXPECT_EQ(error.number, 9615);
  EXPECT_EQ(error.params,
            (std::vector<std::string>{"root\\Virtualization\\v2", "hv1", "No such namespace"}));
  EXPECT_EQ(::wmi::testing::CatchError([&] { Env().findVirtualMachine(kWeb01); }).number, 9615);
  EXPECT_EQ(Env().getEnvironmentType(), ENVIRONMENT_STANDALONE);

  const auto lab = ::wmi::MakeNamespaceFactory("LAB\\admin", platform::testing::kFixturePassword,
                                               sleeper_.AsSleeper());
  EXPECT_TRUE(wmi::StandaloneEnvironment::isHyperVHost(factory_, "hv1"));
  EXPECT_FALSE(wmi::StandaloneEnvironment::isHyperVHost(lab, "hvc"));
  // Connection errors reach the caller.
  EXPECT_EQ(::wmi::testing::CatchError([&] {
              wmi::StandaloneEnvironment::isHyperVHost(factory_, "nowhere");
            }).facility,
            "HYPV");
}

TEST_F(StandaloneEnvironmentTest, LocalVolumesOnlyWithTheQueryTextAndIds) {
  Edit(kVolumes, "\\\\?\\Volume{0a1b2c3d-0000-0000-0000-300000000000}\\", "E-DRIVE");
  for (unsigned flags : {0u, VOLUME_CLUSTER_SHARED}) {
    EXPECT_FALSE(Env().getStorageVolumes(flags)->MoveNext()) << flags;
  }
  EXPECT_EQ(standIn_->Count(WbemCall::ExecQuery), 0u);

  std::vector<StorageVolume> volumes;
  auto found = Env().getStorageVolumes(VOLUME_LOCAL | VOLUME_CLUSTER_SHARED);
  while (found->MoveNext()) volumes.push_back(found->Current());
  const std::vector<StorageVolume> expected = {
      {"0a1b2c3d-0000-0000-0000-500000000000", 1, "C:\\", "OS", 274877906944u, 137438953472u},
      {"0a1b2c3d-0000-0000-0000-200000000000", 1, "D:\\", "Data", 1099511627776u, 549755813888u},
      {"E-DRIVE", 1, "E:\\", "Huge", 18446744073709551615u, 0},
  };
  EXPECT_EQ(volumes, expected);
  std::vector<std::string> queries;
  for (const auto& entry : standIn_->Journal()) {
    if (entry.call == WbemCall::ExecQuery) queries.push_back(entry.text);
  }
  EXPECT_EQ(queries, (std::vector<std::string>{
                         "SELECT DeviceID, Capacity, FreeSpace, Label, Name FROM Win32_Volume "
                         "WHERE SystemVolume = FALSE AND DriveType = 3 AND NOT FileSystem "
                         "LIKE \"%CSVFS%\""}));
}

TEST_F(StandaloneEnvironmentTest, FindVirtualMachineIgnoresCase) {
  struct Case {
    std::string id;
    std::string name;
  };
  const std::vector<Case> cases = {{kWeb01, "web01"},
                                   {"6f1a2b3c-0d4e-4f50-8a61-72b83c94d0e1", "web01"},
                                   {kDyn01, "dyn01"},
                                   {"00000000-0000-0000-0000-000000000000", ""},
                                   {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(Env().findVirtualMachine(c.id), c.name) << c.id;
}

}  // namespace
}  // namespace hyperv::testing

namespace hyperv::wmi {
namespace {

TEST(QuoteWqlTextTest, BackslashesAndQuotesAreEscaped) {
  struct Case {
    std::string value;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"6F1A2B3C-0D4E-4F50-8A61-72B83C94D0E1", "6F1A2B3C-0D4E-4F50-8A61-72B83C94D0E1"},
      {"a\"b", "a\\\"b"},
      {"C:\\VMs\\", "C:\\\\VMs\\\\"},
      {"\" OR Name=\"x", "\\\" OR Name=\\\"x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteWqlText(c.value), c.quoted) << c.value;
}

}  // namespace
}  // namespace hyperv::wmi
