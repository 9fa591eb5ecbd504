#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "coordinator/core/email_notify.h"
#include "coordinator/core/operation_interface.h"
#include "patterns/configuration_interface.h"
#include "patterns/exception_strategy_interface.h"
#include "patterns/trace_writer_interface.h"

namespace agent::coordinator {

// Counts what happens to a running operation's objects and asks for the
// job mail when it completes. The mail is sent outside the lock.
class EmailNotifier : public agent::OperationObserverInterface {
 public:
  // The task properties of a running operation by id (empty: none).
  using TaskLookup =
      std::function<std::shared_ptr<patterns::PropertyReaderInterface>(const std::string&)>;
  // The backup plan ids a task concerns.
  using RelatedPlans =
      std::function<std::vector<std::string>(const patterns::PropertyReaderInterface&)>;

  EmailNotifier(RelatedPlans relatedPlans, patterns::TraceWriterInterface& trace,
                patterns::ExceptionStrategyInterface& exceptionStrategy,
                patterns::ConfigurationInterface& configuration, EmailNotifyInterface& sender,
                TaskLookup taskLookup);

  void started(agent::OperationInterface& operation) override;
  void notify(agent::OperationInterface& operation, const std::string& objectName,
              agent::OperationError error) override;
  void completed(agent::OperationInterface& operation, const agent::OperationStatus& finalStatus,
                 const std::string& payload) override;
  void checkpoint(agent::OperationInterface&, const agent::OperationStatus&) override {}

 private:
  struct JobMailRecord {
    isotime startTime{};
    std::int32_t cancelledCount = 0;
    std::int32_t deferredCount = 0;
    std::int32_t errorCount = 0;
    std::int32_t warningCount = 0;
  };

  void Complete(agent::OperationInterface& operation, std::int32_t state);
  std::string PlanName(const std::string& operationId);

  RelatedPlans relatedPlans_;
  patterns::TraceWriterInterface& trace_;
  patterns::ExceptionStrategyInterface& exceptionStrategy_;
  std::map<std::string, JobMailRecord> running_;
  patterns::ConfigurationInterface& configuration_;
  EmailNotifyInterface& sender_;
  TaskLookup taskLookup_;
  std::recursive_mutex mutex_;  // guards running_
};

// A task's own "BACKUP_PLAN_ID" when it has one.
std::vector<std::string> ownBackupPlanId(const patterns::PropertyReaderInterface& task);

}  // namespace agent::coordinator
