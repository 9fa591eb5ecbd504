// The mail server test against the SMTP test peer: plain, and STARTTLS with
// a certificate of a test CA trusted through the CA-file setting.
#include "agent/process/mail_server_test.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/config/agent_info.h"
#include "agent/config/pair_texts.h"
#include "agent/config/pelmar_exception.h"
#include "csl/testing/scoped_hooks.h"
#include "csl/testing/temp_folder_test.h"
#include "jobsupport/testing/smtp_peer.h"
#include "soapH.h"

namespace vorm::mail_server_test_test {

using testing_smtp::SmtpPeer;

// A loopback port nobody listens on.
int ClosedPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

bool Listening(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool open = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return open;
}

struct Outcome {
  int status = 0;
  std::vector<std::string> args;
  bool operator==(const Outcome& other) const {
    return status == other.status && args == other.args;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << o.status;
  for (const std::string& a : o.args) out << " '" << a << "'";
  return out;
}

int ResolveProgramsDirectory(const std::string& name, std::string& value,
                             const std::string& defaultText) {
  value = name == "ClientProgramsDir" ? std::string(OSTRAVEL_BIN_DIR) : defaultText;
  return 1;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class MailServerTestTest : public csl::testing::TempFolderTest {
 protected:
  static void SetUpTestSuite() {
    // The message texts come from the catalogue beside the test binary.
    resolver_ = new csl::testing::ScopedClientDirectoryResolver(&ResolveProgramsDirectory);
    pki_ = new testing_smtp::TestPki(testing_smtp::MakeTestPki(testing_smtp::MakeTempFolder()));
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(pki_->folder, ignored);
    delete pki_;
    delete resolver_;
  }
  void SetUp() override {
    TempFolderTest::SetUp();
    info_ = std::make_unique<AgentInfo>(dir_.string());
  }
  // The stored notification settings of "Global.wyvc" (the password in
  // clear: the reader returns a value that is no cipher block as it is).
  void StoreNotification(const std::string& server, const std::string& user, int port,
                         const std::string& password) const {
    std::ofstream(path("Global.wyvc"), std::ios::binary)
        << "WyvCVersion = 860\r\n\r\nNotification {\r\n  Password = " << password
        << "\r\n  SMTP_Server = " << server << "\r\n  SMTP_Server_Port = " << port
        << "\r\n  UserName = " << user << "\r\n}\r\n";
  }
  static agentdata__NotificationSettings Settings(const std::string& server,
                                                  const std::string& port) {
    agentdata__NotificationSettings s;
    s.mailServerAddress = server;
    s.fromAddress = "agent@example.test";
    s.recipients = {"ops@example.test", "backup@example.test"};
    s.credentials.passwordChanged = true;
    if (!port.empty()) {
      s.customInfo.emplace_back(static_cast<hw_int32>(0),
                                PairListXmlText({{"MAILONERROR", "True"}, {"port", port}}));
    }
    return s;
  }
  Outcome Run(const agentdata__NotificationSettings& settings, bool trustCa = true,
              bool allowUnverified = false) const {
    MailServerTrust trust;
    if (trustCa) trust.caFile = pki_->caFile;
    trust.allowUnverified = allowUnverified;
    try {
      sendTestMail(*info_, settings, trust);
    } catch (const PelmarException& e) {
      return {e.code, e.args};
    }
    return {};
  }
  static std::vector<std::string> StartTls(std::vector<std::string> more) {
    std::vector<std::string> arguments{"--starttls",    "{dir}", "--cert",
                                       pki_->rightCert, "--key", pki_->rightKey};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }

  static testing_smtp::TestPki* pki_;
  static csl::testing::ScopedClientDirectoryResolver* resolver_;
  std::unique_ptr<AgentInfo> info_;
};

testing_smtp::TestPki* MailServerTestTest::pki_ = nullptr;
csl::testing::ScopedClientDirectoryResolver* MailServerTestTest::resolver_ = nullptr;

TEST_F(MailServerTestTest, BothRecipientsReceiveTheTestMessage) {
  SmtpPeer peer({});
  EXPECT_EQ(Run(Settings("127.0.0.1", std::to_string(peer.Port()))), Outcome{});
  const std::string mail = peer.NextEvent();
  EXPECT_TRUE(Has(mail, "\"rcpt_tos\": [\"ops@example.test\", \"backup@example.test\"]")) << mail;
  EXPECT_TRUE(Has(mail, "\"mail_from\": \"agent@example.test\"")) << mail;
  EXPECT_TRUE(Has(mail, "\"data\": \"Date: ")) << mail;
  EXPECT_TRUE(Has(mail,
                  "\\r\\nTo: ops@example.test,backup@example.test\\r\\nFrom: agent@example.test"
                  "\\r\\nSubject: Mail server test\\r\\nContent-Type: text/plain; "
                  "charset=utf-8\\r\\n\\r\\nThis test message was sent by the agent on "))
      << mail;
  EXPECT_TRUE(Has(mail, "(version 8.60.8791)")) << mail;
  EXPECT_TRUE(Has(mail, "\"login\": null")) << "no password, no AUTH: " << mail;
}

TEST_F(MailServerTestTest, PortsFromThePairAndFailedConnections) {
  const int closed = ClosedPort();
  EXPECT_EQ(Run(Settings("127.0.0.1", std::to_string(closed))),
            (Outcome{-245, {"127.0.0.1", std::to_string(closed)}}));
  if (!Listening(25)) {
    for (const char* port : {"abc", "0", ""}) {
      EXPECT_EQ(Run(Settings("127.0.0.1", port)), (Outcome{-245, {"127.0.0.1", "25"}})) << port;
    }
  }
  // A later pair list overrides an earlier one.
  SmtpPeer peer({});
  agentdata__NotificationSettings s = Settings("127.0.0.1", std::to_string(closed));
  s.customInfo.emplace_back(static_cast<hw_int32>(0),
                            PairListXmlText({{"PORT", std::to_string(peer.Port())}}));
  EXPECT_EQ(Run(s), Outcome{});
  EXPECT_TRUE(Has(peer.NextEvent(), "\"event\": \"mail\""));
}

TEST_F(MailServerTestTest, MissingServerOrRecipientsAndLineBreaksAreBadParameters) {
  agentdata__NotificationSettings s = Settings("", "25");
  s.recipients.clear();
  EXPECT_EQ(Run(s), (Outcome{-6, {"mail server address"}}));
  s.mailServerAddress = "127.0.0.1";
  EXPECT_EQ(Run(s), (Outcome{-6, {"recipients"}}));
  s = Settings("127.0.0.1", "25");
  s.fromAddress = "agent@example.test>\r\nRCPT TO:<other@example.test";
  EXPECT_EQ(Run(s), (Outcome{-6, {"fromAddress"}}));
  s = Settings("127.0.0.1", "25");
  s.recipients.push_back("x@example.test\nDATA");
  EXPECT_EQ(Run(s), (Outcome{-6, {"recipients"}}));
}

TEST_F(MailServerTestTest, StartTlsWithTheStoredPasswordForTheStoredServer) {
  SmtpPeer peer(StartTls({"--user", "backup", "--password", "s3cret!"}));
  StoreNotification("127.0.0.1", "backup", peer.Port(), "s3cret!");
  agentdata__NotificationSettings s = Settings("127.0.0.1", std::to_string(peer.Port()));
  s.credentials.username = "backup";
  s.credentials.passwordChanged = false;
  EXPECT_EQ(Run(s), Outcome{});
  const std::string auth = peer.NextEvent();
  EXPECT_TRUE(Has(auth, "\"event\": \"auth\"") && Has(auth, "\"tls\": true") &&
              Has(auth, "\"ok\": true"))
      << auth;
  const std::string mail = peer.NextEvent();
  EXPECT_TRUE(Has(mail, "\"login\": \"backup\"") && Has(mail, "\"tls\": true")) << mail;

  // A wrong password in the request: the log-in fails.
  s.credentials.passwordChanged = true;
  s.credentials.password = "wrong";
  EXPECT_EQ(Run(s), (Outcome{-247, {"127.0.0.1", std::to_string(peer.Port()), "backup"}}));
  EXPECT_TRUE(Has(peer.NextEvent(), "\"ok\": false"));
}

TEST_F(MailServerTestTest, AnotherServerNeverReceivesTheStoredPassword) {
  SmtpPeer peer(StartTls({"--user", "backup", "--password", "s3cret!"}));
  struct Case {
    const char* server;
    const char* user;
    int port;
  } stored[] = {{"mail.example.test", "backup", peer.Port()},
                {"127.0.0.1", "other", peer.Port()},
                {"127.0.0.1", "backup", peer.Port() + 1}};
  for (const Case& c : stored) {
    StoreNotification(c.server, c.user, c.port, "s3cret!");
    agentdata__NotificationSettings s = Settings("127.0.0.1", std::to_string(peer.Port()));
    s.credentials.username = "backup";
    s.credentials.passwordChanged = false;
    EXPECT_EQ(Run(s), Outcome{}) << c.server << " " << c.user << " " << c.port;
    // No AUTH: the next event is the message itself.
    const std::string event = peer.NextEvent();
    EXPECT_TRUE(Has(event, "\"event\": \"mail\"") && Has(event, "\"login\": null"))
        << c.server << ": " << event;
  }
}

TEST_F(MailServerTestTest, AnUntrustedCertificateIsAConnectionErrorBeforeAnyLogIn) {
  SmtpPeer peer(StartTls({"--user", "backup", "--password", "s3cret!"}));
  agentdata__NotificationSettings s = Settings("127.0.0.1", std::to_string(peer.Port()));
  s.credentials.username = "backup";
  s.credentials.password = "first-attempt";
  EXPECT_EQ(Run(s, false), (Outcome{-245, {"127.0.0.1", std::to_string(peer.Port())}}));
  // The peer's events come in connection order: the first one belongs to
  // the next, unverified attempt, so the refused one sent no AUTH.
  s.credentials.password = "s3cret!";
  EXPECT_EQ(Run(s, false, true), Outcome{});
  const std::string first = peer.NextEvent();
  EXPECT_TRUE(Has(first, "\"event\": \"auth\"") && Has(first, "\"ok\": true")) << first;
}

TEST_F(MailServerTestTest, TheStoredPasswordNeedsAReadableConfiguration) {
  agentdata__NotificationSettings s = Settings("", "");
  s.credentials.passwordChanged = false;
  // The answer names the settings file that could not be loaded.
  const Outcome outcome = Run(s);
  EXPECT_EQ(outcome.status, -15);
  ASSERT_EQ(outcome.args.size(), 1u) << outcome;
  EXPECT_TRUE(outcome.args[0].ends_with("/Global.wyvc")) << outcome;
}

}  // namespace vorm::mail_server_test_test
