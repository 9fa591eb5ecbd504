#pragma once
// A coordinator channel with its configuration, schedule, plan and job
// operations bound to real parts: the configuration, the plan and schedule
// inventories as files in a temporary folder (whose writes can end the
// process), the retention builder and the plan rollback. Only the scheduler, the process manager
// and the operations a task starts are stand-ins that record what they are asked.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator/channels/configuration_operations.h"
#include "coordinator/channels/soap_ui_channel.h"
#include "coordinator/channels/tests/environment_fakes.h"
#include "coordinator/core/backup_plan_inventory.h"
#include "coordinator/core/backup_task.h"
#include "coordinator/core/legacy_agent_interface.h"
#include "coordinator/core/null_operation.h"
#include "coordinator/core/schedule_inventory.h"
#include "coordinator/workers/backup_plan_rollback.h"
#include "coordinator/workers/process_manager.h"
#include "coordinator/workers/vault_retention_builder.h"
#include "messaging/job_events_interface.h"
#include "patterns/component_interface.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/persistent_configuration.h"
#include "patterns/testing/fake_clock.h"
#include "patterns/testing/recorders.h"
#include "patterns/testing/test_lifetime.h"
#include "patterns/win/critical_section.h"
#include "patterns/win/file_storage.h"
#include "platform/testing/temp_folder.h"

namespace configuration_operations_harness {

class Scheduler : public patterns::ComponentInterface {
 public:
  void Start() override { calls.push_back("Start"); }
  void Stop() override { calls.push_back("Stop"); }
  std::vector<std::string> calls;
};

class Processes : public agent::coordinator::ProcessManagerInterface {
 public:
  std::int32_t GetProcessId(const std::string& operationId, const std::string&) override {
    registered.push_back(operationId);
    return 40 + static_cast<std::int32_t>(registered.size());
  }
  std::int32_t CreateSubProcess(const std::string& operationId, const std::string& machine,
                                const std::string& taskId) override {
    machines.push_back(operationId + " " + machine + " " + taskId);
    return 0;
  }
  std::shared_ptr<agent::coordinator::ProcessRecord> FindSubProcess(const std::string&,
                                                                    const std::string&) override {
    return nullptr;
  }
  std::shared_ptr<agent::coordinator::ProcessRecord> FindProcess(const std::string&) override {
    return nullptr;
  }
  std::shared_ptr<agent::OperationInterface> FindOperation(std::int32_t) override {
    return nullptr;
  }
  std::vector<std::string> registered;
  std::vector<std::string> machines;
};

// Keeps the properties of the last operation asked for.
class Operations : public agent::OperationFactoryInterface {
 public:
  std::shared_ptr<agent::OperationInterface> createBackupOperation(
      const patterns::PropertyReaderInterface& p) override {
    seen = std::make_shared<patterns::InMemoryPropertySet>(p);
    return std::make_shared<agent::NullOperation>("backup-op", agent::BACKUP, agent::COMPLETE);
  }
  std::shared_ptr<agent::OperationInterface> createRestoreOperation(
      const patterns::PropertyReaderInterface& p) override {
    seen = std::make_shared<patterns::InMemoryPropertySet>(p);
    return std::make_shared<agent::NullOperation>("restore-op", agent::RESTORE, agent::COMPLETE);
  }
  std::shared_ptr<patterns::InMemoryPropertySet> seen;
};

class JobEvents : public agent::JobEventsInterface {
 public:
  void RaiseStartEvent(const std::string&, const std::string&, agent::BackupPlatform,
                       agent::OperationType, const isotime&, const std::string&, const std::string&,
                       int, bool, bool, const std::string&, agent::CompressionLevel) override {}
  void RaiseFinishEvent(const std::string&, const std::string&, agent::BackupPlatform,
                        agent::OperationType, const isotime&, const std::string&,
                        agent::OperationState, std::uint32_t, std::uint64_t, std::uint64_t,
                        std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t) override {}
  void RaiseMissedEvent(const std::string&, const std::string&, agent::BackupPlatform,
                        agent::OperationType, const isotime&, const isotime&) override {}
};

// The channel's plan inventory: the real one, whose save can be made to
// fail once the plan is written, and that asks vaults before a save when a
// test names what asks them.
class Plans : public agent::coordinator::BackupPlanInventoryInterface {
 public:
  explicit Plans(agent::coordinator::BackupPlanInventoryInterface& inner) : inner_(inner) {}
  patterns::PropertySetPtr get(const std::string& id) override { return inner_.get(id); }
  void prepareSave(const std::string& id, const patterns::PropertyReaderInterface& plan) override {
    if (vaults != nullptr) vaults->prepareSave(id, plan);
  }
  patterns::EnumeratorPtr<patterns::PropertySetInterface> enumerate() override {
    return inner_.enumerate();
  }
  void save(const std::string& id, const patterns::PropertyReaderInterface& plan) override {
    inner_.save(id, plan);
    if (failAfterWrite) throw std::runtime_error("the machines could not be registered");
  }
  bool remove(const std::string& id) override { return inner_.remove(id); }
  void attach(
      const std::weak_ptr<agent::coordinator::BackupPlanInventoryObserverInterface>& o) override {
    inner_.attach(o);
  }
  void detach(
      const std::weak_ptr<agent::coordinator::BackupPlanInventoryObserverInterface>& o) override {
    inner_.detach(o);
  }
  std::optional<std::string> storedBytes(const std::string& id) override {
    return inner_.storedBytes(id);
  }
  void restoreBytes(const std::string& id, const std::string& bytes) override {
    inner_.restoreBytes(id, bytes);
  }
  bool failAfterWrite = false;
  agent::coordinator::BackupPlanInventoryInterface* vaults = nullptr;

