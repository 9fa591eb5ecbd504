// The tunnel's client, its message handling and SOAP in both directions,
// against the scripted proxy of tests/peers/zad_peer.py over real TLS and
// the real gSOAP runtime.
#include "console/zad_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "console/testing/zad_test_support.h"
#include "console/zad_registration_mode.h"
#include "console/zad_send_queue.h"
#include "console/zad_soap_transport.h"
#include "console/zad_vorm_wrapper.h"
#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "management/schema/notification_context.h"
#include "patterns/testing/manual_time.h"
#include "soappelmar_notificationProxy.h"

namespace zad_client_test {

using zad_test::AgentCredentials;
using zad_test::PeerEvent;
using zad_test::stringsHex;
using zad_test::trustedCa;
using zad_test::ZadPeer;

constexpr const char* kAgent = "agent-1";
constexpr const char* kHandshake =
    R"({"greet": 2}, {"read_greeting": 4}, {"recv": 1}, {"okay": "x"})";

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string hexText(const std::string& text) {
  return zad_test::hexOf(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// One listener; its connections run the scripts in order (the last serves
// every later one).
std::string scenario(const std::vector<std::string>& connections) {
  std::string scripts = "[";
  for (std::size_t i = 0; i < connections.size(); ++i)
    scripts += (i == 0 ? "[" : ", [") + connections[i] + "]";
  return R"({"listeners": [)" + zad_test::listener(scripts + "]") + "]}";
}

ZAD::ZadTimings clientTimings() {
  ZAD::ZadTimings timings;
  // Six of these bound a handshake's wait for the peer on a loaded machine;
  // an idle pump waits one.
  timings.selectWait = std::chrono::milliseconds(1000);
  timings.answerWait = std::chrono::seconds(30);
  timings.connectWait = std::chrono::seconds(5);
  timings.second = std::chrono::milliseconds(1);
  timings.responsePass = std::chrono::milliseconds(1);
  return timings;
}

const char* const kFlushCache =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/")"
    R"( xmlns:vorm="urn:pelmar-management"><SOAP-ENV:Body><vorm:flushCache/>)"
    R"(</SOAP-ENV:Body></SOAP-ENV:Envelope>)";

std::string jobStatusResponse(int status) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/")"
         R"( xmlns:agentdata="urn:agent-management-data-structures")"
         R"( xmlns:vorn="urn:pelmar-notification"><SOAP-ENV:Body>)"
         R"(<vorn:UpdateJobStatusXmlResponse><vorn:result><agentdata:status>)" +
         std::to_string(status) +
         R"(</agentdata:status></vorn:result></vorn:UpdateJobStatusXmlResponse>)"
         R"(</SOAP-ENV:Body></SOAP-ENV:Envelope>)";
}

// The management service in the tunnel; flushCache answers status 7 or
// throws once when asked to.
class ManagementWrapper : public ZAD::ManagementServiceWrapper {
 public:
  // As the older agent's tunnel thread does before it binds the wrapper.
  ManagementWrapper() { prepareForZad(); }
  void serveRequest() override {
    ++serves;
    ManagementServiceWrapper::serveRequest();
  }
  int flushCache(vorm__flushCacheResponse& response) override {
    if (throwNext.exchange(false)) throw std::bad_alloc();
    response.result.status = 7;
    return SOAP_OK;
  }
  std::atomic<int> serves{0};
  std::atomic<bool> throwNext{false};
};

// A notification proxy in the tunnel.
class NotificationWrapper : public ZAD::SoapObjectWrapper, public pelmar_notificationProxy {
 public:
  NotificationWrapper() {
    vorn::SetupNotificationContext(this);
    prepareForZad();
  }
  struct soap* getSoap() override {
    return this;
  }
  // One call; its status, and the answer's result status in `answered`.
  int Call(const std::string& statusXml, int& answered) {
    vorn__UpdateJobStatusXmlResponse response;
    const int result = UpdateJobStatusXml("", nullptr, "job-1", "status", statusXml, response);
    answered = result == SOAP_OK ? response.result.status : -1000;
    destroy();
    return result;
  }
};

// The older agent's tunnel loop, without its pause: connect, serve until
// the pump fails, shut down, connect again.
class TunnelThread {
 public:
  TunnelThread(ZAD::ZadClient& client, ZAD::SoapObjectWrapper& wrapper,
               const AgentCredentials& credentials)
      : client_(client), wrapper_(wrapper), credentials_(credentials) {
    thread_ = std::thread([this] { Run(); });
  }
  ~TunnelThread() { Stop(); }
  void Stop() {
    stopping_ = true;
    client_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<int> escapes{0};

 private:
  void Run() {
    while (!stopping_) {
      try {
        const ZAD::NetworkStatus connected =
            client_.connecttoampserver(credentials_.key(), credentials_.certificate());
        if (connected <= ZAD::VersionMismatchFailure) break;
        while (connected == ZAD::Ok && !stopping_ && client_.handleIncoming(wrapper_) == 0) {
        }
      } catch (...) {
        // A stop during a connection's handshake ends it this way.
        if (!stopping_) ++escapes;
      }
      client_.shutdown();
    }
  }

  ZAD::ZadClient& client_;
  ZAD::SoapObjectWrapper& wrapper_;
  const AgentCredentials& credentials_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

std::vector<PeerEvent> framesIn(const std::vector<PeerEvent>& events, int type, int conn = -1) {
  std::vector<PeerEvent> out;
  for (const PeerEvent& e : events)
    if (e.event == "frame" && e.dir == "in" && e.type == type && (conn < 0 || e.conn == conn))
      out.push_back(e);
  return out;
}

auto hasFrames(int type, std::size_t count, int conn = -1) {
  return [=](const std::vector<PeerEvent>& events) {
    return framesIn(events, type, conn).size() >= count;
  };
}

// Logs that other threads write while the test waits for one of them.
class WatchingLogger : public csl::testing::RecordingLogger {
 public:
  int Log(const std::string& text, int /*severity*/, int /*flags*/) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::size_t id = text.find("ID=\"");
      if (id != std::string::npos)
        numbers_ += ' ' + text.substr(id + 4, text.find('"', id + 4) - id - 4) + ' ';
    }
    changed_.notify_all();
    return 1;
  }
  bool WaitFor(int number) {
    const std::string wanted = ' ' + std::to_string(number) + ' ';
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return numbers_.find(wanted) != std::string::npos; });
  }
  bool Seen(int number) {
    std::lock_guard<std::mutex> lock(mutex_);
    return numbers_.find(' ' + std::to_string(number) + ' ') != std::string::npos;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string numbers_;
};

class ZadClientTest : public ::testing::Test {
 protected:
  std::unique_ptr<ZAD::ZadClient> Client(ZadPeer& peer, ZAD::SoapObjectWrapper& wrapper,
                                         ZAD::ZadTimings timings = clientTimings(),
                                         std::vector<ZAD::ZadReconnection> schedule = {{3, 1}}) {
    auto client = std::make_unique<ZAD::ZadClient>(trustedCa(), timings);
    client->addClient(ZAD::ZADConfiguration("127.0.0.1", peer.port(), kAgent), wrapper,
                      std::move(schedule));
    return client;
  }

