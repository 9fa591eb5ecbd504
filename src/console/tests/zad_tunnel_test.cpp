// The connection manager and the handshake against the scripted proxy of
// tests/peers/zad_peer.py over real TLS.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "console/testing/zad_test_support.h"
#include "console/zad_connection_manager.h"
#include "console/zad_registration_mode.h"
#include "csl/testing/recording_logger.h"
#include "patterns/testing/manual_time.h"

namespace {

using zad_test::AgentCredentials;
using zad_test::certificates;
using zad_test::hexOf;
using zad_test::PeerEvent;
using zad_test::trustedCa;
using zad_test::ZadPeer;

constexpr const char* kAgent = "agent-1";

// Pauses between attempts cost nothing. One readiness wait stays long
// enough that a loaded machine never runs out of six of them while the peer
// is answering; a test that waits for nothing on purpose shortens it.
ZAD::ZadTimings shortTimings() {
  ZAD::ZadTimings timings;
  timings.selectWait = std::chrono::seconds(2);
  timings.answerWait = std::chrono::seconds(30);
  timings.connectWait = std::chrono::seconds(5);
  timings.second = std::chrono::milliseconds(1);
  return timings;
}

std::string greetings(int offered, int second = 0) {
  std::string steps = R"({"greet": )" + std::to_string(offered) + R"(}, {"read_greeting": 4})";
  if (second != 0) steps += R"(, {"greet": )" + std::to_string(second) + "}";
  return steps;
}

// One listener whose every connection runs the steps.
std::string scenario(const std::string& steps, const std::string& certPem = "",
                     const std::string& extra = "") {
  return R"({"listeners": [)" + zad_test::listener("[[" + steps + "]]", certPem, extra) + "]}";
}

std::vector<PeerEvent> framesOf(const std::vector<PeerEvent>& events, int type, int listener = -1) {
  std::vector<PeerEvent> out;
  for (const PeerEvent& e : events)
    if (e.event == "frame" && e.dir == "in" && e.type == type &&
        (listener < 0 || e.listener == listener))
      out.push_back(e);
  return out;
}

int countOf(const std::vector<PeerEvent>& events, const std::string& name, int listener = -1) {
  return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const PeerEvent& e) {
    return e.event == name && (listener < 0 || e.listener == listener);
  }));
}

// One peer for a whole table: one listener per case.
std::string listeners(const std::vector<std::string>& each) {
  std::string json = R"({"listeners": [)";
  for (std::size_t i = 0; i < each.size(); ++i) json += (i == 0 ? "" : ", ") + each[i];
  return json + "]}";
}

// A port nothing listens on.
int closedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

class ZadTunnelTest : public ::testing::Test {
 protected:
  ZAD::NetworkStatus Connect(ZAD::ZadConnectionManager& manager, std::string& agentid) {
    return manager.connect(agentid, credentials_.key(), credentials_.certificate(), 0, "", 0, 7);
  }
  std::unique_ptr<ZAD::ZadConnectionManager> Manager(
      int port, std::vector<ZAD::ZadReconnection> schedule = {{1, 0}},
      ZAD::ZadTlsTrust trust = trustedCa(), ZAD::ZadTimings timings = shortTimings(),
      const std::string& host = "127.0.0.1") {
    return std::make_unique<ZAD::ZadConnectionManager>(std::move(schedule), host, port,
                                                       std::move(trust), timings);
  }
  std::string Logged() const { return csl::testing::LoggedNumbers(logger_); }

  AgentCredentials credentials_;
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scopedLogger_{&logger_};
  ZAD::testing::ScopedRegistrationMode connecting_{false};
};

// Suites of their own, so that they run side by side.
class ZadHandshakeTest : public ZadTunnelTest {};
class ZadVerificationTest : public ZadTunnelTest {};

