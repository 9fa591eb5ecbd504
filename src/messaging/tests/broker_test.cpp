#include <gtest/gtest.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "csl/message_ids.h"
#include "messaging/message_frame.h"
#include "messaging/testing/broker_fixture.h"
#include "messaging/zmq_socket.h"
#include "patterns/threadpool_interface.h"

namespace tavro {
namespace {

using test::BrokerFixture;
using test::EchoService;
using test::RecordingCallback;

class BrokerTest : public ::testing::Test {
 protected:
  BrokerFixture f;
  std::shared_ptr<EchoService> echo = std::make_shared<EchoService>();

  // Publishes the echo service on the client and waits until the broker
  // has announced it.
  void Publish(ZMQBrokerClient& client, const std::string& identity, std::size_t concurrency = 4) {
    client.PublishService("Echo", echo, concurrency);
    ASSERT_TRUE(f.observer->WaitFor("published " + identity + " Echo"));
  }

  static std::shared_ptr<RecordingCallback> Request(ZMQBrokerClient& client, const std::string& to,
                                                    const std::string& service,
                                                    const std::string& text) {
    auto callback = std::make_shared<RecordingCallback>();
    client.RequestAsync(to, service, text.data(), text.size(), callback);
    return callback;
  }
};

TEST_F(BrokerTest, InProcessClientsExchangeRequestsRepliesAndNotifications) {
  auto server = f.Local("_server");
  auto requester = f.Local("_requester");
  Publish(*server, "_server");
  auto callback = Request(*requester, "_server", "Echo", "hi");
  ASSERT_TRUE(callback->Wait());
  EXPECT_TRUE(callback->replied);
  EXPECT_EQ(callback->reply, "echo:hi");
  EXPECT_EQ(echo->LastSender(), "_requester");

  requester->Notify("_server", "Echo", "note", 4);
  ASSERT_TRUE(echo->waiter.WaitFor([&] { return echo->notifications.size() == 1; }));
  EXPECT_EQ(echo->notifications[0], "_requester:note");
  EXPECT_THROW(server->PublishService("Echo", echo, 1), VI18NError);
}

TEST_F(BrokerTest, UndeliverableRequestsAndFailingHandlersComeBackAsErrors) {
  auto server = f.Local("_server");
  auto requester = f.Local("_requester");
  Publish(*server, "_server");
  struct Case {
    std::string to, service, text;
    int error;
  };
  for (const Case& c : std::vector<Case>{{"_nobody", "Echo", "x", msg::kNoSuchClient},
                                         {"_server", "Missing", "x", msg::kNoSuchService},
                                         {"_server", "Echo", "throw", msg::kServiceFailed}}) {
    SCOPED_TRACE(c.to + "/" + c.service + "/" + c.text);
    auto callback = Request(*requester, c.to, c.service, c.text);
    ASSERT_TRUE(callback->Wait());
    EXPECT_EQ(callback->error, c.error);
  }
  // The handler's own exception reached the serving side's pool.
  ASSERT_TRUE(f.strategy.WaitForCount(1));
  EXPECT_EQ(f.strategy.texts[0], "handler failed");
}

TEST_F(BrokerTest, TimedOutRequestFailsOnceAndItsLateReplyIsLogged) {
  // A service that answers only when told to.
  struct Gate : MessageHandlerInterface {
    test::Waiter waiter;
    bool open = false;
    std::shared_ptr<MessageInterface> OnRequest(const std::string&, const void*,
                                                std::size_t) override {
      waiter.WaitFor([&] { return open; });
      return std::make_shared<VectorMessage>("late", 4);
    }
    void OnNotify(const std::string&, const void*, std::size_t) override {}
  };
  auto gate = std::make_shared<Gate>();
  auto server = f.Local("_server");
  auto requester = f.Local("_requester");
  server->PublishService("Gate", gate, 1);
  ASSERT_TRUE(f.observer->WaitFor("published _server Gate"));
  auto callback = std::make_shared<RecordingCallback>();
  requester->RequestAsyncTimeout("_server", "Gate", "q", 1, 0, callback);
  ASSERT_TRUE(callback->Wait());
  EXPECT_EQ(callback->error, msg::kRequestTimedOut);
  gate->waiter.Change([&] { gate->open = true; });
  ASSERT_TRUE(f.xlog.WaitForNumber(msg::kUnexpectedReply));
  EXPECT_EQ(callback->completions, 1);
}

// Holds every request until opened, counting the handler calls under way.
struct HeldService : MessageHandlerInterface {
  test::Waiter waiter;
  bool open = false;
  int inside = 0;
  int most = 0;
  std::shared_ptr<MessageInterface> OnRequest(const std::string&, const void* data,
                                              std::size_t size) override {
    waiter.Change([&] { most = std::max(most, ++inside); });
    waiter.WaitFor([&] { return open; });
    waiter.Change([&] { --inside; });
    const std::string text(static_cast<const char*>(data), size);
    if (text == "throw") throw std::runtime_error("held failed");
    return std::make_shared<VectorMessage>(data, size);
  }
  void OnNotify(const std::string&, const void*, std::size_t) override {}
};

// A service runs as many handlers at once as its limit allows while they
// block, never more, and a handler that throws holds up none of the
// requests queued behind it.
TEST_F(BrokerTest, AServiceRunsUpToItsLimitOfBlockedHandlersAndGoesOnPastAFailure) {
  auto server = f.Local("_server");
  auto requester = f.Local("_requester");
  constexpr int kRequests = 4;
  for (int limit : {1, 2, 3}) {
    SCOPED_TRACE(limit);
    const std::string service = "Held" + std::to_string(limit);
    auto held = std::make_shared<HeldService>();
    server->PublishService(service, held, static_cast<std::size_t>(limit));
    ASSERT_TRUE(f.observer->WaitFor("published _server " + service));
    std::vector<std::shared_ptr<RecordingCallback>> callbacks;
    for (const char* text : {"throw", "a", "b", "c"})
      callbacks.push_back(Request(*requester, "_server", service, text));
    ASSERT_TRUE(held->waiter.WaitFor([&] { return held->inside == limit; }));
    held->waiter.Change([&] { held->open = true; });
    for (int i = 0; i < kRequests; ++i) ASSERT_TRUE(callbacks[i]->Wait()) << i;
    EXPECT_EQ(callbacks[0]->error, msg::kServiceFailed);
    for (int i = 1; i < kRequests; ++i) EXPECT_TRUE(callbacks[i]->replied) << i;
    EXPECT_EQ(callbacks[3]->reply, "c");
    std::lock_guard<std::mutex> lock(held->waiter.Mutex());
    EXPECT_EQ(held->most, limit);
  }
  ASSERT_TRUE(f.strategy.WaitForCount(3));
  EXPECT_EQ(f.strategy.texts[0], "held failed");
}

TEST_F(BrokerTest, RemoteTlsClientTalksToInProcessClientAndReportsItsSystemUuid) {
  auto server = f.Local("_server");
  Publish(*server, "_server");
  auto worker = f.TlsClient("worker-1", "abc");
  worker->PublishService("Echo", echo, 2);
  ASSERT_TRUE(f.observer->WaitFor("published worker-1 Echo"));
  auto callback = Request(*worker, "_server", "Echo", "over tls");
  ASSERT_TRUE(callback->Wait());
  EXPECT_EQ(callback->reply, "echo:over tls");
  auto back = Request(*server, "worker-1", "Echo", "back");
  ASSERT_TRUE(back->Wait());
  EXPECT_EQ(back->reply, "echo:back");
  EXPECT_EQ(f.broker->GetClientSystemUUID("worker-1"), "abc");
  EXPECT_EQ(f.broker->GetClientSystemUUID("never-seen"), "");
  EXPECT_EQ(f.observer->Count("connected  127.0.0.1:"), 1u);
  EXPECT_EQ(f.observer->Count("published worker-1"), 1u);
}

TEST_F(BrokerTest, TcpPeerClaimingAnInProcessNameIsDropped) {
  auto impostor = f.Client("_x", f.TcpEndpoint(), false);
  impostor->PublishService("Echo", echo, 1);
  ASSERT_TRUE(
      f.trace.WaitFor("Dropped a message from the TCP client \"_x\", whose name is reserved for "
                      "in-process clients."));
  EXPECT_EQ(f.observer->Count("published _x"), 0u);
}

// A raw in-process DEALER that speaks envelopes by hand.
class RawPeer {
 public:
  RawPeer(ZMQContext& context, const std::string& identity, const std::string& endpoint)
      : socket_(context, ZMQ_DEALER) {
    socket_.SetOption(ZMQ_IDENTITY, identity);
    socket_.SetOption(ZMQ_LINGER, 0);
    socket_.SetOption(ZMQ_RCVTIMEO, 10000);
    socket_.Connect(endpoint);
  }
  void Send(const MessageFrame& frame) { socket_.Send(*frame.Encode(), 0); }
  MessageFrame Receive() { return MessageFrame(socket_.Receive(0)); }

