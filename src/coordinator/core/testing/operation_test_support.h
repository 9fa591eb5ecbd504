#pragma once
// Test doubles for the operation model: a hand-driven operation and an
// observer that records what it is told.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "coordinator/core/operation_interface.h"
#include "patterns/observer_list.h"
#include "patterns/testing/test_lifetime.h"

namespace agent::testing {

using patterns::testing::Owned;
using patterns::testing::TestLifetime;

// factory(lifetime) makes the component.
template <class T, class Factory>
std::shared_ptr<T> makeOwnedWith(Factory&& factory) {
  return patterns::testing::MakeOwned<T>(std::forward<Factory>(factory));
}

// The component's constructor takes the lifetime manager first.
template <class T, class... Args>
std::shared_ptr<T> makeOwned(Args&&... args) {
  return makeOwnedWith<T>([&](TestLifetime& lifetime) {
    return std::make_unique<T>(lifetime, std::forward<Args>(args)...);
  });
}

// Journal of observer calls as short texts, e.g. "started X",
// "notify X obj 3", "checkpoint X obj 3", "completed X 3".
class Journal {
 public:
  void add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class RecordingObserver : public OperationObserverInterface {
 public:
  explicit RecordingObserver(Journal& journal, std::string tag = std::string())
      : journal_(journal), tag_(std::move(tag)) {}

  void started(OperationInterface& o) override { journal_.add(tag_ + "started " + o.getId()); }
  void notify(OperationInterface& o, const std::string& name, OperationError error) override {
    journal_.add(tag_ + "notify " + o.getId() + " " + name + " " + std::to_string(error));
  }
  void completed(OperationInterface& o, const OperationStatus& s,
                 const std::string& payload) override {
    lastFinal = s;
    lastPayload = payload;
    ++completions;
    journal_.add(tag_ + "completed " + o.getId() + " " + operationStateToString(s.operationState));
  }
  void checkpoint(OperationInterface& o, const OperationStatus& s) override {
    journal_.add(tag_ + "checkpoint " + o.getId() + " " + s.objectName + " " +
                 operationStateToString(s.objectState));
  }

  OperationStatus lastFinal;
  std::string lastPayload;
  int completions = 0;

 private:
  Journal& journal_;
  std::string tag_;
};

// Keeps every event as "<kind> <operation id> <detail>"; the completion's
// detail ends with its payload.
class EventList : public OperationObserverInterface {
 public:
  void started(OperationInterface& o) override;
  void notify(OperationInterface& o, const std::string& name, OperationError error) override;
  void completed(OperationInterface& o, const OperationStatus& status,
                 const std::string& payload) override;
  void checkpoint(OperationInterface& o, const OperationStatus& status) override;

  std::vector<std::string> events;
};

// An operation the test drives by hand. start and cancel are recorded (and
// may run a hook); the test makes it report through its observers.
class FakeOperation : public OperationInterface {
 public:
  explicit FakeOperation(std::string id, OperationType type = BACKUP)
      : id_(std::move(id)), type_(type) {}

  void start() override {
    ++starts;
    if (onStart) onStart(*this);
  }
  void cancel(const std::string& name, bool terminate) override {
    cancels.push_back(name + (terminate ? "!" : ""));
    if (onCancel) onCancel(*this, name);
  }
  OperationStatus getStatus(const std::string& name) override {
    ++statusRequests;
    if (statusFor) return statusFor(name);
    OperationStatus s = status;
    if (!name.empty()) s.objectName = name;
    return s;
  }
  const std::string& getId() override { return id_; }
  OperationType getType() override { return type_; }
  void addObserver(const std::weak_ptr<OperationObserverInterface>& o) override {
    observers.add(o);
  }
  void removeObserver(const std::weak_ptr<OperationObserverInterface>& o) override {
    observers.remove(o);
  }

  void reportStarted() {
    observers.notify([this](OperationObserverInterface& o) { o.started(*this); });
  }
  void reportNotify(const std::string& name, OperationError error) {
    observers.notify([&](OperationObserverInterface& o) { o.notify(*this, name, error); });
  }
  void reportCheckpoint(const std::string& name, std::int32_t objectState) {
    OperationStatus s;
    s.objectName = name;
    s.objectState = static_cast<OperationState>(objectState);
    reportCheckpoint(s);
  }
  void reportCheckpoint(const OperationStatus& s) {
    observers.notify([&](OperationObserverInterface& o) { o.checkpoint(*this, s); });
  }
  void reportCompleted(std::int32_t state, const std::string& payload = std::string()) {
    OperationStatus s = status;
    s.operationState = static_cast<OperationState>(state);
    reportCompleted(s, payload);
  }
  void reportCompleted(const OperationStatus& s, const std::string& payload = std::string()) {
    observers.notify([&](OperationObserverInterface& o) { o.completed(*this, s, payload); });
  }

  int starts = 0;
  int statusRequests = 0;
  std::vector<std::string> cancels;
  OperationStatus status;
  std::function<OperationStatus(const std::string&)> statusFor;
  std::function<void(FakeOperation&)> onStart;
  std::function<void(FakeOperation&, const std::string&)> onCancel;
  patterns::ObserverList<OperationObserverInterface> observers{nullptr};

 private:
  std::string id_;
  OperationType type_;
};

}  // namespace agent::testing
