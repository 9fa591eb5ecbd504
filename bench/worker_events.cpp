// Worker events delivered through the worker service against raw
// request/replies through the same broker, in one run.
//   raw     an in-process worker (TCP + TLS) sends a checkpoint event to an
//           echo service of the coordinator's client, which answers with an
//           acknowledgement: the broker's request/reply path alone
//   events  the same worker sends the same checkpoint events of a started
//           backup to "BackupAndRestoreEvents"; a message counts once the
//           operation's callback has it
// Both keep a window of requests in flight; the rounds alternate and the
// median round of each path is reported, then the ratio with its goal.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "coordinator/core/broker_client_monitor.h"
#include "coordinator/workers/worker_service.h"
#include "messaging/operation_message.h"
#include "messaging/protobuf_serializer.h"
#include "messaging/testing/broker_fixture.h"
#include "patterns/current_thread.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/testing/manual_time.h"

namespace worker_events_bench {

constexpr long kMessages = 20000;
constexpr long kWindow = 100;
constexpr int kRounds = 5;
constexpr double kGoal = 0.5;
constexpr char kHost[] = "hv1";
constexpr char kCoordinator[] = "__COORDINATOR";
constexpr char kOperationId[] = "BACKUP Assignment bench";

using Clock = std::chrono::steady_clock;

// Counts completions and lets a sender keep a window in flight.
class Counter {
 public:
  void Add() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
    }
    cv_.notify_all();
  }
  void WaitAtLeast(long n) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return count_ >= n; });
  }
  long Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long count_ = 0;
};

class CountingReply : public tavro::RequestCallbackInterface {
 public:
  explicit CountingReply(Counter& counter) : counter_(counter) {}
  void OnReply(const void*, std::size_t) override { counter_.Add(); }
  void OnRequestError(const VI18NError& error) override {
    std::fprintf(stderr, "request failed: message %d\n",
                 error.GetMessage() ? error.GetMessage()->GetNumber() : -1);
    std::abort();
  }

 private:
  Counter& counter_;
};

// Answers every request with the same bytes.
class FixedAnswer : public tavro::MessageHandlerInterface {
 public:
  explicit FixedAnswer(std::shared_ptr<tavro::MessageInterface> answer)
      : answer_(std::move(answer)) {}
  std::shared_ptr<tavro::MessageInterface> OnRequest(const std::string&, const void*,
                                                     std::size_t) override {
    return std::make_shared<tavro::VectorMessage>(answer_->Data(), answer_->Size());
  }
  void OnNotify(const std::string&, const void*, std::size_t) override {}

 private:
  std::shared_ptr<tavro::MessageInterface> answer_;
};

// Counts the checkpoints the worker service delivers.
class CountingCallback : public agent::coordinator::WorkerServiceCallbackInterface {
 public:
  void operationStarted(const std::string&) override {}
  void operationError(const std::string&, const std::string&, agent::OperationError) override {}
  void operationComplete(const std::string&, const agent::OperationStatus&,
                         const std::string&) override {}
  void operationNotify(const std::string&, const std::string&,
                       const I18NMessage::Message&) override {}
  void operationCheckpoint(const std::string&, const agent::OperationStatus&) override {
    delivered.Add();
  }
  Counter delivered;
};

// The coordinator's broker, client monitor and worker service, and one
// worker connected over TCP with TLS, as the worker service tests build them.
class Setup {
 public:
  Setup() {
    coordinator_ = broker_.Local(kCoordinator);
    monitor_ =
        patterns::testing::MakeOwned<agent::coordinator::BrokerClientMonitor>([&](auto& lifetime) {
          return std::make_unique<agent::coordinator::BrokerClientMonitor>(
              broker_.pool, lifetime, currentThread_, *coordinator_, xlog_, trace_, 100,
              monitorWait_, 50);
        });
    service_ = patterns::testing::MakeOwned<agent::coordinator::WorkerService>([&](auto& lifetime) {
      return std::make_unique<agent::coordinator::WorkerService>(
          broker_.pool, lifetime, trace_, *coordinator_, *broker_.broker, *monitor_, clock_, 30);
    });
    ack_ = protobuf_.Serialize(tavro::AcknowledgeResponse());
    echo_ = std::make_shared<FixedAnswer>(ack_);
    coordinator_->PublishService("BenchEcho", echo_, 1);

    worker_ = broker_.TlsClient(kHost);
    workerAnswer_ = std::make_shared<FixedAnswer>(ack_);
    worker_->PublishService("BackupAndRestore", workerAnswer_, 1);
    if (!broker_.observer->WaitFor(std::string("published ") + kHost + " BackupAndRestore") ||
        !broker_.observer->WaitFor(std::string("published ") + kCoordinator + " BenchEcho")) {
      std::fprintf(stderr, "services not published\n");
      std::abort();
    }
    callback_ = std::make_shared<CountingCallback>();
    service_->startBackup(kHost, kOperationId, patterns::InMemoryPropertySet(), callback_);

    tavro::OperationCheckpointRequest checkpoint;
    checkpoint.operationId = kOperationId;
    checkpoint.status.objectName = "vm1";
    checkpoint.status.objectSize = 4096;
    event_ = protobuf_.Serialize(checkpoint);
  }

