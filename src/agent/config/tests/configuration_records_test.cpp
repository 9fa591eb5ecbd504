// Configuration records: the update-check frequency, named lists, copied
// credentials and console settings, field keys and the computer record.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/xml_document.h"
#include "csl/testing/temp_folder_test.h"
#include "management/schema/notification_context.h"
#include "management/schema/testkit/schema_fixture.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::configuration_records_test {

agentdata__NamedList Property(const std::string& field, std::vector<std::string> values) {
  agentdata__NamedList property;
  property.field = field;
  property.values = std::move(values);
  return property;
}

agentdata__CustomObject Info(struct soap* context, const std::string& xml) {
  return agentdata__CustomObject(context, xml);
}

class ConfigurationRecords : public testkit::SchemaFixture {
 protected:
  // A second context: copies must leave the source's behind.
  pelmar_notificationProxy other_;
};

TEST_F(ConfigurationRecords, UpdateCheckFrequencyTakesTheLastNamingPropertyInAnyCase) {
  struct Case {
    const char* name;
    std::vector<agentdata__NamedList> properties;
    unsigned int seconds;
    bool has;
  } cases[] = {
      {"none", {}, 86400, false},
      {"later zero replaces earlier",
       {Property("update_check_frequency", {"3600"}), Property("UPDATE_CHECK_FREQUENCY", {"0"})},
       86400,
       true},
      {"mixed case, digits then letters",
       {Property("Update_Check_Frequency", {"7200abc"})},
       7200,
       true},
      {"blanks first, second value ignored",
       {Property("UPDATE_CHECK_FREQUENCY", {" \t42", "9"})},
       42,
       true},
      {"no values changes nothing",
       {Property("UPDATE_CHECK_FREQUENCY", {"600"}), Property("UPDATE_CHECK_FREQUENCY", {})},
       600,
       true},
      {"other properties ignored",
       {Property("ALLOW_SYSTEM_STATE", {"5"}), Property("UPDATE_CHECK_FREQUENCYX", {"5"})},
       86400,
       false},
      {"not a number", {Property("UPDATE_CHECK_FREQUENCY", {"soon"})}, 86400, true},
      {"a sign is no digit", {Property("UPDATE_CHECK_FREQUENCY", {"-60"})}, 86400, true},
      {"too large stays at the largest",
       {Property("UPDATE_CHECK_FREQUENCY", {"99999999999"})},
       UINT_MAX,
       true},
  };
  for (Case& c : cases) {
    agentdata__ManagementConfiguration management;
    management.properties = c.properties;
    EXPECT_EQ(management.getUpdateCheckFrequency(), c.seconds) << c.name;
    EXPECT_EQ(management.hasUpdateCheckFrequency(), c.has) << c.name;
  }

  agentdata__ManagementConfiguration management;
  management.soap = &ctx_;
  management.addUpdateCheckFrequency("86400");
  EXPECT_TRUE(management.hasUpdateCheckFrequency());
  EXPECT_EQ(management.getUpdateCheckFrequency(), 86400u);
  const std::string xml = Write(management.properties.at(0), "agentdata:NamedList");
  EXPECT_EQ(Children(xml, "field"), std::vector<std::string>{"UPDATE_CHECK_FREQUENCY"});
  EXPECT_EQ(Children(xml, "values"), std::vector<std::string>{"86400"});
  EXPECT_EQ(Children(xml, "localizeField"), std::vector<std::string>{"false"});
}

