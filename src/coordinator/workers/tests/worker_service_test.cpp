#include "coordinator/workers/worker_service.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "coordinator/workers/operation_exception.h"
#include "coordinator/workers/tests/worker_test_support.h"
#include "messaging/protobuf_serializer.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/property_set.h"

namespace agent::testing {
namespace {

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

patterns::InMemoryPropertySet SampleTask() {
  patterns::InMemoryPropertySet task;
  patterns::WriteString(task, "OPERATION_ID", "BACKUP Assignment 1");
  patterns::WriteInteger(task, "Backup.Compression", 3);
  patterns::WriteBool(task, "Backup.VSSOnly", true);
  patterns::WriteString(task, "Server0.Password", "s3cret");
  auto nested = std::make_shared<patterns::InMemoryPropertySet>();
  patterns::WriteString(*nested, "VirtualMachineId", "0A1B2C3D-0000-0000-0000-000000000001");
  patterns::WritePropertySet(task, "Assignment", nested);
  return task;
}

std::string CaptureFile(const std::string& folder, const std::string& kind) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find(kind) != std::string::npos)
      return entry.path().string();
  }
  return "";
}

using WorkerServiceTest = WorkerServiceFixture;

TEST_F(WorkerServiceTest, BackupRequestIsTheProtocolMessageWithTheTaskAsJson) {
  Build();
  auto& worker = Worker("hv1", R"({"acknowledge": true})", true);
  auto callback = std::make_shared<RecordingWorkerCallback>();
  service_->startBackup("hv1", "BACKUP Assignment 1", SampleTask(), callback);
  ASSERT_TRUE(worker.WaitFor({R"("kind": "BackupRequest")"}));

  const std::string capture = CaptureFile(folder_ / "hv1-capture", "BackupRequest");
  ASSERT_FALSE(capture.empty());
  const std::string decoded =
      RunCommand(std::string(OSTRAVEL_PROTOC) + " --decode=worker_manage.MessageBase -I " +
                 OSTRAVEL_PROTO_DIR + " worker_manage.proto < " + capture);
  EXPECT_NE(decoded.find("[worker_manage.BackupRequest.ID]"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find(R"(operation_id: "BACKUP Assignment 1")"), std::string::npos) << decoded;

  std::ifstream in(capture, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string payload = bytes.str();
  patterns::NullTraceWriter quiet;
  std::shared_ptr<tavro::OperationMessage> message;
  tavro::ProtobufSerializer(quiet).Deserialize(payload.data(), payload.size(), &message);
  auto* request = dynamic_cast<tavro::BackupRequest*>(message.get());
  ASSERT_NE(request, nullptr);
  std::ofstream(folder_ / "options.json")
      << std::string(request->backupOptions.begin(), request->backupOptions.end());
  const std::string pretty =
      RunCommand("/usr/bin/python3 -m json.tool " + (folder_ / "options.json"));
  for (const char* key : {"\"OPERATION_ID\"", "\"Backup.Compression\"", "\"Backup.VSSOnly\"",
                          "\"Server0.Password\"", "\"Assignment\"", "\"VirtualMachineId\""}) {
    EXPECT_NE(pretty.find(key), std::string::npos) << key << " in " << pretty;
  }
  // Secure values travel as the workers read them, inside the TLS session only.
  EXPECT_NE(pretty.find("s3cret"), std::string::npos);
  // The pool's threads may still be tracing.
  std::lock_guard<std::mutex> lock(trace_.waiter.Mutex());
  for (const auto& line : trace_.lines) EXPECT_EQ(line.second.find("s3cret"), std::string::npos);
}

TEST_F(WorkerServiceTest, ChooseWorkerGoesRoundRobinOverTheOnlineWorkers) {
  Build();
  for (const char* name : {"c", "a", "b"}) Worker(name, R"({"heartbeat_ms": 50})");
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(WaitOnline(name));

  struct Case {
    std::vector<std::string> candidates;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "b"},
      {{}, "c"},
      {{}, "a"},
      {{}, "b"},
      // The counter is shared; the pool is the sorted intersection.
      {{"c", "x", "a"}, "c"},
      {{"c", "x", "a"}, "a"},
      // Names match exactly.
      {{"B"}, ""},
      {{"x"}, ""},
  };
  for (const Case& c : cases) {
    if (c.expected.empty()) {
      try {
        service_->chooseWorker(c.candidates);
        ADD_FAILURE() << "no error for " << c.candidates[0];
      } catch (const VI18NError& error) {
        EXPECT_EQ(tavro::test::ErrorText(error), "There are no online Agent Hosts.");
      }
    } else {
      EXPECT_EQ(service_->chooseWorker(c.candidates), c.expected);
    }
  }
}

TEST_F(WorkerServiceTest, EventsReachTheOperationInOrderAndCompletionRemovesIt) {
  Build();
  auto& worker = Worker("hv1", R"({"start": [
      {"kind": "Started"},
      {"kind": "Notify", "object": "vm1", "text": "copying"},
      {"kind": "Error", "object": "vm2", "code": 5},
      {"kind": "Checkpoint", "object": "vm1", "size": 4096},
      {"kind": "Complete", "state": "COMPLETE", "payload": "blob"},
      {"kind": "Started"}]})");
  auto callback = std::make_shared<RecordingWorkerCallback>();
  service_->startRestore("hv1", "RESTORE Assignment 7", patterns::InMemoryPropertySet(), callback);
  ASSERT_TRUE(worker.WaitFor({R"("kind": "RestoreRequest")"}));
  ASSERT_TRUE(callback->WaitFor("complete"));
  // The last Started comes after the completion: once the service has
  // answered it, it can no longer reach the callback.
  ASSERT_FALSE(
      worker.WaitForNth({R"("event": "reply")", R"("kind": "AcknowledgeResponse")"}, 6).empty());
  ASSERT_TRUE(WaitForOperationGone("RESTORE Assignment 7"));
  EXPECT_EQ(callback->Lines(), (std::vector<std::string>{
                                   "started RESTORE Assignment 7",
                                   "notify RESTORE Assignment 7 vm1 [copying] origin=hv1",
                                   "error RESTORE Assignment 7 vm2 5",
                                   "checkpoint RESTORE Assignment 7 vm1 4096",
                                   "complete RESTORE Assignment 7 COMPLETE blob",
                               }));
  EXPECT_THROW(service_->getStatus("RESTORE Assignment 7", ""), VI18NError);
}

