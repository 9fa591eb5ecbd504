#pragma once
// Two small wrappers of the operation framework: one object of a running
// operation shown as an operation of its own, and the backup chain's
// wrapper that fails completed backups while the coordinator is unhealthy.

#include <memory>
#include <string>

#include "coordinator/core/coordinator_status_provider.h"
#include "coordinator/core/observed_operation.h"
#include "coordinator/core/operation_interface.h"
#include "patterns/lifetime_manager.h"

namespace agent::coordinator {

// Observers are the parent's: they hear the parent's notifications, which
// name the parent operation. Keeps the parent alive.
class SubProcessOperation : public agent::OperationInterface {
 public:
  SubProcessOperation(std::shared_ptr<agent::OperationInterface> parent, std::string objectName,
                      std::string id);

  void start() override { parent_->start(); }
  void cancel(const std::string& objectName, bool terminate) override;
  agent::OperationStatus getStatus(const std::string& objectName) override;
  const std::string& getId() override { return id_; }
  agent::OperationType getType() override { return parent_->getType(); }
  void addObserver(const std::weak_ptr<agent::OperationObserverInterface>& observer) override {
    parent_->addObserver(observer);
  }
  void removeObserver(const std::weak_ptr<agent::OperationObserverInterface>& observer) override {
    parent_->removeObserver(observer);
  }

 private:
  bool isOtherObject(const std::string& objectName) const {
    return !objectName.empty() && objectName != objectName_;
  }

  const std::shared_ptr<agent::OperationInterface> parent_;
  const std::string objectName_;
  const std::string id_;
};

// Reports a completed backup as FAILED_GeneralFailure while the
// coordinator's operation status is Warning or Error. The inner operation
// is not owned and must outlive the wrapper.
class AutoFailOperation : public agent::OperationRelay {
 public:
  // Observes the inner operation once the container owns the wrapper.
  AutoFailOperation(patterns::LifetimeManagerInterface& lifetimeManager,
                    CoordinatorStatusProviderInterface& statusProvider,
                    agent::OperationInterface& inner, std::string id);

  void start() override { inner_.start(); }
  void cancel(const std::string& objectName, bool terminate) override {
    inner_.cancel(objectName, terminate);
  }
  agent::OperationStatus getStatus(const std::string& objectName) override {
    return inner_.getStatus(objectName);
  }
  const std::string& getId() override { return id_; }
  agent::OperationType getType() override { return inner_.getType(); }

  void completed(agent::OperationInterface& operation, const agent::OperationStatus& finalStatus,
                 const std::string& payload) override;

 private:
  CoordinatorStatusProviderInterface& statusProvider_;
  agent::OperationInterface& inner_;
  const std::string id_;
};

}  // namespace agent::coordinator
