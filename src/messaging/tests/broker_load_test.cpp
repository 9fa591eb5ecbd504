// The broker under load and under connection churn, with real TLS clients.

#include <gtest/gtest.h>
#include <zmq.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "messaging/testing/broker_fixture.h"
#include "messaging/zmq_socket.h"

namespace tavro {
namespace {

using test::BrokerFixture;
using test::Waiter;

// Echoes each request and records, per sender, the order requests came in.
class OrderRecordingEcho : public MessageHandlerInterface {
 public:
  std::shared_ptr<MessageInterface> OnRequest(const std::string& sender, const void* data,
                                              std::size_t size) override {
    const std::string text(static_cast<const char*>(data), size);
    if (text.rfind("probe", 0) == 0) return std::make_shared<VectorMessage>(data, size);
    const long number = std::stol(text.substr(text.find(':') + 1));
    waiter.Change([&] {
      long& last = lastBySender[sender];
      if (number != last + 1)
        outOfOrder.push_back(sender + " " + std::to_string(last) + " -> " + text);
      last = number;
    });
    return std::make_shared<VectorMessage>(data, size);
  }
  void OnNotify(const std::string&, const void*, std::size_t) override {}
  Waiter waiter;
  std::map<std::string, long> lastBySender;
  std::vector<std::string> outOfOrder;
};

// Checks that the reply is its own request's payload.
class MatchingCallback : public RequestCallbackInterface {
 public:
  MatchingCallback(std::string expected, Waiter& waiter, long& done,
                   std::vector<std::string>& wrong)
      : expected_(std::move(expected)), waiter_(waiter), done_(done), wrong_(wrong) {}
  void OnReply(const void* data, std::size_t size) override {
    const std::string reply(static_cast<const char*>(data), size);
    waiter_.Change([&] {
      ++done_;
      if (reply != expected_) wrong_.push_back(expected_ + " answered by " + reply);
    });
  }
  void OnRequestError(const VI18NError& error) override {
    waiter_.Change([&] {
      ++done_;
      wrong_.push_back(expected_ + " failed: " + test::ErrorText(error));
    });
  }