TEST_F(ZadHandshakeTest, GreetingsAnswersAndStatus) {
  const struct {
    const char* name;
    std::string steps;
    std::string answer;  // the agent's greeting; empty: none written
    ZAD::NetworkStatus status;
    int negotiated;
    std::string logged;
  } cases[] = {
      {"fallback 2", greetings(2) + R"(, {"recv": 1}, {"okay": "x"})", "5a414402", ZAD::Ok, 0, ""},
      {"4 answers 3", greetings(4, 3) + R"(, {"recv": 1}, {"okay": "x"})", "5a414403", ZAD::Ok, 3,
       ""},
      {"6 answers 5", greetings(6, 5) + R"(, {"recv": 1}, {"okay": "x"})", "5a414405", ZAD::Ok, 5,
       ""},
      {"8 answers 7", greetings(8, 7) + R"(, {"recv": 1}, {"okay": "x"})", "5a414407", ZAD::Ok, 7,
       ""},
      {"second greeting 8 is too high", greetings(8, 8), "5a414407", ZAD::VersionMismatchFailure, 8,
       "7456 "},
      {"odd 3", greetings(3), "", ZAD::VersionMismatchFailure, 0, "7455 "},
      {"below 2", greetings(1), "", ZAD::VersionMismatchFailure, 0, "7455 "},
      {"not ZAD", R"({"greet_raw": "58595a07"}, {"read_greeting": 4})", "", ZAD::Failed, 0,
       "4430 "},
  };
  std::vector<std::string> each;
  for (const auto& c : cases) each.push_back(zad_test::listener("[[" + c.steps + "]]"));
  ZadPeer peer(listeners(each));
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int at = index++;
    logger_.texts.clear();
    auto manager = Manager(peer.port(at));
    std::string agentid = kAgent;
    EXPECT_EQ(Connect(*manager, agentid), c.status);
    EXPECT_EQ(manager->negotiatedVersion(), c.negotiated);
    EXPECT_EQ(Logged(), c.logged);
    // A closed connection ends the peer's wait for the answer.
    manager->drop_and_cleanup_ssl_connection(agentid);
    const auto events = peer.waitFor([&](const auto& e) { return countOf(e, "closed", at) >= 1; });
    std::string answer;
    for (const PeerEvent& e : events)
      if (e.event == "greeting" && e.listener == at) answer = e.bytes;
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(framesOf(events, ZAD::CONNECT, at).size(), c.status == ZAD::Ok ? 1u : 0u);
    EXPECT_EQ(manager->stopping(), c.status != ZAD::Ok && c.status != ZAD::Failed);
  }
}

TEST_F(ZadHandshakeTest, ProxyErrorsAndTheirMessages) {
  const struct {
    int code;
    const char* text;
    ZAD::NetworkStatus status;
    std::string logged;
    int connections;  // with a schedule of two attempts
  } cases[] = {
      {1, "", ZAD::NotAuthorized, "7457 ", 1},
      {1, "not on the list", ZAD::NotAuthorized, "7457 4103 ", 1},
      {2, "twice", ZAD::AlreadyConnected, "7458 4103 ", 1},
      {3, "", ZAD::Failed, "7702 7702 4430 ", 2},
      {9, "odd", ZAD::Failed, "7459 4103 7459 4103 4430 ", 2},
  };
  std::vector<std::string> each;
  for (const auto& c : cases) {
    each.push_back(zad_test::listener("[[" + greetings(8, 7) + R"(, {"recv": 1}, {"amperror": [)" +
                                      std::to_string(c.code) + ", \"" + c.text + "\"]}]]"));
  }
  ZadPeer peer(listeners(each));
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const int at = index++;
    logger_.texts.clear();
    auto manager = Manager(peer.port(at), {{2, 0}});
    std::string agentid = kAgent;
    EXPECT_EQ(Connect(*manager, agentid), c.status);
    EXPECT_EQ(Logged(), c.logged);
    if (!std::string(c.text).empty()) {
      EXPECT_NE(logger_.texts[1].find(c.text), std::string::npos) << logger_.texts[1];
    }
    // Refused for good: no further attempt. Otherwise the next connect
    // walks the schedule again.
    EXPECT_EQ(Connect(*manager, agentid), ZAD::Failed);
    const int accepts = c.connections == 1 ? 1 : 4;
    const auto events =
        peer.waitFor([&](const auto& e) { return countOf(e, "closed", at) >= accepts; });
    EXPECT_EQ(countOf(events, "accept", at), accepts);
  }
}

