// Console connection settings: the direct console's port and modes, the
// management and notification settings, and a tunnel server's certificate.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/xml_compare.h"
#include "management/schema/tests/schema_class_fixture.h"
#include "platform/testing/temp_folder.h"

namespace vorm::schema_classes_test {

using ConsoleSettings = SchemaClasses;

TEST_F(ConsoleSettings, DirectConsolePortZeroBecomes8021OnBothSides) {
  struct Case {
    std::string name;
    std::string body;
    int port;
    int listenerCode;
  };
  const std::vector<Case> cases = {
      {"port 0", "<a:port>0</a:port><a:listenerMode>plain</a:listenerMode>", 8021, 6},
      {"no port", "<a:listenerMode>SSL_LOCAL</a:listenerMode>", 8021, 0},
      {"port 9000", "<a:port>9000</a:port><a:listenerMode>bogus</a:listenerMode>", 9000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* console = ReadNew<agentdata__DirectConsoleConnection>(
        Ad("DirectConsoleConnection", c.body + "<a:notifyEndpoint>h:1</a:notifyEndpoint>"));
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->port, c.port);
    EXPECT_EQ(console->listenerModeCode, c.listenerCode);
    EXPECT_EQ(console->notifyModeCode, 0);
  }
  agentdata__DirectConsoleConnection reset;
  reset.soap_default(&ctx_);
  EXPECT_EQ(reset.port, 0);
  EXPECT_EQ(
      testkit::XmlDifference(Ad("DirectConsoleConnection",
                                "<a:port>8021</a:port><a:listenerMode>SSL_LOCAL</a:listenerMode>"
                                "<a:notifyEndpoint/><a:notifyMode>SSL_LOCAL</a:notifyMode>"),
                             Write(reset)),
      "");
}

TEST_F(ConsoleSettings, DirectConsoleAssignmentCopiesCodesAndTheTextFollowsAtTheNextWrite) {
  agentdata__DirectConsoleConnection source;
  source.listenerModeCode = 6;
  source.notifyEndpoint = "console:9";
  agentdata__DirectConsoleConnection target;
  target.listenerMode = "SSL_LOCAL";
  target = source;
  EXPECT_EQ(target.listenerMode, "SSL_LOCAL");
  EXPECT_EQ(target.notifyEndpoint, "console:9");
  EXPECT_NE(Write(target).find(">PLAIN</agentdata:listenerMode>"), std::string::npos);
}

TEST_F(ConsoleSettings, ModesAndCallTypesReadInAnyCaseAndWriteTheConvertersNames) {
  auto* management = ReadNew<agentdata__ManagementConfiguration>(
      Ad("ManagementConfiguration",
         "<a:mode>ReadOnly</a:mode><a:maximumJobCount>2"
         "</a:maximumJobCount><a:maximumVaultCount>4</a:maximumVaultCount>"));
  ASSERT_NE(management, nullptr);
  EXPECT_EQ(management->modeCode, 0);
  EXPECT_NE(Write(*management).find(">READONLY</agentdata:mode>"), std::string::npos);
  management->modeCode = 7;
  EXPECT_NE(Write(*management).find(">NORMAL</agentdata:mode>"), std::string::npos);

  agentdata__NotificationConfiguration fresh;
  EXPECT_EQ(testkit::XmlDifference(
                Ad("NotificationConfiguration",
                   "<a:callType>UNKNOWN</a:callType><a:retryAttempts>3</a:retryAttempts>"
                   "<a:retryWait>5</a:retryWait><a:refresh>12</a:refresh>"),
                Write(fresh)),
            "");
}

TEST_F(ConsoleSettings, StrictReadingOfNotificationSettingsAndServers) {
  const std::string noRefresh = Ad(
      "NotificationConfiguration",
      "<a:callType>x</a:callType><a:retryAttempts>1</a:retryAttempts><a:retryWait>2</a:retryWait>");
  auto* loose = ReadNew<agentdata__NotificationConfiguration>(noRefresh);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->refresh, 0u);
  EXPECT_EQ(loose->callTypeCode, 20);
  EXPECT_EQ(ReadNew<agentdata__NotificationConfiguration>(noRefresh, true), nullptr);
  EXPECT_EQ(readError_, SOAP_OCCURS);

  // A server without certificate bytes: an empty element, read back strictly.
  agentdata__ZADServer server;
  server.name = "zad";
  std::string xml = Write(server);
  EXPECT_EQ(testkit::XmlDifference(Ad("ZADServer",
                                      "<a:name>zad</a:name><a:address/><a:port>0</a:port>"
                                      "<a:connectionMode>UNKNOWN</a:connectionMode><a:certificate/>"
                                      "<a:certificateChanged>false</a:certificateChanged>"),
                                   xml),
            "");
  auto* back = ReadNew<agentdata__ZADServer>(xml, true);
  ASSERT_NE(back, nullptr) << readError_;
  EXPECT_EQ(back->certificate.__size, 0);
  EXPECT_EQ(back->connectionModeCode, 3);
}

TEST_F(ConsoleSettings, ServerCertificateRoundTripsAsDerAndCopiesIntoTheTargetsContext) {
  platform::testing::TempFolder folder;
  testkit::ShellOutput(
      "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=zad.test -days 2 "
      "-keyout " +
      folder / "key.pem" + " -outform DER -out " + folder / "cert.der" + " 2>&1");
  const std::string der = platform::testing::Slurp(folder / "cert.der");
  ASSERT_GT(der.size(), 100u);

  agentdata__ZADServer server;
  server.connectionModeCode = 2;
  server.certificate.__ptr = reinterpret_cast<unsigned char*>(soap_malloc(&ctx_, der.size()));
  server.certificate.__size = static_cast<int>(der.size());
  server.certificate.soap = &ctx_;
  std::copy(der.begin(), der.end(), server.certificate.__ptr);
  std::string xml = Write(server);
  auto* back = ReadNew<agentdata__ZADServer>(xml, true);
  ASSERT_NE(back, nullptr) << readError_;
  EXPECT_EQ(back->connectionModeCode, 2);

  // The copy's bytes live in the other context and outlive this one's.
  struct soap other;
  soap_init(&other);
  {
    agentdata__ZADServer copy(&other, *back);
    EXPECT_EQ(copy.certificate.soap, &other);
    EXPECT_NE(copy.certificate.__ptr, back->certificate.__ptr);
    soap_destroy(&ctx_);
    soap_end(&ctx_);
    platform::testing::Put(folder / "copy.der",
                           std::string(reinterpret_cast<const char*>(copy.certificate.__ptr),
                                       static_cast<size_t>(copy.certificate.__size)));
  }
  soap_destroy(&other);
  soap_end(&other);
  soap_done(&other);
  EXPECT_NE(testkit::ShellOutput("openssl x509 -inform DER -noout -subject -in " +
                                 folder / "copy.der" + " 2>&1")
                .find("CN = zad.test"),
            std::string::npos);
}

}  // namespace vorm::schema_classes_test
