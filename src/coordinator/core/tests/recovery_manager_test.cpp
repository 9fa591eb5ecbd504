#include "coordinator/core/recovery_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "coordinator/core/coordinator_status_provider.h"
#include "coordinator/core/testing/operation_test_support.h"
#include "csl/i18n_message.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/win/file_storage.h"

namespace {

using agent::coordinator::CoordinatorStatusProvider;
using agent::coordinator::RecoveryManager;
namespace fs = std::filesystem;

struct CountingSender : agent::coordinator::EmailNotifyInterface {
  bool send(const std::string&, const std::string&) override { return true; }
  void notifyJob(std::int32_t, const std::string&, const std::string&,
                 const agent::coordinator::JobMailCounters&, const isotime&,
                 const agent::coordinator::AgentIdentity&) override {}
  void notifyDisaster() override { ++disasters; }
  int disasters = 0;
};

struct RecoveryLog : patterns::XLogWriterInterface {
  void Write(const I18NMessage::Message& m) override { lines.push_back(m.Serialize()); }
  int Count(const std::string& part) const {
    int n = 0;
    for (const std::string& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  std::vector<std::string> lines;
};

struct Manager : agent::coordinator::OperationManagerInterface,
                 agent::coordinator::NoWorkerService {
  void addObserver(const std::weak_ptr<agent::OperationObserverInterface>& o) override {
    observer = o;
  }
  void removeObserver(const std::weak_ptr<agent::OperationObserverInterface>&) override {}
  std::shared_ptr<agent::OperationInterface> getOperation(const std::string&) override {
    return nullptr;
  }
  patterns::EnumeratorPtr<std::shared_ptr<agent::OperationInterface>> enumerateOperations(
      const std::string&) override {
    return std::make_unique<
        patterns::Enumerator<std::shared_ptr<agent::OperationInterface>>::EmptyEnumerator>();
  }
  void registerFailedOperation(const std::string&,
                               const patterns::PropertyReaderInterface&) override {}
  std::shared_ptr<patterns::XLogWriterInterface> getJobLog(const std::string&) override {
    return nullptr;
  }
  std::shared_ptr<patterns::PropertyReaderInterface> getTaskProperties(
      const std::string& id) override {
    if (id.rfind("BACKUP ", 0) != 0) return nullptr;
    auto task = std::make_shared<patterns::InMemoryPropertySet>();
    patterns::WriteString(*task, "BACKUP_PLAN_ID", "plan-" + id.substr(7));
    return task;
  }
  std::shared_ptr<const agent::coordinator::TaskRecord> getTaskRecord(const std::string&) override {
    return nullptr;
  }
  void recoverOperation(const std::string& id,
                        const patterns::PropertyReaderInterface& task) override {
    recovered.push_back(id + "=" + patterns::ReadString(task, "BACKUP_PLAN_ID"));
  }
  void addObserver(
      const std::weak_ptr<agent::coordinator::WorkerServiceObserverInterface>& o) override {
    workerObserver = o;
  }
  void restartHost(const std::string& clientId) override { restarts.push_back(clientId); }
  std::weak_ptr<agent::OperationObserverInterface> observer;
  std::weak_ptr<agent::coordinator::WorkerServiceObserverInterface> workerObserver;
  std::vector<std::string> recovered;
  std::vector<std::string> restarts;
};

class RecoveryTest : public ::testing::Test {
 protected:
  RecoveryTest()
      : root_(fs::temp_directory_path() /
              ("recovery-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::create_directories(root_ / "Configuration");
    fs::create_directories(root_ / "Operations");
  }
  ~RecoveryTest() override {
    *openTimeSkewMemory() = 0;
    fs::remove_all(root_);
  }

  std::unique_ptr<CoordinatorStatusProvider> Provider() {
    return std::make_unique<CoordinatorStatusProvider>(configuration_, serializer_, sender_,
                                                       "Coordinator");
  }
  std::shared_ptr<RecoveryManager> Recovery(CoordinatorStatusProvider& provider) {
    return agent::testing::makeOwnedWith<RecoveryManager>(
        [&](agent::testing::TestLifetime& lifetime) {
          return std::make_unique<RecoveryManager>(manager_, manager_, lifetime, serializer_,
                                                   operations_, provider, log_);
        });
  }
  std::string StatusFile() {
    std::ifstream in(root_ / "Configuration" / "Coordinator.status.cfg");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
  patterns::win::FileStorage configuration_{(root_ / "Configuration").string()};
  patterns::win::FileStorage operations_{(root_ / "Operations").string()};
  patterns::NullPropertySetSerializationStrategy strategy_;
  patterns::JSONPropertySetSerializer serializer_{strategy_,
                                                  patterns::JSONPropertySetSerializer::kIndented};
  CountingSender sender_;
  RecoveryLog log_;
  Manager manager_;
};

TEST_F(RecoveryTest, StatusFileAndUncleanShutdown) {
  {
    auto provider = Provider();
    EXPECT_TRUE(provider->getCleanShutdown());
    EXPECT_TRUE(isNullDateTime(provider->getScheduleTime()));
    EXPECT_FALSE(
        fs::exists(root_ / "Configuration" / "Coordinator.status.cfg"));  // nothing written yet
    auto recovery = Recovery(*provider);
    EXPECT_EQ(log_.Count("did not shutdown correctly"), 0);
    EXPECT_NE(StatusFile().find("\"CleanShutdown\": false"), std::string::npos) << StatusFile();
    EXPECT_NE(StatusFile().find("OperatationStatus"), std::string::npos) << StatusFile();
  }
  // The recovery manager's end marks the run clean again.
  EXPECT_NE(StatusFile().find("\"CleanShutdown\": true"), std::string::npos);
  {
    auto provider = Provider();
    provider->setCleanShutdown(false);  // as a crash leaves it
  }
  auto provider = Provider();
  auto recovery = Recovery(*provider);
  EXPECT_EQ(log_.Count("The previous instance of this application did not shutdown correctly."), 1);
}

TEST_F(RecoveryTest, DisasterMailAtMostOncePerDay) {
  auto provider = Provider();
  provider->setOperationStatus(agent::coordinator::StatusWarning);
  EXPECT_EQ(sender_.disasters, 0);
  provider->setOperationStatus(agent::coordinator::StatusError);
  EXPECT_EQ(sender_.disasters, 1);
  *openTimeSkewMemory() = 600;  // ten minutes later
  provider->setOperationStatus(agent::coordinator::StatusError);
  EXPECT_EQ(sender_.disasters, 1);
  *openTimeSkewMemory() = -3600;  // clock set back before the last notice
  provider->setOperationStatus(agent::coordinator::StatusError);
  EXPECT_EQ(sender_.disasters, 1);
  *openTimeSkewMemory() = 25 * 3600;
  provider->setOperationStatus(agent::coordinator::StatusError);
  EXPECT_EQ(sender_.disasters, 2);
  EXPECT_EQ(Provider()->getOperationStatus(), agent::coordinator::StatusError);
}

TEST_F(RecoveryTest, OperationFilesFromStartToCompletionAndRecovery) {
  auto provider = Provider();
  {
    auto recovery = Recovery(*provider);
    ASSERT_FALSE(manager_.observer.expired());
    agent::testing::FakeOperation first("BACKUP 1");
    agent::testing::FakeOperation second("BACKUP 2");
    agent::testing::FakeOperation done("BACKUP 3");
    agent::testing::FakeOperation hostile("BACKUP ../../x");
    recovery->started(first);
    recovery->started(second);
    recovery->started(done);
    recovery->started(hostile);
    recovery->completed(done, {}, "");
    EXPECT_TRUE(fs::exists(root_ / "Operations" / "BACKUP 1"));
    EXPECT_FALSE(fs::exists(root_ / "Operations" / "BACKUP 3"));
    EXPECT_FALSE(fs::exists(root_ / "x"));
  }
  // A damaged file is logged and skipped.
  std::ofstream(root_ / "Operations" / "BACKUP 9") << "{ not json";
  auto recovery = Recovery(*provider);
  recovery->Start();
  std::sort(manager_.recovered.begin(), manager_.recovered.end());
  EXPECT_EQ(manager_.recovered, (std::vector<std::string>{"BACKUP 1=plan-1", "BACKUP 2=plan-2"}));
  EXPECT_EQ(log_.Count("will be terminated if it is still running: BACKUP "), 3);
  EXPECT_EQ(log_.Count("Unable to clean-up operation BACKUP 9"), 1);
}

TEST_F(RecoveryTest, EachWorkerIsToldOncePerRun) {
  auto provider = Provider();
  auto recovery = Recovery(*provider);
  recovery->onWorkerAvailable(manager_, "worker-1");
  recovery->onWorkerAvailable(manager_, "worker-2");
  recovery->onWorkerAvailable(manager_, "worker-1");
  EXPECT_EQ(manager_.restarts, (std::vector<std::string>{"worker-1", "worker-2"}));
  EXPECT_FALSE(manager_.workerObserver.expired());
}

}  // namespace
