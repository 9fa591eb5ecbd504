#pragma once

#include <string>

namespace patterns {

inline constexpr int kTraceError = 0;
inline constexpr int kTraceWarning = 1;
inline constexpr int kTraceInformation = 2;
inline constexpr int kTraceDebug = 3;

// Free-text diagnostic lines, at the levels above. Tracing never raises to
// the caller.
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
