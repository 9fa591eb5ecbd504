#include "jobsupport/smtp_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "csl/i18n_message.h"
#include "jobsupport/mail_stop.h"
#include "jobsupport/testing/smtp_peer.h"
#include "platform/event_log.h"
#include "platform/testing/scoped_hooks.h"

namespace {

using mail::SMTPMessage;
using mail::SMTPTransport;
using testing_smtp::SmtpPeer;

// Collects what the transport logs on this thread.
class CaptureLogger : public I18NMessage::Logger {
 public:
  int Log(const std::string& text, int, int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines.push_back(text);
    return 1;
  }
  std::string All() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string& l : lines) all += l;
    return all;
  }
  std::vector<std::string> lines;

 private:
  std::mutex mutex_;
};

class SmtpTransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new testing_smtp::TestPki(testing_smtp::MakeTestPki(testing_smtp::MakeTempFolder()));
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(pki_->folder, ignored);
    delete pki_;
    pki_ = nullptr;
  }
  void SetUp() override { eventLog.emplace(events); }
  void TearDown() override { eventLog.reset(); }
  std::optional<platform::testing::ScopedEventLog> eventLog;

  // Peer arguments for a TLS mode ("--starttls" or "--implicit-tls") with a
  // certificate of the test PKI.
  static std::vector<std::string> Tls(const char* mode, const std::string& cert,
                                      const std::string& key, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments{mode, "{dir}", "--cert", cert, "--key", key};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }
  static const testing_smtp::TestPki& Pki() { return *pki_; }

  SMTPMessage Message(const std::string& recipients, const std::string& body = "Hello\r\n") {
    SMTPMessage m;
    m.setRecipients(recipients);
    m.setFrom("agent@example.test");
    m.setSubject("Backup report");
    m.setBody(body);
    return m;
  }

  CaptureLogger logger;
  I18NMessage::ThreadLoggerOverride override_{&logger};
  platform::RecordingEventLog events;

 private:
  static testing_smtp::TestPki* pki_;
};

testing_smtp::TestPki* SmtpTransportTest::pki_ = nullptr;

TEST_F(SmtpTransportTest, PlainServerReceivesRecipientsHeadersAndStuffedBody) {
  SmtpPeer peer({});
  // Lone LF, a dotted line ended by a lone CR, a last line without ending.
  SMTPMessage m = Message("a@example.test, b@example.test", "first\n.dot\rlast");
  SMTPTransport transport;
  transport.enableLogging();
  ASSERT_TRUE(transport.sendMessage(m, "127.0.0.1", "", "", peer.Port()));
  const std::string mail = peer.NextEvent();
  EXPECT_NE(mail.find("\"mail_from\": \"agent@example.test\""), std::string::npos) << mail;
  EXPECT_NE(mail.find("\"rcpt_tos\": [\"a@example.test\", \"b@example.test\"]"), std::string::npos)
      << mail;
  EXPECT_NE(
      mail.find("To: a@example.test, b@example.test\\r\\nFrom: agent@example.test\\r\\n"
                "Subject: Backup report\\r\\nContent-Type: text/plain; charset=utf-8\\r\\n\\r\\n"
                "first\\r\\n.dot\\r\\nlast"),
      std::string::npos)
      << mail;
  EXPECT_NE(mail.find("\"data\": \"Date: "), std::string::npos) << mail;
  EXPECT_NE(mail.find("\"tls\": false"), std::string::npos);
  EXPECT_EQ(transport.authenticationOutcome(), SMTPTransport::AuthNone);
  // Success is logged with the recipients and the server description.
  EXPECT_NE(logger.All().find("ID=\"8389\""), std::string::npos);
  EXPECT_NE(logger.All().find("127.0.0.1:" + std::to_string(peer.Port()) + "/none"),
            std::string::npos);
}