 private:
  agent::coordinator::BackupPlanInventoryInterface& inner_;
};

// The end of the process after a number of file writes and removes, counted
// over every storage that shares it: that step and every later one throws
// Ended and reaches no disk, as nothing does once a process is killed.
struct ProcessEnd {
  struct Ended : std::runtime_error {
    Ended() : std::runtime_error("the process ended") {}
  };
  // Steps allowed; none: no end.
  std::optional<int> after;
  bool ended = false;
  void step() {
    if (after && *after == 0) ended = true;
    if (ended) throw Ended();
    if (after) --*after;
  }
};

// A folder of files whose commits and removes are the process's steps.
class EndingStorage : public patterns::TransactionalStorageInterface {
 public:
  EndingStorage(const std::string& folder, ProcessEnd& end) : files_(folder), end_(end) {}
  bool DeleteResource(const std::string& name) override {
    end_.step();
    return files_.DeleteResource(name);
  }
  bool DeleteContainer(const std::string& name) override {
    end_.step();
    return files_.DeleteContainer(name);
  }
  patterns::NameEnumeratorPtr EnumerateResources() override { return files_.EnumerateResources(); }
  patterns::NameEnumeratorPtr EnumerateContainers() override {
    return files_.EnumerateContainers();
  }
  std::shared_ptr<patterns::StorageInterface> OpenContainer(const std::string& name) override {
    return files_.OpenContainer(name);
  }
  std::shared_ptr<patterns::InStreamInterface> OpenResource(const std::string& name) override {
    std::shared_ptr<patterns::InStreamInterface> opened = files_.OpenResource(name);
    // While the file is held open, as a reader holds it.
    if (opened && onOpen) onOpen(name);
    return opened;
  }
  std::shared_ptr<patterns::OutStreamInterface> CreateResource(const std::string& name) override {
    end_.step();
    return files_.CreateResource(name);
  }
  std::shared_ptr<patterns::TransactionalStreamInterface> CreateTransactedResource(
      const std::string& name) override {
    return std::make_shared<Transacted>(files_.CreateTransactedResource(name), end_);
  }

  // Called with each resource opened for reading; set before any other
  // thread uses the storage.
  std::function<void(const std::string&)> onOpen;

 private:
  class Transacted : public patterns::TransactionalStreamInterface {
   public:
    Transacted(std::shared_ptr<patterns::TransactionalStreamInterface> inner, ProcessEnd& end)
        : inner_(std::move(inner)), end_(end) {}
    void Write(const void* data, std::uint64_t count) override { inner_->Write(data, count); }
    void Commit() override {
      end_.step();
      inner_->Commit();
    }
    void Rollback() override { inner_->Rollback(); }

   private:
    std::shared_ptr<patterns::TransactionalStreamInterface> inner_;
    ProcessEnd& end_;
  };

  patterns::win::FileStorage files_;
  ProcessEnd& end_;
};

inline std::string Folder(const platform::testing::TempFolder& temp, const std::string& name) {
  std::filesystem::create_directories(temp / name);
  return temp / name;
}

// The bytes of every file below a folder, by name.
inline std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

class Harness {
 public:
  Harness() {
    lifetime_.Own(configuration_);
    made_ = NewChannel();
  }

