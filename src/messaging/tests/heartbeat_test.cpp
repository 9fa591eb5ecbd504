#include <gtest/gtest.h>

#include <stdexcept>

#include "messaging/broker_mock.h"
#include "messaging/heartbeat_broker_client_decorator.h"
#include "messaging/testing/test_support.h"

namespace tavro {
namespace {

// A broker whose observers and notifications the test sees.
class ObservedBroker : public mocks::BrokerMock {
 public:
  void Attach(const std::weak_ptr<BrokerObserverInterface>& observer) override {
    observers.push_back(observer);
  }
  void Notify(const std::string& client, const std::string& service, const void* data,
              std::size_t size) override {
    if (failSends) throw std::runtime_error("connection gone");
    sent.push_back(client + "/" + service + "/" +
                   std::string(static_cast<const char*>(data), size));
    BrokerMock::Notify(client, service, data, size);
  }
  std::vector<std::weak_ptr<BrokerObserverInterface>> observers;
  std::vector<std::string> sent;
  bool failSends = false;
};

class RecordingObserver : public BrokerObserverInterface {
 public:
  explicit RecordingObserver(ObservedBroker& broker) : broker_(broker) {}
  void OnConnect(BrokerInterface& from, const std::string& a) override {
    Record(from, "connect " + a);
  }
  void OnReconnect(BrokerInterface& from, const std::string& a) override {
    Record(from, "reconnect " + a);
  }
  void OnDisconnect(BrokerInterface& from, const std::string& a) override {
    Record(from, "disconnect " + a);
  }
  void Record(BrokerInterface& from, const std::string& what) {
    events.push_back(what + " after " + std::to_string(broker_.sent.size()) + " beats");
    reporters.push_back(&from);
  }
  std::vector<std::string> events;
  std::vector<BrokerInterface*> reporters;

 private:
  ObservedBroker& broker_;
};

struct Fixture {
  explicit Fixture(int interval) {
    decorator = test::MakeOwned<HeartbeatBrokerClientDecorator>(
        [&](patterns::LifetimeManagerInterface& lifetime) {
          return std::make_unique<HeartbeatBrokerClientDecorator>(pool, lifetime, broker, interval,
                                                                  trace);
        });
    observer = std::make_shared<RecordingObserver>(broker);
    decorator->Attach(observer);
  }
  void Connect() {
    ASSERT_EQ(broker.observers.size(), 1u);
    broker.observers[0].lock()->OnConnect(broker, "tcp://x");
  }
  test::ManualThreadpool pool;
  ObservedBroker broker;
  test::RecordingTrace trace;
  std::shared_ptr<HeartbeatBrokerClientDecorator> decorator;
  std::shared_ptr<RecordingObserver> observer;
};

TEST(Heartbeat, FirstBeatBeforeObserversThenOnePerInterval) {
  Fixture f(500);
  f.Connect();
  EXPECT_EQ(f.broker.sent, std::vector<std::string>{"__COORDINATOR/BrokerClientMonitor/HB"});
  EXPECT_EQ(f.observer->events, std::vector<std::string>{"connect tcp://x after 1 beats"});
  EXPECT_EQ(f.observer->reporters[0], f.decorator.get()) << "observers see the decorator";
  ASSERT_EQ(f.pool.pending.size(), 1u);
  EXPECT_EQ(f.pool.pending[0].second, 2000u) << "500 ms is raised to the minimum";

  f.broker.observers[0].lock()->OnConnect(f.broker, "tcp://x");
  EXPECT_EQ(f.broker.sent.size(), 1u) << "no extra beat while running";
  f.pool.RunNext();
  EXPECT_EQ(f.broker.sent.size(), 2u);
  ASSERT_EQ(f.pool.pending.size(), 1u);

  f.broker.observers[0].lock()->OnReconnect(f.broker, "tcp://y");
  EXPECT_EQ(f.observer->events.back(), "reconnect tcp://y after 2 beats");
  EXPECT_EQ(f.pool.pending.size(), 1u);
}

TEST(Heartbeat, DisconnectStopsTheChainAfterAtMostOneBeat) {
  Fixture f(3000);
  f.Connect();
  f.broker.observers[0].lock()->OnDisconnect(f.broker, "tcp://x");
  EXPECT_EQ(f.observer->events.back(), "disconnect tcp://x after 1 beats");
  ASSERT_EQ(f.pool.pending.size(), 1u);
  EXPECT_EQ(f.pool.pending[0].second, 3000u);
  f.pool.RunNext();
  EXPECT_EQ(f.broker.sent.size(), 2u) << "the beat already scheduled still goes";
  EXPECT_TRUE(f.pool.pending.empty())
      << "and schedules no successor: the monitor sees the client go";

  f.Connect();
  EXPECT_EQ(f.broker.sent.size(), 3u) << "a new connection restarts at once";
  EXPECT_EQ(f.pool.pending.size(), 1u);
}

TEST(Heartbeat, FailedSendIsTracedAndTheChainGoesOn) {
  Fixture f(2000);
  f.broker.failSends = true;
  f.Connect();
  EXPECT_EQ(f.observer->events.size(), 1u);
  ASSERT_EQ(f.pool.pending.size(), 1u);
  f.pool.RunNext();
  EXPECT_EQ(f.pool.pending.size(), 1u);
  ASSERT_EQ(f.trace.lines.size(), 2u);
  EXPECT_EQ(f.trace.lines[0].second, "Heartbeat could not be sent: connection gone");
  f.broker.failSends = false;
  f.pool.RunNext();
  EXPECT_EQ(f.broker.sent.size(), 1u);
}

TEST(Heartbeat, OffOnlyForwards) {
  for (int interval : {0, -1}) {
    Fixture f(interval);
    EXPECT_TRUE(f.broker.observers.empty());
    auto callback = std::shared_ptr<RequestCallbackInterface>();
    f.decorator->RequestAsync("c", "s", "q", 1, callback);
    f.decorator->RequestAsyncTimeout("c", "s", "qq", 2, 10, callback);
    f.decorator->Notify("c", "s", "n", 1);
    f.decorator->PublishService("P", {}, 3);
    EXPECT_EQ(f.broker.requests.size(), 2u);
    EXPECT_EQ(f.broker.requests[1]->Size(), 2u);
    EXPECT_EQ(f.broker.sent, std::vector<std::string>{"c/s/n"});
    EXPECT_EQ(f.broker.publishedServices, std::vector<std::string>{"P"});
    EXPECT_TRUE(f.observer->events.empty());
  }
}

TEST(Heartbeat, ScheduledBeatAfterTheOwnerIsGoneDoesNothing) {
  Fixture f(2000);
  f.Connect();
  auto pending = f.pool.pending[0].first;
  f.decorator.reset();
  pending->Run();
  EXPECT_EQ(f.broker.sent.size(), 1u);
  HeartbeatMessage message;
  EXPECT_EQ(std::string(static_cast<const char*>(message.Data()), message.Size()), "HB");
}

}  // namespace
}  // namespace tavro