  AgentCredentials credentials_;
  csl::testing::RecordingLogger logger_;
  csl::testing::ScopedGlobalLogger scopedLogger_{&logger_};
  ZAD::testing::ScopedRegistrationMode connecting_{false};
};

class ZadPumpTest : public ZadClientTest {};

// A wrapper on a plain context, bound to a client that never connects.
class PlainWrapper : public ZAD::SoapObjectWrapper {
 public:
  PlainWrapper() { bind(client_, queue_); }
  struct soap* getSoap() override {
    return &context_;
  }
  void serveRequest() override { ++serves; }
  std::vector<std::unique_ptr<ZAD::Message>> Sent() {
    std::vector<std::unique_ptr<ZAD::Message>> sent;
    while (auto message = queue_.getnextmessage()) sent.push_back(std::move(message));
    return sent;
  }
  int serves = 0;

 private:
  struct soap context_;
  ZAD::ZadClient client_;
  ZAD::SendQueue queue_;
};

std::vector<std::uint8_t> stringsPayload(const std::vector<std::string>& texts) {
  return zad_test::bytesOf(stringsHex(texts));
}

TEST(ZadMessageHandlingTest, ResponsesReachOnlyTheCallThatWaitsForThem) {
  const struct {
    const char* name;
    std::int32_t state;
    std::string timedOut;
    std::vector<std::string> response;  // token, content type, envelope
    ZAD::Message::Status result;
    std::string soapText;  // afterwards
    int failureReason;     // 0: nothing sent
  } cases[] = {
      {"its own",
       ZAD::AwaitingResponse,
       "",
       {"t1", "c", "<mine/>"},
       ZAD::Message::Ok,
       "<mine/>",
       0},
      {"another call's",
       ZAD::AwaitingResponse,
       "",
       {"t2", "c", "<x/>"},
       ZAD::Message::Failed,
       "<kept/>",
       0},
      {"a call that gave up",
       ZAD::AwaitingResponse,
       "t0",
       {"t0", "c", "<late/>"},
       ZAD::Message::Failed,
       "<kept/>",
       0},
      {"nobody waits", ZAD::Idle, "", {"t1", "c", "<x/>"}, ZAD::Message::Failed, "<kept/>", 0},
      {"empty token",
       ZAD::AwaitingResponse,
       "",
       {"", "c", "<x/>"},
       ZAD::Message::Failed,
       "<kept/>",
       1},
      {"empty envelope",
       ZAD::AwaitingResponse,
       "",
       {"t1", "c", ""},
       ZAD::Message::Failed,
       "<kept/>",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlainWrapper wrapper;
    wrapper.token = "t1";
    wrapper.soapText = "<kept/>";
    wrapper.callState = c.state;
    wrapper.timedOutToken = c.timedOut;
    ZAD::SoapResponseMessage response(stringsPayload(c.response));
    EXPECT_EQ(response.handle(wrapper), c.result);
    EXPECT_EQ(wrapper.soapText, c.soapText);
    EXPECT_EQ(wrapper.callState, c.state);
    const auto sent = wrapper.Sent();
    ASSERT_EQ(sent.size(), c.failureReason == 0 ? 0u : 1u);
    if (c.failureReason != 0) {
      EXPECT_EQ(static_cast<ZAD::FailureMessage&>(*sent[0]).reason, c.failureReason);
    }
  }
}

TEST(ZadMessageHandlingTest, RequestsSetTheConsoleUserOrMeetABusyWrapper) {
  const struct {
    std::string caller;
    std::string user;
  } callers[] = {{"operator(console)", "operator"}, {"(console)", ""}, {"operator", ""}};
  for (const auto& c : callers) {
    PlainWrapper wrapper;
    ZAD::SoapRequestMessage request(
        stringsPayload({"t1", c.caller, "urn:a", ZAD::kSoapContentType, "<x/>"}));
    EXPECT_EQ(request.handle(wrapper), ZAD::Message::Ok);
    EXPECT_EQ(wrapper.consoleUser, c.user) << c.caller;
    EXPECT_EQ(wrapper.serves, 1);
    EXPECT_EQ(wrapper.callState, ZAD::Idle);
  }
  PlainWrapper busy;
  busy.callState = ZAD::ServingRequest;
  ZAD::SoapRequestMessage request(
      stringsPayload({"t2", "", "urn:a", ZAD::kSoapContentType, "<x/>"}));
  EXPECT_THROW(request.handle(busy), std::runtime_error);
  EXPECT_EQ(busy.serves, 0);
  EXPECT_TRUE(busy.Sent().empty());
  EXPECT_EQ(busy.soapText, "<x/>");
}
class ZadServeTest : public ZadClientTest {};
class ZadAgentCallTest : public ZadClientTest {};

TEST_F(ZadPumpTest, EchoesPlainAndCompressedKeepAlives) {
  ZadPeer peer(scenario(
      {std::string(kHandshake) + R"(, {"keepalive": "010203"}, {"gzip": [1, "010203"]})"}));
  ManagementWrapper wrapper;
  auto client = Client(peer, wrapper);
  TunnelThread tunnel(*client, wrapper, credentials_);
  const auto events = peer.waitFor(hasFrames(ZAD::KEEP_ALIVE_RESP, 2));
  const auto answers = framesIn(events, ZAD::KEEP_ALIVE_RESP);
  ASSERT_EQ(answers.size(), 2u);
  // The reader's kept zero byte is echoed; an inner payload has none.
  EXPECT_EQ(answers[0].payload, "01020300");
  EXPECT_EQ(answers[1].payload, "010203");
  EXPECT_EQ(wrapper.serves.load(), 0);
}

TEST_F(ZadPumpTest, IdleTunnelSendsKeepAliveAndReconnectsWhenUnanswered) {
  ZadPeer peer(scenario({kHandshake}));
  ManagementWrapper wrapper;
  ZAD::ZadTimings timings = clientTimings();
  timings.keepAliveIdle = std::chrono::milliseconds(0);
  timings.keepAliveAnswer = std::chrono::milliseconds(0);
  auto client = Client(peer, wrapper, timings);
  TunnelThread tunnel(*client, wrapper, credentials_);
  const auto events = peer.waitFor(hasFrames(ZAD::CONNECT, 1, 1));
  const auto keepAlives = framesIn(events, ZAD::KEEP_ALIVE_REQ, 0);
  ASSERT_EQ(keepAlives.size(), 1u);
  const std::string& zeros = keepAlives[0].payload;
  EXPECT_GE(zeros.size(), 2u);
  EXPECT_LE(zeros.size(), 32u);
  EXPECT_EQ(zeros, std::string(zeros.size(), '0'));
  // The old connection was told goodbye; the new one made a TLS session
  // and a handshake of its own.
  EXPECT_EQ(framesIn(events, ZAD::BYE, 0).size(), 1u);
  EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                          [](const PeerEvent& e) { return e.conn == 1 && e.event == "tls"; }));
  EXPECT_EQ(framesIn(events, ZAD::CONNECT, 1).size(), 1u);
}

