// The broker against broken and hostile peers: what they can make it keep or
// write stays bounded, and a peer taking its identity over gets in at once.

#include <gtest/gtest.h>
#include <zmq.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "csl/message_ids.h"
#include "messaging/message_frame.h"
#include "messaging/peer_fault_log.h"
#include "messaging/testing/broker_fixture.h"
#include "messaging/tvo_error.h"
#include "messaging/zmq_socket.h"
#include "patterns/testing/resident_memory.h"

namespace tavro {
// Named, not anonymous: the folder's tests are compiled together.
namespace hostile_peers_test {

using test::BrokerFixture;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The first record a TLS client sends.
ZMQMessage ClientHello(BrokerFixture& f) {
  TLSProtocol client(f.clientTls, f.xlog, f.trace);
  auto hello = client.GetDataToSend();
  return ZMQMessage(hello->Data(), hello->Size());
}

// A peer speaking raw ZeroMQ frames. It does not reconnect, so that a peer
// whose identity was taken over does not take it back.
ZMQSocket HostilePeer(ZMQContext& context, const std::string& endpoint,
                      const std::string& identity) {
  ZMQSocket socket(context, ZMQ_DEALER);
  if (!identity.empty()) socket.SetOption(ZMQ_IDENTITY, identity);
  socket.SetOption(ZMQ_LINGER, 0);
  // Only a safety net for a reply that never comes: a loaded machine may take
  // seconds to answer a burst of handshakes.
  socket.SetOption(ZMQ_RCVTIMEO, 60000);
  socket.SetOption(ZMQ_RECONNECT_IVL, -1);
  socket.Connect(endpoint);
  return socket;
}

// Polls a state nothing announces (the client table) until a deadline.
template <class Predicate>
bool Eventually(Predicate predicate, milliseconds timeout = milliseconds(15000)) {
  const auto deadline = Clock::now() + timeout;
  while (!predicate()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

std::vector<int> NumbersSince(test::RecordingXLog& xlog, std::size_t from = 0) {
  std::vector<int> numbers;
  const auto messages = xlog.Snapshot();
  for (std::size_t i = from; i < messages.size(); ++i) numbers.push_back(messages[i].GetNumber());
  return numbers;
}

double Megabytes(std::size_t bytes) {
  return static_cast<double>(bytes) / static_cast<double>(kMiB);
}

// What the process holds: heap in use, and resident memory.
struct Footprint {
  std::size_t heap = 0;
  std::size_t resident = 0;
};

Footprint Measure() {
  patterns::testing::ReleaseFreedMemory();
  return Footprint{patterns::testing::HeapInUse(), patterns::testing::ResidentBytes()};
}

// Nothing kept: the heap comes back within the margin, and so does resident
// memory unless the sanitizer's allocator keeps it. Closed connections are
// released by libzmq's own threads, a little later.
Footprint ExpectBackWithin(const Footprint& before, std::size_t margin) {
  const bool resident = !patterns::testing::UnderSanitizer();
  Footprint now = Measure();
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while ((now.heap >= before.heap + margin ||
          (resident && now.resident >= before.resident + margin)) &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(50));
    now = Measure();
  }
  EXPECT_LT(now.heap, before.heap + margin);
  if (resident) {
    EXPECT_LT(now.resident, before.resident + margin);
  }
  return now;
}

// The in-process service "_server" offering "Echo".
struct EchoServer {
  std::shared_ptr<test::EchoService> echo;
  std::shared_ptr<ZMQBrokerClient> client;
  bool published = false;
};

EchoServer ServeEcho(BrokerFixture& f) {
  EchoServer server{std::make_shared<test::EchoService>(), f.Local("_server")};
  server.client->PublishService("Echo", server.echo, 4);
  server.published = f.observer->WaitFor("published _server Echo");
  return server;
}

// A TLS client that publishes a service of its own and gets its own request
// back through the broker.
void PublishAndRequestItself(BrokerFixture& f, const std::string& identity) {
  auto echo = std::make_shared<test::EchoService>();
  auto client = f.TlsClient(identity);
  client->PublishService("Mirror", echo, 1);
  ASSERT_TRUE(f.observer->WaitFor("published " + identity + " Mirror"));
  auto callback = std::make_shared<test::RecordingCallback>();
  client->RequestAsync(identity, "Mirror", "own", 3, callback);
  ASSERT_TRUE(callback->Wait());
  ASSERT_TRUE(callback->replied) << "error " << callback->error;
  EXPECT_EQ(callback->reply, "echo:own");
}

TEST(PeerFaultLogTest, WritesTheFirstFaultOfAPeerAndKindAndCountsTheRest) {
  test::RecordingXLog xlog;
  PeerFaultLog log(xlog, std::chrono::seconds(60));
  const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
  const VI18NError form = MakeTvoError(msg::kUnexpectedMessageForm);
  const VI18NError unreadable =
      MakeTvoError(msg::kTlsDataUnreadable, kSeverityInformation, {"bad record"});
  for (int i = 0; i < 300; ++i) log.Report("10.0.0.5", form, start + milliseconds(i));
  log.Report("10.0.0.5", unreadable, start);
  log.Report("10.0.0.6", form, start);
  log.Flush(start + std::chrono::seconds(59));
  EXPECT_EQ(NumbersSince(xlog),
            (std::vector<int>{msg::kUnexpectedMessageForm, msg::kTlsDataUnreadable,
                              msg::kUnexpectedMessageForm}));
  // Once the interval is over, the count follows; faults not repeated add
  // nothing.
  log.Flush(start + std::chrono::seconds(61));
  auto messages = xlog.Snapshot();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[3].GetNumber(), msg::kPeerFaultsSuppressed);
  const auto& parameters = messages[3].GetParameters();
  ASSERT_EQ(parameters.size(), 3u);
  EXPECT_EQ(parameters[0].GetText(), "299");
  EXPECT_EQ(parameters[1].GetText(), std::to_string(msg::kUnexpectedMessageForm));
  EXPECT_EQ(parameters[2].GetText(), "10.0.0.5");
  // The next fault is written again, and a count still open when it comes
  // is written before it.
  log.Report("10.0.0.5", form, start + std::chrono::seconds(62));
  log.Report("10.0.0.5", form, start + std::chrono::seconds(63));
  log.Report("10.0.0.5", form, start + std::chrono::seconds(123));
  EXPECT_EQ(NumbersSince(xlog, 4),
            (std::vector<int>{msg::kUnexpectedMessageForm, msg::kPeerFaultsSuppressed,
                              msg::kUnexpectedMessageForm}));
}

TEST(PeerFaultLogTest, AFloodFromManyPeersIsCountedTogetherPastTheTrackedNumber) {
  test::RecordingXLog xlog;
  PeerFaultLog log(xlog, std::chrono::seconds(60));
  const Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
  const VI18NError form = MakeTvoError(msg::kUnexpectedMessageForm);
  const std::size_t peers = PeerFaultLog::kMaximumPeers + 100;
  for (std::size_t i = 0; i < peers; ++i) log.Report("peer-" + std::to_string(i), form, now);
  EXPECT_EQ(xlog.Snapshot().size(), PeerFaultLog::kMaximumPeers + 1);
  log.Flush(now + std::chrono::seconds(60));
  const auto messages = xlog.Snapshot();
  ASSERT_EQ(messages.size(), PeerFaultLog::kMaximumPeers + 2);
  EXPECT_EQ(messages.back().GetParameters()[0].GetText(), "99");
  EXPECT_EQ(messages.back().GetParameters()[2].GetText(), PeerFaultLog::kOtherPeers);
}

TEST(BrokerHostilePeersTest, HalfOpenPeersRefusedRepliesAndAFloodLeaveNothingBehind) {
  constexpr int kHelloPeers = 800;
  constexpr int kReplies = 40;
  constexpr int kMultipart = 300;
  BrokerFixture f(
      // Long enough that a loaded machine does not time the half-open peer
      // out between its hello and the reply sent to it.
      0, [](BrokerServiceConfiguration& configuration) { configuration.handshakeTimeout = 4000; });
  const EchoServer server = ServeEcho(f);
  ASSERT_TRUE(server.published);
  // One full round first, so that what is built once is in the baseline.
  PublishAndRequestItself(f, "warm-up");
  f.clients.resize(1);
  ASSERT_TRUE(Eventually([&] { return f.broker->ClientCount() == 1; }));
  // An in-process client that sends raw envelopes; known from here on.
  ZMQSocket replier = HostilePeer(f.context, f.localEndpoint, "_replier");
  MessageFrame uuid;
  uuid.type = SYSTEM_UUID;
  uuid.version = FRAME_VERSION;
  replier.Send(*uuid.Encode(), 0);
  ASSERT_TRUE(Eventually([&] { return f.broker->ClientCount() == 2; }));
  const std::size_t clientsBefore = f.broker->ClientCount();
  const std::size_t logBefore = f.xlog.Snapshot().size();
  const Footprint before = Measure();

  ZMQContext peerContext;
  std::vector<ZMQSocket> peers;
  // Peers that send a hello and then nothing; every fourth without a name.
  // One hello serves them all: the broker answers each in a session of its own.
  const ZMQMessage hello = ClientHello(f);
  for (int i = 0; i < kHelloPeers; ++i) {
    peers.push_back(
        HostilePeer(peerContext, f.TcpEndpoint(), i % 4 == 3 ? "" : "hello-" + std::to_string(i)));
    peers.back().Send(ZMQMessage(hello), 0);
  }
  for (ZMQSocket& peer : peers) ASSERT_GT(peer.Receive(0).Size(), 0u);  // the broker's answer
  // Half of them vanish; the others stay connected and silent.
  for (std::size_t i = 0; i < peers.size(); i += 2) peers[i].Close();

  // Replies to a peer whose handshake never finished are refused at once.
  // Its hello before each keeps it from timing out on a slow machine.
  ZMQSocket halfOpen = HostilePeer(peerContext, f.TcpEndpoint(), "half-open");
  MessageFrame reply;
  reply.type = REPLY;
  reply.destination = "half-open";
  reply.version = FRAME_VERSION;
  reply.payload.assign(kMiB, 'r');
  for (int i = 0; i < kReplies; ++i) {
    halfOpen.Send(ClientHello(f), 0);
    ASSERT_GT(halfOpen.Receive(0).Size(), 0u);
    reply.requestId = i;
    replier.Send(*reply.Encode(), 0);
    MessageFrame error(replier.Receive(0));
    ASSERT_EQ(error.type, ERROR);
    EXPECT_EQ(error.requestId, i);
    patterns::MemoryStream stream;
    stream.Write(error.payload.data(), error.payload.size());
    stream.Seek(0, patterns::SeekOrigin::Begin);
    I18NMessage::Message message;
    f.serializer.Deserialize(stream, message);
    ASSERT_EQ(message.GetNumber(), msg::kNoSuchService);
    ASSERT_EQ(message.GetParameters().size(), 2u);
    EXPECT_EQ(message.GetParameters()[1].GetText(), "half-open");
  }

  // A flood of multi-part messages from one peer, then a hello whose
  // answer shows the flood was handled.
  ZMQSocket flooder = HostilePeer(peerContext, f.TcpEndpoint(), "flooder");
  for (int i = 0; i < kMultipart; ++i) {
    flooder.Send(ZMQMessage("one", 3), ZMQ_SNDMORE);
    flooder.Send(ZMQMessage("two", 3), 0);
  }
  flooder.Send(ClientHello(f), 0);
  ASSERT_GT(flooder.Receive(0).Size(), 0u);

  // After the handshake time-out the broker holds none of them.
  ASSERT_TRUE(Eventually([&] { return f.broker->ClientCount() == clientsBefore; }))
      << f.broker->ClientCount() << " clients, " << clientsBefore << " before";
  const Footprint connected = Measure();
  peers.clear();
  halfOpen.Close();
  flooder.Close();
  const Footprint after = ExpectBackWithin(before, 16 * kMiB);
  const std::vector<int> logged = NumbersSince(f.xlog, logBefore);
  std::printf(
      "soak: clients %zu -> %zu; heap %.1f -> %.1f MB (%.1f with %d silent peers connected); "
      "resident "
      "%.1f -> %.1f MB; %zu log lines\n",
      clientsBefore, f.broker->ClientCount(), Megabytes(before.heap), Megabytes(after.heap),
      Megabytes(connected.heap), kHelloPeers / 2, Megabytes(before.resident),
      Megabytes(after.resident), logged.size());
  EXPECT_EQ(logged, std::vector<int>{msg::kUnexpectedMessageForm});

  // A peer that behaves still gets in and is served.
  PublishAndRequestItself(f, "clean");
}

TEST(BrokerHostilePeersTest, APeerReconnectingAtOnceUnderItsIdentityGetsInAtTheFirstTry) {
  constexpr int kCycles = 100;
  BrokerFixture f;
  const EchoServer server = ServeEcho(f);
  ASSERT_TRUE(server.published);
  ZMQContext peerContext;
  std::optional<ZMQSocket> halfDone;
  milliseconds slowest{0};
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    f.clients.resize(1);  // the previous "taker" closes
    // Now and then the name was last used by a handshake left half done,
    // whose connection is still open.
    if (cycle % 10 == 0) {
      halfDone.emplace(HostilePeer(peerContext, f.TcpEndpoint(), "taker"));
      halfDone->Send(ClientHello(f), 0);
      ASSERT_GT(halfDone->Receive(0).Size(), 0u);
    }
    const auto started = Clock::now();
    auto client = f.TlsClient("taker");
    auto callback = std::make_shared<test::RecordingCallback>();
    const std::string text = "cycle " + std::to_string(cycle);
    client->RequestAsync("_server", "Echo", text.data(), text.size(), callback);
    ASSERT_TRUE(callback->Wait());
    ASSERT_TRUE(callback->replied) << "cycle " << cycle << ": error " << callback->error;
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
    slowest = std::max(slowest, took);
    EXPECT_LT(took, milliseconds(1000)) << "cycle " << cycle;
  }
  std::printf("takeover: slowest of %d cycles %lld ms\n", kCycles,
              static_cast<long long>(slowest.count()));
  EXPECT_FALSE(f.trace.Has("Connection to \"taker\" has been reset."));
}

TEST(BrokerHostilePeersTest, ConnectionChurnKeepsTheClientTableAndMemoryFlat) {
  // OSTRAVEL_CHURN_CYCLES runs a fixed number of cycles instead (outside
  // the suite, for long runs).
  const char* fixed = std::getenv("OSTRAVEL_CHURN_CYCLES");
  const long cycles = fixed != nullptr ? std::atol(fixed) : -1;
  const auto budget = std::chrono::seconds(4);
  BrokerFixture f;
  const EchoServer server = ServeEcho(f);
  ASSERT_TRUE(server.published);
  const std::size_t clientsBefore = f.broker->ClientCount();
  auto cycle = [&](long n) {
    const std::string identity = n % 2 == 0 ? "returning" : "passing-" + std::to_string(n);
    f.observer->waiter.Change([&] { f.observer->events.clear(); });
    auto client = f.TlsClient(identity);
    client->PublishService("Status", server.echo, 1);
    auto callback = std::make_shared<test::RecordingCallback>();
    client->RequestAsync("_server", "Echo", "hello", 5, callback);
    ASSERT_TRUE(callback->Wait());
    ASSERT_TRUE(callback->replied) << "cycle " << n << ": error " << callback->error;
    ASSERT_TRUE(f.observer->WaitFor("published " + identity + " Status")) << "cycle " << n;
    f.clients.clear();
    client.reset();
    ASSERT_TRUE(Eventually([&] { return f.broker->ClientCount() == clientsBefore; }))
        << "cycle " << n;
  };
  for (long n = 0; n < 20; ++n) {
    cycle(n);
    if (HasFatalFailure()) return;
  }
  const std::size_t logBefore = f.xlog.Snapshot().size();
  const Footprint before = Measure();
  const auto started = Clock::now();
  long done = 0;
  while (cycles >= 0 ? done < cycles : Clock::now() - started < budget) {
    cycle(20 + done);
    if (HasFatalFailure()) return;
    ++done;
  }
  const Footprint after = ExpectBackWithin(before, 16 * kMiB);
  const std::size_t logged = f.xlog.Snapshot().size() - logBefore;
  std::printf(
      "churn: %ld cycles in %.1f s; clients %zu -> %zu; heap %.1f -> %.1f MB; resident %.1f -> "
      "%.1f MB; "
      "%zu log lines\n",
      done, std::chrono::duration<double>(Clock::now() - started).count(), clientsBefore,
      f.broker->ClientCount(), Megabytes(before.heap), Megabytes(after.heap),
      Megabytes(before.resident), Megabytes(after.resident), logged);
  EXPECT_EQ(f.broker->ClientCount(), clientsBefore);
  EXPECT_EQ(logged, 0u);
}

}  // namespace hostile_peers_test
}  // namespace tavro