TEST_F(ZadHandshakeTest, ConnectsCarryOneSessionIdWithoutZeros) {
  ZadPeer peer(R"({"listeners": [)" +
               zad_test::listener("[[" + greetings(8, 7) +
                                  R"(, {"recv": 1}, {"amperror": [3, ""]}], [)" + greetings(8, 7) +
                                  R"(, {"recv": 1}, {"okay": "ignored"}]])") +
               "]}");
  auto manager = Manager(peer.port(), {{2, 0}});
  std::string agentid = kAgent;
  ASSERT_EQ(Connect(*manager, agentid), ZAD::Ok);
  EXPECT_EQ(agentid, kAgent);
  const auto connects =
      framesOf(peer.waitFor([](const auto& e) { return framesOf(e, ZAD::CONNECT).size() == 2; }),
               ZAD::CONNECT);
  ASSERT_EQ(connects.size(), 2u);
  const std::string prefix = hexOf({'a', 'g', 'e', 'n', 't', '-', '1', 0});
  for (const PeerEvent& connect : connects) {
    ASSERT_EQ(connect.payload.size(), prefix.size() + 48);
    EXPECT_EQ(connect.payload.substr(0, prefix.size()), prefix);
    const std::string id = connect.payload.substr(prefix.size());
    for (std::size_t i = 0; i < id.size(); i += 2) EXPECT_NE(id.substr(i, 2), "00") << id;
  }
  EXPECT_EQ(connects[0].payload, connects[1].payload);
}

TEST_F(ZadHandshakeTest, RegistrationTakesTheAssignedIdAndMovesTheConnection) {
  ZAD::testing::ScopedRegistrationMode registering(true);
  ZadPeer peer(scenario(greetings(8, 7) + R"(, {"recv": 1}, {"okay": "tmp-42"})"));
  auto manager = Manager(peer.port());
  std::string agentid;
  ASSERT_EQ(Connect(*manager, agentid), ZAD::Ok);
  EXPECT_EQ(agentid, "tmp-42");
  EXPECT_TRUE(manager->hasConnection("tmp-42"));
  EXPECT_FALSE(manager->hasConnection(""));
  const auto frames = peer.framesIn();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].type, ZAD::REGISTER);
  EXPECT_EQ(frames[0].payload, "");
  // The moved connection carries the tunnel.
  manager->send_bye_message(agentid, false);
  const auto bye = framesOf(
      peer.waitFor([](const auto& e) { return framesOf(e, ZAD::BYE).size() == 1; }), ZAD::BYE);
  ASSERT_EQ(bye.size(), 1u);
  EXPECT_EQ(bye[0].payload, "00000000");
}

TEST_F(ZadHandshakeTest, RedirectsFollowedOnlyFromVersionFive) {
  const struct {
    const char* name;
    int offered;
    int second;
    std::string redirect;
    ZAD::NetworkStatus status;
  } cases[] = {
      {"address after 7", 8, 7, R"({"redirect_ip": TARGET})", ZAD::Ok},
      {"host name after 7", 8, 7, R"({"redirect_host": ["localhost", TARGET]})", ZAD::Ok},
      {"address after 2", 2, 0, R"({"redirect_ip": TARGET})", ZAD::Failed},
      {"address after 3", 4, 3, R"({"redirect_ip": TARGET})", ZAD::Failed},
  };
  // Case i redirects from listener 2i to listener 2i + 1.
  std::vector<std::string> each;
  int index = 0;
  for (const auto& c : cases) {
    std::string redirect = c.redirect;
    const std::string target = std::to_string(2 * index++ + 1);
    redirect.replace(redirect.find("TARGET"), 6, target);
    each.push_back(zad_test::listener("[[" + greetings(c.offered, c.second) + R"(, {"recv": 1}, )" +
                                      redirect + "]]"));
    each.push_back(
        zad_test::listener("[[" + greetings(8, 7) + R"(, {"recv": 1}, {"okay": "x"}]])"));
  }
  ZadPeer peer(listeners(each));
  index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int from = 2 * index++;
    const int to = from + 1;
    logger_.texts.clear();
    auto manager = Manager(peer.port(from), {{1, 0}});
    std::string agentid = kAgent;
    EXPECT_EQ(Connect(*manager, agentid), c.status);
    if (c.status == ZAD::Failed) {
      // An unexpected answer: the attempt fails, the second listener waits.
      EXPECT_EQ(Logged(), "4430 ");
      const auto events =
          peer.waitFor([&](const auto& e) { return countOf(e, "closed", from) == 1; });
      EXPECT_EQ(countOf(events, "accept", from), 1);
      EXPECT_EQ(countOf(events, "accept", to), 0);
      continue;
    }
    EXPECT_EQ(Logged(), "8323 ");
    EXPECT_EQ(manager->currentServer().port, peer.port(to));
    EXPECT_EQ(manager->serverCount(), 2u);
    const auto events =
        peer.waitFor([&](const auto& e) { return framesOf(e, ZAD::CONNECT, to).size() == 1; });
    EXPECT_EQ(framesOf(events, ZAD::CONNECT, from).size(), 1u);
    EXPECT_EQ(framesOf(events, ZAD::CONNECT, to).size(), 1u);
  }
}

