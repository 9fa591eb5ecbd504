#pragma once
// The coordinator's broker, client monitor and worker service in process,
// with fake worker agents over TCP and TLS.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "coordinator/core/broker_client_monitor.h"
#include "coordinator/workers/operation_exception.h"
#include "coordinator/workers/tests/fake_worker_process.h"
#include "coordinator/workers/worker_service.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "messaging/testing/broker_fixture.h"
#include "patterns/current_thread.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/testing/manual_time.h"
#include "platform/testing/temp_folder.h"

namespace agent::testing {

// Events recorded as text lines, with a wait for a line's beginning.
class RecordedLines {
 public:
  bool WaitFor(const std::string& prefix) {
    return waiter.WaitFor([&] {
      for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) return true;
      return false;
    });
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(waiter.Mutex());
    return lines;
  }

  patterns::testing::Waiter waiter;
  std::vector<std::string> lines;

 protected:
  void Add(const std::string& line) {
    waiter.Change([&] { lines.push_back(line); });
  }
};

// Records one operation's events as text lines.
class RecordingWorkerCallback : public coordinator::WorkerServiceCallbackInterface,
                                public RecordedLines {
 public:
  void operationStarted(const std::string& id) override { Add("started " + id); }
  void operationError(const std::string& id, const std::string& object,
                      agent::OperationError error) override {
    Add("error " + id + " " + object + " " + std::to_string(error));
  }
  void operationComplete(const std::string& id, const agent::OperationStatus& status,
                         const std::string& payload) override {
    Add("complete " + id + " " + agent::operationStateToString(status.operationState) + " " +
        payload);
  }
  void operationNotify(const std::string& id, const std::string& object,
                       const I18NMessage::Message& m) override {
    std::string text = m.GetParameters().empty() ? "" : m.GetParameters()[0].GetText();
    Add("notify " + id + " " + object + " [" + text + "] origin=" + m.GetOrigin());
  }
  void operationCheckpoint(const std::string& id, const agent::OperationStatus& status) override {
    Add("checkpoint " + id + " " + status.objectName + " " + std::to_string(status.objectSize));
  }

  bool WaitForCount(std::size_t n) {
    return waiter.WaitFor([&] { return lines.size() >= n; });
  }
};

class WorkerServiceFixture : public ::testing::Test {
 protected:
  static coordinator::WorkerServiceTimings FastTimings() {
    coordinator::WorkerServiceTimings timings;
    timings.startAcknowledgeSeconds = 2;
    timings.replySeconds = 2;
    timings.pollIntervalMs = 50;
    return timings;
  }

  void SetUp() override { coordinator_ = broker_.Local("__COORDINATOR"); }

  // The pool stops first: a poll may still be running, and it holds the
  // service, which uses the monitor and the clock.
  void TearDown() override {
    workers_.clear();
    broker_.broker->Stop();
    broker_.pump->Stop();
    broker_.pool.Shutdown();
    service_.reset();
    monitor_.reset();
  }

  // The client monitor drops a worker after about 5 silent intervals of
  // 100 ms.
  void Build(std::int32_t offlineMinutes = 30,
             coordinator::WorkerServiceTimings timings = FastTimings()) {
    monitor_ = patterns::testing::MakeOwned<coordinator::BrokerClientMonitor>([&](auto& lifetime) {
      return std::make_unique<coordinator::BrokerClientMonitor>(broker_.pool, lifetime,
                                                                monitorWait_, *coordinator_, xlog_,
                                                                trace_, 100, monitorWait_, 50);
    });
    service_ = patterns::testing::MakeOwned<coordinator::WorkerService>([&](auto& lifetime) {
      return std::make_unique<coordinator::WorkerService>(broker_.pool, lifetime, trace_,
                                                          *coordinator_, *broker_.broker, *monitor_,
                                                          clock_, offlineMinutes, timings);
    });
  }

  FakeWorkerProcess& Worker(const std::string& identity, const std::string& scenario,
                            bool capture = false) {
    auto worker = std::make_unique<FakeWorkerProcess>(broker_.TcpEndpoint(), identity, scenario,
                                                      folder_.path(), capture);
    EXPECT_TRUE(worker->Ready()) << identity;
    // Requests to a worker fail until the broker has taken its publications.
    EXPECT_TRUE(broker_.observer->WaitFor("published " + identity + " BackupAndRestore"));
    EXPECT_TRUE(broker_.observer->WaitFor("published " + identity + " HostInformation"));
    workers_.push_back(std::move(worker));
    return *workers_.back();
  }

  // Starts a backup with an empty task on the worker and waits until the
  // worker has the request.
  std::shared_ptr<RecordingWorkerCallback> StartBackup(FakeWorkerProcess& worker,
                                                       const std::string& host,
                                                       const std::string& id) {
    auto callback = std::make_shared<RecordingWorkerCallback>();
    service_->startBackup(host, id, patterns::InMemoryPropertySet(), callback);
    EXPECT_TRUE(worker.WaitFor({R"("kind": "BackupRequest")", "\"" + id + "\""}));
    return callback;
  }

  // Until the service has forgotten the operation. A late event for it is
  // traced as unknown when it arrives after the removal, but dropped with the
  // operation's delivery queue when it arrives just before it, so the trace
  // cannot tell; the service can: a cancel notice goes only to a known one.
  bool WaitForOperationGone(const std::string& id) {
    for (int i = 0; i < 1000; ++i) {
      try {
        service_->cancel(id, "", false);
      } catch (const agent::OperationException&) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Until the client monitor lists the client. The monitor announces no
  // arrival, so this polls it in short steps.
  bool WaitOnline(const std::string& identity) {
    for (int i = 0; i < 1000; ++i) {
      for (auto ids = monitor_->getClientIds(); ids && ids->MoveNext();)
        if (ids->Current() == identity) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Until the client monitor has dropped the client (it logs the loss).
  bool WaitDropped(const std::string& identity) {
    return xlog_.waiter.WaitFor([&] {
      for (const auto& m : xlog_.messages)
        if (m.GetNumber() == msg::kWorkerHeartbeatsLost && !m.GetParameters().empty() &&
            m.GetParameters()[0].GetText() == identity)
          return true;
      return false;
    });
  }

  tavro::test::BrokerFixture broker_;
  std::shared_ptr<tavro::BrokerInterface> coordinator_;
  // The monitor's waits (for a first client, for an unknown one) pass at
  // once: polls never stall.
  patterns::testing::ManualTime monitorWait_;
  patterns::testing::FakeClock clock_{patterns::testing::At(2026, 3, 1, 12, 0, 0)};
  patterns::testing::RecordingXLog xlog_;
  patterns::testing::RecordingTrace trace_;
  platform::testing::TempFolder folder_;
  std::shared_ptr<coordinator::BrokerClientMonitor> monitor_;
  std::shared_ptr<coordinator::WorkerService> service_;
  std::vector<std::unique_ptr<FakeWorkerProcess>> workers_;
};

}  // namespace agent::testing
