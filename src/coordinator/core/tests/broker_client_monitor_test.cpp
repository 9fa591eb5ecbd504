#include "coordinator/core/broker_client_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "operation_test_support.h"
#include "patterns/current_thread.h"
#include "patterns/null_exception_strategy.h"
#include "patterns/win/threadpool.h"
#include "publishing_broker.h"

namespace {

using agent::coordinator::BrokerClientMonitor;
using Clock = std::chrono::steady_clock;

struct Lines : patterns::XLogWriterInterface, patterns::TraceWriterInterface {
  void Write(const I18NMessage::Message& m) override { Add(m.Serialize()); }
  void Trace(int level, const std::string& text) override { Add(std::to_string(level) + " " + text); }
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
  while (workers->MoveNext()) names.push_back(workers->Current().name + (workers->Current().online ? "+" : "-"));
  return names;
}

class BrokerClientMonitorTest : public ::testing::Test {
 protected:
  std::shared_ptr<BrokerClientMonitor> Make(std::int64_t intervalMs, std::uint32_t minimumMs = 2000) {
    return agent::testing::makeOwnedWith<BrokerClientMonitor>([&](agent::testing::TestLifetime& lifetime) {
      return std::make_unique<BrokerClientMonitor>(pool, lifetime, currentThread, broker, log, log, intervalMs, 10u,
                                                   minimumMs);
    });
  }

  patterns::NullExceptionStrategy strategy;
  patterns::win::Threadpool pool{strategy};
  patterns::CurrentThread currentThread;
  agent::testing::PublishingBroker broker;
  Lines log;
};

TEST_F(BrokerClientMonitorTest, PublishesUnlimitedAndRaisesALowInterval) {
  auto monitor = Make(1000);
  EXPECT_EQ(broker.published, "BrokerClientMonitor");
  EXPECT_EQ(broker.concurrency, static_cast<std::size_t>(-1));
  EXPECT_EQ(broker.handler.lock().get(), static_cast<tavro::MessageHandlerInterface*>(monitor.get()));
  EXPECT_EQ(monitor->interval(), 2000u);
  EXPECT_EQ(log.Count("2 Heartbeat monitor interval of 1000ms is too low. Setting to minimum interval of 2000ms."), 1);
  pool.Shutdown();
}

TEST_F(BrokerClientMonitorTest, SilentWorkerLeavesWithinTheLivenessWindow) {
  constexpr int kInterval = 60;
  auto monitor = Make(kInterval, 10);
  monitor->OnNotify("Worker-A", "HB", 2);
  monitor->OnNotify("worker-a", "HB", 2);  // same client, other case
  const auto lastBeat = Clock::now();
  EXPECT_EQ(Workers(*monitor), (std::vector<std::string>{"Worker-A+"}));
  EXPECT_TRUE(monitor->isClientOnline("WORKER-A"));
  while (!Workers(*monitor).empty() && Clock::now() - lastBeat < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto gone = Clock::now() - lastBeat;
  EXPECT_TRUE(Workers(*monitor).empty());
  // Five checks without a beat: between four and five intervals (plus slack).
  EXPECT_GE(gone, std::chrono::milliseconds(4 * kInterval));
  EXPECT_LT(gone, std::chrono::milliseconds(5 * kInterval + 1000));
  EXPECT_EQ(log.Count("<M ID=\"9840\" C=\"OSTV\" S=\"W\""), 1);
  EXPECT_EQ(log.Count("No longer monitoring client Worker-A due to its liveness reaching 0"), 1);
  monitor->OnNotify("worker-a", nullptr, 0);
  EXPECT_EQ(Workers(*monitor), (std::vector<std::string>{"worker-a+"}));
  EXPECT_EQ(log.Count("First heartbeat received from Client: "), 2);
  pool.Shutdown();
}

TEST_F(BrokerClientMonitorTest, WaitsForUnknownClientsAndRefusesRequests) {
  auto monitor = Make(100000);
  const auto start = Clock::now();
  EXPECT_FALSE(monitor->isClientOnline("nobody"));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(10 * 10));
  EXPECT_FALSE(monitor->getClientIds()->MoveNext());
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    monitor->OnNotify("late", nullptr, 0);
  });
  EXPECT_TRUE(monitor->isClientOnline("late"));
  late.join();
  auto ids = monitor->getClientIds();
  ASSERT_TRUE(ids->MoveNext());
  EXPECT_EQ(ids->Current(), "late");
  try {
    monitor->OnRequest("x", nullptr, 0);
    ADD_FAILURE() << "a request was answered";
  } catch (const VI18NError& error) {
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kOperationNotSupported);
    EXPECT_NE(error.GetMessage()->Serialize().find("BrokerClientMonitor"), std::string::npos);
  }
  pool.Shutdown();
}

}  // namespace