TEST_F(ZadPumpTest, ByeReconnectsAfterItsDelay) {
  patterns::testing::ManualTime time;
  ZAD::ZadTimings timings = clientTimings();
  timings.clock = &time;
  timings.second = std::chrono::seconds(1);
  ZadPeer peer(scenario({std::string(kHandshake) + R"(, {"bye": 2})", kHandshake}));
  ManagementWrapper wrapper;
  auto client = Client(peer, wrapper, timings);
  TunnelThread tunnel(*client, wrapper, credentials_);
  peer.waitFor(hasFrames(ZAD::CONNECT, 1, 1));
  tunnel.Stop();
  // Virtual time passes only in the client's pauses.
  EXPECT_GE(time.Elapsed(), std::chrono::seconds(2));
  EXPECT_LT(time.Elapsed(), std::chrono::seconds(3));
}

TEST_F(ZadPumpTest, AbortMidFrameReconnectsAndTheLoopGoesOn) {
  ZadPeer peer(scenario({std::string(kHandshake) + R"(, {"raw": "0000001003"}, {"abort": 1})",
                         std::string(kHandshake) + R"(, {"keepalive": "aa"})"}));
  ManagementWrapper wrapper;
  auto client = Client(peer, wrapper);
  TunnelThread tunnel(*client, wrapper, credentials_);
  // A later connection answers; on a loaded machine the pump's own
  // reconnect may time out and the loop connect once more.
  const auto answered = [](const std::vector<PeerEvent>& events) {
    return std::any_of(events.begin(), events.end(), [](const PeerEvent& e) {
      return e.conn >= 1 && e.event == "frame" && e.dir == "in" && e.type == ZAD::KEEP_ALIVE_RESP;
    });
  };
  const auto events = peer.waitFor(answered);
  ASSERT_TRUE(answered(events));
  EXPECT_EQ(framesIn(events, ZAD::KEEP_ALIVE_RESP, 0).size(), 0u);
  for (const PeerEvent& e : framesIn(events, ZAD::KEEP_ALIVE_RESP)) EXPECT_EQ(e.payload, "aa00");
}

