#include "patterns/trace.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "patterns/current_thread_interface.h"
#include "patterns/memory_stream.h"
#include "patterns/process_interface.h"
#include "patterns/stream_interface.h"
#include "patterns/system_clock_interface.h"
#include "patterns/text_writer.h"

namespace patterns {

char TraceLevelLetter(std::int32_t level) {
  switch (level) {
    case 0:
      return 'E';
    case 1:
      return 'W';
    case 2:
      return 'I';
    default:
      return 'D';
  }
}

TraceSource::TraceSource(ProcessInterface& process, CurrentThreadInterface& currentThread,
                         SystemClockInterface& clock, TraceListenerInterface& listener,
                         std::string name)
    : process_(process),
      currentThread_(currentThread),
      clock_(clock),
      listener_(listener),
      name_(std::move(name)) {}

void TraceSource::Trace(std::int32_t level, const std::string& text) {
  try {
    TraceRecord record;
    record.level = level;
    record.source = name_;
    record.processId = process_.GetProcessId();
    record.thread.handle = currentThread_.GetId();
    // The kernel's thread id: small, and the one other tools show.
    record.thread.id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    record.message = text;
    record.time = clock_.LocalNow();
    std::lock_guard<std::mutex> lock(mutex_);
    listener_.Write(record);
  } catch (...) {
    // A trace line is never worth a failure.
  }
}

void TraceFilter::Trace(std::int32_t level, const std::string& text) {
  if (level <= threshold_.load()) inner_.Trace(level, text);
}

void StreamTraceListener::Write(const TraceRecord& record) {
  char head[64];
  std::snprintf(head, sizeof head, " [%c][%5u] ", TraceLevelLetter(record.level), record.thread.id);
  std::string line = VDateTime(record.time).ToIsoString();
  line += head;
  line += record.message;
  line += '\n';
  // Composed whole in memory so that a roll of the target between two
  // pieces can never split a line across files.
  MemoryStream text;
  TextWriter(text).Write(line.data(), line.data() + line.size());
  target_.Write(text.GetBuffer().data(), text.GetBuffer().size());
}

void ConsoleTraceListener::Write(const TraceRecord& record) {
  std::string line = "[" + std::to_string(record.thread.id) + "][" +
                     TraceLevelLetter(record.level) + "] " + record.message + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void CompositeTraceListener::Write(const TraceRecord& record) {
  for (TraceListenerInterface* listener : listeners_) listener->Write(record);
}

TraceMessage::~TraceMessage() {
  try {
    writer_.Trace(level_, stream_.str());
  } catch (...) {
  }
}

}  // namespace patterns