TEST_F(WorkerServiceTest, BatchesAreDeduplicatedByMessageNumber) {
  Build();
  auto& worker = Worker("hv1", "{}");
  auto callback = StartBackup(worker, "hv1", "OP");

  struct Case {
    const char* operation;
    int first;
    int count;
    int answer;
    int acknowledged;
    std::size_t delivered;  // events the callback has seen afterwards
  };
  const Case cases[] = {
      {"OP", 0, 3, 3, 3, 3},   {"OP", 1, 4, 5, 2, 5},  // two of the four were delivered before
      {"OP", 1, 4, 5, 0, 5},                           // resent unchanged
      {"OP", 7, 2, 9, 2, 7},                           // a gap of two
      {"NOPE", 4, 3, 7, 0, 7},
  };
  int reply = 0;
  for (const Case& c : cases) {
    std::string steps;
    for (int i = 0; i < c.count; ++i) {
      steps += std::string(i ? "," : "") + R"({"kind": "Checkpoint", "object": "o)" +
               std::to_string(c.first + i) + R"(", "size": 1})";
    }
    worker.Command(std::string(R"({"cmd": "send", "operation_id": ")") + c.operation +
                   R"(", "steps": [{"batch": [)" + steps + R"(], "first": )" +
                   std::to_string(c.first) + "}]}");
    const std::string line = worker.WaitForNth({R"("kind": "OperationBatchResponse")"}, ++reply);
    EXPECT_NE(line.find(R"("message_number": )" + std::to_string(c.answer)), std::string::npos)
        << c.first << "/" << c.count << ": " << line;
    EXPECT_NE(line.find(R"("acknowledged": )" + std::to_string(c.acknowledged)), std::string::npos)
        << line;
    EXPECT_TRUE(callback->WaitForCount(c.delivered));
  }
  EXPECT_TRUE(trace_.Has("Operation OP appears to have skipped 2 message(s)"));
  EXPECT_TRUE(trace_.Has("Message received for operation NOPE, but no such operation exists."));
  std::vector<std::string> expected;
  for (int i : {0, 1, 2, 3, 4, 7, 8})
    expected.push_back("checkpoint OP o" + std::to_string(i) + " 1");
  EXPECT_EQ(callback->Lines(), expected);
}