 private:
  ZMQSocket socket_;
};

TEST_F(BrokerTest, ClientRefusesEnvelopesOfAnotherVersionAndForgedAnswers) {
  auto server = f.Local("_server");
  Publish(*server, "_server");
  RawPeer raw(f.context, "_raw", f.localEndpoint);
  MessageFrame old;
  old.type = REQUEST;
  old.requestId = 7;
  old.destination = "_server";
  old.service = "Echo";
  old.version = FRAME_VERSION;
  // Encode with the version bit cleared: an envelope of an older peer.
  auto encoded = old.Encode();
  static_cast<char*>(encoded->Data())[0] &= 0x7F;
  std::string bytes(static_cast<const char*>(encoded->Data()),
                    static_cast<std::size_t>(encoded->Size()) - 2);
  ZMQMessage legacy(bytes.data(), bytes.size());
  MessageFrame answer(legacy);
  ASSERT_EQ(answer.version, LEGACY_FRAME_VERSION);
  raw.Send(answer);  // re-encoded with 0x0703 in it, which is out of range
  const MessageFrame error = raw.Receive();
  EXPECT_EQ(error.type, ERROR);
  EXPECT_EQ(error.requestId, 7);
  EXPECT_EQ(error.version, FRAME_VERSION);
  EXPECT_EQ(error.sender, "_server");
  const std::string payload(error.payload.begin(), error.payload.end());
  EXPECT_NE(payload.find("\"Id\":9938"), std::string::npos) << payload;
  ASSERT_TRUE(f.xlog.WaitForNumber(msg::kRequestVersionUnsupported));
  EXPECT_TRUE(echo->LastSender().empty());

  // A reply from someone the request did not go to is ignored.
  auto requester = f.Local("_requester");
  auto callback = std::make_shared<RecordingCallback>();
  requester->RequestAsyncTimeout("_server", "Slow", "x", 1, 300, callback);
  MessageFrame forged;
  forged.type = REPLY;
  forged.requestId = 1;
  forged.destination = "_requester";
  forged.version = FRAME_VERSION;
  raw.Send(forged);
  ASSERT_TRUE(callback->Wait());
  EXPECT_FALSE(callback->replied);
}

// Threads of one client take turns at sending, each sometimes while another
// drains: what one thread sends still reaches the service in its order.
TEST_F(BrokerTest, NotificationsFromManyThreadsArriveInEachThreadsOrder) {
  auto server = f.Local("_server");
  auto sender = f.Local("_sender");
  Publish(*server, "_server", 1);  // one handler call at a time, in arrival order
  constexpr int kThreads = 4;
  constexpr int kEach = 1500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string text = std::to_string(t) + "." + std::to_string(i);
        sender->Notify("_server", "Echo", text.data(), text.size());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(echo->waiter.WaitFor([&] { return echo->notifications.size() == kThreads * kEach; },
                                   std::chrono::seconds(120)));
  std::vector<int> next(kThreads, 0);
  for (const std::string& note : echo->notifications) {
    const std::string text = note.substr(note.find(':') + 1);
    const int t = std::stoi(text.substr(0, text.find('.')));
    ASSERT_EQ(text, std::to_string(t) + "." + std::to_string(next[t]));
    ++next[t];
  }
}

TEST_F(BrokerTest, ManyMessagesArriveWithoutLossAndAStalledClientStallsNobody) {
  auto server = f.Local("_server");
  auto requester = f.Local("_requester");
  Publish(*server, "_server", 64);
  // A client that publishes and then never reads again.
  RawPeer stalled(f.context, "_stalled", f.localEndpoint);
  MessageFrame publish;
  publish.type = PUBLISH_SERVICE;
  publish.service = "Sink";
  publish.version = FRAME_VERSION;
  stalled.Send(publish);
  ASSERT_TRUE(f.observer->WaitFor("published _stalled Sink"));

  // 50,000 requests and their replies: 100,000 messages between two clients.
  constexpr int kCount = 50000;
  struct Counter : RequestCallbackInterface {
    std::atomic<int> replies{0}, errors{0};
    test::Waiter waiter;
    void OnReply(const void*, std::size_t) override { Done(replies); }
    void OnRequestError(const VI18NError&) override { Done(errors); }
    void Done(std::atomic<int>& n) {
      ++n;
      if (replies + errors == kCount) waiter.Change([] {});
    }
  };
  auto counter = std::make_shared<Counter>();
  for (int i = 0; i < kCount; ++i) {
    if (i % 5 == 0) requester->Notify("_stalled", "Sink", "flood", 5);
    requester->RequestAsync("_server", "Echo", "ping", 4, counter);
  }
  ASSERT_TRUE(counter->waiter.WaitFor([&] { return counter->replies + counter->errors == kCount; },
                                      std::chrono::seconds(120)));
  EXPECT_EQ(counter->replies, kCount);
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// Records a client's connection changes.
class ConnectionLog : public BrokerObserverInterface {
 public:
  void OnConnect(BrokerInterface&, const std::string& address) override {
    Add("connect " + address);
  }
  void OnReconnect(BrokerInterface&, const std::string&) override {}
  void OnDisconnect(BrokerInterface&, const std::string& address) override {
    Add("disconnect " + address);
  }
  void Add(const std::string& event) {
    waiter.Change([&] { events.push_back(event); });
  }
  bool WaitForCount(std::size_t n) {
    return waiter.WaitFor([&] { return events.size() >= n; });
  }
  test::Waiter waiter;
  std::vector<std::string> events;
};

TEST_F(BrokerTest, TlsSessionsRecoverWhenTheBrokerRestarts) {
  auto worker = f.TlsClient("worker-a");
  auto requester = f.TlsClient("worker-b");
  auto log = std::make_shared<ConnectionLog>();
  requester->Attach(log);
  Publish(*worker, "worker-a");
  auto first = Request(*requester, "worker-a", "Echo", "before");
  ASSERT_TRUE(first->Wait());
  ASSERT_EQ(first->reply, "echo:before");

  // A new broker on the same port knows neither client nor their sessions.
  const int port = f.broker->BoundPort();
  f.broker->Stop();
  f.broker.reset();
  // The old listener closes in the background: the port frees up shortly.
  for (int attempt = 0; !f.broker; ++attempt) {
    try {
      f.broker = f.MakeBroker(port);
    } catch (const VI18NError& e) {
      ASSERT_LT(attempt, 100) << test::ErrorText(e);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  auto observer = std::make_shared<test::RecordingObserver>();
  f.broker->Attach(observer);

  // The stale sessions are refused; one alert tells each client to start
  // anew, and the worker publishes again through its new session.
  ASSERT_TRUE(observer->WaitFor("published worker-a Echo"));
  std::shared_ptr<RecordingCallback> callback;
  for (int attempt = 0; attempt < 20; ++attempt) {
    callback = std::make_shared<RecordingCallback>();
    requester->RequestAsyncTimeout("worker-a", "Echo", "after", 5, 2000, callback);
    ASSERT_TRUE(callback->Wait());
    if (callback->replied) break;
    EXPECT_TRUE(callback->error == msg::kBrokerConnectionReset ||
                callback->error == msg::kRequestTimedOut)
        << callback->error;
  }
  EXPECT_EQ(callback->reply, "echo:after");
  EXPECT_TRUE(f.trace.Has("Connection to \"worker-a\" has been reset."));
  // The log is attached after the client started, so its first connect may
  // have come before it.
  const std::string endpoint = f.TcpEndpoint();
  ASSERT_TRUE(log->waiter.WaitFor([&] {
    const auto& e = log->events;
    return e.size() >= 2 && e.back() == "connect " + endpoint &&
           e[e.size() - 2] == "disconnect " + endpoint;
  }));
  std::lock_guard<std::mutex> lock(log->waiter.Mutex());
  std::vector<std::string> expected{"disconnect " + endpoint, "connect " + endpoint};
  if (log->events.size() == 3) expected.insert(expected.begin(), "connect " + endpoint);
  EXPECT_EQ(log->events, expected);
}

TEST_F(BrokerTest, ResetClientsThatStaySilentAreForgotten) {
  auto server = f.Local("_server");
  Publish(*server, "_server");
  const std::size_t before = f.broker->ClientCount();
  // A TCP peer that does not speak TLS: its entry is reset at once. It stays
  // connected, since a closed connection is forgotten anyway.
  ZMQSocket junk(f.context, ZMQ_DEALER);
  junk.SetOption(ZMQ_IDENTITY, std::string("junk"));
  junk.SetOption(ZMQ_LINGER, 0);
  junk.Connect(f.TcpEndpoint());
  ZMQMessage garbage("not tls at all", 14);
  junk.Send(garbage, 0);
  ASSERT_TRUE(f.trace.WaitFor("Connection to \"junk\" has been reset."));
  EXPECT_EQ(f.broker->ClientCount(), before + 1);
  f.broker->SetIdleResetLimit(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  // Any later message lets the broker look: the silent reset entry goes,
  // the live clients stay.
  auto callback = Request(*f.Local("_requester"), "_server", "Echo", "x");
  ASSERT_TRUE(callback->Wait());
  EXPECT_EQ(callback->reply, "echo:x");
  EXPECT_EQ(f.broker->ClientCount(), before + 1);  // "_requester" came, "junk" went
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

TEST_F(BrokerTest, RequestIdsCountUpAcrossNotificationsAndOldRepliesAreRefused) {
  auto client = f.Local("_client");
  RawPeer raw(f.context, "_raw", f.localEndpoint);
  MessageFrame publish;
  publish.type = PUBLISH_SERVICE;
  publish.service = "Sink";
  publish.version = FRAME_VERSION;
  raw.Send(publish);
  ASSERT_TRUE(f.observer->WaitFor("published _raw Sink"));
  auto first = std::make_shared<RecordingCallback>();
  client->RequestAsync("_raw", "Sink", "a", 1, first);
  client->Notify("_raw", "Sink", "b", 1);
  auto third = std::make_shared<RecordingCallback>();
  client->RequestAsync("_raw", "Sink", "c", 1, third);
  std::vector<std::pair<std::int32_t, std::int32_t>> seen;
  std::vector<MessageFrame> requests;
  for (int i = 0; i < 3; ++i) {
    MessageFrame frame = raw.Receive();
    seen.emplace_back(frame.type, frame.requestId);
    if (frame.type == REQUEST) requests.push_back(frame);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                      {REQUEST, 1}, {NOTIFICATION, 2}, {REQUEST, 3}}));

  // An answer in an older envelope fails the request it answers with 9935.
  MessageFrame reply;
  reply.type = REPLY;
  reply.requestId = 1;
  reply.destination = "_client";
  reply.version = LEGACY_FRAME_VERSION;
  raw.Send(reply);
  ASSERT_TRUE(first->Wait());
  EXPECT_EQ(first->error, msg::kReplyVersionUnsupported);
  const auto& parameters = first->errorMessage.GetParameters();
  ASSERT_EQ(parameters.size(), 3u);
  EXPECT_EQ(parameters[0].GetText(), "_raw");
  EXPECT_EQ(parameters[1].GetText(), "7");
  EXPECT_EQ(parameters[2].GetText(), "3");
  reply.requestId = 3;
  reply.version = FRAME_VERSION;
  reply.payload = {'o', 'k'};
  raw.Send(reply);
  ASSERT_TRUE(third->Wait());
  EXPECT_EQ(third->reply, "ok");

  // An error whose message cannot be read still completes its request.
  auto fourth = std::make_shared<RecordingCallback>();
  client->RequestAsync("_raw", "Sink", "d", 1, fourth);
  const MessageFrame request = raw.Receive();
  MessageFrame unreadable;
  unreadable.type = ERROR;
  unreadable.requestId = request.requestId;
  unreadable.destination = "_client";
  unreadable.version = FRAME_VERSION;
  unreadable.payload = {'{', 'x'};
  raw.Send(unreadable);
  ASSERT_TRUE(fourth->Wait());
  EXPECT_EQ(fourth->error, msg::kFreeText);
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

TEST_F(BrokerTest, StartTwiceIsRefusedAndStartAfterStopServesAgain) {
  // In process only (port -1): no port check, no TCP listener to wait for.
  f.broker->Stop();
  f.broker = f.MakeBroker(-1);
  EXPECT_EQ(f.broker->BoundPort(), -1);
  f.observer = std::make_shared<test::RecordingObserver>();
  f.broker->Attach(f.observer);
  try {
    f.broker->Start();
    FAIL() << "no error";
  } catch (const VI18NError& e) {
    EXPECT_EQ(test::ErrorText(e), "The ZeroMQ broker service has already started.");
  }
  f.broker->Stop();
  f.broker->Stop();
  f.broker->Start();
  auto server = f.Local("_server");
  auto requester = f.Local("_requester");
  Publish(*server, "_server");
  auto callback = Request(*requester, "_server", "Echo", "again");
  ASSERT_TRUE(callback->Wait());
  EXPECT_EQ(callback->reply, "echo:again");
}

TEST_F(BrokerTest, ABusyPortFailsStartBeforeAnySocketExists) {
  BrokerServiceConfiguration configuration;
  configuration.address = "127.0.0.1";
  configuration.port = f.broker->BoundPort();
  test::TestLifetime lifetime;
  ZMQBrokerService second(f.context, *f.pump, lifetime, f.pool, f.serializer, f.xlog, f.trace,
                          f.sockets, nullptr, nullptr, &patterns::win::NewGuidString,
                          configuration);
  try {
    second.Start();
    FAIL() << "no error";
  } catch (const VI18NError& e) {
    ASSERT_NE(e.GetMessage(), nullptr);
    EXPECT_EQ(e.GetMessage()->GetNumber(), msg::kBrokerPortUnavailable);
    EXPECT_EQ(e.GetMessage()->GetSeverity(), 4);
    EXPECT_EQ(e.GetMessage()->GetParameters()[0].GetText(), std::to_string(configuration.port));
  }
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// Sends from other threads and from the pump's own loop (replies drained
// after received data) must reach the socket in the protocol's order, or
// the TLS stream breaks and requests vanish.
TEST_F(BrokerTest, TlsRequestsInFlightWhileRepliesArriveAllComplete) {
  auto worker = f.TlsClient("worker-a");
  auto requester = f.TlsClient("worker-b");
  Publish(*worker, "worker-a", 64);
  constexpr int kCount = 3000;
  struct Counter : RequestCallbackInterface {
    test::Waiter waiter;
    int replies = 0, errors = 0;
    void OnReply(const void*, std::size_t) override {
      waiter.Change([&] { ++replies; });
    }
    void OnRequestError(const VI18NError&) override {
      waiter.Change([&] { ++errors; });
    }
  };
  auto counter = std::make_shared<Counter>();
  const std::string payload(300, 'p');
  for (int i = 0; i < kCount; ++i) {
    requester->RequestAsync("worker-a", "Echo", payload.data(), payload.size(), counter);
  }
  ASSERT_TRUE(counter->waiter.WaitFor([&] { return counter->replies + counter->errors == kCount; },
                                      std::chrono::seconds(60)))
      << counter->replies << " replies, " << counter->errors << " errors";
  EXPECT_EQ(counter->replies, kCount);
}

// Holds a client's pool items until the test runs them, so that answers pile
// up behind one item.
class HeldPool : public patterns::ThreadpoolInterface {
 public:
  void Schedule(std::shared_ptr<patterns::AsyncCallbackInterface> callback) override {
    ScheduleAfter(std::move(callback), 0);
  }
  std::shared_ptr<patterns::AsyncWaitInterface> ScheduleAfter(
      std::shared_ptr<patterns::AsyncCallbackInterface> callback, std::uint32_t) override {
    waiter.Change([&] { items.push_back(std::move(callback)); });
    return std::make_shared<NoWait>();
  }
  // The oldest item, or null when none comes.
  std::shared_ptr<patterns::AsyncCallbackInterface> Take() {
    std::shared_ptr<patterns::AsyncCallbackInterface> item;
    waiter.WaitFor([&] { return !items.empty(); });
    std::lock_guard<std::mutex> lock(waiter.Mutex());
    if (items.empty()) return nullptr;
    item = std::move(items.front());
    items.erase(items.begin());
    return item;
  }

 private:
  struct NoWait : patterns::AsyncWaitInterface {
    void Wait(bool) override {}
  };
  test::Waiter waiter;
  std::vector<std::shared_ptr<patterns::AsyncCallbackInterface>> items;
};

// Answers that arrive together reach the pool as one item; a callback that
// throws must neither lose the answers behind it nor keep its failure from
// the pool's exception handler.
TEST_F(BrokerTest, AnswersBehindAThrowingCallbackStillArriveAndEachFailureLeavesItsItem) {
  auto worker = f.TlsClient("worker-a");
  Publish(*worker, "worker-a", 64);
  HeldPool held;
  auto requester = test::MakeOwned<ZMQBrokerClient>([&](test::TestLifetime& lifetime) {
    return std::make_unique<ZMQBrokerClient>(
        f.context, *f.pump, lifetime, held, f.serializer, f.xlog, f.trace,
        [&] { return std::make_shared<TLSProtocol>(f.clientTls, f.xlog, f.trace); },
        &patterns::win::NewGuidString, "worker-b", "", f.TcpEndpoint(), 0x0806, 0x0806);
  });
  constexpr int kCount = 500;
  constexpr int kEvery = 50;
  struct Throwing : RequestCallbackInterface {
    test::Waiter waiter;
    int replies = 0;
    void OnReply(const void*, std::size_t) override {
      int seen = 0;
      waiter.Change([&] { seen = ++replies; });
      if (seen % kEvery == 0) throw std::runtime_error("callback failed");
    }
    void OnRequestError(const VI18NError&) override {}
  };
  auto callback = std::make_shared<Throwing>();
  for (int i = 0; i < kCount; ++i) requester->RequestAsync("worker-a", "Echo", "x", 1, callback);
  // Every request served: the replies are on their way while the first
  // item still waits.
  ASSERT_TRUE(echo->waiter.WaitFor([&] { return echo->served == kCount; }));
  int items = 0;
  int failures = 0;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(callback->waiter.Mutex());
      if (callback->replies == kCount) break;
    }
    auto item = held.Take();
    ASSERT_TRUE(item) << callback->replies << " replies";
    ++items;
    try {
      item->Run();
    } catch (const std::runtime_error&) {
      ++failures;
    }
  }
  EXPECT_EQ(failures, kCount / kEvery);
  EXPECT_LT(items, kCount);  // they came in batches
}

}  // namespace
}  // namespace tavro
