#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "coordinator/core/observed_operation.h"

namespace I18NMessage {
class Message;
}

namespace agent {

// Stands in for an operation made later: it can be started and cancelled
// before the real operation exists and hands both over on assign. The mutex
// is held only while fields are read or changed, never across a call.
class ProxyOperation : public OperationRelay {
 public:
  ProxyOperation(patterns::LifetimeManagerInterface& lifetimeManager, std::string identifier,
                 OperationType type,
                 patterns::ExceptionStrategyInterface* exceptionStrategy = nullptr);
  virtual ~ProxyOperation() = default;

  // Keeps and observes the real operation (started at once when the proxy
  // was started); false when the proxy already stopped, and the operation is
  // then neither kept nor started. A second assign throws std::logic_error.
  bool assign(const std::shared_ptr<OperationInterface>& operation);
  void setMessage(const I18NMessage::Message& message);

  void start() override;
  void cancel(const std::string& objectName, bool terminate) override;
  OperationStatus getStatus(const std::string& objectName) override;
  const std::string& getId() override { return identifier_; }
  OperationType getType() override { return type_; }

  void completed(OperationInterface& operation, const OperationStatus& finalStatus,
                 const std::string& payload) override;

 private:
  OperationStatus ownStatus(const std::string& objectName);

  patterns::LifetimeManagerInterface& lifetimeManager_;
  const std::string identifier_;
  const OperationType type_;
  std::mutex mutex_;
  std::int32_t state_ = STARTING;
  std::string message_;
  std::shared_ptr<OperationInterface> inner_;
};

}  // namespace agent