TEST_F(WorkerServiceTest, StartWithoutAcknowledgementFailsTheOperationWithTheHostAsOrigin) {
  Build();
  auto& worker = Worker("hv1", R"({"acknowledge": false})");
  auto callback = StartBackup(worker, "hv1", "OP");
  ASSERT_TRUE(callback->WaitFor("complete"));
  EXPECT_EQ(callback->Lines(),
            (std::vector<std::string>{
                "notify OP  [Timed out waiting for remote operation OP to start.] origin=hv1",
                "complete OP FAILED_NetworkFailure ",
            }));
}

TEST_F(WorkerServiceTest, StartToAnUnknownClientFailsAtOnce) {
  Build();
  auto callback = std::make_shared<RecordingWorkerCallback>();
  service_->startBackup("ghost", "OP", patterns::InMemoryPropertySet(), callback);
  ASSERT_TRUE(callback->WaitFor("complete"));
  const auto lines = callback->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("origin=ghost"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "complete OP FAILED_NetworkFailure ");
}

TEST_F(WorkerServiceTest, HostOfflineLongerThanTheTimeOutFailsItsOperations) {
  Build(1);
  auto& worker = Worker("hv1", R"({"heartbeat_ms": 50})");
  ASSERT_TRUE(WaitOnline("hv1"));
  auto callback = StartBackup(worker, "hv1", "OP");
  worker.Command(R"({"cmd": "heartbeats", "on": false})");
  ASSERT_TRUE(WaitDropped("hv1"));
  // The poll after the drop notes the time; each step moves past a minute
  // from any time it may have noted.
  const auto completed = [&] { return !callback->lines.empty(); };
  for (int step = 1;
       step <= 20 && !callback->waiter.WaitFor(completed, std::chrono::milliseconds(500)); ++step) {
    clock_.Set(patterns::testing::At(2026, 3, 1, 12, step * 2, 0));
  }
  ASSERT_TRUE(callback->WaitFor("complete"));
  EXPECT_EQ(callback->Lines(), (std::vector<std::string>{
                                   "notify OP  [Host service hv1 has been offline for more than 1 "
                                   "minute(s); assuming that operation "
                                   "OP has failed.] origin=",
                                   "complete OP FAILED_WorkerTimeoutFailure ",
                               }));
}

TEST_F(WorkerServiceTest, HostBackInTimeKeepsItsOperations) {
  Build(1);
  auto& worker = Worker("hv1", R"({"heartbeat_ms": 50})");
  ASSERT_TRUE(WaitOnline("hv1"));
  auto callback = StartBackup(worker, "hv1", "OP");
  worker.Command(R"({"cmd": "heartbeats", "on": false})");
  ASSERT_TRUE(WaitDropped("hv1"));
  clock_.Set(patterns::testing::At(2026, 3, 1, 12, 0, 50));
  worker.Command(R"({"cmd": "heartbeats", "on": true})");
  ASSERT_TRUE(WaitOnline("hv1"));
  worker.Command(
      R"({"cmd": "send", "operation_id": "OP", "steps": [{"kind": "Complete", "state": "COMPLETE"}]})");
  ASSERT_TRUE(callback->WaitFor("complete"));
  EXPECT_EQ(callback->Lines(), (std::vector<std::string>{"complete OP COMPLETE "}));
}