TEST_F(ZadPumpTest, RedirectsOnAnOpenTunnel) {
  const std::string greet8 =
      R"({"greet": 8}, {"read_greeting": 4}, {"greet": 7}, {"recv": 1}, {"okay": "x"})";
  const std::string greet8Then5 =
      R"({"greet": 8}, {"read_greeting": 4}, {"greet": 5}, {"recv": 1}, {"okay": "x"})";
  const struct {
    const char* name;
    std::string redirect;
    int listener;  // where the agent goes
    std::string greeting;
  } cases[] = {
      {"address", R"({"redirect_ip": 1})", 1, "5a414407"},
      {"host name", R"({"redirect_host": ["localhost", 1]})", 1, "5a414407"},
      // Back to the current server, offering at most version 5.
      {"unresolvable host name", R"({"redirect_host": ["no-such-host.invalid", 1]})", 0,
       "5a414405"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZadPeer peer(
        R"({"listeners": [)" +
        zad_test::listener("[[" + greet8 + ", " + c.redirect + "], [" + greet8Then5 + "]]") + ", " +
        zad_test::listener("[[" + greet8 + "]]") + "]}");
    ManagementWrapper wrapper;
    auto client = Client(peer, wrapper);
    TunnelThread tunnel(*client, wrapper, credentials_);
    const auto second = [&](const std::vector<PeerEvent>& events) {
      return std::count_if(events.begin(), events.end(), [&](const PeerEvent& e) {
               return e.event == "frame" && e.dir == "in" && e.type == ZAD::CONNECT &&
                      e.listener == c.listener && e.conn == (c.listener == 0 ? 1 : 0);
             }) == 1;
    };
    const auto events = peer.waitFor(second);
    ASSERT_TRUE(second(events));
    std::vector<std::string> greetings;
    for (const PeerEvent& e : events)
      if (e.event == "greeting") greetings.push_back(e.bytes);
    EXPECT_EQ(greetings, (std::vector<std::string>{"5a414407", c.greeting}));
  }
}

TEST_F(ZadServeTest, MalformedRequestsAreAnsweredWithFailures) {
  const struct {
    std::vector<std::string> strings;
    std::string token;
    int reason;
    std::string text;
  } cases[] = {
      {{"", "operator(console)", "urn:pelmar-management/flushCache", ZAD::kSoapContentType,
        kFlushCache},
       "",
       1,
       "Our internal callstate cache's token was empty"},
      {{"token-2", "", "", ZAD::kSoapContentType, kFlushCache},
       "token-2",
       3,
       "Soap Action in message was empty"},
      {{"token-3", "", "urn:pelmar-management/flushCache", ZAD::kSoapContentType, ""},
       "token-3",
       4,
       "Soap Message in ZAD message was empty"},
  };
  std::string steps = kHandshake;
  for (const auto& c : cases)
    steps += R"(, {"frame": [3, ")" + stringsHex(c.strings) + R"("]}, {"recv": 1})";
  ZadPeer peer(scenario({steps}));
  ManagementWrapper wrapper;
  auto client = Client(peer, wrapper);
  TunnelThread tunnel(*client, wrapper, credentials_);
  const auto failures =
      framesIn(peer.waitFor(hasFrames(ZAD::FAILURE, std::size(cases))), ZAD::FAILURE);
  ASSERT_EQ(failures.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    // Decoded by the peer: 26-byte token field, reason at 26, text at 30.
    EXPECT_EQ(failures[i].text("token"), cases[i].token);
    EXPECT_EQ(failures[i].field("reason"), std::to_string(cases[i].reason));
    EXPECT_EQ(failures[i].text("text"), cases[i].text);
  }
  EXPECT_EQ(wrapper.serves.load(), 0);
}

TEST_F(ZadServeTest, ManagementRequestsPlainAndCompressedAreServedOneEach) {
  const std::vector<std::string> first = {"token-1", "operator(console)",
                                          "urn:pelmar-management/flushCache", ZAD::kSoapContentType,
                                          kFlushCache};
  const std::vector<std::string> second = {"token-2", "", "urn:pelmar-management/flushCache",
                                           ZAD::kSoapContentType, kFlushCache};
  ZadPeer peer(scenario({std::string(kHandshake) + R"(, {"frame": [3, ")" + stringsHex(first) +
                         R"("]}, {"recv": 1}, {"gzip": [3, ")" + stringsHex(second) +
                         R"("]}, {"recv": 1})"}));
  ManagementWrapper wrapper;
  auto client = Client(peer, wrapper);
  TunnelThread tunnel(*client, wrapper, credentials_);
  const auto events = peer.waitFor(hasFrames(ZAD::GZIP_MESSAGE, 2));
  const auto answers = framesIn(events, ZAD::GZIP_MESSAGE);
  ASSERT_EQ(answers.size(), 2u);
  const char* tokens[] = {"token-1", "token-2"};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(answers[i].field("soap_type"), "4");
    EXPECT_EQ(answers[i].text("token"), tokens[i]);
    EXPECT_EQ(answers[i].text("ctype"), ZAD::kSoapContentType);
    EXPECT_EQ(answers[i].field("xml"), "1");
    EXPECT_EQ(answers[i].field("op"), "flushCacheResponse");
    EXPECT_NE(zad_test::bytesOf(answers[i].inner).size(), 0u);
  }
  EXPECT_EQ(framesIn(events, ZAD::SOAP_RESPONSE).size(), 0u);
  EXPECT_NE(answers[0].inner.find(hexText("<agentdata:status>7</agentdata:status>")),
            std::string::npos);
  tunnel.Stop();
  // Two serves, and neither asked the tunnel for a second request.
  EXPECT_EQ(wrapper.serves.load(), 2);
  EXPECT_EQ(wrapper.idleReceives, 0);
  EXPECT_EQ(wrapper.callState, ZAD::Idle);
}

