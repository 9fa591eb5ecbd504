#include "coordinator/core/protected_configuration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>

#include "coordinator/core/protected_storage_interface.h"
#include "coordinator/core/testing/operation_test_support.h"
#include "coordinator/core/testing/record_test_support.h"
#include "coordinator/core/testing/schedule_test_support.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/memory_stream.h"
#include "patterns/null_exception_strategy.h"
#include "patterns/persistent_configuration.h"
#include "patterns/trace_writer_interface.h"
#include "patterns/win/critical_section.h"
#include "patterns/win/file_storage.h"
#include "patterns/win/threadpool.h"
#include "patterns/xlog_writer_interface.h"
#include "platform/testing/temp_folder.h"

namespace agent::coordinator {
namespace {

using agent::testing::Events;
using platform::testing::Put;
using platform::testing::Slurp;

class RecordingProtectedStorage : public ProtectedStorageInterface {
 public:
  explicit RecordingProtectedStorage(Events& events) : events_(events) {}
  void store(const std::string& name, patterns::InStreamInterface& data) override {
    char buffer[4096];
    std::string bytes;
    while (const auto n = data.Read(buffer, sizeof buffer)) bytes.append(buffer, n);
    std::function<void()> during;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_ = bytes;
      during.swap(duringNextStore_);
    }
    events_.add("store '" + name + "'");
    if (during) during();
  }
  // Called once, inside the next store.
  void duringNextStore(std::function<void()> call) {
    std::lock_guard<std::mutex> lock(mutex_);
    duringNextStore_ = std::move(call);
  }
  std::string last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

 private:
  Events& events_;
  std::mutex mutex_;
  std::string last_;
  std::function<void()> duringNextStore_;
};

// A folder storage whose transacted writes fail while failures are left.
class FlakyStorage : public patterns::TransactionalStorageInterface {
 public:
  explicit FlakyStorage(const std::string& path) : inner_(path) {}
  bool DeleteResource(const std::string& n) override { return inner_.DeleteResource(n); }
  bool DeleteContainer(const std::string& n) override { return inner_.DeleteContainer(n); }
  patterns::NameEnumeratorPtr EnumerateResources() override { return inner_.EnumerateResources(); }
  patterns::NameEnumeratorPtr EnumerateContainers() override {
    return inner_.EnumerateContainers();
  }
  std::shared_ptr<patterns::StorageInterface> OpenContainer(const std::string& n) override {
    return inner_.OpenContainer(n);
  }
  std::shared_ptr<patterns::InStreamInterface> OpenResource(const std::string& n) override {
    return inner_.OpenResource(n);
  }
  std::shared_ptr<patterns::OutStreamInterface> CreateResource(const std::string& n) override {
    return inner_.CreateResource(n);
  }
  std::shared_ptr<patterns::TransactionalStreamInterface> CreateTransactedResource(
      const std::string& n) override {
    if (failures > 0) {
      --failures;
      throw std::runtime_error("disk failure");
    }
    return inner_.CreateTransactedResource(n);
  }
  std::atomic<int> failures{0};

 private:
  patterns::win::FileStorage inner_;
};

class TraceEvents : public patterns::TraceWriterInterface {
 public:
  explicit TraceEvents(Events& events) : events_(events) {}
  void Trace(int, const std::string& text) override { events_.add(text); }

 private:
  Events& events_;
};

class MemoryStatus : public JobStatusProviderInterface {
 public:
  explicit MemoryStatus(Events& events) : events_(events) {}
  patterns::EnumeratorPtr<const JobLocator> EnumerateJobs() override {
    return std::make_unique<patterns::Enumerator<const JobLocator>::EmptyEnumerator>();
  }
  VirtualMachineStatus GetStatus(const std::string&, const std::string& vm) override {
    return VirtualMachineStatus(vm);
  }
  void SetState(const std::string&, const std::string&, JobState) override {}
  void SetStateAndSize(const std::string&, const std::string&, JobState, std::int64_t) override {}
  void SetNameAndWorker(const std::string& j, const std::string& v, const std::string& n,
                        const std::string&) override {
    events_.add("inner name " + j + "/" + v + " " + n);
  }
  void SetTask(const std::string& j, const std::string& v, const std::string& id,
               const std::string& n) override {
    events_.add("inner task " + j + "/" + v + " " + id + " " + n);
  }

