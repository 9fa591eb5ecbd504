#include "coordinator/workers/remote_operation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "coordinator/core/testing/operation_test_support.h"
#include "coordinator/workers/operation_exception.h"
#include "coordinator/workers/remote_worker.h"
#include "csl/facility.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/sockets_dns.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/win/new_guid_string.h"
#include "patterns/win/sockets.h"

namespace agent::coordinator {
namespace {

// The real resolver, counting its calls.
class CountingResolver : public patterns::DNSInterface {
 public:
  std::string GetHostName(const std::string& address, bool fullyQualified) override {
    ++calls;
    return dns.GetHostName(address, fullyQualified);
  }
  patterns::Enumerator<const std::string>::Ptr GetAddress(const std::string& hostName) override {
    return dns.GetAddress(hostName);
  }
  patterns::win::Sockets sockets;
  patterns::SocketsDNS dns{sockets};
  int calls = 0;
};

// Records what the operation asks of the worker service.
class RecordingWorkerService : public WorkerServiceInterface {
 public:
  void startBackup(const std::string& host, const std::string& id,
                   const patterns::PropertyReaderInterface& task,
                   const std::weak_ptr<WorkerServiceCallbackInterface>& callback) override {
    if (startError) throw *startError;
    calls.push_back("backup " + host + " " + id + " " + patterns::ReadString(task, "Key"));
    this->callback = callback;
  }
  void startRestore(const std::string& host, const std::string& id,
                    const patterns::PropertyReaderInterface&,
                    const std::weak_ptr<WorkerServiceCallbackInterface>& callback) override {
    calls.push_back("restore " + host + " " + id);
    this->callback = callback;
  }
  void cancel(const std::string& id, const std::string& object, bool terminate) override {
    calls.push_back("cancel " + id + " " + object + (terminate ? " terminate" : ""));
    if (cancelCode >= 0) {
      throw agent::OperationException(
          VI18NError(facility::kOstv, msg::kFreeText, csl::kSeverityError, "no"),
          static_cast<std::uint16_t>(cancelCode));
    }
  }
  agent::OperationStatus getStatus(const std::string& id, const std::string& object) override {
    calls.push_back("status " + id + " " + object);
    return {};
  }
  void releaseSnapshot(const std::string&, const std::string&) override {}
  void restartHost(const std::string&) override {}
  std::string chooseWorker(const std::vector<std::string>&) override { return {}; }
  void addObserver(const std::weak_ptr<WorkerServiceObserverInterface>&) override {}
  void removeObserver(const std::weak_ptr<WorkerServiceObserverInterface>&) override {}
  void cleanupVirtualMachine(const std::string&, const std::string&, const std::string&,
                             const std::string&,
                             const patterns::PropertyReaderInterface&) override {}
  std::string getHostSystemId(const std::string&) override { return {}; }