TEST_F(ZadServeTest, AnExceptionWhileServingIsAnsweredAndTheTunnelGoesOn) {
  const std::vector<std::string> first = {"token-1", "", "urn:pelmar-management/flushCache",
                                          ZAD::kSoapContentType, kFlushCache};
  const std::vector<std::string> second = {"token-2", "", "urn:pelmar-management/flushCache",
                                           ZAD::kSoapContentType, kFlushCache};
  ZadPeer peer(scenario({std::string(kHandshake) + R"(, {"gzip": [3, ")" + stringsHex(first) +
                         R"("]}, {"recv": 1}, {"gzip": [3, ")" + stringsHex(second) +
                         R"("]}, {"recv": 1})"}));
  ManagementWrapper wrapper;
  wrapper.throwNext = true;
  auto client = Client(peer, wrapper);
  TunnelThread tunnel(*client, wrapper, credentials_);
  const auto answers = framesIn(peer.waitFor(hasFrames(ZAD::GZIP_MESSAGE, 2)), ZAD::GZIP_MESSAGE);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].text("token"), "token-1");
  EXPECT_EQ(answers[0].field("op"), "Fault");
  EXPECT_EQ(answers[1].text("token"), "token-2");
  EXPECT_EQ(answers[1].field("op"), "flushCacheResponse");
  EXPECT_EQ(tunnel.escapes.load(), 0);
}

