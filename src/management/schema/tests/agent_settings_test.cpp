// Agent settings and the agent and coordinator configuration documents
// through the real runtime.

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "management/schema/testkit/schema_fixture.h"
#include "management/schema/testkit/xml_compare.h"
#include "soapH.h"

namespace vorm {
namespace {

class AgentSettings : public testkit::SchemaFixture {
 protected:
  // The text of a child named by a path of local names below the root.
  static std::string At(const std::string& xml, const std::string& path) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    std::string query = "/*";
    for (size_t start = 0; start <= path.size();) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      query += "/agentdata:" + path.substr(start, end - start);
      start = end + 1;
    }
    pugi::xpath_node_set nodes = doc.select_nodes(query.c_str());
    return nodes.empty() ? "(absent)" : nodes.first().node().text().get();
  }
};

TEST_F(AgentSettings, MailServerTextsBecomeCodesAndTheTwoPortDefaultsStay) {
  struct Case {
    const char* type;
    const char* authentication;
    int typeCode;
    int authenticationCode;
    const char* typeWritten;
    const char* authenticationWritten;
  } cases[] = {
      {"IMAP", "LoGiN", 2, 3, "IMAP", "LOGIN"},
      {"exchange", "kerberos", 0, 0, "SMTP", "AUTOMATIC"},
      {"pop", "digestmd5", 1, 6, "POP", "DIGESTMD5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    agentdata__MailServerSettings mail;
    ASSERT_EQ(
        Read(&mail, "MailServerSettings",
             std::string("<ad:type>") + c.type +
                 "</ad:type><ad:connectionMode>tls</ad:connectionMode>" +
                 "<ad:authenticationMethod>" + c.authentication + "</ad:authenticationMethod>" +
                 "<ad:address>mail.example</ad:address><ad:port>587</ad:port>",
             true),
        0);
    EXPECT_EQ(mail.typeCode, c.typeCode);
    EXPECT_EQ(mail.authenticationMethodCode, c.authenticationCode);
    EXPECT_EQ(mail.connectionModeCode, 2);
    const std::string xml = Write(mail);
    EXPECT_EQ(At(xml, "type"), c.typeWritten);
    EXPECT_EQ(At(xml, "authenticationMethod"), c.authenticationWritten);
    EXPECT_EQ(At(xml, "connectionMode"), "TLS");
    EXPECT_NE(At(xml, "credentials/passwordChanged"),
              "(absent)");  // absent on input, written anyway
  }

  agentdata__MailServerSettings constructed;
  EXPECT_EQ(constructed.port, 25u);
  constructed.typeCode = 2;
  constructed.soap_default(&ctx_);
  EXPECT_EQ(constructed.port, 0u);
  EXPECT_EQ(constructed.typeCode, 2);
}

TEST_F(AgentSettings, FileLockManagerTokensAreReadAndWrittenByTheirNames) {
  struct Case {
    const char* body;
    int location;
    int abort;
    const char* locationWritten;
    const char* abortWritten;
  } cases[] = {
      {"<ad:cacheFileLocation>$WyvAgentDir$</ad:cacheFileLocation><ad:abortOptions>Log And "
       "Halt</ad:abortOptions>",
       0, 1, "AGENT_DIRECTORY", "LOG_AND_ABORT"},
      {"<ad:cacheFileLocation>default_directory</ad:cacheFileLocation>", 1, 3, "DEFAULT_DIRECTORY",
       "UNKNOWN"},
      {"", 3, 3, "UNKNOWN", "UNKNOWN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    agentdata__FileLockManagerSettings settings;
    ASSERT_EQ(
        Read(&settings, "FileLockManagerSettings",
             std::string("<ad:activityTimeout>1</ad:activityTimeout><ad:cacheSize>2</ad:cacheSize>"
                         "<ad:quiescentWaitPeriod>3</ad:quiescentWaitPeriod>") +
                 c.body,
             true),
        0);
    EXPECT_EQ(settings.cacheFileLocationCode, c.location);
    EXPECT_EQ(settings.abortOptionsCode, c.abort);
    const std::string xml = Write(settings);
    EXPECT_EQ(At(xml, "cacheFileLocation"), c.locationWritten);
    EXPECT_EQ(At(xml, "abortOptions"), c.abortWritten);
  }
}

TEST_F(AgentSettings, ListsThatNeedAnItemAreRequiredOnlyInStrictMode) {
  const std::string body =
      "<ad:mailOnSuccess>true</ad:mailOnSuccess><ad:mailOnFailure>false</ad:mailOnFailure>"
      "<ad:fromAddress>a@b</ad:fromAddress><ad:mailServerAddress>m</ad:mailServerAddress>";
  agentdata__NotificationSettings lenient, strict;
  EXPECT_EQ(Read(&lenient, "NotificationSettings", body), 0);
  EXPECT_TRUE(lenient.recipients.empty());
  EXPECT_EQ(Read(&strict, "NotificationSettings", body, true), SOAP_OCCURS);
}

TEST_F(AgentSettings, ConfigurationConstructorsGiveTheirNestedDefaults) {
  agentdata__AgentConfiguration agent;
  EXPECT_TRUE(agent.bandwidthThrottling.disabled);
  EXPECT_EQ(agent.fileLockManager.cacheFileLocationCode, 3);
  EXPECT_EQ(agent.fileLockManager.abortOptionsCode, 3);
  EXPECT_EQ(agent.servicePriority, 0);
  EXPECT_EQ(agent.local.agentType, 0);
  EXPECT_EQ(agent.agentInfo, nullptr);
  EXPECT_TRUE(agent.notification.credentials.username.empty());

  agentdata__CoordinatorConfiguration coordinator;
  EXPECT_TRUE(coordinator.bandwidthThrottling.disabled);
  coordinator.soap_default(&ctx_);
  EXPECT_FALSE(coordinator.bandwidthThrottling.disabled);

  // Empty lists write no element.
  const std::string xml = Write(coordinator);
  EXPECT_EQ(At(xml, "retentions"), "(absent)");
  EXPECT_EQ(At(xml, "nodeCredentials"), "(absent)");
  EXPECT_EQ(At(xml, "bandwidthThrottling/disabled"), "false");
}

std::string AgentConfigurationBody(const std::string& tail) {
  return "<ad:notification><ad:mailOnSuccess>false</ad:mailOnSuccess><ad:mailOnFailure>false</"
         "ad:mailOnFailure>"
         "<ad:fromAddress/><ad:recipients>r</ad:recipients><ad:mailServerAddress/></"
         "ad:notification>"
         "<ad:fileLockManager><ad:activityTimeout>0</ad:activityTimeout><ad:cacheSize>0</"
         "ad:cacheSize>"
         "<ad:quiescentWaitPeriod>0</ad:quiescentWaitPeriod></ad:fileLockManager>"
         "<ad:agentBehavior><ad:restartMissedJobs>0</ad:restartMissedJobs>"
         "<ad:promptRestartMissedJobs>0</ad:promptRestartMissedJobs><ad:restartFailedJobs>0</"
         "ad:restartFailedJobs>"
         "<ad:promptRestartFailedJobs>0</ad:promptRestartFailedJobs>"
         "<ad:promptForBackupOnShutdown>0</ad:promptForBackupOnShutdown><ad:preventShutdown>0</"
         "ad:preventShutdown>"
         "<ad:promptPreventShutdown>0</ad:promptPreventShutdown><ad:preventSleep>0</"
         "ad:preventSleep>"
         "<ad:useBackupController>0</ad:useBackupController>"
         "<ad:networkDetectionInterval>4294967295</ad:networkDetectionInterval></ad:agentBehavior>"
         "<ad:bandwidthThrottling><ad:disabled>true</ad:disabled><ad:daysOfWeek/><ad:startTime/"
         "><ad:endTime/>"
         "<ad:maxBandwidth>0</ad:maxBandwidth></ad:bandwidthThrottling>"
         "<ad:servicePriority>2</ad:servicePriority><ad:signature>loaded-sig</ad:signature>" +
         tail;
}

TEST_F(AgentSettings, AgentConfigurationCarriesTheLoadedSignatureAndItsOptionalParts) {
  agentdata__AgentConfiguration withType, withoutType, lenient;
  ASSERT_EQ(Read(&withType, "AgentConfiguration",
                 AgentConfigurationBody("<ad:type>agent</ad:type>"), true),
            0);
  EXPECT_EQ(withType.m_signature, "loaded-sig");
  EXPECT_EQ(withType.agentBehavior.networkDetectionInterval, 4294967295u);
  withType.signature = "changed by the console";
  const std::string xml = Write(withType);
  EXPECT_EQ(At(xml, "signature"), "loaded-sig");
  EXPECT_EQ(At(xml, "autoUpgradeSettings/autoUpgrade"), "false");
  EXPECT_EQ(At(xml, "local/agentType"), "0");
  EXPECT_EQ(At(xml, "local/buildVersion"), "");

  EXPECT_EQ(Read(&withoutType, "AgentConfiguration", AgentConfigurationBody(""), true),
            SOAP_OCCURS);
  EXPECT_EQ(Read(&lenient, "AgentConfiguration", AgentConfigurationBody("")), 0);
  EXPECT_EQ(lenient.type, "");

  agentdata__AgentConfigurationLocal local;
  local.agentType = 5;
  ASSERT_EQ(Read(&local, "AgentConfigurationLocal", "", true), 0);
  EXPECT_EQ(
      testkit::XmlDifference("<agentdata:AgentConfigurationLocal "
                             "xmlns:agentdata=\"urn:agent-management-data-structures\">"
                             "<agentdata:agentType>5</agentdata:agentType><agentdata:buildVersion/>"
                             "</agentdata:AgentConfigurationLocal>",
                             Write(local)),
      "");
}

}  // namespace
}  // namespace vorm
