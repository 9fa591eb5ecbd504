// The console registration exchange over the generated proxy against canned
// answers of the Python notification peer; the proof is checked with the
// openssl command.

#include "console/console_registration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/testing/test_support.h"
#include "csl/v_error.h"
#include "management/schema/base_support.h"
#include "management/schema/notification_context.h"
#include "management/schema/testkit/notification_peer.h"
#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/soap_streams.h"
#include "management/schema/testkit/xml_compare.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorn {
namespace {

using vorm::testkit::BytesOf;
using vorm::testkit::NotificationPeer;
using vorm::testkit::PythonBase64;
using vorm::testkit::SetBytes;
using vorm::testkit::ShellOutput;
using vorm::testkit::ToHex;

const char kPassword[] = "Pa55-w\xc3\xb6rd of alice";

std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) & 0xff);
  return bytes;
}

// Two self-signed certificates in DER, made once for the suite.
struct Certificates {
  std::string console;
  std::string agent;
};

Certificates MakeCertificates() {
  platform::testing::TempFolder folder;
  Certificates made;
  for (const char* name : {"console", "agent"}) {
    const std::string command = "cd '" + folder.path() +
                                "' && openssl req -x509 -newkey ec -pkeyopt "
                                "ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=" +
                                name + " -keyout " + name + ".key -outform DER -out " + name +
                                ".der >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    (std::string(name) == "console" ? made.console : made.agent) =
        platform::testing::Slurp(folder / (std::string(name) + ".der"));
  }
  return made;
}

const Certificates& TestCertificates() {
  static const Certificates certificates = MakeCertificates();
  return certificates;
}

class ConsoleRegistration : public ::testing::Test {
 protected:
  ConsoleRegistration() {
    SetupNotificationContext(&proxy_);
    proxy_.soap_endpoint = peer_.Endpoint().c_str();
    authKey_ = Pattern(32, 7);
    SetBytes(configuration_.agentCertificate, TestCertificates().agent);
    SetBytes(configuration_.authKey, authKey_);
    configuration_.agentId = "unregistered";
  }
  ~ConsoleRegistration() override { proxy_.destroy(); }

  void AnswerStart(int status, const std::string& certificate, const std::string& challenge) {
    peer_.Reply("StartRegistration",
                "<vorn:StartRegistrationResponse><vorn:result><agentdata:status>" +
                    std::to_string(status) + "</agentdata:status></vorn:result><vorn:certificate>" +
                    PythonBase64(certificate) + "</vorn:certificate><vorn:challenge>" +
                    PythonBase64(challenge) + "</vorn:challenge></vorn:StartRegistrationResponse>");
  }
  void AnswerRegister(int status, const std::string& agentId) {
    peer_.Reply("RegisterByUser", "<vorn:RegisterByUserResponse><vorn:result><agentdata:status>" +
                                      std::to_string(status) +
                                      "</agentdata:status></vorn:result><vorn:agentId>" + agentId +
                                      "</vorn:agentId></vorn:RegisterByUserResponse>");
  }
  int Register() {
    return RegisterAgentWithConsole(proxy_, configuration_, "alice", kPassword, systemInfo_);
  }
  // The configuration as the agent would save it.
  std::string Saved(const agentdata__PelmarConfiguration& configuration) {
    pelmar_notificationProxy context;
    SetupNotificationContext(&context);
    configuration.soap_serialize(&context);
    std::string text = vorm::testkit::WriteToString(&context, [&](struct soap* s) {
                         return configuration.soap_put(s, "agentdata:PelmarConfiguration", "");
                       }).text;
    context.destroy();
    return text;
  }

  NotificationPeer peer_;
  pelmar_notificationProxy proxy_;
  agentdata__PelmarConfiguration configuration_;
  agentdata__SystemInfo systemInfo_;
  std::string authKey_;
};