TEST_F(ZadAgentCallTest, CallLeavesAsOneFrameAndAResponseFiledByTheTunnelReachesIt) {
  ZadPeer peer(
      scenario({std::string(kHandshake) + R"(, {"recv_request": "a"}, {"respond": ["a", )" +
                jsonString(jobStatusResponse(5)) + "]}"}));
  ManagementWrapper management;
  NotificationWrapper notification;
  auto client = Client(peer, management);
  client->addClient(ZAD::ZADConfiguration("elsewhere.example", 1, "other"), notification, {});
  ASSERT_EQ(client->connecttoampserver(credentials_.key(), credentials_.certificate()), ZAD::Ok);
  // Larger than any block of the runtime's output.
  const std::string big(300 * 1024, 'x');
  ASSERT_EQ(notification.send_UpdateJobStatusXml("", nullptr, "job-1", "status", big), SOAP_OK);
  EXPECT_EQ(notification.callState, ZAD::AwaitingResponse);
  // The tunnel's pump sends the request and files the answer.
  peer.waitFor([&](const std::vector<PeerEvent>&) {
    client->handleIncoming(management);
    return client->pendingResponses() == 1;
  });
  ASSERT_EQ(client->pendingResponses(), 1u);
  vorn__UpdateJobStatusXmlResponse response;
  ASSERT_EQ(notification.recv_UpdateJobStatusXml(response), SOAP_OK);
  EXPECT_EQ(response.result.status, 5);
  EXPECT_EQ(notification.callState, ZAD::Idle);

  const auto requests = framesIn(peer.events(), ZAD::GZIP_MESSAGE);
  ASSERT_EQ(requests.size(), 1u);
  const PeerEvent& request = requests[0];
  EXPECT_EQ(request.field("soap_type"), "3");
  const std::string token = request.text("token");
  EXPECT_EQ(token.size(), 25u);
  EXPECT_EQ(token.back(), '\n');
  EXPECT_EQ(request.text("caller"), "");
  EXPECT_EQ(request.text("action"), "urn:pelmar-notification/UpdateJobStatusXml");
  EXPECT_EQ(request.text("ctype"), "text/xml; charset=utf-8");
  EXPECT_EQ(request.field("envelope_start"), "3c");
  EXPECT_GT(std::stoul(request.field("envelope_len")), big.size());
  EXPECT_EQ(request.field("xml"), "1");
  EXPECT_EQ(request.field("op"), "UpdateJobStatusXml");
  client->shutdown();
}

