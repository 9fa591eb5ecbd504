// agentdata__SystemInfo::init, and the default records that carry it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pelmar_exception.h"
#include "agent/config/testing/fake_agent_info.h"
#include "agent/config/testing/global_file.h"
#include "agent/config/testing/key_material_checks.h"
#include "agent/config/testing/status_of.h"
#include "agent/config/xml_document.h"
#include "csl/testing/recording_logger.h"
#include "csl/testing/temp_folder_test.h"
#include "management/schema/notification_context.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::system_info_test {

using config_testing::FakeAgentInfo;
using config_testing::StatusOf;

class SystemInfoTest : public csl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    vorn::SetupNotificationContext(&proxy_);
  }
  std::string folder() const { return dir_.string() + "/"; }
  void WriteGlobal(const std::string& text) const {
    config_testing::WriteGlobalFile(path("Global.wyvc"), text);
  }
  std::vector<std::string> PropertyNames(const agentdata__SystemInfo& info) const {
    std::vector<std::string> names;
    for (const agentdata__NamedList& property : info.properties) names.push_back(property.field);
    return names;
  }
  const agentdata__NamedList* Property(const agentdata__SystemInfo& info,
                                       const std::string& name) const {
    for (const agentdata__NamedList& property : info.properties)
      if (property.field == name) return &property;
    return nullptr;
  }

  pelmar_notificationProxy proxy_;
};

TEST_F(SystemInfoTest, AgentTypeRulesInTheirOrder) {
  enum Rule { kNone = 0, kVirtualServer = 1, kClusterPlugin = 2, kAppliance = 4, kVSphere = 8 };
  struct Case {
    const char* setting;
    int rules;
    const char* type;
  } cases[] = {
      {"AgentType = 7\n", kNone, "HYPERV_COORDINATOR"},
      {"AgentType = 7\n", kVirtualServer, "VIRTUAL_SERVER"},
      {"AgentType = 7\n", kClusterPlugin, "CLUSTER_HOST"},
      {"AgentType = 7\n", kAppliance, "QUESSA_APPLIANCE"},
      {"AgentType = 7\n", kVirtualServer | kClusterPlugin | kAppliance, "VIRTUAL_SERVER"},
      {"AgentType = 7\n", kClusterPlugin | kAppliance, "CLUSTER_HOST"},
      {"AgentType = 7\n", kVSphere, "HYPERV_COORDINATOR"},
      {"AgentType = 2\n", kNone, "SBE"},
      {"AgentType = 3\n", kNone, "DESKTOP"},
      {"AgentType = 6\n", kNone, "WINDOWS_RECOVERY_AGENT"},
      {"AgentType = 10\n", kNone, "ZID"},
      {"AgentType = 4\n", kNone, "SERVER"},
      {"AgentType = 4\n", kVSphere, "VSPHERE_APPLIANCE"},
      {"Description = none\n", kNone, "SERVER"},
  };
  for (const Case& c : cases) {
    WriteGlobal(c.setting);
    FakeAgentInfo info(folder());
    info.clusterPlugin = (c.rules & kClusterPlugin) != 0;
    info.applianceImage = (c.rules & kAppliance) != 0;
    info.vSphereAppliance = (c.rules & kVSphere) != 0;
    ParentAgentFacts parent;
    parent.kind = (c.rules & kVirtualServer) != 0 ? 1 : 0;
    parent.virtualServerName = "VS-SQL";
    info.parent = parent;
    agentdata__SystemInfo record;
    record.soap = &proxy_;
    ASSERT_EQ(record.init(&info), 0) << c.setting << c.rules;
    record.set(&proxy_);
    EXPECT_EQ(record.type, c.type) << c.setting << c.rules;
    if ((c.rules & kVirtualServer) != 0) {
      EXPECT_EQ(record.systemName, "VS-SQL");
    }
  }
}

