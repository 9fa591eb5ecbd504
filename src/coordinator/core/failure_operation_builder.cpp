#include "coordinator/core/failure_operation_builder.h"

#include "coordinator/core/message_text.h"

namespace agent {

FailureOperationBuilder::FailureOperationBuilder(
    LogWriterProvider logWriterProvider, patterns::ExceptionStrategyInterface* exceptionStrategy)
    : logWriterProvider_(std::move(logWriterProvider)), exceptionStrategy_(exceptionStrategy) {}

void FailureOperationBuilder::addFailure(const std::string& objectName, int error,
                                         const I18NMessage::Message& message) {
  failures_[objectName] = Failure{error, message};
}

std::shared_ptr<OperationInterface> FailureOperationBuilder::build() {
  auto operation = std::make_shared<Operation>(logWriterProvider_(), std::move(failures_),
                                               static_cast<OperationType>(type_), identifier_,
                                               exceptionStrategy_);
  identifier_ = kDefaultId;
  type_ = BACKUP;
  failures_.clear();
  return operation;
}

FailureOperationBuilder::Operation::Operation(
    std::shared_ptr<patterns::XLogWriterInterface> logWriter,
    std::unordered_map<std::string, Failure> failures, OperationType type, std::string identifier,
    patterns::ExceptionStrategyInterface* exceptionStrategy)
    : ObservedOperation(exceptionStrategy),
      logWriter_(std::move(logWriter)),
      failures_(std::move(failures)),
      type_(type),
      identifier_(std::move(identifier)) {}

void FailureOperationBuilder::Operation::start() {
  std::int32_t expected = STARTING;
  if (state_.compare_exchange_strong(expected, FAILED_GeneralFailure)) run();
}

void FailureOperationBuilder::Operation::cancel(const std::string& objectName, bool) {
  if (!objectName.empty()) return;
  std::int32_t expected = STARTING;
  if (state_.compare_exchange_strong(expected, CANCELLED)) run();
}

void FailureOperationBuilder::Operation::run() {
  notifyStarted();
  for (const auto& [name, failure] : failures_) {
    if (logWriter_) logWriter_->Write(failure.message);
    const auto error = static_cast<OperationError>(failure.error & 0xFFFF);
    notifyObject(name, error);
    notifyCheckpoint(getStatus(name));
  }
  notifyCompleted(getStatus(std::string()), std::string());
}

OperationStatus FailureOperationBuilder::Operation::getStatus(const std::string& objectName) {
  OperationStatus status;
  status.totalObjects = failures_.size();
  status.numberOfErrors = static_cast<std::uint32_t>(failures_.size());
  status.operationState = static_cast<OperationState>(state_.load());
  auto found = failures_.find(objectName);
  if (found != failures_.end()) {
    status.objectName = objectName;
    status.objectState = makeFailureState(static_cast<std::uint32_t>(found->second.error));
    status.statusMessage = renderedMessageText(found->second.message);
  }
  return status;
}

}  // namespace agent