TEST_F(ConfigurationRecords, NamedListsFromAPropertyCodeAndCopiedIntoAContext) {
  agentdata__NamedList jobs(&ctx_, 1);
  EXPECT_EQ(jobs.field, "MaximumJobCount");
  EXPECT_TRUE(jobs.localizeField);
  EXPECT_TRUE(jobs.localizeValues);
  EXPECT_TRUE(jobs.values.empty());
  EXPECT_EQ(jobs.soap, &ctx_);
  EXPECT_EQ(agentdata__NamedList(&ctx_, 99).field, "UNKNOWN");

  jobs.values = {"3", "4"};
  agentdata__NamedList copy(&other_, jobs);
  EXPECT_EQ(copy.soap, &other_);
  EXPECT_EQ(copy.field, "MaximumJobCount");
  EXPECT_EQ(copy.values, (std::vector<std::string>{"3", "4"}));
  EXPECT_TRUE(copy.localizeValues);

  // The target's values are replaced, not extended; its context stays.
  agentdata__NamedList target = Property("old", {"1", "2", "3"});
  target.soap = &other_;
  target.assign(jobs);
  EXPECT_EQ(target.values, (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(target.soap, &other_);
  target.assign(target);
  EXPECT_EQ(target.values, (std::vector<std::string>{"3", "4"}));
}

TEST_F(ConfigurationRecords, NamedListReadsOneDocumentThroughItsContext) {
  vorn::SetupNotificationContext(&other_);
  agentdata__NamedList written = Property("Owner", {"Zürich", "a < b"});
  written.soap = &other_;
  written.localizeField = true;
  std::stringstream text;
  ASSERT_TRUE(WriteXmlDocument(written, text, "NamedList", kXmlDocumentMbMode));

  agentdata__NamedList read;
  read.soap = &other_;
  const soap_mode modeBefore = other_.imode;
  EXPECT_EQ(&read.readXml(text), &text);
  EXPECT_EQ(read.field, "Owner");
  EXPECT_TRUE(read.localizeField);
  EXPECT_EQ(read.values, (std::vector<std::string>{"Zürich", "a < b"}));
  EXPECT_EQ(other_.imode, modeBefore) << "the context's input mode is put back";

  // Without a context nothing is read.
  agentdata__NamedList detached;
  std::istringstream again("<NamedList><field>x</field></NamedList>");
  detached.readXml(again);
  EXPECT_TRUE(detached.field.empty());
  EXPECT_EQ(again.tellg(), 0);
}

TEST_F(ConfigurationRecords, CopiedCredentialsNeverClaimAChangedPassword) {
  agentdata__Credentials source;
  source.soap = &ctx_;
  source.methodCode = 0;
  source.method = "stale text";
  source.consumerCode = 2;
  source.username = "backup";
  source.password = "secret";
  source.passwordChanged = true;
  source.domain = "CORP";
  source.profile = "Outlook";
  source.customInfo.push_back(Info(&ctx_, "<PairList/>"));

  agentdata__Credentials copy;
  copy.soap = &other_;
  copy.username = "previous";
  copy.customInfo.push_back(Info(&other_, "<old/>"));
  copy.customInfo.push_back(Info(&other_, "<old/>"));
  copy.assign(source);
  EXPECT_FALSE(copy.passwordChanged);
  EXPECT_EQ(copy.soap, &other_);
  EXPECT_EQ(copy.methodCode, 0);
  EXPECT_EQ(copy.consumerCode, 2);
  EXPECT_EQ(copy.username, "backup");
  EXPECT_EQ(copy.password, "secret");
  EXPECT_EQ(copy.domain, "CORP");
  EXPECT_EQ(copy.profile, "Outlook");
  EXPECT_TRUE(copy.method.empty()) << "the text is rendered from the code on output";
  ASSERT_EQ(copy.customInfo.size(), 1u);
  EXPECT_EQ(copy.customInfo[0].xmlObject, "<PairList/>");
  EXPECT_EQ(copy.customInfo[0].soap, &other_);

  copy.soap = &ctx_;
  const std::string xml = Write(copy, "agentdata:Credentials");
  EXPECT_EQ(Children(xml, "method"), std::vector<std::string>{"PASSWORD"});
  EXPECT_EQ(Children(xml, "passwordChanged"), std::vector<std::string>{"false"});

  copy.assign(copy);
  EXPECT_EQ(copy.username, "backup");
}

TEST_F(ConfigurationRecords, ConsoleSettingsCopiedIntoAnotherContext) {
  agentdata__ZADReconnection step;
  step.soap = &ctx_;
  step.retryAttempts = 5;
  step.retryWait = 60;
  step.customInfo.push_back(Info(&ctx_, "<x/>"));
  agentdata__ZADReconnection stepCopy(&other_, step);
  EXPECT_EQ(stepCopy.soap, &other_);
  EXPECT_EQ(stepCopy.retryAttempts, 5u);
  EXPECT_EQ(stepCopy.retryWait, 60u);
  ASSERT_EQ(stepCopy.customInfo.size(), 1u);
  EXPECT_EQ(stepCopy.customInfo[0].soap, &other_);

  agentdata__DirectConsoleConnection console;
  console.soap = &ctx_;
  console.port = 0;
  console.listenerModeCode = 2;
  console.listenerMode = "stale";
  console.notifyEndpoint = "https://console:8443/";
  console.notifyModeCode = 1;
  agentdata__DirectConsoleConnection consoleCopy(&other_, console);
  EXPECT_EQ(consoleCopy.soap, &other_);
  EXPECT_EQ(consoleCopy.port, 0);
  EXPECT_EQ(consoleCopy.listenerModeCode, 2);
  EXPECT_EQ(consoleCopy.notifyModeCode, 1);
  EXPECT_EQ(consoleCopy.notifyEndpoint, "https://console:8443/");
  EXPECT_TRUE(consoleCopy.listenerMode.empty());
  consoleCopy.soap = &ctx_;
  const std::string xml = Write(consoleCopy, "agentdata:DirectConsoleConnection");
  EXPECT_EQ(Children(xml, "port"), std::vector<std::string>{"8021"});
  EXPECT_EQ(Children(xml, "listenerMode"), std::vector<std::string>{"SSL_LOCAL_AUTH"});
}

TEST_F(ConfigurationRecords, FieldKeysByPurpose) {
  agentdata__Field field;
  field.m_jobKey = 1401;
  field.m_backupKey = 2104;
  field.m_restoreKey = 3107;
  const int expected[][2] = {{0, 1401}, {1, 2104}, {2, 3107}, {3, 0}, {-1, 0}};
  for (const auto& [purpose, key] : expected) EXPECT_EQ(field.keyFor(purpose), key) << purpose;
  // Not part of the wire form.
  const std::string xml = Write(field, "agentdata:Field");
  EXPECT_EQ(xml.find("1401"), std::string::npos);
}

TEST(ComputerRecord, TakesTheVaultsRecordButKeepsAliasAndClientVersion) {
  ComputerInfo record;
  record.m_hostNameAlias = "alias";
  record.m_clientVersion = "8.60.8791";
  record.m_networkAddress = "10.0.0.1";
  agentdata__VaultComputer computer;
  computer.customerLocationId = 77;
  computer.computerId = "C-0042";
  computer.ipAddress = "10.1.2.3";
  computer.hostName = "node1";
  computer.domain = "corp.example";
  computer.os = "Windows (64 bit)";
  computer.osVersion = "10.0.14393";
  ComputerInfo::assignFromVaultComputer(record, computer);
  EXPECT_EQ(record.m_compIdString, "C-0042");
  EXPECT_EQ(record.m_customerLocationId, 77u);
  EXPECT_EQ(record.m_networkAddress, "10.1.2.3");
  EXPECT_EQ(record.m_hostName, "node1");
  EXPECT_EQ(record.m_domain, "corp.example");
  EXPECT_EQ(record.m_os, "Windows (64 bit)");
  EXPECT_EQ(record.m_osVersion, "10.0.14393");
  EXPECT_EQ(record.m_hostNameAlias, "alias");
  EXPECT_EQ(record.m_clientVersion, "8.60.8791");
}

// A console's property in lower case stays the one property and keeps its
// value through a save and a load of "pelmar.cfg".
class UpdateCheckInPelmarConfiguration : public csl::testing::TempFolderTest {};

TEST_F(UpdateCheckInPelmarConfiguration, LowerCasePropertySurvivesSaveAndLoad) {
  pelmar_notificationProxy context;
  vorn::SetupNotificationContext(&context);
  AgentInfo info(dir_.string() + "/");
  agentdata__PelmarConfiguration config(&context, &info);
  agentdata__NamedList property = Property("update_check_frequency", {"3600"});
  property.soap = &context;
  config.management.properties.push_back(property);
  std::string signature;
  ASSERT_EQ(config.save(signature, true, ""), 0);

  agentdata__PelmarConfiguration loaded(&context, &info);
  ASSERT_EQ(loaded.load(signature, true, ""), 0);
  EXPECT_EQ(loaded.management.properties.size(), 1u);
  EXPECT_EQ(loaded.management.getUpdateCheckFrequency(), 3600u);
}

}  // namespace vorm::configuration_records_test