TEST_F(SmtpTransportTest, StartTlsThenAuthenticatesOverTls) {
  SmtpPeer peer(Tls("--starttls", Pki().rightCert, Pki().rightKey,
                    {"--user", "backup", "--password", "s3cret!"}));
  for (const char* mechanism : {"plain", "login", "cram-md5"}) {
    SCOPED_TRACE(mechanism);
    SMTPMessage m = Message("ops@example.test");
    SMTPTransport transport;
    transport.setPreferredAuthentications(mechanism).setCaFile(Pki().caFile);
    ASSERT_TRUE(transport.sendMessage(m, "127.0.0.1", "backup", "s3cret!", peer.Port()));
    EXPECT_TRUE(transport.serverHasSsl());
    const std::string auth = peer.NextEvent();
    EXPECT_NE(auth.find("\"event\": \"auth\""), std::string::npos) << auth;
    EXPECT_NE(auth.find("\"tls\": true"), std::string::npos) << auth;
    EXPECT_NE(auth.find("\"ok\": true"), std::string::npos) << auth;
    const std::string mail = peer.NextEvent();
    EXPECT_NE(mail.find("\"tls\": true"), std::string::npos) << mail;
    EXPECT_NE(mail.find("\"login\": \"backup\""), std::string::npos) << mail;
  }
}