 private:
  Events& events_;
};

class ProtectedConfigurationTest : public ::testing::Test {
 protected:
  ProtectedConfigurationTest()
      : configurationStorage(temp.path()),
        flaky(temp.path()),
        json(plain, patterns::JSONPropertySetSerializer::kIndented),
        protectedStorage(events),
        trace(events),
        strategy(events),
        inner(events),
        pool(poolStrategy) {}
  ~ProtectedConfigurationTest() override {
    component.reset();
    pool.Shutdown();
  }

  void build(std::int32_t delayMs = 20) {
    configuration = std::make_shared<patterns::PersistentConfiguration>(
        configurationLifetime, configurationStorage, json, lock, strategy, "Configuration.cfg");
    configurationLifetime.Own(configuration);
    component = agent::testing::makeOwnedWith<ProtectedConfiguration>(
        [&](agent::testing::TestLifetime& lifetime) {
          return std::make_unique<ProtectedConfiguration>(protectedStorage, inner, pool, lifetime,
                                                          *configuration, json, flaky, strategy,
                                                          trace, xlog, delayMs);
        });
  }
  void writeSection(const std::string& name, const std::string& json) {
    configuration->WriteSection(name, *testing::FromJson(json));
  }
  std::string savedFile() { return Slurp(temp / ProtectedConfiguration::kFileName); }

