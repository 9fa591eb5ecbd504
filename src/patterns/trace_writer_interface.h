#pragma once

#include <string>

namespace patterns {

// Free-text diagnostic lines. Levels: 0 error, 1 warning, 2 information,
// 3 debug. Tracing never raises to the caller.
class TraceWriterInterface {
 public:
  virtual void Trace(int level, const std::string& text) = 0;
  // False when lines of that level would be dropped, so callers can skip
  // building costly text.
  virtual bool IsEnabled(int /*level*/) { return true; }

 protected:
  ~TraceWriterInterface() = default;
};

// Discards every line.
class NullTraceWriter : public TraceWriterInterface {
 public:
  void Trace(int, const std::string&) override {}
  bool IsEnabled(int) override { return false; }
};

}  // namespace patterns