// A server whose STARTTLS offer is missing (or was cut from its answer on
// the way) never sees a password unless clear text is allowed.
TEST_F(SmtpTransportTest, ALogInNeedsTlsUnlessClearTextIsAllowed) {
  struct Row {
    const char* label;
    bool startTls;
    const char* user;
    bool allowClearText;
    bool delivered;
    // The AUTH the server saw: "" none, else its "tls" value.
    const char* authTls;
  } const rows[] = {
      {"no STARTTLS, a user", false, "backup", false, false, ""},
      {"no STARTTLS, a user, clear text allowed", false, "backup", true, true, "false"},
      {"no STARTTLS, no user", false, "", false, true, ""},
      {"STARTTLS, a user", true, "backup", false, true, "true"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    logger.lines.clear();
    const std::vector<std::string> credentials{"--user", "backup", "--password", "s3cret!"};
    std::vector<std::string> arguments = credentials;
    arguments.push_back("--auth-plain-text");
    SmtpPeer peer(row.startTls ? Tls("--starttls", Pki().rightCert, Pki().rightKey, credentials)
                               : arguments);
    SMTPMessage m = Message("ops@example.test");
    SMTPTransport transport;
    transport.enableLogging().setCaFile(Pki().caFile).setAllowClearTextLogin(row.allowClearText);
    EXPECT_EQ(transport.sendMessage(m, "127.0.0.1", row.user, "s3cret!", peer.Port()),
              row.delivered);
    std::string auth;
    std::string mail;
    for (std::string e = peer.NextEvent(500); !e.empty(); e = peer.NextEvent(500))
      (e.find("\"event\": \"auth\"") != std::string::npos ? auth : mail) = e;
    if (*row.authTls == '\0') {
      EXPECT_EQ(auth, "");
    } else {
      EXPECT_NE(auth.find(std::string("\"tls\": ") + row.authTls), std::string::npos) << auth;
    }
    EXPECT_EQ(mail.empty(), !row.delivered) << mail;
    if (!row.delivered) {
      EXPECT_EQ(transport.authenticationOutcome(), SMTPTransport::AuthFailed);
      const std::string log = logger.All();
      EXPECT_NE(log.find("ID=\"8099\""), std::string::npos) << log;
      EXPECT_NE(log.find("TLS"), std::string::npos) << log;
      EXPECT_NE(log.find(":" + std::to_string(peer.Port()) + "/fail"), std::string::npos) << log;
    }
  }
}

TEST_F(SmtpTransportTest, RefusedAuthenticationFailsWithoutMail) {
  SmtpPeer peer(Tls("--starttls", Pki().rightCert, Pki().rightKey,
                    {"--user", "backup", "--password", "right", "--refuse-auth"}));
  SMTPMessage m = Message("ops@example.test");
  SMTPTransport transport;
  transport.enableLogging().setTracePackets(true).setCaFile(Pki().caFile);
  EXPECT_FALSE(transport.sendMessage(m, "127.0.0.1", "backup", "wrong-pass", peer.Port()));
  EXPECT_EQ(transport.authenticationOutcome(), SMTPTransport::AuthFailed);
  const std::string log = logger.All();
  EXPECT_NE(log.find("ID=\"8115\""), std::string::npos);
  EXPECT_NE(log.find("ID=\"8390\""), std::string::npos);
  EXPECT_NE(log.find(":" + std::to_string(peer.Port()) + "/fail"), std::string::npos);
  // Neither the password nor its encodings reach the log.
  EXPECT_EQ(log.find("wrong-pass"), std::string::npos);
  EXPECT_EQ(log.find("d3JvbmctcGFzcw"), std::string::npos);            // base64("wrong-pass")
  EXPECT_EQ(log.find("AGJhY2t1cAB3cm9uZy1wYXNz"), std::string::npos);  // AUTH PLAIN blob
  // Every AUTH the server saw came over TLS; no mail was accepted.
  for (std::string e = peer.NextEvent(500); !e.empty(); e = peer.NextEvent(500)) {
    EXPECT_EQ(e.find("\"event\": \"mail\""), std::string::npos) << e;
    EXPECT_NE(e.find("\"tls\": true"), std::string::npos) << e;
  }
  // The failure also went to the event log under "Sendmail".
  bool sendmail = false;
  for (const auto& r : events.Records()) sendmail |= r.source == "Sendmail";
  EXPECT_TRUE(sendmail);
}

TEST_F(SmtpTransportTest, ImplicitTlsIsFoundByTheProbe) {
  SmtpPeer peer(Tls("--implicit-tls", Pki().rightCert, Pki().rightKey));
  SMTPMessage m = Message("ops@example.test");
  SMTPTransport transport;
  transport.setCaFile(Pki().caFile);
  ASSERT_TRUE(transport.sendMessage(m, "127.0.0.1", "", "", peer.Port()));
  EXPECT_TRUE(transport.serverHasSsl());
  const std::string mail = peer.NextEvent();
  EXPECT_NE(mail.find("\"event\": \"mail\""), std::string::npos) << mail;
}

// The server is checked before any credential leaves: chain (system store
// plus the CA file) and name; turning the check off is logged.
TEST_F(SmtpTransportTest, ServerCertificateIsVerifiedBeforeCredentials) {
  enum Outcome { Delivered, Refused };
  struct Case {
    const char* label;
    std::string cert, key, caFile;
    bool verify;
    Outcome outcome;
  };
  const std::string missing = Pki().folder + "/missing.pem";
  const Case cases[] = {
      {"trusted CA, right name", Pki().rightCert, Pki().rightKey, Pki().caFile, true, Delivered},
      {"no CA vouches for it", Pki().untrustedCert, Pki().untrustedKey, Pki().caFile, true,
       Refused},
      {"trusted CA, other name", Pki().otherNameCert, Pki().otherNameKey, Pki().caFile, true,
       Refused},
      {"system store only", Pki().rightCert, Pki().rightKey, "", true, Refused},
      {"unreadable CA file", Pki().rightCert, Pki().rightKey, missing, true, Refused},
      {"check turned off", Pki().untrustedCert, Pki().untrustedKey, "", false, Delivered},
  };
  for (const char* mode : {"--starttls", "--implicit-tls"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode) + ": " + c.label);
      SmtpPeer peer(Tls(mode, c.cert, c.key, {"--user", "backup", "--password", "s3cret!"}));
      CaptureLogger log;
      I18NMessage::ThreadLoggerOverride capture(&log);
      SMTPMessage m = Message("ops@example.test");
      SMTPTransport transport;
      transport.enableLogging().setCaFile(c.caFile).setVerifyServer(c.verify);
      const bool sent = transport.sendMessage(m, "127.0.0.1", "backup", "s3cret!", peer.Port());
      const std::string logged = log.All();
      const std::size_t warnings = [&] {
        std::size_t n = 0;
        for (const std::string& line : log.lines)
          n += line.find("is not checked") != std::string::npos;
        return n;
      }();
      if (c.outcome == Delivered) {
        EXPECT_TRUE(sent);
        const std::string auth = peer.NextEvent();
        EXPECT_NE(auth.find("\"ok\": true"), std::string::npos) << auth;
        const std::string mail = peer.NextEvent();
        EXPECT_NE(mail.find("\"event\": \"mail\""), std::string::npos) << mail;
        EXPECT_NE(mail.find("\"tls\": true"), std::string::npos) << mail;
        EXPECT_EQ(warnings, c.verify ? 0u : 1u) << logged;
      } else {
        EXPECT_FALSE(sent);
        EXPECT_NE(logged.find("ID=\"7028\""), std::string::npos) << logged;
        EXPECT_NE(logged.find("is not trusted"), std::string::npos) << logged;
        EXPECT_EQ(transport.authenticationOutcome(), SMTPTransport::AuthNotAttempted);
        // The server saw no AUTH and no mail.
        EXPECT_EQ(peer.NextEvent(300), "");
      }
    }
  }
}