  // A channel of another console over the same services.
  std::shared_ptr<ZAD::VormSoapObjectWrapper> NewChannel() {
    auto made = agent::coordinator::MakeSoapUIChannel(holder_.getAgent(), ZAD::ZadConnection,
                                                      DirectConsoleMode::SSL_LOCAL, log_, trace_);
    agent::coordinator::BindConfigurationOperations(*made, services_);
    return made;
  }

  agent::coordinator::SoapUIChannel& Channel() {
    return dynamic_cast<agent::coordinator::SoapUIChannel&>(*made_);
  }

  void WriteSection(const std::string& name, const patterns::PropertyReaderInterface& section) {
    configuration_->WriteSection(name, section);
  }
  patterns::InMemoryPropertySet ReadSection(const std::string& name) {
    patterns::InMemoryPropertySet section;
    configuration_->ReadSection(name, section);
    return section;
  }

  std::shared_ptr<agent::coordinator::BackupTask> NewBackupTask() {
    return std::make_shared<agent::coordinator::BackupTask>(
        plainPlans_, operations_, jobEvents_, clock_, defaults_,
        [](const std::string&) { return std::string(); });
  }
  std::shared_ptr<agent::coordinator::RestoreTask> NewRestoreTask() {
    return std::make_shared<agent::coordinator::RestoreTask>(plainPlans_, defaults_, operations_);
  }

  platform::testing::TempFolder temp_;
  std::string configFolder_ = Folder(temp_, "config");
  std::string planFolder_ = Folder(temp_, "plans");
  std::string scheduleFolder_ = Folder(temp_, "schedules");
  agent::coordinator::NullLegacyAgent holder_{temp_.path()};
  patterns::testing::RecordingXLog log_;
  patterns::testing::RecordingTrace trace_;
  patterns::testing::RecordingStrategy strategy_;
  patterns::NullPropertySetSerializationStrategy plain_;
  patterns::JSONPropertySetSerializer serializer_{plain_,
                                                  patterns::JSONPropertySetSerializer::kIndented};
  patterns::win::CriticalSection lock_;
  patterns::testing::TestLifetime lifetime_;
  patterns::win::FileStorage configStorage_{configFolder_};
  std::shared_ptr<patterns::PersistentConfiguration> configuration_ =
      std::make_shared<patterns::PersistentConfiguration>(lifetime_, configStorage_, serializer_,
                                                          lock_, strategy_, "Coordinator.cfg");
  agent::coordinator::VaultRetentionBuilder retentions_{*configuration_};
  ProcessEnd end_;
  EndingStorage planStorage_{planFolder_, end_};
  agent::coordinator::BackupPlanInventory plainPlans_{planStorage_, serializer_, log_};
  Plans plans_{plainPlans_};
  EndingStorage scheduleStorage_{scheduleFolder_, end_};
  agent::coordinator::TaskSerializer tasks_{[this] { return NewBackupTask(); },
                                            [this] { return NewRestoreTask(); }};
  agent::coordinator::ScheduleInventory schedules_{tasks_, serializer_, scheduleStorage_, log_,
                                                   &strategy_};
  Scheduler scheduler_;
  Processes processes_;
  Operations operations_;
  JobEvents jobEvents_;
  patterns::testing::FakeClock clock_{patterns::testing::At(2026, 5, 1, 10, 0, 0)};
  patterns::InMemoryPropertySet defaults_;
  environment_fakes::Statuses statuses_;
  int uploads_ = 0;
  std::shared_ptr<agent::coordinator::ConfigurationOperationsServices> services_ =
      std::make_shared<agent::coordinator::ConfigurationOperationsServices>(
          agent::coordinator::ConfigurationOperationsServices{
              *configuration_, retentions_, [this] { ++uploads_; }, plans_, schedules_, scheduler_,
              [this](const std::string& planId, const std::vector<std::string>& ids) {
                return std::make_shared<agent::coordinator::BackupPlanRollbackProvider>(
                    plainPlans_, schedules_, strategy_, log_, planId, ids);
              },
              [this] { return NewBackupTask(); }, [this] { return NewRestoreTask(); }, processes_,
              statuses_});
  std::shared_ptr<ZAD::VormSoapObjectWrapper> made_;
};

}  // namespace configuration_operations_harness
