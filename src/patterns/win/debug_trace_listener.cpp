#include "patterns/win/debug_trace_listener.h"

#include <cstdio>
#include <cstring>

#include "platform/debug_output.h"

namespace patterns::win {

void DebugTraceListener::Write(const TraceRecord& record) {
  char buffer[256];
  const int n =
      std::snprintf(buffer, sizeof buffer, "[%u][%u][%c] %s\n", record.processId, record.thread.id,
                    TraceLevelLetter(record.level), record.message.c_str());
  if (n > 255) std::memcpy(buffer + 251, "...\n", 5);
  platform::OutputDebugString(buffer);
}

}  // namespace patterns::win