TEST_F(SmtpTransportTest, RefusedRecipientEndsTheExchange) {
  SmtpPeer peer({"--refuse-rcpt", "bad@example.test"});
  SMTPMessage m = Message("bad@example.test good@example.test");
  SMTPTransport transport;
  transport.enableLogging();
  EXPECT_FALSE(transport.sendMessage(m, "127.0.0.1", "", "", peer.Port()));
  EXPECT_EQ(transport.lastRecvCode(), 550);
  EXPECT_NE(logger.All().find("ID=\"7032\""), std::string::npos);
  EXPECT_EQ(peer.NextEvent(500), "");
}

TEST_F(SmtpTransportTest, UnreachableServerAndMissingArguments) {
  SMTPMessage m = Message("ops@example.test");
  SMTPTransport transport;
  transport.enableLogging();
  // Port 1 on loopback: nothing listens.
  EXPECT_FALSE(transport.sendMessage(m, "127.0.0.1", "", "", 1));
  EXPECT_NE(logger.All().find("ID=\"7028\""), std::string::npos);

  SMTPTransport second;
  EXPECT_THROW(second.sendMessage(m, "", "", "", 25), SMTPTransport::SMTPError);
  SMTPMessage empty = Message("ops@example.test", "");
  EXPECT_THROW(second.sendMessage(empty, "127.0.0.1", "", "", 25), SMTPTransport::SMTPError);
}

// A server that takes connections and never says a word, neither a greeting
// nor a TLS handshake. The first `closeAtOnce` connections are closed as soon
// as they are taken. With `accepting` false it listens with a full queue and
// never takes one: a further connect is never completed.
class SilentServer {
 public:
  explicit SilentServer(int closeAtOnce, bool accepting = true) : closeAtOnce_(closeAtOnce) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, accepting ? 8 : 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no listener");
    port_ = ntohs(address.sin_port);
    if (!accepting) {
      // Fills the queue of one.
      queued_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(queued_, reinterpret_cast<sockaddr*>(&address), length) != 0)
        throw std::runtime_error("the queue was not filled");
      return;
    }
    thread_ = std::thread([this] {
      for (;;) {
        const int taken = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (taken < 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (static_cast<int>(taken_.size()) < closeAtOnce_) ::shutdown(taken, SHUT_RDWR);
        taken_.push_back(taken);
        changed_.notify_all();
      }
    });
  }
  ~SilentServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    if (queued_ >= 0) ::close(queued_);
    for (const int taken : taken_) ::close(taken);
  }
  int Port() const { return port_; }
  // True once `count` connections were taken; false past a bound of the test.
  bool WaitForConnections(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return taken_.size() >= count; });
  }
  std::size_t Connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_.size();
  }

 private:
  const int closeAtOnce_;
  int listener_ = -1;
  int queued_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> taken_;
};

// Whether a connect to the port waits for the server's answer (SYN-SENT).
bool ConnectPending(int port) {
  const std::string command =
      "ss -tnH state syn-sent 'dport = :" + std::to_string(port) + "' | wc -l";
  std::FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return false;
  char line[32] = {};
  const bool read = std::fgets(line, sizeof line, out) != nullptr;
  ::pclose(out);
  return read && std::atoi(line) > 0;
}

