#include "coordinator/core/broker_client_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "coordinator/core/testing/operation_test_support.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/current_thread.h"
#include "patterns/testing/manual_threadpool.h"
#include "patterns/testing/manual_time.h"
#include "publishing_broker.h"

namespace {

using agent::coordinator::BrokerClientMonitor;

struct Lines : patterns::XLogWriterInterface, patterns::TraceWriterInterface {
  void Write(const I18NMessage::Message& m) override { Add(m.Serialize()); }
  void Trace(int level, const std::string& text) override {
    Add(std::to_string(level) + " " + text);
  }
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  }
  int Count(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const std::string& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

std::vector<std::string> Workers(BrokerClientMonitor& monitor) {
  std::vector<std::string> names;
  auto workers = monitor.getWorkers();
  while (workers->MoveNext())
    names.push_back(workers->Current().name + (workers->Current().online ? "+" : "-"));
  return names;
}

class BrokerClientMonitorTest : public ::testing::Test {
 protected:
  std::shared_ptr<BrokerClientMonitor> Make(std::int64_t intervalMs,
                                            std::uint32_t minimumMs = 2000) {
    return agent::testing::makeOwnedWith<BrokerClientMonitor>(
        [&](agent::testing::TestLifetime& lifetime) {
          return std::make_unique<BrokerClientMonitor>(pool, lifetime, time, broker, log, log,
                                                       intervalMs, time, minimumMs);
        });
  }
  // Runs the armed check and says whether it armed the next one after delayMs.
  bool RunCheck(std::uint32_t delayMs) {
    if (pool.pending.size() != 1 || pool.pending.front().second != delayMs) return false;
    pool.RunNext();
    return pool.pending.size() == 1;
  }

  patterns::testing::ManualThreadpool pool;
  patterns::testing::ManualTime time;
  agent::testing::PublishingBroker broker;
  Lines log;
};

TEST_F(BrokerClientMonitorTest, PublishesUnlimitedAndRaisesALowInterval) {
  auto monitor = Make(1000);
  EXPECT_EQ(broker.published, "BrokerClientMonitor");
  EXPECT_EQ(broker.concurrency, static_cast<std::size_t>(-1));
  EXPECT_EQ(broker.handler.lock().get(),
            static_cast<tavro::MessageHandlerInterface*>(monitor.get()));
  EXPECT_EQ(monitor->interval(), 2000u);
  EXPECT_EQ(log.Count("2 Heartbeat monitor interval of 1000ms is too low. Setting to minimum "
                      "interval of 2000ms."),
            1);
  ASSERT_EQ(pool.pending.size(), 1u);
  EXPECT_EQ(pool.pending.front().second, 2000u);
}

TEST_F(BrokerClientMonitorTest, SilentWorkerLeavesAtTheFifthCheck) {
  constexpr std::uint32_t kInterval = 60;
  auto monitor = Make(kInterval, 10);
  monitor->OnNotify("Worker-A", "HB", 2);
  monitor->OnNotify("worker-a", "HB", 2);  // same client, other case
  EXPECT_EQ(Workers(*monitor), (std::vector<std::string>{"Worker-A+"}));
  EXPECT_TRUE(monitor->isClientOnline("WORKER-A"));
  // A heartbeat refills the count: four checks, a beat, four more.
  for (int check = 1; check <= 4; ++check) ASSERT_TRUE(RunCheck(kInterval)) << check;
  monitor->OnNotify("WORKER-A", nullptr, 0);
  for (int check = 1; check <= 4; ++check) {
    ASSERT_TRUE(RunCheck(kInterval)) << check;
    EXPECT_EQ(Workers(*monitor), (std::vector<std::string>{"Worker-A+"})) << check;
  }
  EXPECT_EQ(log.Count("<M ID=\"9840\""), 0);
  // The fifth check without a beat drops it: between four and five intervals.
  ASSERT_TRUE(RunCheck(kInterval));
  EXPECT_TRUE(Workers(*monitor).empty());
  EXPECT_EQ(log.Count("<M ID=\"9840\" C=\"OSTV\" S=\"W\""), 1);
  EXPECT_EQ(log.Count("No longer monitoring client Worker-A due to its liveness reaching 0"), 1);
  monitor->OnNotify("worker-a", nullptr, 0);
  EXPECT_EQ(Workers(*monitor), (std::vector<std::string>{"worker-a+"}));
  EXPECT_EQ(log.Count("First heartbeat received from Client: "), 2);
  EXPECT_EQ(time.Elapsed(), std::chrono::milliseconds(0));
}

TEST_F(BrokerClientMonitorTest, WaitsForUnknownClientsAndRefusesRequests) {
  using std::chrono::seconds;
  auto monitor = Make(100000);
  EXPECT_FALSE(monitor->isClientOnline("nobody"));
  EXPECT_EQ(time.Elapsed(), seconds(10));
  EXPECT_FALSE(monitor->getClientIds()->MoveNext());
  EXPECT_EQ(time.Elapsed(), seconds(20));
  // The first heartbeat arrives 3 seconds into the wait.
  time.At(seconds(23), [&] { monitor->OnNotify("late", nullptr, 0); });
  EXPECT_TRUE(monitor->isClientOnline("late"));
  EXPECT_EQ(time.Elapsed(), seconds(23));
  auto ids = monitor->getClientIds();
  ASSERT_TRUE(ids->MoveNext());
  EXPECT_EQ(ids->Current(), "late");
  EXPECT_EQ(time.Elapsed(), seconds(23));
  try {
    monitor->OnRequest("x", nullptr, 0);
    ADD_FAILURE() << "a request was answered";
  } catch (const VI18NError& error) {
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kOperationNotSupported);
    EXPECT_NE(error.GetMessage()->Serialize().find("BrokerClientMonitor"), std::string::npos);
  }
}

TEST_F(BrokerClientMonitorTest, ShutdownEndsTheWaitForAFirstClient) {
  patterns::CurrentThread stopping;
  stopping.Shutdown();
  auto monitor = agent::testing::makeOwnedWith<BrokerClientMonitor>(
      [&](agent::testing::TestLifetime& lifetime) {
        return std::make_unique<BrokerClientMonitor>(pool, lifetime, stopping, broker, log, log,
                                                     100000, time, 2000);
      });
  EXPECT_FALSE(monitor->getClientIds()->MoveNext());
  EXPECT_EQ(time.Elapsed(), std::chrono::milliseconds(0));
}

}  // namespace
