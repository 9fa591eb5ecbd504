#include "csl/event_log.h"

#include <syslog.h>

#include <atomic>

namespace csl {
namespace {

class SyslogSink : public EventLogSink {
 public:
  void Write(const std::string& source, EventType type, unsigned int eventId,
             const std::vector<std::string>& insertionStrings) override {
    const int priority = type == EventType::Information ? LOG_INFO : type == EventType::Warning ? LOG_WARNING : LOG_ERR;
    std::string text = source + "[" + std::to_string(eventId) + "]";
    for (const std::string& s : insertionStrings) text += " " + s;
    syslog(priority, "%s", text.c_str());
  }
};

SyslogSink g_syslog;
std::atomic<EventLogSink*> g_sink{nullptr};

}  // namespace

EventLogSink* SetEventLogSink(EventLogSink* sink) { return g_sink.exchange(sink); }

EventLogSink& CurrentEventLogSink() {
  EventLogSink* sink = g_sink.load();
  return sink != nullptr ? *sink : g_syslog;
}

}  // namespace csl