TEST_F(ZadVerificationTest, ProxyCertificateVerification) {
  const zad_test::Certificates& certs = certificates();
  const auto pinned = [](const std::string& pem) {
    ZAD::ZadTlsTrust trust;
    trust.serverCertificate = zad_test::fileBytes(pem);
    return trust;
  };
  ZAD::ZadTlsTrust unverified;
  unverified.allowUnverified = true;
  ZAD::ZadTlsTrust systemOnly;
  const struct {
    const char* name;
    std::string serverPem;
    ZAD::ZadTlsTrust trust;
    std::string host;
    bool registration;
    bool weak;
    bool accepted;
    std::string logged;
  } cases[] = {
      {"trusted CA file, address", certs.serverPem, trustedCa(), "127.0.0.1", false, false, true,
       ""},
      {"trusted CA file, host name", certs.serverPem, trustedCa(), "localhost", false, false, true,
       ""},
      {"system store only", certs.serverPem, systemOnly, "127.0.0.1", false, false, false,
       "11262 7448 4430 "},
      {"unknown CA", certs.unknownCaPem, trustedCa(), "127.0.0.1", false, false, false,
       "11262 7448 4430 "},
      {"wrong name", certs.wrongNamePem, trustedCa(), "127.0.0.1", false, false, false,
       "11262 7448 4430 "},
      {"expired", certs.expiredPem, trustedCa(), "127.0.0.1", false, false, false,
       "11262 7448 4430 "},
      {"configured certificate", certs.unknownCaPem, pinned(certs.unknownCaPem), "127.0.0.1", false,
       false, true, ""},
      {"opt-out", certs.unknownCaPem, unverified, "127.0.0.1", false, false, true, "11261 "},
      {"SHA-1 outside registration", certs.sha1Pem, pinned(certs.sha1Pem), "127.0.0.1", false, true,
       true, ""},
      {"SHA-1 in registration", certs.sha1Pem, pinned(certs.sha1Pem), "127.0.0.1", true, true,
       false, "10408 4430 "},
      {"SHA-256 in registration", certs.serverPem, trustedCa(), "127.0.0.1", true, false, true, ""},
  };
  std::vector<std::string> each;
  for (const auto& c : cases) {
    each.push_back(zad_test::listener("[[" + greetings(8, 7) + R"(, {"recv": 1}, {"okay": "x"}]])",
                                      c.serverPem, c.weak ? R"(, "weak": true)" : ""));
  }
  ZadPeer peer(listeners(each));
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int at = index++;
    logger_.texts.clear();
    ZAD::testing::ScopedRegistrationMode mode(c.registration);
    auto manager = Manager(peer.port(at), {{1, 0}}, c.trust, shortTimings(), c.host);
    std::string agentid = c.registration ? "" : kAgent;
    EXPECT_EQ(Connect(*manager, agentid), c.accepted ? ZAD::Ok : ZAD::Failed);
    EXPECT_EQ(Logged(), c.logged);
    manager->shutdown(agentid);
    const auto events = peer.waitFor([&](const auto& e) { return countOf(e, "closed", at) >= 1; });
    const bool introduced =
        !framesOf(events, ZAD::CONNECT, at).empty() || !framesOf(events, ZAD::REGISTER, at).empty();
    EXPECT_EQ(introduced, c.accepted);
    if (c.accepted) {
      bool sawAgent = false;
      for (const PeerEvent& e : events) {
        sawAgent = sawAgent ||
                   (e.listener == at && e.event == "client_cert" && e.sha256 == certs.agentSha256);
      }
      EXPECT_TRUE(sawAgent);
      EXPECT_EQ(framesOf(events, ZAD::BYE, at).size(), 1u);
    }
  }
}

