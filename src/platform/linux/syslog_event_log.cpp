#include <syslog.h>

#include <mutex>

#include "platform/event_log.h"

namespace platform {

void SyslogEventLog::Write(const EventRecord& record) {
  int priority = LOG_ERR;
  if (record.type == EventType::Information) priority = LOG_INFO;
  if (record.type == EventType::Warning) priority = LOG_WARNING;
  std::string text;
  for (const std::string& s : record.strings) {
    if (!text.empty()) text += ": ";
    text += s;
  }
  // openlog keeps the ident pointer, so the ident lives as long as the process.
  static std::mutex mutex;
  static std::string ident;
  std::lock_guard<std::mutex> lock(mutex);
  if (ident != record.source) {
    closelog();
    ident = record.source;
    openlog(ident.c_str(), LOG_PID, LOG_DAEMON);
  }
  syslog(priority, "%s", text.c_str());
}

}  // namespace platform
