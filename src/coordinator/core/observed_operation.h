#pragma once

#include <memory>
#include <string>

#include "coordinator/core/operation_interface.h"
#include "coordinator/core/weak_with_lifetime.h"
#include "patterns/observer_list.h"

namespace agent {

// An operation with its own observer list and the four notifications, each
// sent with this operation as the operation.
class ObservedOperation : public OperationInterface {
 public:
  void addObserver(const std::weak_ptr<OperationObserverInterface>& observer) override {
    observers_.add(observer);
  }
  void removeObserver(const std::weak_ptr<OperationObserverInterface>& observer) override {
    observers_.remove(observer);
  }

 protected:
  explicit ObservedOperation(patterns::ExceptionStrategyInterface* exceptionStrategy)
      : observers_(exceptionStrategy) {}
  ~ObservedOperation() = default;

  void notifyStarted() {
    observers_.notify([this](OperationObserverInterface& o) { o.started(*this); });
  }
  void notifyObject(const std::string& objectName, OperationError error) {
    observers_.notify([&](OperationObserverInterface& o) { o.notify(*this, objectName, error); });
  }
  void notifyCompleted(const OperationStatus& finalStatus, const std::string& payload) {
    observers_.notify(
        [&](OperationObserverInterface& o) { o.completed(*this, finalStatus, payload); });
  }
  void notifyCheckpoint(const OperationStatus& status) {
    observers_.notify([&](OperationObserverInterface& o) { o.checkpoint(*this, status); });
  }

 private:
  patterns::ObserverList<OperationObserverInterface> observers_;
};

// A wrapper that observes an inner operation and passes every call on to its
// own observers unchanged, with itself as the operation.
class OperationRelay : public ObservedOperation, public OperationObserverInterface {
 public:
  void started(OperationInterface&) override { notifyStarted(); }
  void notify(OperationInterface&, const std::string& objectName, OperationError error) override {
    notifyObject(objectName, error);
  }
  void completed(OperationInterface&, const OperationStatus& finalStatus,
                 const std::string& payload) override {
    notifyCompleted(finalStatus, payload);
  }
  void checkpoint(OperationInterface&, const OperationStatus& status) override {
    notifyCheckpoint(status);
  }

 protected:
  using ObservedOperation::ObservedOperation;
  ~OperationRelay() = default;
};

}  // namespace agent
