#include "platform/event_log.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<EventLogInterface*> installedSink{nullptr};

}  // namespace

void RecordingEventLog::Write(const EventRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back(record);
}

std::vector<EventRecord> RecordingEventLog::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

EventLogInterface& EventLog() {
  static SyslogEventLog systemLog;
  EventLogInterface* sink = installedSink.load();
  return sink != nullptr ? *sink : systemLog;
}

void SetEventLog(EventLogInterface* sink) { installedSink.store(sink); }

}  // namespace platform
