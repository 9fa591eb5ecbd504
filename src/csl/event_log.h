#pragma once

#include <string>
#include <vector>

namespace csl {

enum class EventType { Information, Warning, Error };

// Where the errors' event-log reports go. The default writes to syslog.
class EventLogSink {
 public:
  virtual ~EventLogSink() = default;
  virtual void Write(const std::string& source, EventType type, unsigned int eventId,
                     const std::vector<std::string>& insertionStrings) = 0;
};

// Installs a sink (null: the syslog default); returns the previous one.
// The caller keeps the sink alive while it is installed.
EventLogSink* SetEventLogSink(EventLogSink* sink);
EventLogSink& CurrentEventLogSink();

}  // namespace csl