TEST_F(SystemInfoTest, FillsTheRecordAndItsPropertiesInOrder) {
  WriteGlobal("URL.ApplianceManagementConsoleURL = https:^2F^2Fconsole^2Fa\n");
  FakeAgentInfo info(folder());
  agentdata__PelmarConfiguration configuration(&proxy_, &info);
  configuration.management.modeCode = 1;  // NORMAL
  configuration.management.maximumJobCount = 12;
  configuration.management.maximumVaultCount = 3;
  agentdata__NamedList stored;
  stored.field = "UPDATE_CHECK_FREQUENCY";
  stored.values = {"86400"};
  configuration.management.properties.push_back(stored);
  configuration.management.customInfo.emplace_back(0, "<PairList/>");
  info.parent = ParentAgentFacts{0, "", &configuration};

  agentdata__SystemInfo record;
  record.soap = &proxy_;
  ASSERT_EQ(record.init(&info), 0);
  EXPECT_EQ(PropertyNames(record),
            (std::vector<std::string>{"SystemArchitecture", "ApplianceManagementConsoleURL",
                                      "AgentManagementMode", "MaximumJobCount", "MaximumVaultCount",
                                      "UPDATE_CHECK_FREQUENCY"}));
  EXPECT_EQ(Property(record, "SystemArchitecture")->values, std::vector<std::string>{"x86_64"});
  EXPECT_TRUE(Property(record, "SystemArchitecture")->localizeField);
  EXPECT_EQ(Property(record, "ApplianceManagementConsoleURL")->values,
            std::vector<std::string>{"https://console/a"});
  EXPECT_EQ(Property(record, "AgentManagementMode")->values, std::vector<std::string>{"NORMAL"});
  EXPECT_EQ(Property(record, "MaximumJobCount")->values, std::vector<std::string>{"12"});
  EXPECT_EQ(Property(record, "MaximumVaultCount")->values, std::vector<std::string>{"3"});

  EXPECT_EQ(record.pid, static_cast<int>(getpid()));
  EXPECT_EQ(record.buildDate, "Nov 30 2017 03:23:07");
  EXPECT_EQ(record.agentVersion, "8.60.8791");
  EXPECT_EQ(record.runningAsSystem, geteuid() == 0);
  EXPECT_FALSE(record.osVersion.empty());
  EXPECT_FALSE(record.systemName.empty());
  EXPECT_LE(record.systemName.size(), 79u);

  // The management record's custom object, then the version object.
  ASSERT_EQ(record.customInfo.size(), 2u);
  const agentdata__CustomObject& version = record.customInfo.back();
  EXPECT_EQ(version.objectIdCode, 5);
  EXPECT_EQ(version.soap, nullptr);
  const std::string file = path("version.xml");
  std::ofstream(file) << version.xmlObject;
  EXPECT_EQ(config_testing::CommandOutput("xmllint --noout '" + file + "'"), "");
  for (const char* part : {"<Version ", ":Major>8</", ":Minor>6</", ":Patch>0</", ":Build>8791</"})
    EXPECT_NE(version.xmlObject.find(part), std::string::npos) << part << version.xmlObject;
}

TEST_F(SystemInfoTest, DesktopRestrictedReportsLimitsOfOne) {
  WriteGlobal("Description = none\n");
  FakeAgentInfo info(folder());
  agentdata__PelmarConfiguration configuration(&proxy_, &info);
  configuration.management.modeCode = 2;
  configuration.management.maximumJobCount = 40;
  configuration.management.maximumVaultCount = 7;
  info.parent = ParentAgentFacts{0, "", &configuration};
  agentdata__SystemInfo record;
  record.soap = &proxy_;
  ASSERT_EQ(record.init(&info), 0);
  EXPECT_EQ(Property(record, "AgentManagementMode")->values,
            std::vector<std::string>{"DESKTOP_RESTRICTED"});
  EXPECT_EQ(Property(record, "MaximumJobCount")->values, std::vector<std::string>{"1"});
  EXPECT_EQ(Property(record, "MaximumVaultCount")->values, std::vector<std::string>{"1"});
}

TEST_F(SystemInfoTest, WithoutAParentTheParentsRulesAreSkipped) {
  WriteGlobal("AgentType = 3\n");
  AgentInfo info(folder());
  agentdata__SystemInfo record;
  record.soap = &proxy_;
  ASSERT_EQ(record.init(&info), 0);
  EXPECT_EQ(record.typeCode, 1);  // DESKTOP
  EXPECT_EQ(PropertyNames(record), std::vector<std::string>{"SystemArchitecture"});
}