// The authorization is the challenge enciphered under SHA-1(password) plus
// authKey bytes 20..31, IV authKey bytes 0..15: openssl deciphers it back.
TEST_F(ConsoleRegistration, ProofDeciphersToTheChallenge) {
  ASSERT_FALSE(TestCertificates().agent.empty());
  systemInfo_.systemName = "host-7";
  const std::string keyHex = ShellOutput(
                                 "/usr/bin/python3 -c 'import hashlib,sys; "
                                 "print(hashlib.sha1(sys.argv[1].encode()).hexdigest())' '" +
                                 std::string(kPassword) + "'") +
                             ToHex(authKey_.substr(20, 12));
  const std::string ivHex = ToHex(authKey_.substr(0, 16));
  struct Case {
    std::size_t challenge;
    std::size_t authorization;
  } cases[] = {{0, 16}, {16, 32}, {1023, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.challenge);
    const std::string challenge = Pattern(c.challenge, static_cast<int>(c.challenge));
    const int before = peer_.RequestCount();
    AnswerStart(0, TestCertificates().console, challenge);
    AnswerRegister(0, "AGENT-" + std::to_string(c.challenge));
    ASSERT_EQ(Register(), 0);
    ASSERT_EQ(peer_.RequestCount(), before + 2);
    const int request = before + 2;

    const std::string authorizationHex = peer_.Base64Hex(request, "authorization");
    EXPECT_EQ(authorizationHex.size(), 2 * c.authorization);
    platform::testing::TempFolder folder;
    std::string bytes;
    for (std::size_t i = 0; i + 1 < authorizationHex.size(); i += 2)
      bytes += static_cast<char>(std::stoi(authorizationHex.substr(i, 2), nullptr, 16));
    platform::testing::Put(folder / "authorization.bin", bytes);
    // "ok:" only when the padding checks out, so an empty challenge counts too.
    EXPECT_EQ(ShellOutput("openssl enc -d -aes-256-cbc -K " + keyHex + " -iv " + ivHex + " -in " +
                          (folder / "authorization.bin") + " -out " + (folder / "challenge.bin") +
                          " 2>/dev/null && printf ok: && od -An -v -tx1 " +
                          (folder / "challenge.bin") + " | tr -d ' \\n'"),
              "ok:" + ToHex(challenge));

    EXPECT_EQ(peer_.Base64Hex(request, "certificate"), ToHex(TestCertificates().agent));
    EXPECT_EQ(peer_.Base64Hex(request, "authKey"), ToHex(authKey_));
    EXPECT_NE(peer_.Body(request).find("<vorn:userName>alice</vorn:userName>"), std::string::npos);
    EXPECT_NE(peer_.Body(request).find("host-7"), std::string::npos);
    EXPECT_EQ(configuration_.agentId, "AGENT-" + std::to_string(c.challenge));
  }
}

// A successful exchange changes agentId and consoleCertificate and nothing
// else.
TEST_F(ConsoleRegistration, SuccessStoresOnlyTheAgentIdAndConsoleCertificate) {
  ASSERT_FALSE(TestCertificates().console.empty());
  // Assigned, not copy-constructed: the copy constructor is the
  // configuration merge, which fills in the default reconnection profile.
  agentdata__PelmarConfiguration expected(configuration_.soap, configuration_.agentInfo);
  expected = configuration_;
  expected.agentId = "AGENT-42";
  SetBytes(expected.consoleCertificate, TestCertificates().console);
  AnswerStart(0, TestCertificates().console, Pattern(20, 1));
  AnswerRegister(0, "AGENT-42");
  ASSERT_EQ(Register(), 0);
  EXPECT_EQ(BytesOf(configuration_.consoleCertificate), TestCertificates().console);
  EXPECT_EQ(vorm::testkit::XmlDifference(Saved(expected), Saved(configuration_)), "");
}

