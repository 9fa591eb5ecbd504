#include "coordinator/workers/remote_operation.h"

#include <utility>

#include "coordinator/core/weak_with_lifetime.h"
#include "coordinator/workers/operation_exception.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "patterns/job_log_text.h"
#include "platform/ascii_case.h"

namespace agent::coordinator {

namespace remote_operation {

std::string normaliseHost(patterns::DNSInterface& resolver, const std::string& host,
                          std::string& notice) {
  if (host.find('.') == std::string::npos) return platform::LowerAscii(host);
  std::string shortName = resolver.GetHostName(host, false);
  notice = "The address '" + host + "' appears to be an IP address or FQDN; using '" + shortName +
           "' instead.";
  return shortName;
}

int severityOfState(std::int32_t state) {
  if (agent::isFailureState(state)) return csl::kSeverityError;
  if (state == agent::USER_REQUEST || state >= agent::DEFERRED) return csl::kSeverityWarning;
  return csl::kSeverityInformation;
}

std::string stateName(std::int32_t state) {
  try {
    return agent::operationStateToString(state);
  } catch (const std::exception&) {
    return "UNKNOWN";
  }
}

}  // namespace remote_operation

RemoteOperation::RemoteOperation(patterns::DNSInterface& resolver,
                                 patterns::LifetimeManagerInterface& lifetimeManager,
                                 patterns::XLogWriterInterface& log,
                                 WorkerServiceInterface& workerService, const std::string& host,
                                 std::string id, agent::OperationType type,
                                 const patterns::PropertyReaderInterface& properties)
    : agent::ObservedOperation(nullptr),
      lifetimeManager_(lifetimeManager),
      log_(log),
      workerService_(workerService),
      id_(std::move(id)),
      type_(type),
      properties_(properties) {
  std::string notice;
  host_ = remote_operation::normaliseHost(resolver, host, notice);
  if (!notice.empty()) logText(notice);
}

void RemoteOperation::log(const I18NMessage::Message& message) {
  I18NMessage::Message copy(message);
  copy.SetOrigin(host_);
  log_.Write(copy);
}

void RemoteOperation::logText(const std::string& text) {
  log(patterns::JobLogText(csl::kSeverityInformation, text));
}

void RemoteOperation::start() {
  std::int32_t expected = agent::STARTING;
  if (!state_.compare_exchange_strong(expected, agent::RUNNING)) return;
  std::weak_ptr<WorkerServiceCallbackInterface> self =
      agent::weakWithLifetime<WorkerServiceCallbackInterface>(lifetimeManager_, this);
  try {
    if (type_ == agent::BACKUP) {
      workerService_.startBackup(host_, id_, properties_, self);
    } else {
      workerService_.startRestore(host_, id_, properties_, self);
    }
  } catch (const VI18NError& error) {
    // Reported once, here: nothing else would ever complete the operation.
    if (error.GetMessage() != nullptr) log(*error.GetMessage());
    operationComplete(
        id_,
        [] {
          agent::OperationStatus status;
          status.operationState = agent::FAILED_GeneralFailure;
          return status;
        }(),
        "");
  }
}

void RemoteOperation::cancel(const std::string& objectName, bool terminate) {
  std::int32_t expected = agent::STARTING;
  if (objectName.empty() && state_.compare_exchange_strong(expected, agent::CANCELLED)) {
    notifyStarted();
    agent::OperationStatus status;
    status.operationState = agent::CANCELLED;
    notifyCompleted(status, "");
    return;
  }
  const std::int32_t state = state_.load();
  if (agent::isStopState(state)) return;
  try {
    workerService_.cancel(id_, objectName, terminate);
  } catch (const agent::OperationException& error) {
    logText("Operation could not be canceled error code " + std::to_string(error.code()));
    if (error.code() != agent::kCancelFailedCode) throw agent::OperationException(error);
  }
}

agent::OperationStatus RemoteOperation::getStatus(const std::string& objectName) {
  return workerService_.getStatus(id_, objectName);
}

void RemoteOperation::operationStarted(const std::string& operationId) {
  notifyStarted();
  log(I18NMessage::Message(msg::kOperationStarted, "OSTV", csl::kSeverityInformation, operationId));
}

void RemoteOperation::operationError(const std::string&, const std::string& objectName,
                                     agent::OperationError error) {
  notifyObject(objectName, error);
}

void RemoteOperation::operationComplete(const std::string& operationId,
                                        const agent::OperationStatus& status,
                                        const std::string& payload) {
  log(I18NMessage::Message(msg::kOperationEnded, "OSTV",
                           remote_operation::severityOfState(status.operationState), operationId,
                           remote_operation::stateName(status.operationState)));
  std::int32_t expected = agent::RUNNING;
  if (state_.compare_exchange_strong(expected, agent::COMPLETE)) notifyCompleted(status, payload);
}

void RemoteOperation::operationNotify(const std::string&, const std::string&,
                                      const I18NMessage::Message& message) {
  log_.Write(message);
}

void RemoteOperation::operationCheckpoint(const std::string&,
                                          const agent::OperationStatus& status) {
  notifyCheckpoint(status);
}

}  // namespace agent::coordinator