  std::vector<std::string> calls;
  std::weak_ptr<WorkerServiceCallbackInterface> callback;
  std::unique_ptr<VI18NError> startError;
  int cancelCode = -1;
};

using agent::testing::EventList;

std::string ShortNameFromGetent(const std::string& address) {
  FILE* pipe = popen(("getent hosts " + address).c_str(), "r");
  char buffer[512] = {};
  const bool read = pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  if (pipe != nullptr) pclose(pipe);
  if (!read) return "";
  std::string line(buffer);
  std::size_t start = line.find_first_of(" \t");
  start = line.find_first_not_of(" \t", start);
  std::string name = line.substr(start, line.find_first_of(" \t\n", start) - start);
  name = name.substr(0, name.find('.'));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

class RemoteOperationTest : public ::testing::Test {
 protected:
  std::shared_ptr<RemoteOperation> Make(const std::string& host,
                                        agent::OperationType type = agent::BACKUP) {
    patterns::InMemoryPropertySet task;
    patterns::WriteString(task, "Key", "value");
    auto operation = patterns::testing::MakeOwned<RemoteOperation>([&](auto& lifetime) {
      return std::make_unique<RemoteOperation>(resolver_, lifetime, log_, service_, host, "OP",
                                               type, task);
    });
    operation->addObserver(observer_);
    return operation;
  }
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    for (const auto& m : log_.Snapshot()) {
      std::string text = std::to_string(m.GetNumber()) + "/" + std::to_string(m.GetSeverity());
      for (const auto& p : m.GetParameters()) text += " " + p.GetText();
      texts.push_back(text + " @" + m.GetOrigin());
    }
    return texts;
  }

  CountingResolver resolver_;
  patterns::testing::RecordingXLog log_;
  RecordingWorkerService service_;
  std::shared_ptr<EventList> observer_ = std::make_shared<EventList>();
};

TEST_F(RemoteOperationTest, HostNamesAreNormalised) {
  auto plain = Make("HV1");
  EXPECT_EQ(plain->host(), "hv1");
  EXPECT_EQ(resolver_.calls, 0);
  EXPECT_TRUE(log_.Snapshot().empty());

  const std::string expected = ShortNameFromGetent("127.0.0.1");
  ASSERT_FALSE(expected.empty());
  auto address = Make("127.0.0.1");
  EXPECT_EQ(address->host(), expected);
  EXPECT_EQ(resolver_.calls, 1);
  EXPECT_EQ(
      LogTexts(),
      (std::vector<std::string>{"8383/1 The address '127.0.0.1' appears to be an IP address or "
                                "FQDN; using '" +
                                expected + "' instead. @" + expected}));
}

TEST_F(RemoteOperationTest, AnUnresolvableAddressCreatesNoOperation) {
  EXPECT_THROW(Make("no-such-host.invalid"), VI18NError);
}

TEST_F(RemoteOperationTest, StartSendsTheTaskOnceAndEventsBecomeNotifications) {
  auto operation = Make("HV1");
  operation->start();
  operation->start();
  ASSERT_EQ(service_.calls, (std::vector<std::string>{"backup hv1 OP value"}));
  auto callback = service_.callback.lock();
  ASSERT_TRUE(callback);
  agent::OperationStatus checkpoint;
  checkpoint.objectName = "vm1";
  callback->operationStarted("OP");
  callback->operationError("OP", "vm2", agent::NetworkFailure);
  callback->operationCheckpoint("OP", checkpoint);
  I18NMessage::Message fromWorker(msg::kFreeText, "OSTV", csl::kSeverityWarning,
                                  std::string("worker says"));
  fromWorker.SetOrigin("hv1");
  callback->operationNotify("OP", "vm1", fromWorker);
  agent::OperationStatus done;
  done.operationState = agent::COMPLETE;
  callback->operationComplete("OP", done, "payload");
  // A second completion is logged, not passed on.
  done.operationState = agent::makeFailureState(agent::NetworkFailure);
  callback->operationComplete("OP", done, "");

  EXPECT_EQ(observer_->events,
            (std::vector<std::string>{"started OP", "notify OP vm2 5", "checkpoint OP vm1",
                                      "completed OP COMPLETE payload"}));
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"9565/1 OP @hv1", "8383/2 worker says @hv1",
                                                  "9562/1 OP COMPLETE @hv1",
                                                  "9562/3 OP FAILED_NetworkFailure @hv1"}));
  // Ended: cancel sends nothing.
  operation->cancel("", true);
  EXPECT_EQ(service_.calls.size(), 1u);
}

TEST_F(RemoteOperationTest, CompletionSeverityFollowsTheState) {
  struct Case {
    agent::OperationState state;
    int severity;
  };
  const Case cases[] = {{agent::COMPLETE, 1},
                        {agent::CANCELLED, 1},
                        {agent::USER_REQUEST, 2},
                        {agent::DEFERRED, 2},
                        {agent::makeFailureState(agent::WorkerTimeoutFailure), 3}};
  for (const Case& c : cases) {
    log_.messages.clear();
    auto operation = Make("hv1");
    operation->start();
    agent::OperationStatus status;
    status.operationState = c.state;
    service_.callback.lock()->operationComplete("OP", status, "");
    ASSERT_EQ(log_.Snapshot().size(), 1u);
    EXPECT_EQ(log_.Snapshot()[0].GetSeverity(), c.severity)
        << agent::operationStateToString(c.state);
  }
}

