#include "coordinator/core/testing/operation_test_support.h"

namespace agent::testing {

void EventList::started(OperationInterface& o) { events.push_back("started " + o.getId()); }

void EventList::notify(OperationInterface& o, const std::string& name, OperationError error) {
  events.push_back("notify " + o.getId() + " " + name + " " + std::to_string(error));
}

void EventList::completed(OperationInterface& o, const OperationStatus& status,
                          const std::string& payload) {
  events.push_back("completed " + o.getId() + " " + operationStateToString(status.operationState) +
                   " " + payload);
}

void EventList::checkpoint(OperationInterface& o, const OperationStatus& status) {
  events.push_back("checkpoint " + o.getId() + " " + status.objectName);
}

}  // namespace agent::testing