// What ends the exchange, how, and what it leaves behind.
TEST_F(ConsoleRegistration, FailuresEndTheExchange) {
  ASSERT_FALSE(TestCertificates().console.empty());
  const std::string console = TestCertificates().console;
  const int kReturnsFailure = -1;
  struct Case {
    const char* name;
    int startStatus;
    std::string certificate;
    std::size_t challenge;
    std::size_t authKey;
    bool agentCertificate;
    int registerStatus;
    int outcome;  // kReturnsFailure or the message thrown
    int requests;
    bool consoleStored;
  } cases[] = {
      {"start refused", 2, console, 16, 32, true, 0, msg::kConsoleRegistrationNotStarted, 1, false},
      {"empty certificate", 0, "", 16, 32, true, 0, kReturnsFailure, 1, false},
      {"not a certificate", 0, "not DER at all", 16, 32, true, 0, kReturnsFailure, 1, false},
      {"certificate with trailing bytes", 0, console + "x", 16, 32, true, 0, kReturnsFailure, 1,
       false},
      {"challenge of 1024 bytes", 0, console, 1024, 32, true, 0, kReturnsFailure, 1, false},
      {"authKey of 31 bytes", 0, console, 16, 31, true, 0, kReturnsFailure, 1, false},
      {"no agent certificate", 0, console, 16, 32, false, 0, kReturnsFailure, 1, true},
      {"register refused", 0, console, 16, 32, true, -3, msg::kConsoleRegistrationRefused, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configuration_ = agentdata__PelmarConfiguration();
    configuration_.agentId = "unregistered";
    if (c.agentCertificate) SetBytes(configuration_.agentCertificate, TestCertificates().agent);
    SetBytes(configuration_.authKey, Pattern(c.authKey, 3));
    AnswerStart(c.startStatus, c.certificate, Pattern(c.challenge, 5));
    AnswerRegister(c.registerStatus, "AGENT-X");
    const int before = peer_.RequestCount();
    int outcome = 0;
    try {
      outcome = Register();
    } catch (const VI18NError& e) {
      ASSERT_TRUE(e.HasMessage());
      outcome = e.GetMessage()->GetNumber();
      EXPECT_EQ(e.GetMessage()->GetFacility(), GetFacilityName(facility::kLibr));
      EXPECT_EQ(e.GetErrVal(), 3);  // severity E
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(peer_.RequestCount() - before, c.requests);
    EXPECT_EQ(BytesOf(configuration_.consoleCertificate), c.consoleStored ? console : "");
    EXPECT_EQ(configuration_.agentId, "unregistered");
  }
}

TEST_F(ConsoleRegistration, UnreachableConsoleIsANotStartedError) {
  proxy_.soap_endpoint = "http://127.0.0.1:1/";
  try {
    Register();
    ADD_FAILURE() << "no error";
  } catch (const VI18NError& e) {
    EXPECT_EQ(e.GetMessage()->GetNumber(), msg::kConsoleRegistrationNotStarted);
  }
}

// Writes every trace record to a file.
class FileTraceWriter : public csl::TraceWriter {
 public:
  explicit FileTraceWriter(const std::string& path) : out_(path) {}
  void Write(const char* text) override { out_ << text << std::flush; }

 private:
  std::ofstream out_;
};

// With every trace category on and the log and trace written to files, a
// successful and a refused exchange leave the password in no file: not in
// the log, the trace, nor the requests the console received.
TEST_F(ConsoleRegistration, PasswordIsInNoLogTraceOrRequest) {
  ASSERT_FALSE(TestCertificates().console.empty());
  platform::testing::TempFolder folder;
  csl_test::RecordingLogger logger;
  csl_test::ScopedGlobalLogger scopedLogger(&logger);
  FileTraceWriter trace(folder / "trace.log");
  csl::TraceWriter* savedWriter = csl::traceWriter;
  csl::traceWriter = &trace;
  std::vector<bool> savedFlags;
  for (const csl::TraceFlagRecord* r = csl::traceCategoryTable; r->name; ++r) {
    savedFlags.push_back(*r->flag);
    *r->flag = true;
  }

  AnswerStart(0, TestCertificates().console, Pattern(48, 9));
  AnswerRegister(0, "AGENT-1");
  EXPECT_EQ(Register(), 0);
  AnswerRegister(5, "");
  try {
    Register();
    ADD_FAILURE() << "no error";
  } catch (VI18NError& e) {
    e.Log();
  }

  std::size_t i = 0;
  for (const csl::TraceFlagRecord* r = csl::traceCategoryTable; r->name; ++r)
    *r->flag = savedFlags[i++];
  csl::traceWriter = savedWriter;
  {
    std::ofstream log(folder / "agent.log");
    for (const std::string& text : logger.texts) log << text;
  }
  EXPECT_NE(platform::testing::Slurp(folder / "agent.log").find("8188"), std::string::npos);
  EXPECT_EQ(peer_.RequestCount(), 4);
  for (const std::string& where : {folder.path(), peer_.Folder()}) {
    EXPECT_EQ(ShellOutput("grep -rlF 'Pa55' '" + where + "'"), "") << where;
  }
}

}  // namespace
}  // namespace vorn
