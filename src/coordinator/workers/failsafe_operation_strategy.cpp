#include "coordinator/workers/failsafe_operation_strategy.h"

#include "coordinator/workers/hyperv_task_properties.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "patterns/derived_property_set.h"
#include "patterns/job_log_text.h"
#include "patterns/xlog_writer_interface.h"

namespace hyperv {

namespace {

std::string joinIds(const std::vector<std::string>& ids) {
  std::string joined;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) joined += ',';
    joined += ids[i];
  }
  return joined;
}

}  // namespace

FailsafeOperationStrategy::FailsafeOperationStrategy(
    const patterns::PropertyReaderInterface& taskProperties, patterns::XLogWriterInterface& log,
    OperationFactory operationFactory)
    : taskProperties_(taskProperties), log_(log), operationFactory_(std::move(operationFactory)) {}

std::shared_ptr<agent::OperationInterface> FailsafeOperationStrategy::createOperation(
    int attempt, const std::vector<std::string>& objectNames) {
  if (attempt > 0) {
    for (const std::string& id : objectNames)
      patterns::WriteJobLogText(log_, csl::kSeverityWarning,
                                "Retrying failed virtual machine " + id);
    log_.Write(I18NMessage::Message(msg::kAgentTitle, "OSTV", csl::kSeverityInformation));
    patterns::WriteJobLogText(log_, csl::kSeverityInformation,
                              "Previous attempt complete; retrying " +
                                  std::to_string(objectNames.size()) +
                                  " failed virtual machine(s).");
  }

  namespace task_key = agent::coordinator::task_key;
  patterns::DerivedPropertySet properties(taskProperties_);
  patterns::WriteInteger(properties, task_key::kFailsafeRetryCount, attempt);
  patterns::WriteString(properties, task_key::kBackupAssignments, joinIds(objectNames));
  return operationFactory_(attempt, properties);
}

bool FailsafeOperationStrategy::isRetriable(int, const std::string&, agent::OperationError error) {
  switch (error) {
    case agent::ObjectDeferred:
    case agent::ObjectCancelled:
    case agent::ObjectInProgress:
    case agent::ObjectNotSupported:
    case agent::BadParameters:
    case agent::InternalConsistencyFailure:
      return false;
    default:
      return true;
  }
}

}  // namespace hyperv