TEST_F(WorkerServiceTest, CancelAndStatusGoToTheOperationsHost) {
  Build();
  auto& worker = Worker("hv1", R"({"cancel": "silence",
      "status": {"object_name": "vm1", "object_state": "RUNNING", "object_size": 77, "operation_state": "RUNNING"}})");
  auto callback = StartBackup(worker, "hv1", "OP");

  const agent::OperationStatus status = service_->getStatus("OP", "vm1");
  EXPECT_EQ(status.objectName, "vm1");
  EXPECT_EQ(status.objectSize, 77u);
  EXPECT_EQ(status.operationState, agent::RUNNING);
  EXPECT_TRUE(worker.WaitFor({R"("kind": "GetStatusRequest")", R"("object_name": "vm1")"}));

  // A terminating cancel of the whole operation is a notification and ends
  // the operation here, whatever the worker does.
  service_->cancel("OP", "", true);
  ASSERT_TRUE(callback->WaitFor("complete"));
  EXPECT_EQ(callback->Lines(), (std::vector<std::string>{"complete OP CANCELLED "}));
  EXPECT_TRUE(worker.WaitFor(
      {R"("event": "notification")", R"("kind": "CancelRequest")", R"("terminate": true)"}));

  try {
    service_->cancel("OP", "", false);
    ADD_FAILURE() << "cancel of an ended operation";
  } catch (const agent::OperationException& error) {
    EXPECT_EQ(error.code(), 11);
    EXPECT_EQ(tavro::test::ErrorText(error), "The operation 'OP not found");
  }
}

TEST_F(WorkerServiceTest, StatusAnswersOfTheWrongKindOrNoneAreErrors) {
  struct Case {
    const char* scenario;
    const char* error;
  };
  const Case cases[] = {
      {R"({"status": "wrong"})",
       "Unable to get operation status; the host service returned an unexpected response."},
      {R"({"status": null, "cancel": "silence"})",
       "Timed out waiting for host service to respond."},
  };
  coordinator::WorkerServiceTimings timings = FastTimings();
  timings.replySeconds = 1;
  Build(30, timings);
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "hv" + std::to_string(++n);
    auto& worker = Worker(name, c.scenario);
    auto callback = std::make_shared<RecordingWorkerCallback>();
    service_->startBackup(name, "OP" + name, patterns::InMemoryPropertySet(), callback);
    ASSERT_TRUE(worker.WaitFor({R"("kind": "BackupRequest")"}));
    try {
      service_->getStatus("OP" + name, "");
      ADD_FAILURE() << c.scenario;
    } catch (const VI18NError& error) {
      EXPECT_EQ(tavro::test::ErrorText(error), c.error);
    }
  }
  // A cancel that is never answered is reported as the failed cancel.
  try {
    service_->cancel("OPhv2", "vm1", false);
    ADD_FAILURE() << "unanswered cancel";
  } catch (const agent::OperationException& error) {
    EXPECT_EQ(error.code(), 11);
  }
}

TEST_F(WorkerServiceTest, EventsFromAnotherWorkerChangeNothing) {
  Build();
  auto& first = Worker("hv1", "{}");
  auto& second = Worker("hv2", "{}");
  auto callback = StartBackup(first, "hv1", "OP");
  second.Command(R"({"cmd": "send", "operation_id": "OP", "steps": [
      {"kind": "Complete", "state": "FAILED_GeneralFailure"},
      {"batch": [{"kind": "Complete", "state": "FAILED_GeneralFailure"}], "first": 0}]})");
  ASSERT_TRUE(second.WaitFor({R"("kind": "OperationBatchResponse")", R"("message_number": 1)"}));
  EXPECT_TRUE(trace_.Has("Message received for operation OP from hv2, which does not run it."));
  // The host's own events still arrive.
  first.Command(
      R"({"cmd": "send", "operation_id": "OP", "steps": [{"kind": "Complete", "state": "COMPLETE"}]})");
  ASSERT_TRUE(callback->WaitFor("complete"));
  EXPECT_EQ(callback->Lines(), (std::vector<std::string>{"complete OP COMPLETE "}));
}