 private:
  std::string expected_;
  Waiter& waiter_;
  long& done_;
  std::vector<std::string>& wrong_;
};

TEST(BrokerLoadTest, PipelinedRequestsOfFourTlsClientsKeepTheirOrderAndTheirReplies) {
  constexpr long kRequests = 10000;
  BrokerFixture f;
  auto echo = std::make_shared<OrderRecordingEcho>();
  auto worker = f.TlsClient("worker");
  // One request at a time in the service: it sees each sender's order.
  worker->PublishService("Echo", echo, 1);
  ASSERT_TRUE(f.observer->WaitFor("published worker Echo"));
  std::vector<std::shared_ptr<ZMQBrokerClient>> requesters;
  for (int i = 0; i < 4; ++i) requesters.push_back(f.TlsClient("requester-" + std::to_string(i)));
  // Until each requester's handshake is through, requests may fail: one
  // probe each, repeated until it is answered.
  for (auto& requester : requesters) {
    for (bool replied = false; !replied;) {
      auto probe = std::make_shared<test::RecordingCallback>();
      requester->RequestAsync("worker", "Echo", "probe:0", 7, probe);
      ASSERT_TRUE(probe->Wait());
      replied = probe->replied;
    }
  }

  Waiter waiter;
  long done = 0;
  std::vector<std::string> wrong;
  auto send = [&](int client, long number) {
    const std::string text = "requester-" + std::to_string(client) + ":" + std::to_string(number);
    requesters[client]->RequestAsync("worker", "Echo", text.data(), text.size(),
                                     std::make_shared<MatchingCallback>(text, waiter, done, wrong));
  };
  // Requesters 2 and 3 send from the pump's own thread: a trigger socket
  // whose callback sends one request per trigger.
  const std::string triggerEndpoint = "inproc://" + patterns::win::NewGuidString();
  ZMQSocket triggerSocket(f.context, ZMQ_PAIR);
  triggerSocket.Bind(triggerEndpoint);
  const SocketRef trigger(triggerSocket);
  f.pump->AddSocket(std::move(triggerSocket), [&](MessageInterface** parts, std::size_t) {
    const std::string text(static_cast<const char*>(parts[0]->Data()),
                           static_cast<std::size_t>(parts[0]->Size()));
    send(text[0] - '0', std::stol(text.substr(2)));
  });
  ZMQSocket triggers(f.context, ZMQ_PAIR);
  triggers.SetOption(ZMQ_SNDHWM, 0);
  triggers.Connect(triggerEndpoint);
  // The lowest number the echo saw was the probe's 0.
  for (long n = 1; n <= kRequests; ++n) {
    send(0, n);
    send(1, n);
    for (char client : {'2', '3'}) {
      const std::string text = std::string(1, client) + ":" + std::to_string(n);
      ZMQMessage message(text.data(), text.size());
      triggers.Send(message, 0);
    }
  }
  ASSERT_TRUE(waiter.WaitFor([&] { return done == 4 * kRequests; }, std::chrono::seconds(240)))
      << done << " of " << 4 * kRequests;
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first: " << wrong.front();
  std::lock_guard<std::mutex> lock(echo->waiter.Mutex());
  EXPECT_TRUE(echo->outOfOrder.empty()) << echo->outOfOrder.front();
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(echo->lastBySender["requester-" + std::to_string(i)], kRequests);
  f.pump->RemoveSocket(trigger);
}

TEST(BrokerLoadTest, StoppingWithRequestsInFlightReturns) {
  auto f = std::make_unique<BrokerFixture>();
  auto echo = std::make_shared<test::EchoService>();
  auto worker = f->TlsClient("worker");
  worker->PublishService("Echo", echo, 4);
  ASSERT_TRUE(f->observer->WaitFor("published worker Echo"));
  auto requester = f->TlsClient("requester");
  auto first = std::make_shared<test::RecordingCallback>();
  for (bool replied = false; !replied;) {
    first = std::make_shared<test::RecordingCallback>();
    requester->RequestAsync("worker", "Echo", "x", 1, first);
    ASSERT_TRUE(first->Wait());
    replied = first->replied;
  }
  std::vector<std::shared_ptr<test::RecordingCallback>> inFlight;
  for (int i = 0; i < 3000; ++i) {
    inFlight.push_back(std::make_shared<test::RecordingCallback>());
    requester->RequestAsync("worker", "Echo", "load", 4, inFlight.back());
  }
  // The clients, the broker, the pump and the context all end while
  // requests and replies are still on their way (the test times out if not).
  worker.reset();
  requester.reset();
  f.reset();
  for (auto& callback : inFlight) EXPECT_LE(callback->completions, 1);
}

TEST(BrokerLoadTest, ClosedConnectionsAreForgottenAndAReturningPeerGetsInAtOnce) {
  constexpr int kCycles = 150;
  BrokerFixture f;
  auto echo = std::make_shared<test::EchoService>();
  auto server = f.Local("_server");
  server->PublishService("Echo", echo, 4);
  ASSERT_TRUE(f.observer->WaitFor("published _server Echo"));
  const std::size_t before = f.broker->ClientCount();
  auto sawDisconnect = [&] {
    for (const std::string& event : f.observer->events) {
      if (event.rfind("disconnected", 0) == 0) return true;
    }
    return false;
  };
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    f.observer->waiter.Change([&] { f.observer->events.clear(); });
    // A worker that restarts keeps its name; alternate with fresh names.
    const std::string identity = cycle % 2 == 0 ? "returning" : "passing-" + std::to_string(cycle);
    auto client = f.TlsClient(identity);
    client->PublishService("Status", echo, 1);
    // A request sent before the handshake is through waits in the client's
    // session; the first one must succeed, without any reset.
    auto callback = std::make_shared<test::RecordingCallback>();
    client->RequestAsync("_server", "Echo", "hello", 5, callback);
    ASSERT_TRUE(callback->Wait());
    ASSERT_TRUE(callback->replied) << "cycle " << cycle << ": error " << callback->error;
    EXPECT_EQ(callback->reply, "echo:hello");
    // Announced anew each time: a returning peer was forgotten in between.
    ASSERT_TRUE(f.observer->WaitFor("published " + identity + " Status")) << "cycle " << cycle;
    f.clients.clear();
    client.reset();
    ASSERT_TRUE(f.observer->waiter.WaitFor(sawDisconnect)) << "cycle " << cycle;
    ASSERT_EQ(f.broker->ClientCount(), before) << "cycle " << cycle;
  }
  EXPECT_FALSE(f.trace.Has("Connection to \"returning\" has been reset."));
}

}  // namespace
}  // namespace tavro
