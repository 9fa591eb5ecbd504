#include "coordinator/core/composite_operation_builder.h"

#include <stdexcept>

#include "coordinator/core/null_operation.h"

namespace agent {

std::int32_t combineOperationStates(std::int32_t a, std::int32_t b) {
  if (a == b) return a;
  if (a == UNKNOWN_STATE || b == UNKNOWN_STATE) return UNKNOWN_STATE;
  if (!isStopState(a) || !isStopState(b))
    return (a == USER_REQUEST || b == USER_REQUEST) ? USER_REQUEST : RUNNING;
  if (a == DEFERRED || b == DEFERRED) return DEFERRED;
  if (a == CANCELLED || b == CANCELLED) return CANCELLED;
  return COMPLETE;
}

// --- Builder -------------------------------------------------------------

void CompositeOperationBuilder::addOperation(const std::shared_ptr<OperationInterface>& operation) {
  if (childTable_.count(operation.get()) != 0) {
    throw std::invalid_argument(
        "The given operation has already been added to the composite operation.");
  }
  childTable_.emplace(operation.get(), ChildEntry{});
  children_.push_back(operation);
}

void CompositeOperationBuilder::addObject(const std::shared_ptr<OperationInterface>& operation,
                                          const std::string& objectName) {
  auto found = childTable_.find(operation.get());
  if (found == childTable_.end()) {
    throw std::invalid_argument(
        "Unable to add object; the given operation has not been added to the composite operation.");
  }
  found->second.objects.push_back(objectName);
}

void CompositeOperationBuilder::setDependency(
    const std::shared_ptr<OperationInterface>& dependant,
    const std::shared_ptr<OperationInterface>& prerequisite, int kind) {
  auto dependantEntry = childTable_.find(dependant.get());
  if (dependantEntry == childTable_.end()) {
    throw std::invalid_argument(
        "Unable to set dependency; the dependant operation does not exist.");
  }
  auto prerequisiteEntry = childTable_.find(prerequisite.get());
  if (prerequisiteEntry == childTable_.end()) {
    throw std::invalid_argument(
        "Unable to set dependency; the prerequisite operation does not exist.");
  }
  dependantEntry->second.prerequisites.push_back(Prerequisite{prerequisite.get(), kind});
  if (kind == 1) prerequisiteEntry->second.hardPrerequisite = true;
}

void CompositeOperationBuilder::setId(const std::string& identifier) {
  if (identifier.empty())
    throw std::invalid_argument("The composite operation ID cannot be empty.");
  identifier_ = identifier;
}

std::shared_ptr<OperationInterface> CompositeOperationBuilder::build() {
  const std::string identifier = identifier_.empty() ? std::string("composite") : identifier_;
  const auto type = static_cast<OperationType>(type_);
  std::shared_ptr<OperationInterface> result;
  if (children_.empty()) {
    result = std::make_shared<NullOperation>(identifier, type, exceptionStrategy_);
  } else {
    auto composite =
        std::make_shared<Operation>(identifier, type, children_, childTable_, exceptionStrategy_);
    const std::weak_ptr<OperationObserverInterface> self = composite;
    for (const auto& child : children_) child->addObserver(self);
    result = composite;
  }
  identifier_.clear();
  type_ = BACKUP;
  children_.clear();
  childTable_.clear();
  return result;
}

// --- Composite operation -------------------------------------------------

CompositeOperationBuilder::Operation::Operation(
    std::string identifier, OperationType type,
    const std::vector<std::shared_ptr<OperationInterface>>& children,
    const std::unordered_map<OperationInterface*, ChildEntry>& table,
    patterns::ExceptionStrategyInterface* exceptionStrategy)
    : ObservedOperation(exceptionStrategy), identifier_(std::move(identifier)), type_(type) {
  for (std::size_t i = 0; i < children.size(); ++i) index_.emplace(children[i].get(), i);
  for (const auto& operation : children) {
    const ChildEntry& entry = table.at(operation.get());
    auto child = std::make_unique<Child>();
    child->operation = operation;
    child->objects = entry.objects;
    for (const auto& name : entry.objects) child->objectStates.try_emplace(name, STARTING);
    for (const auto& prerequisite : entry.prerequisites) {
      child->prerequisites.emplace_back(index_.at(prerequisite.operation), prerequisite.kind);
    }
    child->hardPrerequisite = entry.hardPrerequisite;
    children_.push_back(std::move(child));
  }
}

CompositeOperationBuilder::Operation::Child* CompositeOperationBuilder::Operation::find(
    OperationInterface& operation) {
  auto found = index_.find(&operation);
  return found == index_.end() ? nullptr : children_[found->second].get();
}

void CompositeOperationBuilder::Operation::start() {
  std::int32_t expected = STARTING;
  if (!state_.compare_exchange_strong(expected, RUNNING)) return;
  notifyStarted();
  startEligibleChildren();
}

void CompositeOperationBuilder::Operation::startEligibleChildren() {
  for (const auto& child : children_) {
    if (child->state.load() != STARTING) continue;
    bool eligible = true;
    for (const auto& [prerequisiteIndex, kind] : child->prerequisites) {
      const std::int32_t state = children_[prerequisiteIndex]->state.load();
      if (!isStopState(state)) {
        eligible = false;
        break;
      }
      if (state == CANCELLED || state == DEFERRED) {
        failChild(*child, state == CANCELLED ? ObjectCancelled : ObjectDeferred);
        eligible = false;
        break;
      }
      if (state != COMPLETE && kind == 1) {
        failChild(*child, failureStateError(state));
        eligible = false;
        break;
      }
    }
    if (eligible) child->operation->start();
  }
}

void CompositeOperationBuilder::Operation::failChild(Child& child, OperationError error) {
  OperationStatus status;
  status.operationState = error == ObjectDeferred    ? DEFERRED
                          : error == ObjectCancelled ? CANCELLED
                                                     : makeFailureState(error);
  started(*child.operation);
  completed(*child.operation, status, std::string());
}

void CompositeOperationBuilder::Operation::cancel(const std::string& objectName, bool terminate) {
  if (objectName.empty()) {
    std::int32_t expected = STARTING;
    if (state_.compare_exchange_strong(expected, RUNNING)) notifyStarted();
  }
  for (const auto& child : children_) {
    const bool onlyThisObject =
        !objectName.empty() && child->objects.size() == 1 && child->objects.front() == objectName;
    child->operation->cancel(onlyThisObject ? std::string() : objectName, terminate);
  }
}

OperationStatus CompositeOperationBuilder::Operation::getStatus(const std::string& objectName) {
  OperationStatus record;
  record.operationState = static_cast<OperationState>(state_.load());
  record.objectState = UNKNOWN_STATE;
  bool objectSeen = false;
  for (const auto& child : children_) {
    const OperationStatus s = child->operation->getStatus(objectName);
    record.totalObjects += s.totalObjects;
    record.totalProgress += s.totalProgress;
    record.safesetSize += s.safesetSize;
    record.numberOfErrors += s.numberOfErrors;
    record.numberOfWarnings += s.numberOfWarnings;
    if (s.operationState == USER_REQUEST) record.operationState = USER_REQUEST;
    if (!objectName.empty() && s.objectName == objectName) {
      record.objectName = objectName;
      if (record.objectDescription.empty()) record.objectDescription = s.objectDescription;
      record.objectSize += s.objectSize;
      record.objectSafesetSize += s.objectSafesetSize;
      record.objectProgress += s.objectProgress;
      record.objectState = static_cast<OperationState>(
          objectSeen ? combineOperationStates(record.objectState, s.objectState) : s.objectState);
      objectSeen = true;
      if (!s.statusMessage.empty()) record.statusMessage = s.statusMessage;
    }
  }
  return record;
}

void CompositeOperationBuilder::Operation::started(OperationInterface& operation) {
  if (Child* child = find(operation)) {
    std::int32_t expected = STARTING;
    child->state.compare_exchange_strong(expected, RUNNING);
  }
}

void CompositeOperationBuilder::Operation::notify(OperationInterface& operation,
                                                  const std::string& objectName,
                                                  OperationError error) {
  Child* child = find(operation);
  if (child == nullptr) return;
  auto object =
      objectName.empty() ? child->objectStates.end() : child->objectStates.find(objectName);
  if (object != child->objectStates.end()) {
    const std::int32_t newState = error == ObjectDeferred    ? DEFERRED
                                  : error == ObjectCancelled ? CANCELLED
                                                             : makeFailureState(error);
    std::int32_t current = object->second.load();
    do {
      if (isStopState(current)) return;
    } while (!object->second.compare_exchange_weak(current, newState));
  }
  notifyObject(objectName, error);
}

void CompositeOperationBuilder::Operation::checkpoint(OperationInterface& operation,
                                                      const OperationStatus& status) {
  if (Child* child = find(operation)) {
    auto object = child->objectStates.find(status.objectName);
    if (object != child->objectStates.end()) {
      std::int32_t expected = STARTING;
      if (!object->second.compare_exchange_strong(expected, status.objectState)) return;
    }
  }
  OperationStatus passed = status;
  passed.operationState = static_cast<OperationState>(state_.load());
  notifyCheckpoint(passed);
}

void CompositeOperationBuilder::Operation::completed(OperationInterface& operation,
                                                     const OperationStatus& finalStatus,
                                                     const std::string&) {
  Child* child = find(operation);
  if (child == nullptr) return;
  std::int32_t current = child->state.load();
  do {
    if (isStopState(current)) return;
  } while (!child->state.compare_exchange_weak(current, finalStatus.operationState));

  const std::int32_t state = finalStatus.operationState;
  if (state != COMPLETE) {
    const OperationError error = state == CANCELLED  ? ObjectCancelled
                                 : state == DEFERRED ? ObjectDeferred
                                 : state < 0         ? failureStateError(state)
                                                     : GeneralFailure;
    for (const auto& name : child->objects) notify(operation, name, error);
  }

  bool anyDeferred = false, anyCancelled = false, allSoftFailed = true;
  for (const auto& c : children_) {
    const std::int32_t s = c->state.load();
    if (!isStopState(s)) {
      startEligibleChildren();
      return;
    }
    anyDeferred = anyDeferred || s == DEFERRED;
    anyCancelled = anyCancelled || s == CANCELLED;
    if (!c->hardPrerequisite && !isFailureState(s)) allSoftFailed = false;
  }
  const std::int32_t finalState = anyDeferred     ? DEFERRED
                                  : anyCancelled  ? CANCELLED
                                  : allSoftFailed ? static_cast<std::int32_t>(FAILED_GeneralFailure)
                                                  : COMPLETE;
  // Children that stop at once on several threads: only one completes the composite.
  std::int32_t own = state_.load();
  do {
    if (isStopState(own)) return;
  } while (!state_.compare_exchange_weak(own, finalState));
  notifyCompleted(getStatus(std::string()), std::string());
}

}  // namespace agent
