#include "coordinator/core/event_logger.h"

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "patterns/job_log_text.h"

namespace agent::coordinator {

namespace {}  // namespace

void EventLogger::Write(int number, const std::string& parameter) {
  writer_.Write(I18NMessage::Message(number, parameter));
}

void EventLogger::started(agent::OperationInterface& operation) {
  Write(msg::kOperationStarted, operation.getId());
}

void EventLogger::notify(agent::OperationInterface& operation, const std::string& objectName,
                         agent::OperationError error) {
  const std::string id = operation.getId();
  switch (error) {
    case agent::ObjectDeferred:
      writer_.Write(I18NMessage::Message(msg::kOperationObjectDeferred, objectName, id));
      break;
    case agent::ObjectCancelled:
      Write(msg::kOperationObjectCancelled, id);
      break;
    case agent::ObjectNotFound:
      Write(msg::kFreeText,
            "Worker could not find object '" + objectName + "' in operation '" + id + "'");
      break;
    case agent::ObjectBusy:
      Write(msg::kFreeText, "Worker object '" + objectName + "' is busy in operation '" + id + "'");
      break;
    case agent::NetworkFailure:
      Write(msg::kFreeText,
            "A network failure occurred while attempting to deliver a message for operation '" +
                id + "'");
      break;
    default:
      break;
  }
}

void EventLogger::completed(agent::OperationInterface& operation,
                            const agent::OperationStatus& finalStatus, const std::string&) {
  const std::int32_t state = finalStatus.operationState;
  int severity = csl::kSeverityInformation;
  if (state < 0) {
    severity = csl::kSeverityError;
  } else if (state == agent::USER_REQUEST || static_cast<std::uint32_t>(state) >= agent::DEFERRED) {
    severity = csl::kSeverityWarning;
  }
  writer_.Write(I18NMessage::Message(msg::kOperationEnded, "NONE", severity, operation.getId(),
                                     agent::operationStateToString(state)));
}

void EventLogger::checkpoint(agent::OperationInterface& operation,
                             const agent::OperationStatus& status) {
  if (status.objectState != agent::COMPLETE) return;
  std::string text = "Object " + status.objectDescription + " [" + status.objectName +
                     "] successfully completed in operation '" + operation.getId();
  text += status.numberOfWarnings > 0 ? "' with warnings" : "'";
  patterns::WriteJobLogText(writer_, csl::kSeverityInformation, text);
}

}  // namespace agent::coordinator