TEST_F(ZadAgentCallTest, CallAfterATimedOutCallIsSentAndGetsItsOwnAnswer) {
  // The first answer comes only once the second request is there.
  ZadPeer peer(scenario({std::string(kHandshake) +
                         R"(, {"recv_request": "a"}, {"recv_request": "b"}, {"respond": ["a", )" +
                         jsonString(jobStatusResponse(1)) + R"(]}, {"respond": ["b", )" +
                         jsonString(jobStatusResponse(2)) + "]}"}));
  NotificationWrapper notification;
  ZAD::ZadTimings timings = clientTimings();
  // The 21 idle passes of the first call.
  timings.selectWait = std::chrono::milliseconds(500);
  auto client = Client(peer, notification, timings);
  ASSERT_EQ(client->connecttoampserver(credentials_.key(), credentials_.certificate()), ZAD::Ok);
  int answered = 0;
  EXPECT_NE(notification.Call("<first/>", answered), SOAP_OK);
  EXPECT_EQ(notification.callState, ZAD::Idle);
  EXPECT_EQ(notification.Call("<second/>", answered), SOAP_OK);
  EXPECT_EQ(answered, 2);
  const auto requests = framesIn(peer.events(), ZAD::GZIP_MESSAGE);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].text("token"), requests[1].text("token"));
  client->shutdown();
}

TEST_F(ZadAgentCallTest, CallGivesUpWhileTheTunnelReconnectsWithoutEnd) {
  WatchingLogger watching;
  csl::testing::ScopedGlobalLogger watchingLogger(&watching);
  ZadPeer peer(scenario({std::string(kHandshake) + R"(, {"close_listener": 1}, {"abort": 1})"}));
  ManagementWrapper management;
  NotificationWrapper notification;
  ZAD::ZadTimings timings = clientTimings();
  timings.sendWait = std::chrono::milliseconds(500);
  auto client = Client(peer, management, timings, {{0, 10}});
  client->addClient(ZAD::ZADConfiguration(), notification, {});
  TunnelThread tunnel(*client, management, credentials_);
  // The tunnel thread's pump is in its endless reconnection once a connect
  // has been refused.
  ASSERT_TRUE(watching.WaitFor(msg::kZadTcpConnectFailed));
  int answered = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(notification.Call("<status/>", answered), SOAP_OK);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, timings.sendWait + timings.selectWait + std::chrono::seconds(1));
  EXPECT_TRUE(watching.Seen(msg::kZadCallLockTimedOut));
  EXPECT_EQ(notification.callState, ZAD::Idle);
}

}  // namespace zad_client_test
