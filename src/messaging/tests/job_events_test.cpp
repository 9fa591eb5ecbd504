#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "messaging/job_events_client.h"
#include "messaging/proto/job_events.pb.h"
#include "messaging/testing/test_support.h"
#include "messaging/tests/loopback_broker.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"

namespace tavro {
namespace {

using test::MakeTime;

std::string Text(const isotime& t) {
  char buffer[64];
  formatDateTimeText(buffer, t, false);
  return buffer;
}

// Writes each event it receives as one line.
class RecordingReceiver : public agent::JobEventsInterface {
 public:
  void RaiseStartEvent(const std::string& plan, const std::string& job,
                       agent::BackupPlatform platform, agent::OperationType type,
                       const isotime& time, const std::string& operationId,
                       const std::string& scheduleId, int deferAfter, bool delta, bool quick,
                       const std::string& retention, agent::CompressionLevel level) override {
    events.push_back("start " + plan + " " + job + " " + std::to_string(platform) + " " +
                     std::to_string(type) + " " + Text(time) + " " + operationId + " " +
                     scheduleId + " " + std::to_string(deferAfter) + " " + std::to_string(delta) +
                     std::to_string(quick) + " " + retention + " " + std::to_string(level));
  }
  void RaiseFinishEvent(const std::string& plan, const std::string& job,
                        agent::BackupPlatform platform, agent::OperationType type,
                        const isotime& time, const std::string& operationId,
                        agent::OperationState state, std::uint32_t safeset, std::uint64_t original,
                        std::uint64_t deltized, std::uint64_t compressed, std::uint64_t deferred,
                        std::uint32_t errors, std::uint32_t warnings) override {
    events.push_back("finish " + plan + " " + job + " " + std::to_string(platform) + " " +
                     std::to_string(type) + " " + Text(time) + " " + operationId + " " +
                     std::to_string(static_cast<std::uint32_t>(state)) + " " +
                     std::to_string(safeset) + " " + std::to_string(original) + " " +
                     std::to_string(deltized) + " " + std::to_string(compressed) + " " +
                     std::to_string(deferred) + " " + std::to_string(errors) + " " +
                     std::to_string(warnings));
  }
  void RaiseMissedEvent(const std::string& plan, const std::string& job,
                        agent::BackupPlatform platform, agent::OperationType type,
                        const isotime& time, const isotime& scheduled) override {
    events.push_back("missed " + plan + " " + job + " " + std::to_string(platform) + " " +
                     std::to_string(type) + " " + Text(time) + " " + Text(scheduled));
  }
  std::vector<std::string> events;
};

class JobEventsTest : public ::testing::Test {
 protected:
  std::shared_ptr<JobEventsClient> MakeClient(BrokerInterface& broker) {
    return test::MakeOwned<JobEventsClient>([&](patterns::LifetimeManagerInterface& lifetime) {
      return std::make_unique<JobEventsClient>(
          broker, "__COORDINATOR", static_cast<patterns::AdvancedStorageInterface&>(storage),
          lifetime, pool, trace);
    });
  }
  std::shared_ptr<JobEventsService> MakeService(BrokerInterface& broker) {
    return test::MakeOwned<JobEventsService>([&](patterns::LifetimeManagerInterface& lifetime) {
      return std::make_unique<JobEventsService>(broker, lifetime, receiver);
    });
  }
  std::size_t QueueFiles() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      n += entry.path().string().ends_with(".pqs.bin");
    }
    return n;
  }
  void RaiseThree(JobEventsClient& client) {
    client.RaiseStartEvent("plan", "HV_X", agent::HYPERV, agent::BACKUP,
                           MakeTime(2020, 1, 2, 3, 4, 5), "op1", "sch", 7, false, true, "keep",
                           agent::CompressionNone);
    client.RaiseFinishEvent("plan", "HV_X", agent::VMWARE, agent::RESTORE, MakeTime(1969, 12, 31),
                            "op1", agent::makeFailureState(agent::ObjectBusy), 9, 100, 50, 25, 5, 1,
                            2);
    client.RaiseMissedEvent("plan", "HV_X", agent::HYPERV, agent::BACKUP,
                            MakeTime(1970, 1, 2, 0, 0, 1), MakeTime(1970, 1, 1, 0, 1));
  }

  platform::testing::TempFolder folder;
  patterns::win::FileStorage storage{folder.path()};
  test::ManualThreadpool pool;
  test::RecordingTrace trace;
  RecordingReceiver receiver;
};

