#pragma once
// Installs the management side's event model for a test's duration, as the
// service does at start, and puts back what was installed before.
#include <memory>

#include "agent/config/event_records.h"
#include "formats/event_record_file.h"

namespace vorm::config_testing {

class ScopedEventModel {
 public:
  ScopedEventModel() : previous_(csl::SetEventModel(makeEventModel())) {}
  ~ScopedEventModel() { csl::SetEventModel(previous_); }
  ScopedEventModel(const ScopedEventModel&) = delete;
  ScopedEventModel& operator=(const ScopedEventModel&) = delete;

 private:
  std::shared_ptr<csl::EventModel> previous_;
};

}  // namespace vorm::config_testing