// Records the virtual time of every logged message.
class TimedLogger : public csl::testing::RecordingLogger {
 public:
  explicit TimedLogger(patterns::testing::ManualTime& time) : time_(time) {}
  int Log(const std::string& text, int severity, int flags) override {
    times.push_back(time_.Elapsed().count() / 1000);
    return RecordingLogger::Log(text, severity, flags);
  }
  std::vector<long> times;

 private:
  patterns::testing::ManualTime& time_;
};

// Time that passes only in the manager's sleeps, whole seconds, and the
// moments at which messages were logged.
struct VirtualTime {
  VirtualTime() {
    timings.clock = &time;
    timings.second = std::chrono::seconds(1);
  }
  patterns::testing::ManualTime time;
  TimedLogger logger{time};
  csl::testing::ScopedGlobalLogger scoped{&logger};
  ZAD::ZadTimings timings = shortTimings();
};

TEST_F(ZadTunnelTest, ScheduleStagesAndRedirectEntryAgainstAClosedPort) {
  const int port = closedPort();
  {
    VirtualTime virtualTime;
    auto& time = virtualTime.time;
    auto& timed = virtualTime.logger;
    const ZAD::ZadTimings timings = virtualTime.timings;
    auto manager = Manager(port, {{3, 2}, {0, 7}}, trustedCa(), timings);
    time.At(std::chrono::milliseconds(29500), [&] { manager->stop(); });
    std::string agentid = kAgent;
    EXPECT_EQ(Connect(*manager, agentid), ZAD::Failed);
    EXPECT_EQ(csl::testing::LoggedNumbers(timed), "7443 7443 7443 7443 7443 7443 7443 ");
    EXPECT_EQ(timed.times, (std::vector<long>{0, 2, 4, 6, 13, 20, 27}));
    // Stopped within one step of the pause.
    EXPECT_LE(time.Elapsed(), std::chrono::milliseconds(30500));
  }
  {
    VirtualTime virtualTime;
    auto& timed = virtualTime.logger;
    const ZAD::ZadTimings timings = virtualTime.timings;
    auto manager = Manager(port, {{4, 1}, {0, 60}}, trustedCa(), timings);
    std::string agentid = kAgent;
    EXPECT_EQ(manager->connect(agentid, credentials_.key(), credentials_.certificate(), 3,
                               "127.0.0.1", closedPort(), 7),
              ZAD::Failed);
    EXPECT_EQ(csl::testing::LoggedNumbers(timed), "7443 7443 4430 ");
    // The delay, then two attempts 5 s apart.
    EXPECT_EQ(timed.times, (std::vector<long>{3, 8, 13}));
    EXPECT_EQ(manager->serverCount(), 1u);
    EXPECT_EQ(manager->currentServer().port, port);
  }
  {
    auto manager = Manager(port, {});
    std::string agentid = kAgent;
    logger_.texts.clear();
    EXPECT_EQ(Connect(*manager, agentid), ZAD::Failed);
    EXPECT_EQ(Logged(), "4430 ");
  }
}