// A name server that does not answer: each lookup waits until the test
// lets it go, or far longer than a stop may take, then fails as a resolver's
// time-out does. Never destroyed: an abandoned lookup may still return.
struct SilentResolver {
  std::mutex lock;
  std::condition_variable changed;
  int entered = 0;
  int returned = 0;
  bool released = false;

  static SilentResolver& Get() {
    static SilentResolver* const resolver = new SilentResolver();
    return *resolver;
  }
  static int Lookup(const char*, const char*, const addrinfo*, addrinfo**) {
    SilentResolver& r = Get();
    std::unique_lock<std::mutex> hold(r.lock);
    ++r.entered;
    r.changed.notify_all();
    r.changed.wait_for(hold, std::chrono::seconds(40), [&] { return r.released; });
    ++r.returned;
    r.changed.notify_all();
    return EAI_AGAIN;
  }
  // False past a bound of the test.
  bool WaitFor(const int& count, int wanted) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(20), [&] { return count >= wanted; });
  }
  void Release() {
    std::lock_guard<std::mutex> hold(lock);
    released = true;
    changed.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> hold(lock);
    entered = returned = 0;
    released = false;
  }
};

// The transport's resolver for one scope.
class ScopedResolver {
 public:
  explicit ScopedResolver(mail::NameResolver resolver) { mail::setNameResolver(resolver); }
  ~ScopedResolver() { mail::setNameResolver(nullptr); }
  ScopedResolver(const ScopedResolver&) = delete;
  ScopedResolver& operator=(const ScopedResolver&) = delete;
};

