// The agent connection document: its written form and defaults, the direct
// consoles between memory and wire, the log codes, strict reading and copies.

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "management/schema/testkit/soap_streams.h"
#include "management/schema/testkit/xml_compare.h"
#include "management/schema/tests/schema_class_fixture.h"

namespace vorm::schema_classes_test {

namespace {

agentdata__DirectConsoleConnection DocumentConsole(int port, const std::string& endpoint,
                                                   int mode) {
  agentdata__DirectConsoleConnection console;
  console.port = port;
  console.notifyEndpoint = endpoint;
  console.listenerModeCode = mode;
  console.notifyModeCode = mode;
  return console;
}

// "port endpoint listenerMode" of each direct console element, in document
// order, with the element's local name first.
std::vector<std::string> WrittenDirectConsoles(const std::string& xml) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(xml.c_str()));
  std::vector<std::string> consoles;
  for (pugi::xml_node child : doc.document_element().children()) {
    std::string name = child.name();
    if (name != "agentdata:directConsole" && name != "agentdata:directConsoles") continue;
    consoles.push_back(name.substr(10) + " " + child.child("agentdata:port").text().get() + " " +
                       child.child("agentdata:notifyEndpoint").text().get() + " " +
                       child.child("agentdata:listenerMode").text().get());
  }
  return consoles;
}

std::vector<std::string> ConsoleEndpoints(const agentdata__PelmarConfiguration& config) {
  std::vector<std::string> endpoints;
  for (const auto& console : config.directConsoles)
    endpoints.push_back(std::to_string(console.port) + " " + console.notifyEndpoint);
  return endpoints;
}

// The members around the direct consoles, as a default document writes them.
const std::string kDocumentHead =
    "<a:useZADConsole>false</a:useZADConsole>"
    "<a:useDirectConsole>false</a:useDirectConsole>";
const std::string kDocumentTail =
    "<a:consoleCertificate/><a:consoleCertificateChanged>false</a:consoleCertificateChanged>"
    "<a:agentCertificate/><a:privateKey/><a:authKey/><a:agentId/>"
    "<a:logInfo>CHANGE_EXECUTE</a:logInfo><a:logLevel>FATAL</a:logLevel>"
    "<a:management><a:mode>NORMAL</a:mode><a:maximumJobCount>0</a:maximumJobCount>"
    "<a:maximumVaultCount>10</a:maximumVaultCount></a:management>"
    "<a:defaultNotificationRetryAttempts>3</a:defaultNotificationRetryAttempts>"
    "<a:defaultNotificationRetryWait>5</a:defaultNotificationRetryWait>"
    "<a:defaultNotificationRefresh>12</a:defaultNotificationRefresh>";

}  // namespace

using ConnectionDocument = SchemaClasses;

TEST_F(ConnectionDocument, DefaultDocumentIsWrittenInTableOrderWithEmptyKeysAndAFreshConsole) {
  agentdata__PelmarConfiguration config;
  // Without consoles in the list a fresh one is written, whatever this held.
  config.directConsole = DocumentConsole(9000, "stale:1", 6);
  EXPECT_EQ(testkit::XmlDifference(
                Ad("PelmarConfiguration",
                   kDocumentHead +
                       "<a:directConsole><a:port>8021</a:port><a:listenerMode>SSL_LOCAL"
                       "</a:listenerMode><a:notifyEndpoint/><a:notifyMode>SSL_LOCAL"
                       "</a:notifyMode></a:directConsole>" +
                       kDocumentTail),
                Write(config)),
            "");
  EXPECT_TRUE(config.directConsoles.empty());

  // Built for a context: zero ports and numbers, the codes of the defaults.
  int agentInfoStandIn = 0;
  auto* info = reinterpret_cast<vorm::AgentInfo*>(&agentInfoStandIn);
  agentdata__PelmarConfiguration reset(&ctx_, info);
  EXPECT_EQ(reset.agentInfo, info);
  EXPECT_EQ(reset.soap, &ctx_);
  EXPECT_EQ(reset.directConsole.port, 0);
  EXPECT_EQ(reset.defaultNotificationRetryAttempts, 0u);
  EXPECT_EQ(reset.management.maximumVaultCount, 0);
  std::string xml = Write(reset);
  EXPECT_EQ(Children(xml, "logInfo"), std::vector<std::string>{"CHANGE_EXECUTE"});
  EXPECT_EQ(Children(xml, "defaultNotificationRefresh"), std::vector<std::string>{"0"});
  EXPECT_NE(xml.find("<agentdata:mode>NORMAL</agentdata:mode>"), std::string::npos);
}

