#pragma once
// XLog writers: the stream writer (one serialised message per line) and the
// composite. NullXLogWriter is in xlog_writer_interface.h.

#include <mutex>
#include <string>
#include <vector>

#include "csl/i18n_message.h"
#include "patterns/stream_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace patterns {

class SystemClockInterface;

// Stamps each message with the time of writing and appends its text form
// and a line feed to the stream, one whole message per write. Thread-safe;
// never raises from Write or Log. Stream and clock must outlive it.
class StreamXLogWriter : public XLogWriterInterface,
                         public BufferedOutStreamInterface,
                         public I18NMessage::Logger {
 public:
  StreamXLogWriter(OutStreamInterface& stream, SystemClockInterface& clock)
      : stream_(stream), clock_(clock) {}
  void Write(const I18NMessage::Message& message) override;
  // Flushes the stream when it is buffered; passes on its error.
  void Flush() override;
  // A serialised message from the older code: its T attribute is replaced
  // by the time of writing. Always 1.
  int Log(const std::string& text, int severity, int flags) override;

 private:
  void WriteText(const std::string& text);

  std::mutex mutex_;
  OutStreamInterface& stream_;
  SystemClockInterface& clock_;
};

// Writes to each writer in order; an exception ends the walk and reaches
// the caller. The writers are not owned.
class CompositeXLogWriter : public XLogWriterInterface {
 public:
  explicit CompositeXLogWriter(std::vector<XLogWriterInterface*> writers)
      : writers_(std::move(writers)) {}
  void Write(const I18NMessage::Message& message) override;
  virtual ~CompositeXLogWriter() = default;

 private:
  std::vector<XLogWriterInterface*> writers_;
};

}  // namespace patterns