TEST_F(RemoteOperationTest, CancelBeforeStartEndsTheOperationWithoutTheWorker) {
  auto operation = Make("hv1");
  operation->cancel("", false);
  operation->start();
  EXPECT_EQ(observer_->events, (std::vector<std::string>{"started OP", "completed OP CANCELLED "}));
  EXPECT_TRUE(service_.calls.empty());
}

TEST_F(RemoteOperationTest, CancelFailuresWithCode11AreOnlyLogged) {
  auto operation = Make("hv1");
  operation->start();
  service_.cancelCode = agent::kCancelFailedCode;
  operation->cancel("vm1", false);
  EXPECT_EQ(service_.calls.back(), "cancel OP vm1");
  EXPECT_EQ(LogTexts().back(), "8383/1 Operation could not be canceled error code 11 @hv1");

  service_.cancelCode = 4;
  try {
    operation->cancel("", true);
    ADD_FAILURE() << "code 4 swallowed";
  } catch (const agent::OperationException& error) {
    EXPECT_EQ(error.code(), 4);
  }
  EXPECT_EQ(LogTexts().back(), "8383/1 Operation could not be canceled error code 4 @hv1");
  EXPECT_TRUE(observer_->events.empty());
}

TEST_F(RemoteOperationTest, AStartThatFailsInTheWorkerServiceCompletesOnceAsFailed) {
  auto operation = Make("hv1");
  service_.startError = std::make_unique<VI18NError>(
      facility::kOstv, msg::kFreeText, csl::kSeverityError, std::string("cannot send"));
  EXPECT_NO_THROW(operation->start());
  EXPECT_EQ(observer_->events, (std::vector<std::string>{"completed OP FAILED_GeneralFailure "}));
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"8383/3 cannot send @hv1",
                                                  "9562/3 OP FAILED_GeneralFailure @hv1"}));
  operation->cancel("", true);
  EXPECT_TRUE(service_.calls.empty());
}

TEST(RemoteWorkerTest, OperationsAreNamedWithANewGuidPerCall) {
  std::vector<std::string> made;
  RemoteWorker worker(
      &patterns::win::NewGuidString,
      [&](const std::string& host, const std::string& id, agent::OperationType type,
          const patterns::PropertyReaderInterface&) -> std::shared_ptr<agent::OperationInterface> {
        made.push_back(host + "|" + std::to_string(type) + "|" + id);
        return nullptr;
      },
      "hv1");
  patterns::InMemoryPropertySet task;
  worker.createBackupOperation(task);
  worker.createBackupOperation(task);
  worker.createRestoreOperation(task);
  ASSERT_EQ(made.size(), 3u);
  const std::regex backup(
      "^hv1\\|0\\|BACKUP Assignment [0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$");
  const std::regex restore(
      "^hv1\\|1\\|RESTORE Assignment [0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$");
  EXPECT_TRUE(std::regex_match(made[0], backup)) << made[0];
  EXPECT_TRUE(std::regex_match(made[1], backup)) << made[1];
  EXPECT_TRUE(std::regex_match(made[2], restore)) << made[2];
  EXPECT_NE(made[0], made[1]);
}

TEST(RemoteWorkerTest, MadeOperationsAreRemoteOperationsOnTheNormalisedHost) {
  CountingResolver resolver;
  patterns::testing::RecordingXLog log;
  RecordingWorkerService service;
  RemoteWorker worker(
      &patterns::win::NewGuidString,
      [&](const std::string& host, const std::string& id, agent::OperationType type,
          const patterns::PropertyReaderInterface& task)
          -> std::shared_ptr<agent::OperationInterface> {
        return patterns::testing::MakeOwned<RemoteOperation>([&](auto& lifetime) {
          return std::make_unique<RemoteOperation>(resolver, lifetime, log, service, host, id, type,
                                                   task);
        });
      },
      "HV1");
  patterns::InMemoryPropertySet task;
  patterns::WriteString(task, "Key", "k");
  auto operation = worker.createRestoreOperation(task);
  ASSERT_TRUE(operation);
  EXPECT_EQ(operation->getType(), agent::RESTORE);
  EXPECT_TRUE(service.calls.empty());  // nothing starts by itself
  operation->start();
  EXPECT_EQ(service.calls, (std::vector<std::string>{"restore hv1 " + operation->getId()}));
}

}  // namespace
}  // namespace agent::coordinator