TEST_F(SystemInfoTest, TypeChangeIsLoggedOncePerChange) {
  csl::testing::RecordingLogger logger;
  csl::testing::ScopedGlobalLogger scoped(&logger);
  FakeAgentInfo info(folder());
  const auto initAs = [&](const char* setting) {
    WriteGlobal(setting);
    FakeAgentInfo fresh(folder());
    agentdata__SystemInfo record;
    record.soap = &proxy_;
    record.init(&fresh);
  };
  initAs("AgentType = 3\n");
  const size_t before = logger.texts.size();
  initAs("AgentType = 3\n");
  EXPECT_EQ(logger.texts.size(), before);
  initAs("AgentType = 2\n");
  ASSERT_EQ(logger.texts.size(), before + 1);
  EXPECT_EQ(
      csl::testing::LoggedNumbers(logger).substr(csl::testing::LoggedNumbers(logger).size() - 5),
      "8914 ");
  EXPECT_NE(logger.texts.back().find("SBE"), std::string::npos) << logger.texts.back();
  initAs("AgentType = 2\n");
  EXPECT_EQ(logger.texts.size(), before + 1);
}

TEST_F(SystemInfoTest, FailuresKeepWhatWasFilled) {
  FakeAgentInfo info(folder());
  agentdata__SystemInfo record;
  record.soap = &proxy_;
  // No "Global.wyvc": the loader's -15 passes unchanged.
  EXPECT_EQ(StatusOf([&] { record.init(&info); }), -15);
  EXPECT_EQ(record.buildDate, "Nov 30 2017 03:23:07");
  // An agent type out of range is an I18N error: 13, SYSTEM_INFO_INCOMPLETE.
  WriteGlobal("AgentType = 12\n");
  FakeAgentInfo outOfRange(folder());
  agentdata__SystemInfo other;
  other.soap = &proxy_;
  EXPECT_EQ(StatusOf([&] { other.init(&outOfRange); }), 13);
}

TEST(EnvironmentRecords, DefaultEnvironmentWritesUnknownAndVCenterCopiesKeepEveryMember) {
  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  agentdata__Environment environment;
  environment.soap = &proxy;
  EXPECT_EQ(environment.osTypeCode, 24);
  std::ostringstream text;
  ASSERT_TRUE(WriteXmlDocument(environment, text, "Environment"));
  EXPECT_NE(text.str().find(">UNKNOWN</"), std::string::npos) << text.str();

  agentdata__vCenterObject object;
  object.soap = &proxy;
  object.inventoryObjectId = "vm-12";
  object.inventoryObjectName = "SQL01";
  object.inventoryObjectTypeCode = 2;
  object.inventoryObjectType = "VIRTUAL_MACHINE";
  object.parentIdForVMsAndTemplates = "group-v3";
  object.parentIdForHostsAndClusters = "host-9";
  object.guestOSDisplayName = "Windows Server";
  object.isGranularRestoreSupported = true;
  object.usedSizeMB = 4096;
  object.allottedSizeMB = 8192;
  object.customInfo.emplace_back(0, "<PairList/>");
  const agentdata__vCenterObject copy(object);
  EXPECT_EQ(copy.soap, &proxy);
  EXPECT_EQ(copy.inventoryObjectId, "vm-12");
  EXPECT_EQ(copy.inventoryObjectName, "SQL01");
  EXPECT_EQ(copy.inventoryObjectTypeCode, 2);
  EXPECT_EQ(copy.inventoryObjectType, "VIRTUAL_MACHINE");
  EXPECT_EQ(copy.parentIdForVMsAndTemplates, "group-v3");
  EXPECT_EQ(copy.parentIdForHostsAndClusters, "host-9");
  EXPECT_EQ(copy.guestOSDisplayName, "Windows Server");
  EXPECT_TRUE(copy.isGranularRestoreSupported);
  EXPECT_EQ(copy.usedSizeMB, 4096);
  EXPECT_EQ(copy.allottedSizeMB, 8192);
  ASSERT_EQ(copy.customInfo.size(), 1u);
  EXPECT_EQ(copy.customInfo[0].xmlObject, "<PairList/>");
}

}  // namespace vorm::system_info_test