TEST_F(ConnectionDocument, FirstDirectConsoleTravelsAloneAndTheListComesBackWhole) {
  agentdata__PelmarConfiguration config;
  config.directConsoles = {DocumentConsole(8100, "a:1", 1), DocumentConsole(8200, "b:2", 0)};
  std::string xml = Write(config);
  EXPECT_EQ(WrittenDirectConsoles(xml),
            (std::vector<std::string>{"directConsole 8100 a:1 SSL_AUTH",
                                      "directConsoles 8200 b:2 SSL_LOCAL"}));
  EXPECT_EQ(ConsoleEndpoints(config), (std::vector<std::string>{"8100 a:1", "8200 b:2"}));

  auto* back = ReadNew<agentdata__PelmarConfiguration>(xml);
  ASSERT_NE(back, nullptr) << readError_;
  EXPECT_EQ(ConsoleEndpoints(*back), (std::vector<std::string>{"8100 a:1", "8200 b:2"}));
  EXPECT_EQ(back->directConsole.notifyEndpoint, "a:1");
  EXPECT_EQ(back->directConsoles[0].listenerModeCode, 1);
  EXPECT_TRUE(back->directConsoles_.empty());
  EXPECT_EQ(Write(*back), xml);
}

TEST_F(ConnectionDocument, DocumentsReadIntoOneListOfConsoles) {
  struct Case {
    std::string name;
    std::string consoles;
    std::vector<std::string> read;
    std::vector<std::string> written;
  };
  const std::string only =
      "<a:directConsole><a:port>0</a:port><a:notifyEndpoint>o:1"
      "</a:notifyEndpoint></a:directConsole>";
  const std::string more =
      "<a:directConsoles><a:port>7000</a:port><a:notifyEndpoint>m:2"
      "</a:notifyEndpoint></a:directConsoles>";
  const std::vector<Case> cases = {
      // The reset console stands in for a missing one and is written as 8021.
      {"no console", "", {"0 "}, {"directConsole 8021  SSL_LOCAL"}},
      {"first only", only, {"8021 o:1"}, {"directConsole 8021 o:1 SSL_LOCAL"}},
      {"others only",
       more,
       {"0 ", "7000 m:2"},
       {"directConsole 8021  SSL_LOCAL", "directConsoles 7000 m:2 SSL_LOCAL"}},
      {"others before the first",
       more + only,
       {"8021 o:1", "7000 m:2"},
       {"directConsole 8021 o:1 SSL_LOCAL", "directConsoles 7000 m:2 SSL_LOCAL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* config = ReadNew<agentdata__PelmarConfiguration>(
        Ad("PelmarConfiguration", kDocumentHead + c.consoles));
    ASSERT_NE(config, nullptr) << readError_;
    EXPECT_EQ(ConsoleEndpoints(*config), c.read);
    EXPECT_EQ(WrittenDirectConsoles(Write(*config)), c.written);
  }
}

TEST_F(ConnectionDocument, CountThenSendWritesTheSameDocumentTwiceAndLeavesTheObjectAlone) {
  agentdata__PelmarConfiguration config;
  config.directConsoles = {DocumentConsole(8100, "a:1", 0), DocumentConsole(8200, "b:2", 0),
                           DocumentConsole(8300, "c:3", 0)};
  auto put = [&](struct soap* s) { return config.soap_put(s, "PelmarConfiguration", ""); };
  testkit::WriteOutcome plain = testkit::WriteToString(&ctx_, put);
  testkit::WriteOutcome counted = testkit::WriteToString(&ctx_, put, /*countFirst=*/true);
  ASSERT_EQ(counted.error, 0);
  EXPECT_EQ(counted.counted, counted.text.size());
  EXPECT_EQ(counted.text, plain.text);
  EXPECT_EQ(WrittenDirectConsoles(counted.text),
            (std::vector<std::string>{"directConsole 8100 a:1 SSL_LOCAL",
                                      "directConsoles 8200 b:2 SSL_LOCAL",
                                      "directConsoles 8300 c:3 SSL_LOCAL"}));
  EXPECT_EQ(ConsoleEndpoints(config),
            (std::vector<std::string>{"8100 a:1", "8200 b:2", "8300 c:3"}));
}

TEST_F(ConnectionDocument, LogNamesReadInAnyCaseAndUnknownNamesFallBackToTheDefaults) {
  struct Case {
    std::string level;
    std::string info;
    int levelCode;
    int infoCode;
    std::string writtenLevel;
    std::string writtenInfo;
  };
  const std::vector<Case> cases = {
      {"debug", "all", 5, 3, "DEBUG", "ALL"},
      {"DeBuG", "Execute", 5, 0, "DEBUG", "EXECUTE"},
      {"verbose", "everything", 3, 2, "INFO", "CHANGE_EXECUTE"},
      {"", "", 3, 2, "INFO", "CHANGE_EXECUTE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level + "/" + c.info);
    auto* config = ReadNew<agentdata__PelmarConfiguration>(
        Ad("PelmarConfiguration", kDocumentHead + "<a:logInfo>" + c.info +
                                      "</a:logInfo><a:logLevel>" + c.level + "</a:logLevel>"));
    ASSERT_NE(config, nullptr) << readError_;
    EXPECT_EQ(config->logLevelCode, c.levelCode);
    EXPECT_EQ(config->logInfoCode, c.infoCode);
    std::string xml = Write(*config);
    EXPECT_EQ(Children(xml, "logLevel"), std::vector<std::string>{c.writtenLevel});
    EXPECT_EQ(Children(xml, "logInfo"), std::vector<std::string>{c.writtenInfo});
  }
}

TEST_F(ConnectionDocument, StrictReadingNeedsADatasetButNotTheRefreshAndAFailingDatasetFailsAll) {
  const std::string dataset =
      "<a:datasets><a:info><a:id>d</a:id><a:name/><a:localizeName>false</a:localizeName>"
      "<a:description/><a:version>1</a:version><a:lastUpdated>" +
      std::string("2026-12-14T10:00:00.00+00:00") +
      "</a:lastUpdated><a:deleted>false</a:deleted><a:readonly>false</a:readonly>"
      "<a:visible>true</a:visible><a:userDefined>false</a:userDefined><a:dirty>false</a:dirty>"
      "</a:info><a:include><a:selectionMode>NONE</a:selectionMode></a:include>"
      "<a:exclude><a:selectionMode>NONE</a:selectionMode></a:exclude></a:datasets>";
  const std::string withoutRefresh =
      kDocumentTail.substr(0, kDocumentTail.find("<a:defaultNotificationRefresh>"));

  auto* strict = ReadNew<agentdata__PelmarConfiguration>(
      Ad("PelmarConfiguration", kDocumentHead + withoutRefresh + dataset), /*strict=*/true);
  ASSERT_NE(strict, nullptr) << readError_;
  EXPECT_EQ(strict->defaultNotificationRefresh, 0u);
  EXPECT_EQ(strict->defaultNotificationRetryWait, 5u);
  ASSERT_EQ(strict->datasets.size(), 1u);
  EXPECT_TRUE(strict->datasets[0].info.visible);

  const std::string noDatasets = Ad("PelmarConfiguration", kDocumentHead + kDocumentTail);
  EXPECT_EQ(ReadNew<agentdata__PelmarConfiguration>(noDatasets, true), nullptr);
  EXPECT_EQ(readError_, SOAP_OCCURS);
  auto* loose = ReadNew<agentdata__PelmarConfiguration>(noDatasets);
  ASSERT_NE(loose, nullptr) << readError_;
  EXPECT_TRUE(loose->datasets.empty());

  std::string emptyDate = dataset;
  emptyDate.replace(emptyDate.find("2026-12-14T10:00:00.00+00:00"), 28, "");
  EXPECT_EQ(
      ReadNew<agentdata__PelmarConfiguration>(Ad("PelmarConfiguration", kDocumentHead + emptyDate)),
      nullptr);
  EXPECT_EQ(FaultString(), "DatasetSummary::lastUpdated cannot be empty");
}

TEST_F(ConnectionDocument, CopiesHoldTheirOwnKeyBytesAndAssignmentTakesTheAgentInformation) {
  struct soap source;
  soap_init(&source);
  auto* config = static_cast<agentdata__PelmarConfiguration*>(soap_instantiate(
      &source, SOAP_TYPE_agentdata__PelmarConfiguration, nullptr, nullptr, nullptr));
  ASSERT_NE(config, nullptr);
  config->soap_default(&source);
  int infoStandIn = 0;
  config->agentInfo = reinterpret_cast<vorm::AgentInfo*>(&infoStandIn);
  // The four byte blocks, each with its own bytes in the source's context.
  const std::vector<std::pair<xsd__base64Binary agentdata__PelmarConfiguration::*, std::string>>
      blocks = {{&agentdata__PelmarConfiguration::consoleCertificate, "console-certificate"},
                {&agentdata__PelmarConfiguration::agentCertificate, "agent-certificate"},
                {&agentdata__PelmarConfiguration::privateKey, "agent-private-key"},
                {&agentdata__PelmarConfiguration::authKey, "authentication-key"}};
  for (const auto& [member, bytes] : blocks) {
    xsd__base64Binary& block = config->*member;
    block.__ptr = static_cast<unsigned char*>(soap_malloc(&source, bytes.size()));
    block.__size = static_cast<int>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), block.__ptr);
  }
  config->directConsoles = {DocumentConsole(8100, "a:1", 0)};
  config->datasets.emplace_back();
  config->datasets.back().info.id = "d1";

  agentdata__PelmarConfiguration assigned(&ctx_, nullptr);
  assigned = *config;
  EXPECT_EQ(assigned.agentInfo, config->agentInfo);
  agentdata__PelmarConfiguration copied(*config);
  EXPECT_EQ(copied.agentInfo, nullptr);
  EXPECT_EQ(copied.soap, &source);
  for (const auto& [member, bytes] : blocks) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ((assigned.*member).soap, &ctx_);
    EXPECT_NE((assigned.*member).__ptr, (config->*member).__ptr);
    EXPECT_NE((copied.*member).__ptr, (config->*member).__ptr);
  }

  // The assigned copy's bytes live in its own context and outlive the source.
  soap_destroy(&source);
  soap_end(&source);
  soap_done(&source);
  for (const auto& [member, bytes] : blocks) {
    const xsd__base64Binary& block = assigned.*member;
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(block.__ptr), static_cast<size_t>(block.__size)),
        bytes);
  }
  EXPECT_EQ(ConsoleEndpoints(assigned), std::vector<std::string>{"8100 a:1"});
  ASSERT_EQ(assigned.datasets.size(), 1u);
  EXPECT_EQ(assigned.datasets[0].info.id, "d1");
}

}  // namespace vorm::schema_classes_test