TEST_F(ZadTunnelTest, StopEndsEveryWaitAtOnce) {
  // Long real waits: a stop that is only noticed when a wait ends would
  // keep the call for a whole wait.
  ZAD::ZadTimings slow = shortTimings();
  slow.selectWait = std::chrono::seconds(60);
  slow.answerWait = std::chrono::seconds(300);
  const auto stopsPromptly = [&](ZAD::ZadConnectionManager& manager, auto call,
                                 const std::function<bool(const std::vector<PeerEvent>&)>& ready,
                                 const ZadPeer& peer) {
    auto result = std::async(std::launch::async, call);
    peer.waitFor(ready);
    manager.stop();
    return result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  };
  {
    SCOPED_TRACE("stalled TLS");
    ZadPeer peer(R"({"listeners": [{"stall_tls": true}]})");
    auto manager = Manager(peer.port(), {{1, 0}}, trustedCa(), slow);
    std::string agentid = kAgent;
    EXPECT_TRUE(stopsPromptly(
        *manager, [&] { return Connect(*manager, agentid); },
        [](const auto& e) { return countOf(e, "accept") == 1; }, peer));
  }
  {
    SCOPED_TRACE("answer wait");
    ZadPeer peer(scenario(greetings(8, 7) + R"(, {"recv": 1})"));
    auto manager = Manager(peer.port(), {{1, 0}}, trustedCa(), slow);
    std::string agentid = kAgent;
    EXPECT_TRUE(stopsPromptly(
        *manager, [&] { return Connect(*manager, agentid); },
        [](const auto& e) { return framesOf(e, ZAD::CONNECT).size() == 1; }, peer));
  }
  {
    SCOPED_TRACE("waiting read and the delay");
    ZadPeer peer(scenario(greetings(8, 7) + R"(, {"recv": 1}, {"okay": "x"}, {"recv": 1})"));
    auto manager = Manager(peer.port(), {{1, 0}}, trustedCa(), slow);
    std::string agentid = kAgent;
    ASSERT_EQ(Connect(*manager, agentid), ZAD::Ok);
    std::uint8_t buffer[8];
    manager->sendampmessage(agentid, ZAD::Message(ZAD::KEEP_ALIVE_REQ, {1}), false);
    EXPECT_TRUE(stopsPromptly(
        *manager, [&] { return manager->rawrecv(agentid, buffer, 8, true); },
        [](const auto& e) { return framesOf(e, ZAD::KEEP_ALIVE_REQ).size() == 1; }, peer));
    // Stopped: no more connecting, writing or sending.
    EXPECT_EQ(Connect(*manager, agentid), ZAD::Failed);
  }
  {
    SCOPED_TRACE("a retry pause on the real clock");
    ZAD::ZadTimings pausing = shortTimings();
    pausing.second = std::chrono::seconds(60);
    struct CountingLogger : I18NMessage::Logger {
      int Log(const std::string&, int, int) override { return ++logged; }
      std::atomic<int> logged{0};
    } counting;
    csl::testing::ScopedGlobalLogger scoped(&counting);
    auto manager = Manager(closedPort(), {{2, 1}}, trustedCa(), pausing);
    std::string agentid = kAgent;
    auto result = std::async(std::launch::async, [&] { return Connect(*manager, agentid); });
    // The refused first attempt is logged before the pause.
    while (counting.logged == 0 &&
           result.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
    }
    manager->stop();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(result.get(), ZAD::Failed);
  }
  {
    SCOPED_TRACE("the delay");
    VirtualTime virtualTime;
    auto& time = virtualTime.time;
    auto manager = Manager(closedPort(), {{1, 0}}, trustedCa(), virtualTime.timings);
    time.At(std::chrono::milliseconds(2500), [&] { manager->stop(); });
    std::string agentid = kAgent;
    EXPECT_EQ(
        manager->connect(agentid, credentials_.key(), credentials_.certificate(), 10, "", 0, 7),
        ZAD::Failed);
    EXPECT_LE(time.Elapsed(), std::chrono::milliseconds(3500));
    EXPECT_EQ(csl::testing::LoggedNumbers(virtualTime.logger), "");
  }
}

TEST_F(ZadTunnelTest, StalledTlsTimesOutAfterSixWaits) {
  ZadPeer peer(R"({"listeners": [{"stall_tls": true}]})");
  ZAD::ZadTimings timings = shortTimings();
  timings.selectWait = std::chrono::milliseconds(20);
  auto manager = Manager(peer.port(), {{1, 0}}, trustedCa(), timings);
  std::string agentid = kAgent;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Connect(*manager, agentid), ZAD::Failed);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(6 * 20));
  EXPECT_EQ(Logged(), "7449 4430 ");
}

