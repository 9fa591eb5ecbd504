#pragma once
// The console knows jobs as numbered processes; the coordinator's work is
// operations with text ids. The process manager gives every operation (and
// every sub-process of one, such as one virtual machine of a restore) a
// process id and finds the operation of a process id again.
// Unrelated to vorm::ProcessManager (agent/process/process_manager.h), which
// starts and follows outside job-engine programs through the shared process
// index: no shared state, no shared code.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "coordinator/core/operation_interface.h"

namespace patterns {
class LifetimeManagerInterface;
class ThreadpoolInterface;
}  // namespace patterns

namespace agent::coordinator {

class OperationManagerInterface;

struct ProcessRecord {
  std::int32_t processId = 0;
  std::string name;
  std::shared_ptr<agent::OperationInterface> operation;
  std::weak_ptr<ProcessRecord> parent;
  std::unordered_map<std::string, std::shared_ptr<ProcessRecord>> subProcesses;
};

// Thread-safe. Records handed out are shared with the manager: read them,
// do not change them.
class ProcessManagerInterface {
 public:
  // Registers the operation when needed; a non-empty name renames it.
  // Throws VI18NError "OSTV" 8383 for an operation the operation manager
  // does not know.
  virtual std::int32_t GetProcessId(const std::string& operationId, const std::string& name) = 0;
  // A new sub-process "<operation id>/<sub-process name>" of the operation.
  virtual std::int32_t CreateSubProcess(const std::string& operationId,
                                        const std::string& subProcessName,
                                        const std::string& name) = 0;
  // Empty when not found.
  virtual std::shared_ptr<ProcessRecord> FindSubProcess(const std::string& operationId,
                                                        const std::string& subProcessName) = 0;
  virtual std::shared_ptr<ProcessRecord> FindProcess(const std::string& operationId) = 0;
  virtual std::shared_ptr<agent::OperationInterface> FindOperation(std::int32_t processId) = 0;

 protected:
  ~ProcessManagerInterface() = default;
};

// (parent operation, sub-process name, sub-process id) to the operation
// that stands for the sub-process.
using SubProcessFactory = std::function<std::shared_ptr<agent::OperationInterface>(
    const std::shared_ptr<agent::OperationInterface>& parent, const std::string& subProcessName,
    const std::string& subProcessId)>;

class ProcessManager : public ProcessManagerInterface, public agent::OperationObserverInterface {
 public:
  static constexpr std::uint32_t kCleanupPeriodMs = 600000;
  static constexpr std::int32_t kSeedModulus = 9973;
  static constexpr std::int32_t kFirstProcessId = 26;

  // seed: 0 to 9972; the container gives the tick count modulo 9973. The
  // references outlive the manager. The clean-up starts once the container
  // owns the manager.
  ProcessManager(OperationManagerInterface& operations, SubProcessFactory subProcessFactory,
                 patterns::LifetimeManagerInterface& lifetimeManager,
                 patterns::ThreadpoolInterface& threadpool, std::int32_t seed);
  virtual ~ProcessManager() = default;

  std::int32_t GetProcessId(const std::string& operationId, const std::string& name) override;
  std::int32_t CreateSubProcess(const std::string& operationId, const std::string& subProcessName,
                                const std::string& name) override;
  std::shared_ptr<ProcessRecord> FindSubProcess(const std::string& operationId,
                                                const std::string& subProcessName) override;
  std::shared_ptr<ProcessRecord> FindProcess(const std::string& operationId) override;
  std::shared_ptr<agent::OperationInterface> FindOperation(std::int32_t processId) override;

  // Registers the operation, named by its backup plan for a backup. Throws
  // for an operation the operation manager does not know.
  void started(agent::OperationInterface& operation) override;
  void notify(agent::OperationInterface&, const std::string&, agent::OperationError) override {}
  void completed(agent::OperationInterface&, const agent::OperationStatus&,
                 const std::string&) override {}
  void checkpoint(agent::OperationInterface&, const agent::OperationStatus&) override {}

  // Drops the processes of operations the operation manager has forgotten;
  // runs every kCleanupPeriodMs on the thread pool.
  void RemoveFinishedProcesses();

  // Drops the process of an operation the operation manager has let go of,
  // and its sub-processes, at once: a record holds its operation, and with
  // it the job's summary log, which must not stay open until the clean-up.
  void ReleaseOperation(const std::string& operationId) noexcept;

 private:
  using ProcessTable = std::unordered_map<std::string, std::shared_ptr<ProcessRecord>>;

  // Releases the lock while it asks the operation manager.
  std::int32_t RegisterLocked(std::unique_lock<std::mutex>& lock, const std::string& operationId,
                              const std::string& name);
  // The next id of the generator that no process in the table holds.
  std::int32_t NextProcessIdLocked();
  void EnterLocked(const std::string& id, std::shared_ptr<ProcessRecord> record);
  void EraseLocked(ProcessTable::iterator entry);
  void ScheduleCleanup();

  OperationManagerInterface& operations_;
  const SubProcessFactory subProcessFactory_;
  patterns::LifetimeManagerInterface& lifetimeManager_;
  patterns::ThreadpoolInterface& threadpool_;

  // Guards everything below; the sub-process factory is called while it is
  // held, the operation manager never (it calls observers under its own
  // lock).
  std::mutex mutex_;
  std::int32_t seed_;
  ProcessTable table_;
  // How many table entries hold each process id.
  std::unordered_map<std::int32_t, std::int32_t> idsInUse_;
};

}  // namespace agent::coordinator
