#pragma once
// The console sees the coordinator's operations as processes of the
// management schema: a composite process with its progress, its job status
// and one child per virtual machine. Building one asks the worker for every
// machine's status, so results the console keeps asking for are cached and
// refreshed in the background.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "csl/v_date_time.h"
#include "messaging/operation_status.h"

class agentdata__CompositeProcess;
class agentdata__Progress;

namespace patterns {
class ExceptionStrategyInterface;
class SystemClockInterface;
class ThreadpoolInterface;
}  // namespace patterns

namespace agent {
class JobStatusProviderInterface;
class OperationInterface;
}  // namespace agent

namespace agent::coordinator {

class OperationManagerInterface;
class ProcessManagerInterface;

class OperationConverterInterface {
 public:
  // Throws VI18NError "OSTV" 7577 for an operation neither manager knows.
  virtual agentdata__CompositeProcess ToCompositeProcess(const std::string& operationId) = 0;
  // From the cache; converts, caches and starts the refresh when absent.
  virtual agentdata__CompositeProcess GetCompositeProcess(const std::string& operationId) = 0;
  virtual agentdata__Progress ToProgress(const agent::OperationStatus& status) = 0;

 protected:
  ~OperationConverterInterface() = default;
};

// Process status and object status codes of the schema for operation states.
std::int32_t processStatusOf(std::int32_t state);
std::int32_t objectStatusOf(std::int32_t state);

// Must be owned by a shared_ptr: refreshes hold it weakly, so a refresh that
// finds the converter gone does nothing. Thread-safe; the mutex guards only
// the cache.
class OperationConverter : public OperationConverterInterface,
                           public std::enable_shared_from_this<OperationConverter> {
 public:
  static constexpr std::uint32_t kRefreshPeriodMs = 5000;
  static constexpr std::uint32_t kUnrequestedLimitSeconds = 60;

  // Every reference outlives the converter.
  OperationConverter(OperationManagerInterface& operations, ProcessManagerInterface& processes,
                     agent::JobStatusProviderInterface& statuses,
                     patterns::ThreadpoolInterface& threadpool,
                     patterns::SystemClockInterface& clock,
                     patterns::ExceptionStrategyInterface& exceptionStrategy);
  virtual ~OperationConverter();

  agentdata__CompositeProcess ToCompositeProcess(const std::string& operationId) override;
  agentdata__CompositeProcess GetCompositeProcess(const std::string& operationId) override;
  agentdata__Progress ToProgress(const agent::OperationStatus& status) override;

  // Runs on the thread pool. After a conversion that fails the entry keeps
  // its last content and is not rebuilt again; it is still dropped once it
  // has gone unrequested for kUnrequestedLimitSeconds.
  void RefreshCachedProcess(const std::string& operationId);

 private:
  struct CacheEntry;

  agent::OperationStatus readStatus(agent::OperationInterface& operation,
                                    const std::string& objectName);
  void updateCache(const std::string& operationId, const agentdata__CompositeProcess& process);
  void scheduleRefresh(const std::string& operationId);

  OperationManagerInterface& operations_;
  ProcessManagerInterface& processes_;
  agent::JobStatusProviderInterface& statuses_;
  patterns::ThreadpoolInterface& threadpool_;
  patterns::SystemClockInterface& clock_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;

  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<CacheEntry>> cache_;
};

}  // namespace agent::coordinator
