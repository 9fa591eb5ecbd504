#pragma once

#include "patterns/trace.h"

namespace patterns::win {

// Sends "[pid][tid][L] message\n" to the debugger's output, cut to 255
// characters ("..." and a line end replacing the tail).
class DebugTraceListener : public TraceListenerInterface {
 public:
  void Write(const TraceRecord& record) override;
  virtual ~DebugTraceListener() = default;
};

}  // namespace patterns::win