// A stop ends every wait on a mail server at once: the server's name lookup
// (the resolver's own time-outs), the implicit-TLS probe's handshake and the
// greeting (each 60 s), a connect (30 s), and refuses a new exchange; a
// cleared stop lets the next one through.
TEST_F(SmtpTransportTest, AStopEndsEveryWaitOnTheServer) {
  struct Case {
    const char* name;
    int closeAtOnce;
    bool accepting;
    // What shows that the transport waits where the case says.
    std::function<bool(SilentServer&)> waiting;
    const char* server = "127.0.0.1";
  };
  SilentResolver& resolver = SilentResolver::Get();
  resolver.Reset();
  const ScopedResolver silent(&SilentResolver::Lookup);
  const Case cases[] = {
      {"a name lookup never answered", 0, true,
       [&](SilentServer&) { return resolver.WaitFor(resolver.entered, 1); }, "mail.lab.test"},
      {"the TLS probe's handshake", 0, true,
       [](SilentServer& server) { return server.WaitForConnections(1); }},
      {"the greeting", 1, true, [](SilentServer& server) { return server.WaitForConnections(2); }},
      {"a connect never completed", 0, false,
       [](SilentServer& server) {
         const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         while (!ConnectPending(server.Port())) {
           if (std::chrono::steady_clock::now() > bound) return false;
           std::this_thread::sleep_for(std::chrono::milliseconds(10));
         }
         return true;
       }},
      {"a stop before the exchange", 0, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger.lines.clear();
    SilentServer server(c.closeAtOnce, c.accepting);
    if (!c.waiting) mail::requestMailStop();
    std::promise<std::chrono::steady_clock::time_point> stopped;
    std::thread stopper([&] {
      if (c.waiting) {
        EXPECT_TRUE(c.waiting(server));
        stopped.set_value(std::chrono::steady_clock::now());
        mail::requestMailStop();
      } else {
        stopped.set_value(std::chrono::steady_clock::now());
      }
    });
    SMTPMessage m = Message("ops@example.test");
    SMTPTransport transport;
    transport.enableLogging();
    EXPECT_FALSE(transport.sendMessage(m, c.server, "", "", server.Port()));
    const auto returned = std::chrono::steady_clock::now();
    stopper.join();
    // Far below the transport's own time-outs.
    EXPECT_LT(returned - stopped.get_future().get(), std::chrono::seconds(5));
    // Said once, however many waits the stop ended.
    EXPECT_EQ(std::count_if(logger.lines.begin(), logger.lines.end(),
                            [](const std::string& line) {
                              return line.find("ID=\"8421\"") != std::string::npos;
                            }),
              1)
        << logger.All();
    if (!c.waiting) {
      EXPECT_EQ(server.Connections(), 0u);
    }
    mail::clearMailStop();
  }
  // The abandoned lookup still ends, and alone.
  resolver.Release();
  EXPECT_TRUE(resolver.WaitFor(resolver.returned, 1));
  EXPECT_EQ(resolver.entered, 1);
  // A new run sends again.
  SmtpPeer peer({});
  SMTPMessage m = Message("ops@example.test");
  SMTPTransport transport;
  EXPECT_TRUE(transport.sendMessage(m, "127.0.0.1", "", "", peer.Port()));
}

// A name whose addresses list IPv6 first: the IPv4 one is used.
int LoopbackSixThenFour(const char*, const char* service, const addrinfo* hints, addrinfo** found) {
  addrinfo numeric = *hints;
  numeric.ai_flags |= AI_NUMERICHOST;
  addrinfo* four = nullptr;
  if (const int failed = ::getaddrinfo("127.0.0.1", service, &numeric, &four)) return failed;
  if (const int failed = ::getaddrinfo("::1", service, &numeric, found)) {
    ::freeaddrinfo(four);
    return failed;
  }
  addrinfo* last = *found;
  while (last->ai_next != nullptr) last = last->ai_next;
  last->ai_next = four;
  return 0;
}

TEST_F(SmtpTransportTest, AServerGivenByNameIsLookedUp) {
  SmtpPeer peer({});
  const ScopedResolver resolver(&LoopbackSixThenFour);
  SMTPMessage m = Message("ops@example.test");
  SMTPTransport transport;
  EXPECT_TRUE(transport.sendMessage(m, "mail.lab.test", "", "", peer.Port()));
}

TEST(SmtpCapabilities, MechanismListsFromEhlo) {
  struct Case {
    const char* reply;
    std::vector<int> offered;
    bool tls;
  };
  const Case cases[] = {
      {"250-mx\r\n250-AUTH LOGIN PLAIN\r\n250-AUTH=CRAM-MD5\r\n250 OK\r\n", {2, 1}, false},
      {"250-mx\r\n250-AUTH PLAIN CRAM-MD5\r\n250 STARTTLS\r\n", {3, 1}, true},
      {"250-mx\r\n250 AUTH NONE ANONYMOUS,xoauth2\r\n", {}, false},
  };
  for (const Case& c : cases) {
    SMTPTransport t;
    t.parseCapabilities(c.reply);
    EXPECT_EQ(t.offeredMechanisms(), c.offered) << c.reply;
    EXPECT_EQ(t.serverHasTls(), c.tls) << c.reply;
  }
}

TEST(SmtpBody, NormalisesLineEndsAndStuffsDots) {
  EXPECT_EQ(mail::normalizeMailBody("a\nb\r.c\r\n.d\r\ne"), "a\r\nb\r\n..c\r\n..d\r\ne");
  EXPECT_EQ(mail::normalizeMailBody(".x"), "..x");
  EXPECT_EQ(mail::normalizeMailBody("\n\n"), "\r\n\r\n");
}

TEST(SmtpCramMd5, DigestMatchesRfc2195Example) {
  EXPECT_EQ(mail::hmacMd5Hex("tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
            "b913a602c7eda7a495b4e6e7334d3890");
}

TEST(SmtpRecipients, SplitAtCommasAndSpaces) {
  SMTPMessage m;
  m.setRecipients(" a@x, ,b@y  c@z,");
  EXPECT_EQ(m.m_recipientList, (std::vector<std::string>{"a@x", "b@y", "c@z"}));
  EXPECT_EQ(m.m_recipients, " a@x, ,b@y  c@z,");
}

}  // namespace