  ~Setup() {
    worker_.reset();
    broker_.clients.clear();
    broker_.broker->Stop();
    broker_.pump->Stop();
    broker_.pool.Shutdown();
    service_.reset();
    monitor_.reset();
  }

  // Messages per second with the window in flight; `done` counts what has
  // arrived where the path ends.
  double Run(const char* service, Counter& replies, Counter& done) {
    const long repliesBefore = replies.Get();
    const long doneBefore = done.Get();
    auto reply = std::make_shared<CountingReply>(replies);
    const auto start = Clock::now();
    for (long i = 0; i < kMessages; ++i) {
      if (i >= kWindow) replies.WaitAtLeast(repliesBefore + i - kWindow + 1);
      worker_->RequestAsync(kCoordinator, service, event_->Data(), event_->Size(), reply);
    }
    replies.WaitAtLeast(repliesBefore + kMessages);
    done.WaitAtLeast(doneBefore + kMessages);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(kMessages) / seconds;
  }

  double Raw() { return Run("BenchEcho", rawReplies_, rawReplies_); }
  double Events() { return Run("BackupAndRestoreEvents", eventReplies_, callback_->delivered); }

 private:
  tavro::test::BrokerFixture broker_;
  std::shared_ptr<tavro::BrokerInterface> coordinator_;
  patterns::CurrentThread currentThread_;
  patterns::testing::ManualTime monitorWait_;
  patterns::testing::FakeClock clock_{patterns::testing::At(2026, 3, 1, 12, 0, 0)};
  patterns::testing::RecordingXLog xlog_;
  patterns::NullTraceWriter trace_;
  patterns::NullTraceWriter protobufTrace_;
  tavro::ProtobufSerializer protobuf_{protobufTrace_};
  std::shared_ptr<agent::coordinator::BrokerClientMonitor> monitor_;
  std::shared_ptr<agent::coordinator::WorkerService> service_;
  std::shared_ptr<tavro::MessageInterface> ack_;
  std::shared_ptr<tavro::MessageInterface> event_;
  std::shared_ptr<FixedAnswer> echo_;
  std::shared_ptr<FixedAnswer> workerAnswer_;
  std::shared_ptr<tavro::ZMQBrokerClient> worker_;
  std::shared_ptr<CountingCallback> callback_;
  Counter rawReplies_;
  Counter eventReplies_;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::vector<double>& RawRates() {
  static std::vector<double> rates;
  return rates;
}
std::vector<double>& EventRates() {
  static std::vector<double> rates;
  return rates;
}

void BM_WorkerEvents(benchmark::State& state) {
  Setup setup;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      RawRates().push_back(setup.Raw());
      EventRates().push_back(setup.Events());
    }
  }
  state.counters["raw_msgs_per_s"] = Median(RawRates());
  state.counters["event_msgs_per_s"] = Median(EventRates());
}

}  // namespace worker_events_bench

BENCHMARK(worker_events_bench::BM_WorkerEvents)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using worker_events_bench::EventRates;
  using worker_events_bench::RawRates;
  if (RawRates().empty()) return 0;
  for (std::size_t i = 0; i < RawRates().size(); ++i)
    std::printf("round %zu: raw %.0f msgs/s, events %.0f msgs/s\n", i + 1, RawRates()[i],
                EventRates()[i]);
  const double raw = worker_events_bench::Median(RawRates());
  const double events = worker_events_bench::Median(EventRates());
  const double ratio = events / raw;
  std::printf("\n%-10s %12s\n%-10s %12.0f\n%-10s %12.0f\n", "path", "msgs/s", "raw", raw, "events",
              events);
  std::printf("events/raw %.2fx (goal >= %.2fx): %s\n", ratio, worker_events_bench::kGoal,
              ratio >= worker_events_bench::kGoal ? "met" : "NOT met");
  return 0;
}
