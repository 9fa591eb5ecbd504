#include "patterns/xlog_writers.h"

#include "csl/message_stamp.h"
#include "csl/v_date_time.h"
#include "patterns/system_clock_interface.h"

namespace patterns {

void StreamXLogWriter::WriteText(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  stream_.Write(text.data(), text.size());
}

void StreamXLogWriter::Write(const I18NMessage::Message& message) {
  try {
    // Stamped with the time of writing, without copying the message.
    WriteText(I18NMessage::ToStringAt(message, VDateTime(clock_.LocalNow())));
  } catch (...) {
    // A log entry that cannot be written is lost; the caller goes on.
  }
}

void StreamXLogWriter::Flush() {
  if (auto* buffered = dynamic_cast<BufferedOutStreamInterface*>(&stream_)) {
    std::lock_guard<std::mutex> lock(mutex_);
    buffered->Flush();
  }
}

int StreamXLogWriter::Log(const std::string& text, int, int) {
  try {
    std::string stamped = text;
    const std::size_t start = stamped.find("T=\"");
    if (start != std::string::npos) {
      const std::size_t end = stamped.find('"', start + 3);
      if (end != std::string::npos) {
        stamped.replace(start + 3, end - start - 3, VDateTime(clock_.LocalNow()).ToIsoString());
      }
    }
    WriteText(stamped);
  } catch (...) {
  }
  return 1;
}

void CompositeXLogWriter::Write(const I18NMessage::Message& message) {
  for (XLogWriterInterface* writer : writers_) writer->Write(message);
}

}  // namespace patterns