TEST_F(JobEventsTest, EventsRaisedWhileTheReceiverIsDownArriveInOrderAfterARestart) {
  test::LoopbackBroker broker;
  auto service = MakeService(broker);
  EXPECT_EQ(broker.publishedServices, std::vector<std::string>{"JobEventsService"});
  broker.up = false;
  auto worker = MakeClient(broker);
  RaiseThree(*worker);
  EXPECT_EQ(broker.requests.size(), 1u) << "one event in flight at a time";
  ASSERT_EQ(pool.pending.size(), 1u);
  EXPECT_EQ(pool.pending[0].second, 5000u);
  ASSERT_EQ(trace.lines.size(), 1u);
  EXPECT_NE(trace.lines[0].second.find("failed (TVO  9931)"), std::string::npos)
      << trace.lines[0].second;
  pool.RunNext();
  EXPECT_EQ(broker.requests.size(), 2u);
  EXPECT_EQ(
      std::string(static_cast<const char*>(broker.requests[1]->Data()), broker.requests[1]->Size()),
      std::string(static_cast<const char*>(broker.requests[0]->Data()), broker.requests[0]->Size()))
      << "the same bytes again";
  EXPECT_EQ(QueueFiles(), 3u);
  worker.reset();  // the worker process ends with its events queued
  ASSERT_EQ(pool.pending.size(), 1u);
  pool.RunNext();  // a retry left behind finds the client gone
  EXPECT_EQ(broker.requests.size(), 2u);

  broker.up = true;
  auto restarted = MakeClient(broker);
  EXPECT_EQ(
      receiver.events,
      (std::vector<std::string>{
          "start plan HV_X 0 0 02-JAN-2020 03:04:05.00 +0000 op1 sch 7 01 keep 3",
          "finish plan HV_X 1 1 01-JAN-1970 00:00:00.00 +0000 op1 2147483652 9 100 50 25 5 1 2",
          "missed plan HV_X 0 0 02-JAN-1970 00:00:01.00 +0000 01-JAN-1970 00:01:00.00 +0000"}));
  EXPECT_EQ(QueueFiles(), 0u);
  EXPECT_TRUE(pool.pending.empty());

  restarted->RaiseMissedEvent("p", "j", agent::HYPERV, agent::BACKUP, MakeTime(1970, 1, 1),
                              MakeTime(1970, 1, 1));
  EXPECT_EQ(receiver.events.size(), 4u);
}

TEST_F(JobEventsTest, NextEventWaitsForTheAcknowledgement) {
  mocks::BrokerMock broker;
  auto client = MakeClient(broker);
  RaiseThree(*client);
  ASSERT_EQ(broker.requests.size(), 1u);
  broker.callbacks[0]->OnReply(nullptr, 0);
  ASSERT_EQ(broker.requests.size(), 2u);
  job_events::RequestBase second;
  ASSERT_TRUE(second.ParseFromArray(broker.requests[1]->Data(),
                                    static_cast<int>(broker.requests[1]->Size())));
  EXPECT_TRUE(second.HasExtension(job_events::FinishEventRequest::ID));
  EXPECT_EQ(second.time(), 0u) << "a time before 1970 travels as 0";
  EXPECT_EQ(second.GetExtension(job_events::FinishEventRequest::ID).final_state(),
            "FAILED_ObjectBusy");
  EXPECT_EQ(second.platform(), "VMware");
  EXPECT_EQ(second.operation_type(), "Restore");

  // A conversion that fails queues nothing.
  EXPECT_THROW(client->RaiseMissedEvent("p", "j", static_cast<agent::BackupPlatform>(5),
                                        agent::BACKUP, MakeTime(2000, 1, 1), MakeTime(2000, 1, 1)),
               std::logic_error);
  EXPECT_EQ(QueueFiles(), 2u);
}

TEST_F(JobEventsTest, ServiceDecodingAndRejections) {
  test::LoopbackBroker broker;
  auto service = MakeService(broker);
  job_events::RequestBase request;
  request.set_backup_plan_id("p");
  request.set_job_name("j");
  request.set_platform("hyper-v");
  request.set_operation_type("backup");
  request.set_time((1ull << 32) + 60);  // the high half is ignored
  auto* start = request.MutableExtension(job_events::StartEventRequest::ID);
  start->set_operation_id("o");
  start->set_schedule_id("s");
  start->set_defer_after(0);
  start->set_delta_processing(true);
  start->set_quick_file_scan(false);
  start->set_retention("r");
  start->set_compression_level("");
  job_events::FinishEventRequest finish;
  finish.set_operation_id("o");
  finish.set_final_state("FAILED_ObjectBusy");
  finish.set_safeset_number(1);
  finish.set_original_size(2);
  finish.set_deltized_bytes_processed(3);
  finish.set_compressed_bytes_processed(4);
  finish.set_approximate_bytes_deferred(5);
  finish.set_error_count(6);
  finish.set_warning_count(7);
  *request.MutableExtension(job_events::FinishEventRequest::ID) = finish;  // the start event wins
  std::string bytes = request.SerializePartialAsString();
  auto reply = service->OnRequest("w", bytes.data(), bytes.size());
  EXPECT_EQ(reply->Size(), 0u);
  EXPECT_EQ(receiver.events,
            std::vector<std::string>{"start p j 0 0 01-JAN-1970 00:01:00.00 +0000 o s 0 10 r 0"});

  const auto failure = [&](const std::string& payload) {
    try {
      service->OnRequest("w", payload.data(), payload.size());
    } catch (const std::logic_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(failure("\xFF"), "Invalid job events message");
  request.ClearExtension(job_events::StartEventRequest::ID);
  request.ClearExtension(job_events::FinishEventRequest::ID);
  EXPECT_EQ(failure(request.SerializeAsString()), "Unrecognized Job Events message");
  *request.MutableExtension(job_events::FinishEventRequest::ID) = finish;
  request.set_platform("Hyper V");
  EXPECT_EQ(failure(request.SerializeAsString()), "Hyper V is not a valid backup platform string");
  request.set_platform("Hyper-V");
  bytes = request.SerializeAsString();
  service->OnRequest("w", bytes.data(), bytes.size());
  EXPECT_EQ(receiver.events.back(),
            "finish p j 0 0 01-JAN-1970 00:01:00.00 +0000 o 2147483652 1 2 3 4 5 6 7");
}

}  // namespace
}  // namespace tavro
