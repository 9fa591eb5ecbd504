#include "coordinator/core/email_notifier.h"

#include "coordinator/core/task_record.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/trace_writer_interface.h"

namespace agent::coordinator {

namespace {}

std::vector<std::string> ownBackupPlanId(const patterns::PropertyReaderInterface& task) {
  std::string id;
  if (const patterns::PropertyValue* value = task.Find(task_key::kBackupPlanId)) {
    patterns::ConvertToString(task_key::kBackupPlanId, id, *value);
  }
  if (id.empty()) return {};
  return {id};
}

EmailNotifier::EmailNotifier(RelatedPlans relatedPlans, patterns::TraceWriterInterface& trace,
                             patterns::ExceptionStrategyInterface& exceptionStrategy,
                             patterns::ConfigurationInterface& configuration,
                             EmailNotifyInterface& sender, TaskLookup taskLookup)
    : relatedPlans_(std::move(relatedPlans)),
      trace_(trace),
      exceptionStrategy_(exceptionStrategy),
      configuration_(configuration),
      sender_(sender),
      taskLookup_(std::move(taskLookup)) {}

void EmailNotifier::started(agent::OperationInterface& operation) {
  JobMailRecord record;
  VDateTime::SetToNow(&record.startTime);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  running_.emplace(operation.getId(), record);
}

void EmailNotifier::notify(agent::OperationInterface& operation, const std::string& objectName,
                           agent::OperationError error) {
  if (objectName.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto found = running_.find(operation.getId());
  if (found == running_.end()) {
    trace_.Trace(patterns::kTraceError, "Operation " + operation.getId() + "could not be found");
    return;
  }
  if (error == agent::ObjectDeferred) {
    ++found->second.deferredCount;
  } else if (error == agent::ObjectCancelled) {
    ++found->second.cancelledCount;
  } else {
    ++found->second.errorCount;
  }
}

void EmailNotifier::completed(agent::OperationInterface& operation,
                              const agent::OperationStatus& finalStatus, const std::string&) {
  Complete(operation, finalStatus.operationState);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  running_.erase(operation.getId());
}

std::string EmailNotifier::PlanName(const std::string& operationId) {
  auto task = taskLookup_ ? taskLookup_(operationId) : nullptr;
  if (!task || !relatedPlans_) return "";
  const std::vector<std::string> plans = relatedPlans_(*task);
  if (plans.size() != 1) return "";
  std::string name;
  if (const patterns::PropertyValue* value = task->Find("BackupPlanName")) {
    patterns::ConvertToString("BackupPlanName", name, *value);
  }
  return name.empty() ? plans.front() : name;
}

void EmailNotifier::Complete(agent::OperationInterface& operation, std::int32_t state) {
  patterns::InMemoryPropertySet identitySection;
  const AgentIdentity identity = configuration_.ReadSection("Identity", identitySection)
                                     ? readAgentIdentity(identitySection)
                                     : AgentIdentity();
  const std::string id = operation.getId();
  const std::string planName = PlanName(id);
  const std::string kind = operation.getType() != agent::BACKUP ? "RESTORE" : "BACKUP";

  JobMailCounters counters;
  std::int32_t result = MailSuccess;
  isotime startTime{};
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto found = running_.find(id);
    if (found == running_.end()) {
      trace_.Trace(patterns::kTraceError, "Operation " + id + " cannot be found\n");
      return;
    }
    JobMailRecord& record = found->second;
    record.warningCount = static_cast<std::int32_t>(operation.getStatus("").numberOfWarnings);
    setJobMailCounter(counters, kErrorSlot, static_cast<std::uint64_t>(record.errorCount));
    setJobMailCounter(counters, kWarningSlot, static_cast<std::uint64_t>(record.warningCount));
    setJobMailCounter(counters, kDeferredSlot, static_cast<std::uint64_t>(record.deferredCount));
    setJobMailCounter(counters, kCancelledSlot, static_cast<std::uint64_t>(record.cancelledCount));
    if (state == agent::COMPLETE) {
      result = record.errorCount != 0 || record.warningCount != 0 ? MailWithErrors : MailSuccess;
    } else if (state == agent::CANCELLED) {
      result = MailCancelled;
    } else if (state == agent::DEFERRED) {
      result = MailWithErrors;
    } else if (state < 0) {
      result = MailFailed;
    } else {
      trace_.Trace(patterns::kTraceError, "Unknown WorkerOperationResult [" +
                                              agent::operationStateToString(state) + "]\n");
      return;
    }
    startTime = record.startTime;
  }
  try {
    sender_.notifyJob(result, kind, planName, counters, startTime, identity);
  } catch (...) {
    exceptionStrategy_.HandleException(std::current_exception(), 0);
  }
}

}  // namespace agent::coordinator
