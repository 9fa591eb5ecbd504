// The library's services over the real broker: a worker connects over TCP
// with TLS, the coordinator side sits on its own connection.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "messaging/coordinated_time_client.h"
#include "messaging/heartbeat_broker_client_decorator.h"
#include "messaging/job_events_client.h"
#include "messaging/testing/broker_fixture.h"
#include "messaging/testing/test_support.h"
#include "patterns/system_clock_interface.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"

namespace tavro {
namespace {

// Keeps the names of the missed events it receives, from any thread.
class MissedEvents : public agent::JobEventsInterface {
 public:
  void RaiseStartEvent(const std::string&, const std::string&, agent::BackupPlatform,
                       agent::OperationType, const isotime&, const std::string&, const std::string&,
                       int, bool, bool, const std::string&, agent::CompressionLevel) override {}
  void RaiseFinishEvent(const std::string&, const std::string&, agent::BackupPlatform,
                        agent::OperationType, const isotime&, const std::string&,
                        agent::OperationState, std::uint32_t, std::uint64_t, std::uint64_t,
                        std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t) override {}
  void RaiseMissedEvent(const std::string&, const std::string& job, agent::BackupPlatform,
                        agent::OperationType, const isotime&, const isotime&) override {
    waiter.Change([&] { jobs.push_back(job); });
  }
  test::Waiter waiter;
  std::vector<std::string> jobs;
};

TEST(BrokerServices, JobEventsRaisedWhileTheReceiverIsDownArriveInOrder) {
  test::BrokerFixture f;
  auto worker = f.TlsClient("worker-1");
  platform::testing::TempFolder folder;
  patterns::win::FileStorage storage(folder.path());
  auto client = test::MakeOwned<JobEventsClient>([&](patterns::LifetimeManagerInterface& lifetime) {
    return std::make_unique<JobEventsClient>(
        *worker, "JOBS", static_cast<patterns::AdvancedStorageInterface&>(storage), lifetime,
        f.pool, f.trace, 100);
  });
  for (int i = 0; i < 5; ++i) {
    client->RaiseMissedEvent("p", "job" + std::to_string(i), agent::HYPERV, agent::BACKUP,
                             test::MakeTime(2020, 1, 1), test::MakeTime(2020, 1, 1));
  }
  ASSERT_TRUE(f.trace.waiter.WaitFor([&] {
    for (auto& line : f.trace.lines) {
      if (line.second.find("Job event delivery to JOBS failed") != std::string::npos) return true;
    }
    return false;
  }));

  MissedEvents receiver;
  auto coordinator = f.TlsClient("JOBS");
  auto service =
      test::MakeOwned<JobEventsService>([&](patterns::LifetimeManagerInterface& lifetime) {
        return std::make_unique<JobEventsService>(*coordinator, lifetime, receiver);
      });
  ASSERT_TRUE(receiver.waiter.WaitFor([&] { return receiver.jobs.size() == 5; }));
  EXPECT_EQ(receiver.jobs, (std::vector<std::string>{"job0", "job1", "job2", "job3", "job4"}));

  // The last acknowledgement may still be removing its item on a pool thread,
  // which keeps the client alive: the storage it writes to must outlast it.
  std::weak_ptr<JobEventsClient> last = client;
  client.reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!last.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(last.expired());
}

class ConstantClock : public patterns::SystemClockInterface {
 public:
  isotime UniversalNow() override { return test::MakeTime(1970, 1, 2, 0, 0, 1); }
  isotime LocalNow() override { return UniversalNow(); }
  std::int64_t PerformanceTicks() override { return 0; }
  void Attach(std::shared_ptr<patterns::SystemClockObserverInterface>) override {}
  void Detach(std::shared_ptr<patterns::SystemClockObserverInterface>) override {}
};

// Counts the heartbeats the coordinator's monitor service receives.
class Monitor : public MessageHandlerInterface {
 public:
  std::shared_ptr<MessageInterface> OnRequest(const std::string&, const void*,
                                              std::size_t) override {
    return std::make_shared<VectorMessage>(nullptr, 0);
  }
  void OnNotify(const std::string& sender, const void* data, std::size_t size) override {
    waiter.Change(
        [&] { beats.push_back(sender + ":" + std::string(static_cast<const char*>(data), size)); });
  }
  test::Waiter waiter;
  std::vector<std::string> beats;
};

TEST(BrokerServices, CoordinatedTimeAndHeartbeatOverTls) {
  test::BrokerFixture f;
  auto coordinator = f.Local("__COORDINATOR");
  ConstantClock clock;
  auto timeService =
      test::MakeOwned<CoordinatedTimeService>([&](patterns::LifetimeManagerInterface& lifetime) {
        return std::make_unique<CoordinatedTimeService>(*coordinator, lifetime, clock);
      });
  auto monitor = std::make_shared<Monitor>();
  coordinator->PublishService("BrokerClientMonitor", monitor, 1);
  ASSERT_TRUE(f.observer->WaitFor("published __COORDINATOR BrokerClientMonitor"));

  auto worker = f.TlsClient("worker-2");
  auto heartbeat = test::MakeOwned<HeartbeatBrokerClientDecorator>(
      [&](patterns::LifetimeManagerInterface& lifetime) {
        return std::make_unique<HeartbeatBrokerClientDecorator>(f.pool, lifetime, *worker, 2000,
                                                                f.trace);
      });
  // The worker may have connected before the decorator attached, which then
  // never saw the connect event: replay it (a second start does nothing).
  heartbeat->OnConnect(*worker, "");
  ASSERT_TRUE(monitor->waiter.WaitFor([&] { return !monitor->beats.empty(); }));
  EXPECT_EQ(monitor->beats[0], "worker-2:HB");

  CoordinatedTimeClient time(*heartbeat, "__COORDINATOR");
  EXPECT_EQ(time.GetTime().count(), 86401);
}

}  // namespace
}  // namespace tavro