TEST_F(WorkerServiceTest, CancelOfAnUnknownOperationThrowsCode11) {
  Build();
  try {
    service_->cancel("NOPE", "", true);
    ADD_FAILURE() << "no exception";
  } catch (const agent::OperationException& error) {
    EXPECT_EQ(error.code(), 11);
    EXPECT_EQ(tavro::test::ErrorText(error), "The operation 'NOPE not found");
  }
}

TEST_F(WorkerServiceTest, AnEventForADestroyedCallbackRemovesTheOperation) {
  Build();
  auto& worker = Worker("hv1", "{}");
  auto callback = StartBackup(worker, "hv1", "OP");
  callback.reset();
  worker.Command(
      R"({"cmd": "send", "operation_id": "OP", "steps": [{"kind": "Started"}, {"kind": "Started"}]})");
  // The first one's delivery finds no callback and removes the operation.
  ASSERT_TRUE(WaitForOperationGone("OP"));
}

TEST_F(WorkerServiceTest, NotificationsObserversAndSystemIds) {
  Build();
  struct Observer : coordinator::WorkerServiceObserverInterface {
    void onWorkerAvailable(coordinator::WorkerServiceInterface&,
                           const std::string& clientId) override {
      waiter.Change([&] { clients.push_back(clientId); });
    }
    patterns::testing::Waiter waiter;
    std::vector<std::string> clients;
  };
  auto observer = std::make_shared<Observer>();
  service_->addObserver(observer);
  auto& worker = Worker("hv1", R"({"system_uuid": "4C4C4544-0000-1111-2222-333344445555"})");
  ASSERT_TRUE(observer->waiter.WaitFor([&] { return !observer->clients.empty(); }));
  EXPECT_EQ(observer->clients, (std::vector<std::string>{"hv1"}));
  EXPECT_EQ(service_->getHostSystemId("hv1"), "4C4C4544-0000-1111-2222-333344445555");
  EXPECT_EQ(service_->getHostSystemId("nobody"), "");

  service_->releaseSnapshot("hv1", "snapshot-blob");
  service_->restartHost("hv1");
  patterns::InMemoryPropertySet options;
  patterns::WriteString(options, "Mode", "full");
  service_->cleanupVirtualMachine("hv1", "vm one", "moref-1", "UUID-1", options);
  EXPECT_TRUE(worker.WaitFor({R"("event": "notification")", R"("kind": "ReleaseSnapshotRequest")",
                              R"("snapshot": "snapshot-blob")"}));
  EXPECT_TRUE(worker.WaitFor({R"("event": "notification")", R"("kind": "RestartRequest")"}));
  EXPECT_TRUE(worker.WaitFor({R"("event": "notification")", R"("kind": "CleanupVMRequest")",
                              R"("name": "vm one")", R"("options_valid": true)"}));

  service_->removeObserver(observer);
  Worker("hv2", "{}");
  EXPECT_EQ(observer->clients.size(), 1u);
}

