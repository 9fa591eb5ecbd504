#pragma once

#include <string>

#include "csl/i18n_message.h"
#include "csl/v_date_time.h"

namespace patterns {
class PropertySetInterface;
}

namespace agent {

// The unit of work a schedule runs.
class TaskInterface {
 public:
  // Copies every property of the task's own set into the given set.
  virtual void writeProperties(patterns::PropertySetInterface& properties) = 0;
  // Creates and starts the task's operation; returns its identifier.
  // scheduleId is empty for a run on demand.
  virtual std::string run(const std::string& scheduleId) = 0;
  virtual I18NMessage::Message describe() = 0;
  // False when the task's owner (its backup plan) does not list the
  // schedule scheduleId, as a plan save or delete that ended half-way
  // leaves it: the scheduler never runs such a schedule of a group.
  virtual bool ownerLists(const std::string& scheduleId) = 0;
  // Raises the job events of a run due at scheduledTime that was not made.
  virtual void raiseMissed(const std::string& scheduleId, const isotime& scheduledTime) = 0;

 protected:
  ~TaskInterface() = default;
};

}  // namespace agent