  Events events;
  platform::testing::TempFolder temp;
  patterns::win::FileStorage configurationStorage;
  FlakyStorage flaky;
  patterns::NullPropertySetSerializationStrategy plain;
  patterns::JSONPropertySetSerializer json;
  patterns::win::CriticalSection lock;
  RecordingProtectedStorage protectedStorage;
  TraceEvents trace;
  agent::testing::CountingExceptionStrategy strategy;
  MemoryStatus inner;
  patterns::NullXLogWriter xlog;
  agent::testing::TestLifetime configurationLifetime;
  std::shared_ptr<patterns::PersistentConfiguration> configuration;
  patterns::NullExceptionStrategy poolStrategy;
  patterns::win::Threadpool pool;
  std::shared_ptr<ProtectedConfiguration> component;
};

TEST_F(ProtectedConfigurationTest, StartMirrorsSectionsButTheThreeAndSavesOnce) {
  Put(temp / "Configuration.cfg",
      R"({"Advanced": {"MaximumConcurrency": 4}, "Notification": {"MailOnError": true},)"
      R"( "notification": {"x": 1}, "ProtectedHosts": {"h": {}}, "VaultProfiles": {"Profiles": null}})");
  build();
  ASSERT_TRUE(events.waitFor("store ''"));
  const auto copy = testing::FromJson(protectedStorage.last());
  EXPECT_NE(copy->Find("Advanced"), nullptr);
  EXPECT_NE(copy->Find("notification"), nullptr);
  EXPECT_EQ(copy->Find("Notification"), nullptr);
  EXPECT_EQ(copy->Find("ProtectedHosts"), nullptr);
  EXPECT_EQ(copy->Find("VaultProfiles"), nullptr);
  EXPECT_EQ(savedFile(), protectedStorage.last());
  EXPECT_EQ(events.count("Protected storage update scheduled."), 1u);

  writeSection("Advanced", "{}");
  ASSERT_TRUE(events.waitFor("store ''", 2));
  EXPECT_EQ(testing::FromJson(protectedStorage.last())->Find("Advanced"), nullptr);
}

// The upload runs without the component's lock: a change it causes is taken
// and saved after it.
TEST_F(ProtectedConfigurationTest, AChangeDuringTheUploadIsSavedAfterIt) {
  build();
  protectedStorage.duringNextStore([this] { component->SetTask("job", "vm", "T1", "Task one"); });
  writeSection("Advanced", R"({"MaximumConcurrency": 4})");
  ASSERT_TRUE(events.waitFor("store ''", 2));
  const auto saved = testing::FromJson(protectedStorage.last());
  const auto& record = patterns::ReadPropertySet(
      patterns::ReadPropertySet(patterns::ReadPropertySet(*saved, "JobStatus"), "job"), "vm");
  EXPECT_EQ(patterns::ReadString(record, "tid"), "T1");
}

TEST_F(ProtectedConfigurationTest, ChangesWithinOneDelayAreSavedTogether) {
  // Long enough that ten writes fit inside it on a loaded machine.
  build(2000);
  for (int i = 0; i < 10; ++i)
    writeSection("Advanced", R"({"MaximumConcurrency": )" + std::to_string(i + 1) + "}");
  ASSERT_TRUE(events.waitFor("Protected storage updated."));
  EXPECT_EQ(events.count("Protected storage update scheduled."), 1u);
  EXPECT_EQ(events.count("store ''"), 1u);
  EXPECT_EQ(
      patterns::ReadInteger(patterns::ReadPropertySet(*testing::FromJson(savedFile()), "Advanced"),
                            "MaximumConcurrency"),
      10);
}

TEST_F(ProtectedConfigurationTest, FailedSaveIsRetriedAndKeepsLaterChanges) {
  // Saves fail until released below, so that no save can succeed before the
  // second change is made (retries come every few milliseconds).
  flaky.failures = 1 << 30;
  build();
  writeSection("Advanced", R"({"MaximumConcurrency": 1})");
  ASSERT_TRUE(events.waitFor("exception disk failure"));
  writeSection("LogSettings", R"({"FileCount": 9})");
  // Of the next two failed attempts, the second began after the change.
  ASSERT_TRUE(events.waitFor("exception disk failure", events.count("exception disk failure") + 2));
  const std::size_t updates = events.count("Protected storage updated.");
  flaky.failures = 0;
  ASSERT_TRUE(events.waitFor("Protected storage updated.", updates + 1));
  const auto saved = testing::FromJson(savedFile());
  EXPECT_NE(saved->Find("Advanced"), nullptr);
  EXPECT_NE(saved->Find("LogSettings"), nullptr);
}

// What waits out a long delay is written at once on request, without an
// upload; a failed write keeps the change for the next request.
TEST_F(ProtectedConfigurationTest, PendingChangeIsWrittenOnRequest) {
  build(3600000);
  EXPECT_FALSE(component->WritePendingChange());
  EXPECT_FALSE(std::filesystem::exists(temp / ProtectedConfiguration::kFileName));

  const auto taskIdInFile = [this] {
    const auto saved = testing::FromJson(savedFile());
    return patterns::ReadString(
        patterns::ReadPropertySet(
            patterns::ReadPropertySet(patterns::ReadPropertySet(*saved, "JobStatus"), "job"), "vm"),
        "tid");
  };
  component->SetTask("job", "vm", "T1", "N");
  EXPECT_TRUE(component->WritePendingChange());
  EXPECT_EQ(taskIdInFile(), "T1");
  EXPECT_FALSE(component->WritePendingChange());

  flaky.failures = 1;
  component->SetTask("job", "vm", "T2", "N");
  EXPECT_THROW(component->WritePendingChange(), std::runtime_error);
  EXPECT_EQ(taskIdInFile(), "T1");
  EXPECT_TRUE(component->WritePendingChange());
  EXPECT_EQ(taskIdInFile(), "T2");
  EXPECT_EQ(events.count("store ''"), 0u);
}

TEST_F(ProtectedConfigurationTest, JobRecordsAreForwardedAndKept) {
  build(10000);
  component->SetNameAndWorker("job", "vm", "Machine", "w1");
  component->SetNameAndWorker("job", "vm", "Machine", "w2");
  component->SetTask("job", "vm", "T1", "HV_X");
  EXPECT_EQ(events.count("inner name job/vm Machine"), 2u);
  EXPECT_EQ(events.count("inner task job/vm T1 HV_X"), 1u);
  auto copy = component->snapshot();
  const auto& record = patterns::ReadPropertySet(
      patterns::ReadPropertySet(patterns::ReadPropertySet(copy, "JobStatus"), "job"), "vm");
  EXPECT_EQ(patterns::ReadString(record, "vmn"), "Machine");
  EXPECT_EQ(patterns::ReadString(record, "tid"), "T1");
  EXPECT_EQ(patterns::ReadString(record, "tn"), "HV_X");
}

TEST_F(ProtectedConfigurationTest, OlderCopiesKeepTheirVirtualMachineStatusEntry) {
  Put(temp / ProtectedConfiguration::kFileName,
      R"({"VirtualMachineStatus": {"j": {"v": {"tid": "", "tn": "", "vmn": ""}}}})");
  build(10000);
  component->SetTask("j2", "v2", "T", "N");
  auto copy = component->snapshot();
  EXPECT_EQ(copy.Find("JobStatus"), nullptr);
  EXPECT_NE(patterns::ReadPropertySet(copy, "VirtualMachineStatus").Find("j2"), nullptr);
}

TEST_F(ProtectedConfigurationTest, RestoreWritesSectionsBackKeepsThePortAndReplaysJobs) {
  Put(temp / "Configuration.cfg", R"({"Network": {"Port": 5444}})");
  build(10000);
  const std::string data =
      R"({"Network": {"Port": 6000, "HeartbeatMonitorIntervalInSeconds": 9}, "Notification": {"MailOnError": true},)"
      R"( "AlternatrIvavus": {"V1": [{"IP": "10.0.0.1", "Port": 2546}]}, "BackupDefaults": {"Backup.Retention": "R"},)"
      R"( "JobStatus": {"j": {"v": {"tid": "T", "tn": "N", "vmn": "M"}}}})";
  patterns::ArrayStream<char> in(data.data(), data.size());
  component->Restore("", in);
  patterns::InMemoryPropertySet network;
  ASSERT_TRUE(configuration->ReadSection("Network", network));
  EXPECT_EQ(patterns::ReadInteger(network, "Port"), 5444);
  EXPECT_EQ(patterns::ReadInteger(network, "HeartbeatMonitorIntervalInSeconds"), 9);
  patterns::InMemoryPropertySet ignored;
  EXPECT_FALSE(configuration->ReadSection("Notification", ignored));
  EXPECT_TRUE(configuration->ReadSection("BackupDefaults", ignored));
  EXPECT_EQ(Slurp(temp / "V1.ALT"), "10.0.0.1,2546\r\n");
  EXPECT_EQ(events.count("inner task j/v T N"), 1u);
  EXPECT_EQ(events.count("inner name j/v M"), 1u);
  EXPECT_EQ(events.count("store ''"), 0u);
  EXPECT_NE(testing::FromJson(savedFile())->Find("AlternatrIvavus"), nullptr);
}

TEST_F(ProtectedConfigurationTest, FailedRestoreRowIsRaisedAfterReattaching) {
  build(20);
  const std::string data =
      R"({"Advanced": {"MaximumConcurrency": 3}, "JobStatus": {"j": {"v": {"tid": "T", "tn": "N"}}}})";
  patterns::ArrayStream<char> in(data.data(), data.size());
  EXPECT_THROW(component->Restore("", in), VI18NError);
  patterns::InMemoryPropertySet advanced;
  ASSERT_TRUE(configuration->ReadSection("Advanced", advanced));
  EXPECT_EQ(patterns::ReadInteger(advanced, "MaximumConcurrency"), 3);
  // Attached again: a later change is mirrored and saved.
  writeSection("LogSettings", R"({"FileCount": 2})");
  EXPECT_TRUE(events.waitFor("store ''"));

  const std::string broken = "{ not json";
  patterns::ArrayStream<char> bad(broken.data(), broken.size());
  EXPECT_ANY_THROW(component->Restore("", bad));
}

// While the settings file is being corrected by hand a recovery is refused
// before anything is written: the protected copy, the alternate vault files
// and the job records stay as they were.
TEST_F(ProtectedConfigurationTest, RestoreWritesNothingWhileTheSettingsFileWouldNotLoad) {
  const std::string kept = R"({"Advanced": {"MaximumConcurrency": 2}})";
  Put(temp / ProtectedConfiguration::kFileName, kept);
  build(10000);
  const std::string broken = R"({"Advanced": {},, "Edit": {}})";
  Put(temp / "Configuration.cfg", broken);
  const std::string data =
      R"({"Advanced": {"MaximumConcurrency": 3}, "AlternatrIvavus": {"V1": [{"IP": "10.0.0.1", "Port": 2546}]},)"
      R"( "JobStatus": {"j": {"v": {"tid": "T", "tn": "N"}}}})";
  patterns::ArrayStream<char> in(data.data(), data.size());
  EXPECT_THROW(component->Restore("", in), patterns::ConfigurationWriteRefused);
  EXPECT_EQ(savedFile(), kept);
  patterns::InMemoryPropertySet copy = component->snapshot();
  EXPECT_EQ(
      patterns::ReadInteger(patterns::ReadPropertySet(copy, "Advanced"), "MaximumConcurrency"), 2);
  EXPECT_FALSE(std::filesystem::exists(temp / "V1.ALT"));
  EXPECT_EQ(events.count("inner task j/v T N"), 0u);
  EXPECT_EQ(Slurp(temp / "Configuration.cfg"), broken);
}

TEST_F(ProtectedConfigurationTest, AlternateVaultIdsThatAreNoPlainNamesWriteNoFile) {
  build(10000);
  const std::string data = R"({"AlternatrIvavus": {"../evil": [{"IP": "1.2.3.4", "Port": 1}]}})";
  patterns::ArrayStream<char> in(data.data(), data.size());
  EXPECT_THROW(component->Restore("", in), VI18NError);
  EXPECT_FALSE(std::filesystem::exists(temp.path() + "/../evil.ALT"));
}

}  // namespace
}  // namespace agent::coordinator