TEST_F(WorkerServiceTest, ManyWorkersOperationsAndEventsKeepTheirOrder) {
  Build();
  constexpr int kWorkers = 3;
  constexpr int kOperations = 10;
  constexpr int kEvents = 100;
  std::string steps;
  for (int i = 0; i < kEvents; ++i) {
    steps += std::string(i ? "," : "") + R"({"kind": "Checkpoint", "object": "o", "size": )" +
             std::to_string(i) + "}";
  }
  std::vector<std::shared_ptr<RecordingWorkerCallback>> callbacks;
  for (int w = 0; w < kWorkers; ++w) {
    const std::string host = "w" + std::to_string(w);
    Worker(host, R"({"start": [)" + steps + "]}");
    for (int o = 0; o < kOperations; ++o) {
      callbacks.push_back(std::make_shared<RecordingWorkerCallback>());
      service_->startBackup(host, host + "-" + std::to_string(o), patterns::InMemoryPropertySet(),
                            callbacks.back());
    }
  }
  for (std::size_t n = 0; n < callbacks.size(); ++n) {
    auto& callback = *callbacks[n];
    ASSERT_TRUE(callback.waiter.WaitFor([&] { return callback.lines.size() >= kEvents; },
                                        std::chrono::seconds(120)))
        << n << ": " << callback.Lines().size() << " last " << callback.Lines().back() << " worker "
        << workers_[n / kOperations]->Lines().back();
    const auto lines = callback.Lines();
    const std::string id =
        "w" + std::to_string(n / kOperations) + "-" + std::to_string(n % kOperations);
    for (int i = 0; i < kEvents; ++i)
      ASSERT_EQ(lines[i], "checkpoint " + id + " o " + std::to_string(i));
  }
}

}  // namespace
}  // namespace agent::testing

namespace agent::testing {
namespace {

void WriteAssignments(patterns::InMemoryPropertySet& task, const std::string& name,
                      const std::vector<std::string>& machines) {
  std::vector<patterns::PropertySetPtr> sets;
  for (const auto& machine : machines) {
    auto set = std::make_shared<patterns::InMemoryPropertySet>();
    patterns::WriteString(*set, "VirtualMachineId", machine);
    sets.push_back(set);
  }
  patterns::WritePropertySetList(task, name, sets.data(), sets.size());
}

// The fake worker answers from the task itself: what later issues' scenarios
// rely on.
TEST_F(WorkerServiceTest, FakeWorkerAnswersFromTheTask) {
  Build();
  auto& worker =
      Worker("hv1", R"({"vss": {"snapshot": "SNAP-1", "left_out": ["VM9"]}, "fail": ["VM2"],
                                   "start": [{"kind": "auto"}]})");
  patterns::InMemoryPropertySet snapshot;
  patterns::WriteBool(snapshot, "Backup.VSSOnly", true);
  patterns::InMemoryPropertySet backup;
  patterns::WriteString(backup, "Backup.SerializedVSSSnapshot", "SNAP-1");
  WriteAssignments(backup, "HypervBackupAssignments", {"VM1", "VM2"});
  patterns::InMemoryPropertySet wrongSnapshot;
  patterns::WriteString(wrongSnapshot, "Backup.SerializedVSSSnapshot", "SNAP-0");
  patterns::InMemoryPropertySet restore;
  WriteAssignments(restore, "HyperV.RestoreAssignments", {"VM5"});

  struct Case {
    const patterns::InMemoryPropertySet& task;
    bool isRestore;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {snapshot,
       false,
       {"started A", "notify A VM9 [VM9 was left out of the snapshot.] origin=hv1",
        "complete A COMPLETE SNAP-1"}},
      {backup,
       false,
       {"started A", "checkpoint A VM1 1024", "error A VM2 0", "complete A COMPLETE "}},
      {wrongSnapshot, false, {"started A", "complete A FAILED_BadParameters "}},
      {restore, true, {"started A", "checkpoint A VM5 1", "complete A COMPLETE "}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each operation its own id: an id is free again only once its
    // completion has been handled.
    const std::string id = "A" + std::to_string(++n);
    auto callback = std::make_shared<RecordingWorkerCallback>();
    if (c.isRestore) {
      service_->startRestore("hv1", id, c.task, callback);
    } else {
      service_->startBackup("hv1", id, c.task, callback);
    }
    ASSERT_TRUE(callback->WaitFor("complete")) << ::testing::PrintToString(worker.Lines());
    std::vector<std::string> expected;
    for (std::string line : c.events)
      expected.push_back(line.replace(line.find(" A"), 2, " " + id));
    EXPECT_EQ(callback->Lines(), expected);
  }
  EXPECT_TRUE(worker.WaitFor({R"("kind": "RestoreRequest")", R"("options_valid": true)"}));
}

}  // namespace
}  // namespace agent::testing
