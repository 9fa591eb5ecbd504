// The direct-console listeners: how the modes bind, and real listeners of
// the agent checked with curl, openssl s_client and ss.
#include "legacy/direct_console.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/testing/zad_test_support.h"
#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "legacy/testing/legacy_test_support.h"
#include "management/schema/testkit/shell_output.h"
#include "platform/testing/temp_folder.h"
#include "soapH.h"

namespace direct_console_test {

using legacy::ListenerPlan;
using legacy::PlanListeners;
using vorm::testkit::ShellOutput;

constexpr const char* kFlushCache =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/")"
    R"( xmlns:vorm="urn:pelmar-management"><SOAP-ENV:Body><vorm:flushCache/>)"
    R"(</SOAP-ENV:Body></SOAP-ENV:Envelope>)";

std::string Hosts(const std::vector<ListenerPlan>& plans) {
  std::string out;
  for (const ListenerPlan& plan : plans) {
    out += (plan.host.empty() ? std::string("*") : plan.host) + (plan.tls ? " tls" : " plain") +
           (plan.clientCertificate ? " auth" : "") + ";";
  }
  return out;
}

TEST(DirectConsolePlan, ModesBindAsNamed) {
  namespace M = DirectConsoleMode;
  const std::vector<std::string> standalone = {"", "127.0.0.1"};
  const struct {
    const char* name;
    std::vector<std::string> addresses;
    int mode;
    bool optIn;
    bool caFile;
    std::string hosts;
    int logged;         // 0: nothing
    const char* shown;  // the mode as the log line names it
  } cases[] = {
      {"default", standalone, M::SSL_LOCAL, false, false, "127.0.0.1 tls;", 0, ""},
      {"local auth", standalone, M::SSL_LOCAL_AUTH, false, true, "127.0.0.1 tls auth;", 0, ""},
      {"local auth without CA", standalone, M::SSL_LOCAL_AUTH, false, false, "",
       msg::kDirectConsoleAuthWithoutCa, "SSL_LOCAL_AUTH"},
      {"auth", standalone, M::SSL_AUTH, false, true, "* tls auth;", 0, ""},
      {"auth without CA", standalone, M::SSL_AUTH, true, false, "",
       msg::kDirectConsoleAuthWithoutCa, "SSL_AUTH"},
      {"ssl without opt-in", standalone, M::SSL, false, false, "127.0.0.1 tls;",
       msg::kDirectConsoleLoopbackOnly, "SSL"},
      {"ssl", standalone, M::SSL, true, false, "* tls;", 0, ""},
      {"plain without opt-in", standalone, M::PLAIN, false, false, "127.0.0.1 plain;",
       msg::kDirectConsoleLoopbackOnly, "PLAIN"},
      {"plain", standalone, M::PLAIN, true, false, "* plain;", 0, ""},
      {"plain local", standalone, M::PLAIN_LOCAL, false, false, "127.0.0.1 plain;", 0, ""},
      {"plain auth", standalone, M::PLAIN_AUTH, true, true, "", msg::kDirectConsolePlainAuthRefused,
       "PLAIN_AUTH"},
      {"plain local auth", standalone, M::PLAIN_LOCAL_AUTH, true, true, "",
       msg::kDirectConsolePlainAuthRefused, "PLAIN_LOCAL_AUTH"},
      {"code 4", standalone, 4, true, true, "127.0.0.1 tls;", msg::kDirectConsoleModeUnknown, "4"},
      {"code 99", standalone, 99, true, true, "127.0.0.1 tls;", msg::kDirectConsoleModeUnknown,
       "99"},
      {"cluster addresses",
       {"10.1.2.3", "10.1.2.4"},
       M::SSL,
       true,
       false,
       "10.1.2.3 tls;10.1.2.4 tls;",
       0,
       ""},
      {"cluster wildcard", {"0.0.0.0"}, M::SSL, true, false, "* tls;", 0, ""},
      {"cluster local", {"10.1.2.3"}, M::SSL_LOCAL, false, false, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    csl::testing::RecordingLogger logger;
    csl::testing::ScopedGlobalLogger scoped(&logger);
    AgentNetworkSettings network;
    network.allowUnauthenticatedDirectConsole = c.optIn;
    if (c.caFile) network.directConsoleClientCAFile = "/ca.pem";
    EXPECT_EQ(Hosts(PlanListeners(c.addresses, 8021, c.mode, network)), c.hosts);
    EXPECT_EQ(csl::testing::LoggedNumbers(logger),
              c.logged == 0 ? std::string() : std::to_string(c.logged) + " ");
    if (c.logged != 0) {
      ASSERT_EQ(logger.texts.size(), 1u);
      EXPECT_NE(logger.texts[0].find(std::string(">") + c.shown + "<"), std::string::npos)
          << logger.texts[0];
    }
  }
}

// One agent listening on a port of the system's choice in one mode.
class Listener {
 public:
  Listener(int mode, AgentNetworkSettings network = legacy_test::TestNetwork())
      : agent_("VirorO-Radizuredez", {{"VirorO-Radizuredez", folder_.path()}}, network) {
    if (!agent_.createAgentConfig()) throw std::runtime_error("no agent configuration");
    agent_.configuration().useDirectConsole = true;
    agent_.configuration().directConsoles.front().port = 0;
    agent_.configuration().directConsoles.front().listenerModeCode = mode;
    agent_.connect();
    ports_ = legacy_test::WaitForListeners(agent_);
  }
  int port() const { return ports_.empty() ? 0 : ports_.begin()->second; }
  std::string serverPem() const { return folder_ / "server.pem"; }
  std::string folder() const { return folder_.path(); }
  // curl's exit code, a blank, and what it printed.
  std::string Curl(const std::string& scheme, const std::string& options = "") const {
    platform::testing::Put(folder_ / "request.xml", kFlushCache);
    return ShellOutput("curl -sS --max-time 20 --cacert '" + serverPem() + "' " + options +
                       " -H 'Content-Type: text/xml' --data-binary @'" + (folder_ / "request.xml") +
                       "' " + scheme + "://127.0.0.1:" + std::to_string(port()) +
                       "/ 2>/dev/null; echo \" exit=$?\"");
  }
  legacy_test::WatchingLogger& logger() { return logger_; }
  void Stop() { agent_.StopAndJoin(); }
  // The local addresses ss shows this process listening on the port (other
  // tests may listen on the same number at other addresses).
  std::string Listening() const {
    return ShellOutput("ss -ltnHp 'sport = :" + std::to_string(port()) + "' | grep 'pid=" +
                       std::to_string(::getpid()) + ",' | awk '{print $4}' | sort | tr '\\n' ' '");
  }

 private:
  platform::testing::TempFolder folder_;
  legacy_test::WatchingLogger logger_;
  csl::testing::ScopedGlobalLogger scoped_{&logger_};
  Agent agent_;
  std::map<std::string, int> ports_;
};

bool Served(const std::string& curl) {
  return curl.find("flushCacheResponse") != std::string::npos &&
         curl.find("exit=0") != std::string::npos;
}

TEST(DirectConsoleListener, ModesOverRealSockets) {
  namespace M = DirectConsoleMode;
  const struct {
    const char* name;
    int mode;
    bool optIn;
    const char* scheme;
    std::string listening;  // %d: the port
  } cases[] = {
      {"ssl local", M::SSL_LOCAL, false, "https", "127.0.0.1:%d "},
      {"ssl without opt-in", M::SSL, false, "https", "127.0.0.1:%d "},
      {"ssl with opt-in", M::SSL, true, "https", "0.0.0.0:%d "},
      {"plain local", M::PLAIN_LOCAL, false, "http", "127.0.0.1:%d "},
      {"unknown mode", 4, true, "https", "127.0.0.1:%d "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentNetworkSettings network = legacy_test::TestNetwork();
    network.allowUnauthenticatedDirectConsole = c.optIn;
    Listener listener(c.mode, network);
    ASSERT_NE(listener.port(), 0);
    std::string expected = c.listening;
    expected.replace(expected.find("%d"), 2, std::to_string(listener.port()));
    EXPECT_EQ(listener.Listening(), expected);
    const std::string answer = listener.Curl(c.scheme);
    EXPECT_TRUE(Served(answer)) << answer;
  }
}

TEST(DirectConsoleListener, TlsBelowOnePointTwoIsRefused) {
  Listener listener(DirectConsoleMode::SSL_LOCAL);
  const std::string connect =
      "openssl s_client -connect 127.0.0.1:" + std::to_string(listener.port()) +
      " -cipher 'DEFAULT:@SECLEVEL=0' </dev/null >/dev/null 2>&1; echo $?";
  EXPECT_NE(ShellOutput(connect.substr(0, connect.find(" -cipher")) + " -tls1_1" +
                        connect.substr(connect.find(" -cipher"))),
            "0");
  EXPECT_EQ(ShellOutput(connect.substr(0, connect.find(" -cipher")) + " -tls1_2" +
                        connect.substr(connect.find(" -cipher"))),
            "0");
}

TEST(DirectConsoleListener, AuthModesServeOnlyClientsOfTheConfiguredCa) {
  AgentNetworkSettings network = legacy_test::TestNetwork();
  network.directConsoleClientCAFile = zad_test::certificates().caPem;
  Listener listener(DirectConsoleMode::SSL_LOCAL_AUTH, network);
  EXPECT_FALSE(Served(listener.Curl("https")));
  // A certificate of another CA: the other CA's own certificate and key.
  const std::string other = "--cert '" + zad_test::certificates().otherCaPem + "' --key '" +
                            zad_test::certificates().otherCaPem.substr(
                                0, zad_test::certificates().otherCaPem.size() - 4) +
                            ".key'";
  EXPECT_FALSE(Served(listener.Curl("https", other)));
  const std::string answer =
      listener.Curl("https", "--cert '" + zad_test::certificates().agentPem + "' --key '" +
                                 zad_test::certificates().agentKey + "'");
  EXPECT_TRUE(Served(answer)) << answer;
}

TEST(DirectConsoleListener, SilentClientIsDroppedAndTheNextIsServed) {
  AgentNetworkSettings network = legacy_test::TestNetwork();
  network.directConsoleTimeoutInSeconds = 1;
  Listener listener(DirectConsoleMode::SSL_LOCAL, network);
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(listener.port()));
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A bound on a listener that never lets go, not a wait.
  timeval bound{20, 0};
  ::setsockopt(silent, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  auto next = std::async(std::launch::async, [&] { return listener.Curl("https"); });
  // The listener closes the silent connection: its read ends.
  char byte = 0;
  EXPECT_EQ(::recv(silent, &byte, 1, 0), 0);
  ::close(silent);
  const std::string answer = next.get();
  EXPECT_TRUE(Served(answer)) << answer;
}

int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  // A bound on a listener that never lets go, not a wait.
  timeval bound{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  return fd;
}

// Whether the listener closed the connection: a read ends rather than
// blocks (a reset counts too).
bool ClosedByListener(int fd) {
  char byte = 0;
  const ssize_t got = ::recv(fd, &byte, 1, 0);
  return got == 0 || (got < 0 && errno == ECONNRESET);
}

TEST(DirectConsoleListener, ConnectionsPastTheBoundAreRefusedAndLogged) {
  AgentNetworkSettings network = legacy_test::TestNetwork();
  network.directConsoleMaxConnections = 1;
  Listener listener(DirectConsoleMode::PLAIN_LOCAL, network);
  const int held = ConnectTo(listener.port());
  ASSERT_GE(held, 0);
  const int refused = ConnectTo(listener.port());
  ASSERT_GE(refused, 0);
  EXPECT_TRUE(ClosedByListener(refused));
  EXPECT_TRUE(listener.logger().WaitFor(msg::kDirectConsoleConnectionRefused));
  ::close(refused);
  // The slot comes free with the held connection.
  ::close(held);
  std::string answer;
  EXPECT_TRUE(legacy_test::Eventually([&] { return Served(answer = listener.Curl("http")); }))
      << answer;
}

// A client that keeps connecting past the bound cannot grow the log at
// will: the first refusal is logged, the others of the minute as one count.
TEST(DirectConsoleListener, RefusalsPastTheFirstAreLoggedAsACount) {
  AgentNetworkSettings network = legacy_test::TestNetwork();
  network.directConsoleMaxConnections = 1;
  Listener listener(DirectConsoleMode::PLAIN_LOCAL, network);
  const int held = ConnectTo(listener.port());
  ASSERT_GE(held, 0);
  for (int i = 0; i < 20; ++i) {
    const int refused = ConnectTo(listener.port());
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(ClosedByListener(refused));
    ::close(refused);
  }
  EXPECT_EQ(listener.logger().Count(msg::kDirectConsoleConnectionRefused), 1);
  EXPECT_EQ(listener.logger().Count(msg::kDirectConsoleConnectionsRefused), 0);
  // The count not written yet is written when the listener ends.
  ::close(held);
  listener.Stop();
  EXPECT_EQ(listener.logger().Count(msg::kDirectConsoleConnectionRefused), 1);
  EXPECT_EQ(listener.logger().Count(msg::kDirectConsoleConnectionsRefused), 1);
}

// The count comes due a period after the line before it, never sooner.
TEST(DirectConsoleRefusals, AtMostOneLineAPeriod) {
  using Clock = legacy::RefusalLog::Clock;
  csl::testing::RecordingLogger logger;
  csl::testing::ScopedGlobalLogger scoped(&logger);
  legacy::RefusalLog refusals(8021, 32, std::chrono::seconds(60));
  const Clock::time_point start = Clock::now();
  const auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
  const std::string first = std::to_string(msg::kDirectConsoleConnectionRefused) + " ";
  const std::string count = std::to_string(msg::kDirectConsoleConnectionsRefused) + " ";
  struct Step {
    int second;
    bool refused;        // else a tick
    std::string logged;  // all lines so far
    int waitMs;
  } const steps[] = {
      {0, true, first, -1},
      {1, true, first, 59000},
      {30, true, first, 30000},
      {59, false, first, 1000},
      {60, false, first + count, -1},
      {61, true, first + count, 59000},
      {200, false, first + count + count, -1},
      // Quiet for a period: the next refusal is logged with its peer again.
      {300, true, first + count + count + first, -1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.second);
    if (step.refused)
      refusals.Refused("127.0.0.1", at(step.second));
    else
      refusals.Tick(at(step.second));
    EXPECT_EQ(csl::testing::LoggedNumbers(logger), step.logged);
    EXPECT_EQ(refusals.WaitMs(at(step.second)), step.waitMs);
  }
}

// A body that ends inside its XML document: the listener must not wait for
// bytes past the Content-Length.
TEST(DirectConsoleListener, TruncatedDocumentGetsAFaultAtOnce) {
  Listener listener(DirectConsoleMode::PLAIN_LOCAL);
  const int console = ConnectTo(listener.port());
  ASSERT_GE(console, 0);
  const std::string request =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
      "Content-Length: 10\r\n\r\n<<<not xml";
  ASSERT_EQ(::send(console, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  std::string answer;
  char chunk[4096];
  ssize_t got;
  while ((got = ::recv(console, chunk, sizeof chunk, 0)) > 0) answer.append(chunk, got);
  ::close(console);
  EXPECT_EQ(answer.rfind("HTTP/1.1 500", 0), 0u) << answer;
  EXPECT_NE(answer.find("SOAP-ENV:Fault"), std::string::npos) << answer;
  EXPECT_NE(answer.find("SOAP-ENV:Client"), std::string::npos) << answer;
}

// A peer that keeps sending, a byte at a time, never stalls a single read:
// only the connection's own deadline ends it.
TEST(DirectConsoleListener, TricklingRequestIsDroppedAtTheTimeout) {
  AgentNetworkSettings network = legacy_test::TestNetwork();
  network.directConsoleTimeoutInSeconds = 1;
  Listener listener(DirectConsoleMode::PLAIN_LOCAL, network);
  const int trickle = ConnectTo(listener.port());
  ASSERT_GE(trickle, 0);
  const std::string header = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ";
  ASSERT_EQ(::send(trickle, header.data(), header.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(header.size()));
  std::atomic<bool> closed{false};
  std::thread sender([&] {
    // The pace of a slow peer, well inside the per-read time-out.
    while (!closed && ::send(trickle, "x", 1, MSG_NOSIGNAL) == 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  EXPECT_TRUE(ClosedByListener(trickle));
  closed = true;
  sender.join();
  ::close(trickle);
}

TEST(DirectConsoleListener, ServerPemIsMadeOwnerOnlyAndReadable) {
  Listener listener(DirectConsoleMode::SSL_LOCAL);
  struct stat status {};
  ASSERT_EQ(::stat(listener.serverPem().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(ShellOutput("openssl x509 -noout -in '" + listener.serverPem() + "'; echo $?"), "0");
  const std::string text =
      ShellOutput("openssl x509 -noout -text -in '" + listener.serverPem() + "'");
  EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos) << text;
  EXPECT_NE(text.find("sha256WithRSAEncryption"), std::string::npos);
  EXPECT_EQ(ShellOutput("openssl pkey -noout -in '" + listener.serverPem() + "'; echo $?"), "0");
}

// What owns the connections, as the agent does: its end stops them and
// waits for their serving threads. Says which thread it ended on once the
// connections are gone.
class ConnectionsOwner {
 public:
  explicit ConnectionsOwner(std::promise<std::thread::id>& ended) : ended_{ended} {}
  legacy::ConsoleConnections& connections() { return connections_; }

 private:
  struct EndMark {
    std::promise<std::thread::id>& ended;
    ~EndMark() { ended.set_value(std::this_thread::get_id()); }
  };
  EndMark ended_;  // first: marked after the connections' end
  legacy::ConsoleConnections connections_{4};
};

// One connection of `owner` whose call is in progress, on one end of a
// socket pair. Its serve body holds a share of the owner, as a console
// channel that held what serves it would; it waits for Release, then ends.
struct CallInProgress {
  explicit CallInProgress(const std::shared_ptr<ConnectionsOwner>& owner) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
      throw std::runtime_error("no socket pair");
    const bool started = owner->connections().Start(
        ends[0], [keep = owner, socket = ends[0], this, release = release.get_future().share()](
                     legacy::ConsoleConnections::Connection& connection) {
          connection.RequestRead();
          inCall.set_value();
          release.wait();
          ::close(socket);
          returned = true;
        });
    if (!started) throw std::runtime_error("not started");
    inCall.get_future().wait();
  }
  ~CallInProgress() { ::close(ends[1]); }
  void Release() { release.set_value(); }
  // Whether the console's end saw its connection closed.
  bool PeerSeesClosed() {
    pollfd wait{ends[1], POLLIN, 0};
    return ::poll(&wait, 1, 0) == 1;
  }

  int ends[2] = {-1, -1};
  std::promise<void> inCall;
  std::promise<void> release;
  std::atomic<bool> returned{false};
};

TEST(ConsoleConnections, AStopWaitsForTheCallInProgressAndItsOwnerEndsOnTheStoppingThread) {
  std::promise<std::thread::id> ended;
  auto owner = std::make_shared<ConnectionsOwner>(ended);
  CallInProgress call(owner);

  owner->connections().Stop();
  EXPECT_FALSE(call.PeerSeesClosed()) << "the call lost its connection before its grace";
  std::thread console([&] { call.Release(); });
  owner->connections().Join();
  EXPECT_TRUE(call.returned) << "Join returned while the call was still in progress";
  console.join();
  // The call let go of its share with its thread: the last one is the
  // stopping thread's.
  owner.reset();
  EXPECT_EQ(ended.get_future().get(), std::this_thread::get_id());
}

// Were a call's end ever to drop the last owner, the owner's end would run
// on that call's serving thread: its wait for the serving threads must not
// wait for the thread it runs on.
TEST(ConsoleConnections, AnOwnerLetGoByItsLastCallDoesNotWaitForThatCallsThread) {
  std::promise<std::thread::id> ended;
  auto endedOn = ended.get_future();
  auto owner = std::make_shared<ConnectionsOwner>(ended);
  CallInProgress call(owner);
  owner.reset();
  call.Release();
  EXPECT_NE(endedOn.get(), std::this_thread::get_id());
  EXPECT_TRUE(call.returned);
}

}  // namespace direct_console_test