TEST_F(ZadTunnelTest, FramesOverTheTunnel) {
  // After OKAY the peer sends a length in two parts, waiting in between for
  // a frame of ours; then plain and packed frames, then a refused length.
  const std::string token = "Tue Dec 15 04:29:12 2026\n";
  ZadPeer peer(scenario(greetings(8, 7) + R"(, {"recv": 1}, {"okay": "x"}, )" +
                        R"({"raw": "0000"}, {"recv": 1}, {"raw": "0003026162"}, )" +
                        R"({"keepalive": "abcd"}, {"bye": 60}, )" + R"({"failure": [")" +
                        "Tue Dec 15 04:29:12 2026\\n" +
                        R"(", 3, "x"]}, {"gzip": [4, "3c612f3e00"]}, {"raw": "00000000"})"));
  auto manager = Manager(peer.port());
  std::string agentid = kAgent;
  ASSERT_EQ(Connect(*manager, agentid), ZAD::Ok);
  // Half a length, then nothing: no message, and the half is kept.
  EXPECT_EQ(manager->getnextampmessage(agentid), nullptr);
  ASSERT_EQ(manager->sendampmessage(agentid, ZAD::Message(ZAD::KEEP_ALIVE_REQ, {7}), false), 0);
  std::vector<std::unique_ptr<ZAD::Message>> received;
  while (received.size() < 5) {
    auto message = manager->getnextampmessage(agentid);
    if (message) received.push_back(std::move(message));
  }
  EXPECT_EQ(received[0]->msgType, 2);
  EXPECT_EQ(hexOf(received[0]->msgPayload), "616200");
  EXPECT_EQ(received[1]->msgType, ZAD::KEEP_ALIVE_REQ);
  EXPECT_EQ(hexOf(received[1]->msgPayload), "abcd00");
  EXPECT_EQ(static_cast<ZAD::ByeMessage&>(*received[2]).delay, 60);
  auto& failure = static_cast<ZAD::FailureMessage&>(*received[3]);
  EXPECT_EQ(failure.reason, 3);
  EXPECT_EQ(failure.geterrorstring(), "x");
  EXPECT_EQ(std::string(failure.msgPayload.begin(), failure.msgPayload.begin() + 25), token);
  auto& gzip = static_cast<ZAD::GzipMessage&>(*received[4]);
  EXPECT_EQ(gzip.getcontainedmessagetype(), ZAD::SOAP_RESPONSE);
  EXPECT_EQ(hexOf(gzip.uncompressMsg()), "00000006043c612f3e00");
  // Length 0: the connection is dropped.
  std::unique_ptr<ZAD::Message> none;
  try {
    while (!none) none = manager->getnextampmessage(agentid);
    ADD_FAILURE() << "accepted";
  } catch (ZAD::NetworkStatus status) {
    EXPECT_EQ(status, ZAD::Failed);
  }
  EXPECT_FALSE(manager->hasConnection(agentid));
  EXPECT_EQ(Logged(), "11260 ");
  EXPECT_THROW(manager->getAgentZadConnection(agentid), ZAD::NetworkStatus);
  manager->shutdown(agentid);
}

TEST_F(ZadTunnelTest, AbortAndByeAndSendingWhileStopping) {
  ZadPeer peer(scenario(greetings(8, 7) + R"(, {"recv": 1}, {"okay": "x"}, )" +
                        R"({"recv": 1}, {"raw": "0000001009"}, {"abort": 1})"));
  auto manager = Manager(peer.port());
  std::string agentid = kAgent;
  ASSERT_EQ(Connect(*manager, agentid), ZAD::Ok);
  // The peer tears the connection only once the agent has read the answer.
  ASSERT_EQ(manager->sendampmessage(agentid, ZAD::Message(ZAD::KEEP_ALIVE_REQ, {}), false), 0);
  // Torn mid-frame: the waiting read fails.
  EXPECT_THROW(
      {
        while (!manager->getnextampmessage(agentid)) {
        }
      },
      ZAD::NetworkStatus);
  manager->drop_and_cleanup_ssl_connection(agentid);
  EXPECT_FALSE(manager->hasConnection(agentid));
  manager->shutdown(agentid);

  ZadPeer second(scenario(greetings(8, 7) + R"(, {"recv": 1}, {"okay": "x"})"));
  auto other = Manager(second.port());
  ASSERT_EQ(Connect(*other, agentid), ZAD::Ok);
  other->stop();
  const std::uint8_t byte = 1;
  EXPECT_THROW(other->rawsend(agentid, &byte, 1, true), ZAD::NetworkStatus);
  EXPECT_EQ(other->sendampmessage(agentid, *ZAD::ByeMessage::build(0), true), -1);
  other->shutdown(agentid);
  const auto events = second.waitFor([](const auto& e) { return countOf(e, "closed") == 1; });
  EXPECT_TRUE(framesOf(events, ZAD::BYE).empty());
}

}  // namespace
