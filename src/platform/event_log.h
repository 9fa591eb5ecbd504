#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class EventType { Information, Warning, Error };

// One event-log entry: the source, its type and identifier, and the
// insertion strings in order.
struct EventRecord {
  std::string source;
  EventType type = EventType::Error;
  std::uint16_t category = 0;
  std::uint32_t eventId = 0;
  std::vector<std::string> strings;
};

// Where host failures are recorded. Implementations are thread-safe and
// never throw; an entry that cannot be written is lost.
class EventLogInterface {
 public:
  virtual void Write(const EventRecord& record) = 0;

 protected:
  ~EventLogInterface() = default;
};

// The system log: ident = source, priority from the type, the insertion
// strings joined by ": ".
class SyslogEventLog : public EventLogInterface {
 public:
  void Write(const EventRecord& record) override;
};

// Keeps every entry in memory; tests install it in place of the system log.
class RecordingEventLog : public EventLogInterface {
 public:
  void Write(const EventRecord& record) override;
  std::vector<EventRecord> Records() const;

 private:
  mutable std::mutex mutex_;
  std::vector<EventRecord> records_;
};

// The process's event log: the system log unless SetEventLog installed
// another sink (null restores the system log). The sink is not owned.
EventLogInterface& EventLog();
void SetEventLog(EventLogInterface* sink);

}  // namespace platform
