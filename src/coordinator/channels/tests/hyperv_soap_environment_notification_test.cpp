// The environment part of the system information: the display routine as a
// table, over the WMI stand-in's stand-alone host fixture, and the
// "Identity" section kept in step with the host.

#include "coordinator/channels/hyperv_soap_environment_notification.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "coordinator/core/agent_identity.h"
#include "coordinator/core/protected_hosts.h"
#include "coordinator/workers/hyperv_environment_factory.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "hyperv/environment_interface.h"
#include "hyperv/testing/hyperv_test_support.h"
#include "patterns/configuration_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/persistent_configuration.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/win/threadpool.h"
#include "soapH.h"

namespace {

using agent::coordinator::describeEnvironment;

constexpr const char* kOsFile = "hv1/root/cimv2/Win32_OperatingSystem.xml";

struct Sections : patterns::ConfigurationInterface {
  void Attach(std::weak_ptr<patterns::ConfigurationObserverInterface>) override {}
  void Detach(std::weak_ptr<patterns::ConfigurationObserverInterface>) override {}
  patterns::EnumeratorPtr<const std::string> GetSectionNames() override { return nullptr; }
  bool ReadSection(const std::string& name, patterns::PropertySetInterface& section) override {
    auto found = sections.find(name);
    if (found == sections.end()) return false;
    patterns::CopyProperties(*found->second, section);
    return true;
  }
  void WriteSection(const std::string& name,
                    const patterns::PropertyReaderInterface& section) override {
    if (!refusal.empty()) throw patterns::ConfigurationWriteRefused(refusal);
    auto& stored = sections[name];
    stored = std::make_shared<patterns::InMemoryPropertySet>();
    patterns::CopyProperties(section, *stored);
    ++writes[name];
  }
  std::map<std::string, std::shared_ptr<patterns::InMemoryPropertySet>> sections;
  std::map<std::string, int> writes;
  std::string refusal;  // while set, every write is refused with this text
};

// Protects the host "hv1".
void ProtectHv1(Sections& configuration) {
  agent::coordinator::ProtectedHosts hosts;
  hosts.host("hv1").address = "hv1";
  writeProtectedHosts(hosts, *(configuration.sections["ProtectedHosts"] =
                                   std::make_shared<patterns::InMemoryPropertySet>()));
}

// The notification of a configuration protecting "hv1", over the test's
// environment; `asked` records the names it was asked for.
struct Hv1Notification {
  explicit Hv1Notification(hyperv::EnvironmentInterface& environment)
      : notification(configuration, log, [this, &environment](const std::string& name) {
          asked.push_back(name);
          return std::shared_ptr<hyperv::EnvironmentInterface>(
              &environment, [](hyperv::EnvironmentInterface*) {});
        }) {
    ProtectHv1(configuration);
  }
  Sections configuration;
  patterns::testing::RecordingXLog log;
  std::vector<std::string> asked;
  agent::coordinator::HyperVSoapEnvironmentNotification notification;
};

TEST(DescribeEnvironmentTest, VersionKindAndFlagsGiveCodeAndDisplayName) {
  struct Case {
    std::int32_t kind;
    std::string version;
    bool workstation;
    bool is64Bit;
    std::int32_t suiteMask;
    std::int16_t major, minor;
    std::int32_t code;
    std::string display;
  };
  const std::vector<Case> cases = {
      {1, "6.3.9600", false, true, 0, 6, 3, 21, "Hyper-V (2012R2)"},
      {2, "6.3.9600", false, true, 0, 6, 3, 21, "Hyper-V (2012R2) Cluster"},
      {1, "10.0.20348", false, true, 0, 10, 0, 23, "Hyper-V (2016)"},
      {1, "10.0", true, true, 0, 10, 0, 22, "Hyper-V"},
      {1, "6.2.9200", true, true, 0, 6, 2, 18, "Hyper-V"},
      {2, "6.2.9200", false, true, 0, 6, 2, 19, "Hyper-V (2012) Cluster"},
      {1, "6.1", false, true, 0, 6, 1, 17, "Hyper-V"},
      {1, "6.0", true, false, 0, 6, 0, 13, "Hyper-V"},
      {1, "6", false, true, 0, 6, 0, 14, "Hyper-V"},
      {1, "6", true, true, 0, 6, 0, 13, "Hyper-V"},
      {1, "6.4", false, true, 0, 6, 4, 23, "Hyper-V (2016)"},
      {1, "5.2", true, true, 0, 5, 2, 11, "Hyper-V"},
      {1, "5.2", true, false, 0, 5, 2, 12, "Hyper-V"},
      {1, "5.2", true, true, 0x2000, 5, 2, 12, "Hyper-V"},
      {1, "5.2", false, true, 0, 5, 2, 12, "Hyper-V"},
      {1, "5.3", true, true, 0, 5, 3, 22, "Hyper-V"},
      {1, "5.1", false, true, 0, 5, 1, 11, "Hyper-V"},
      {1, "5.0", false, true, 0, 5, 0, 10, "Hyper-V"},
      {1, "4.0", false, true, 0, 4, 0, 9, "Hyper-V"},
      {1, "7.1", false, true, 0, 7, 1, 23, "Hyper-V (2016)"},
      {1, "Windows", false, true, 0, 0, 0, 9, "Hyper-V"},
      {1, "6.x", false, true, 0, 0, 0, 9, "Hyper-V"},
      {1, "", false, true, 0, 0, 0, 9, "Hyper-V"},
      {1, "70000.1", false, true, 0, 0, 0, 9, "Hyper-V"},
      {0, "6.3.9600", false, true, 0, 6, 3, 21, "Unknown Environment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " '" + c.version +
                 "' ws=" + std::to_string(c.workstation) + " 64=" + std::to_string(c.is64Bit));
    hyperv::EnvironmentInformation information;
    information.osVersion = c.version;
    information.isWorkstation = c.workstation;
    information.is64Bit = c.is64Bit;
    information.suiteMask = c.suiteMask;
    std::int16_t major = -1, minor = -1;
    std::int32_t code = -1;
    std::string display;
    describeEnvironment(c.kind, information, major, minor, code, display);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(display, c.display);
  }
}

// The stand-alone host of the WMI stand-in, its system edited per row: the
// whole road from WMI to the record.
TEST(DescribeEnvironmentTest, StandAloneFixtureGivesTheRecordsEnvironment) {
  struct Case {
    std::string version;
    std::string productType;
    std::int32_t code;
    std::string display;
  };
  const std::vector<Case> cases = {
      {"10.0.20348", "3", 23, "Hyper-V (2016)"},
      {"6.3.9600", "3", 21, "Hyper-V (2012R2)"},
      {"6.2.9200", "1", 18, "Hyper-V"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + " " + c.productType);
    hyperv::testing::Hv1Harness harness;
    harness.Edit(kOsFile, "<VALUE>10.0.20348<", "<VALUE>" + c.version + "<");
    harness.Edit(kOsFile, R"(NAME="ProductType" TYPE="uint32"><VALUE>3<)",
                 R"(NAME="ProductType" TYPE="uint32"><VALUE>)" + c.productType + "<");
    hyperv::EnvironmentInterface& environment = harness.Env();

    Hv1Notification fixture(environment);
    Sections& configuration = fixture.configuration;
    agentdata__SystemInfo info;
    info.ipAddress = "kept";
    fixture.notification.fillSystemInfo(info);
    const hyperv::EnvironmentInformation information = environment.getEnvironmentInformation();
    EXPECT_EQ(fixture.asked, std::vector<std::string>{"hv1"});
    EXPECT_EQ(info.systemName, information.hostName);
    EXPECT_FALSE(info.systemName.empty());
    EXPECT_EQ(info.fqdn, information.fqdn);
    EXPECT_EQ(info.osTypeCode, c.code);
    EXPECT_EQ(info.osVersion, c.display);
    EXPECT_EQ(info.ipAddress, "kept");

    // "Identity" follows the host once; an unchanged host leaves it alone.
    ASSERT_EQ(configuration.writes["Identity"], 1);
    patterns::InMemoryPropertySet identitySection;
    ASSERT_TRUE(configuration.ReadSection("Identity", identitySection));
    const agent::coordinator::AgentIdentity identity =
        agent::coordinator::readAgentIdentity(identitySection);
    EXPECT_EQ(identity.agentName, information.hostName);
    EXPECT_EQ(identity.agentOsType, information.platform);
    EXPECT_EQ(identity.agentOsVersion, information.osVersion);
    fixture.notification.fillSystemInfo(info);
    EXPECT_EQ(configuration.writes["Identity"], 1);
  }
}

// The protected host as the coordinator builds it from its entry, over the
// WMI stand-in's fixtures: the stand-alone host hv1 or the two-node cluster
// hvc. The environment's kind chooses the display name.
TEST(DescribeEnvironmentTest, StandAloneAndClusterFixturesGiveTheirEnvironment) {
  struct Case {
    std::string entry;
    agent::coordinator::ProtectedHost host;
    std::int32_t kind;
    std::string systemName;  // empty: the host's own name, as WMI gives it
    std::string fqdn;
    std::int32_t code;
    std::string display;
  };
  const std::vector<Case> cases = {
      {"HV1",
       {"hv1", "hv1\\admin", patterns::SecureString(platform::testing::kFixturePassword)},
       hyperv::ENVIRONMENT_STANDALONE,
       "",
       "",
       23,
       "Hyper-V (2016)"},
      {"Cluster",
       {"hvc", "LAB\\admin", patterns::SecureString(platform::testing::kFixturePassword)},
       hyperv::ENVIRONMENT_CLUSTER,
       "hvc",
       "hvc.lab.test",
       23,
       "Hyper-V (2016) Cluster"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    platform::testing::WbemFixtureFolder fixture;
    auto standIn = std::make_shared<platform::WbemStandIn>(fixture.Path());
    platform::testing::ScopedWbemStandIn installed(standIn);
    ::wmi::testing::RecordingSleeper sleeper;
    tavro::test::RecordingStrategy poolStrategy;
    tavro::test::RecordingStrategy strategy;
    tavro::test::RecordingTrace trace;
    tavro::test::RecordingXLog xlog;
    hyperv::testing::ResolverTable resolver;
    patterns::win::Threadpool pool{poolStrategy};
    {
      // The environment's lifetime manager, owned as the container's
      // fixture owns it.
      auto lifetime = std::make_shared<patterns::testing::TestLifetime>();
      agent::coordinator::HyperVEnvironmentServices services{
          pool, *lifetime, strategy, trace, xlog, resolver, sleeper.AsSleeper()};
      Sections configuration;
      agent::coordinator::ProtectedHosts hosts;
      hosts.hosts.emplace(c.entry, c.host);
      writeProtectedHosts(hosts, *(configuration.sections["ProtectedHosts"] =
                                       std::make_shared<patterns::InMemoryPropertySet>()));
      std::shared_ptr<hyperv::EnvironmentInterface> environment;
      patterns::testing::RecordingXLog log;
      agent::coordinator::HyperVSoapEnvironmentNotification notification(
          configuration, log, [&](const std::string& name) {
            environment = agent::coordinator::CreateHyperVEnvironment(services, hosts, name);
            lifetime->Own(lifetime);
            return environment;
          });
      agentdata__SystemInfo info;
      notification.fillSystemInfo(info);
      ASSERT_NE(environment, nullptr);
      EXPECT_EQ(environment->getEnvironmentType(), c.kind);
      const hyperv::EnvironmentInformation information = environment->getEnvironmentInformation();
      EXPECT_EQ(info.systemName, c.systemName.empty() ? information.hostName : c.systemName);
      EXPECT_FALSE(info.systemName.empty());
      if (!c.fqdn.empty()) {
        EXPECT_EQ(info.fqdn, c.fqdn);
      }
      EXPECT_EQ(info.osTypeCode, c.code);
      EXPECT_EQ(info.osVersion, c.display);
      EXPECT_EQ(info.osMajorVersion, 10);
      EXPECT_EQ(info.osMinorVersion, 0);
      environment.reset();
    }
    pool.Shutdown();
  }
}

TEST(HyperVSoapEnvironmentNotificationTest, NoProtectedHostLeavesInfoAndIdentityAlone) {
  Sections configuration;
  patterns::testing::RecordingXLog log;
  bool asked = false;
  agent::coordinator::HyperVSoapEnvironmentNotification notification(
      configuration, log, [&](const std::string&) {
        asked = true;
        return std::shared_ptr<hyperv::EnvironmentInterface>();
      });
  agentdata__SystemInfo info;
  info.systemName = "coordinator";
  info.osMajorVersion = 11;
  notification.fillSystemInfo(info);
  EXPECT_FALSE(asked);
  EXPECT_EQ(info.systemName, "coordinator");
  EXPECT_EQ(info.osMajorVersion, 11);
  EXPECT_TRUE(configuration.writes.empty());
}

// While the settings file is being corrected by hand the console still gets
// the host: the identity write is skipped with a warning and made at the
// next upload once the file loads.
TEST(HyperVSoapEnvironmentNotificationTest, ARefusedIdentityWriteStillFillsTheInfo) {
  hyperv::testing::Hv1Harness harness;
  hyperv::EnvironmentInterface& environment = harness.Env();
  Hv1Notification fixture(environment);
  Sections& configuration = fixture.configuration;
  configuration.refusal =
      "The settings file '/opt/Ostravel.cfg' is not valid: Failed to parse JSON data. "
      "The settings are not saved until it is corrected.";
  agentdata__SystemInfo info;
  fixture.notification.fillSystemInfo(info);
  const std::string host = environment.getEnvironmentInformation().hostName;
  ASSERT_FALSE(host.empty());
  EXPECT_EQ(info.systemName, host);
  EXPECT_EQ(info.osVersion, "Hyper-V (2016)");
  EXPECT_EQ(configuration.writes["Identity"], 0);
  const auto messages = fixture.log.Snapshot();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].GetNumber(), msg::kFreeText);
  EXPECT_EQ(messages[0].GetSeverity(), csl::kSeverityWarning);
  EXPECT_EQ(messages[0].GetParameters().at(0).GetText(),
            "The agent identity of host '" + host + "' is not stored. " + configuration.refusal);

  configuration.refusal.clear();
  agentdata__SystemInfo again;
  fixture.notification.fillSystemInfo(again);
  EXPECT_EQ(again.systemName, host);
  EXPECT_EQ(configuration.writes["Identity"], 1);
  EXPECT_EQ(fixture.log.Snapshot().size(), 1u);
}

}  // namespace
