#pragma once
// The debugger's output channel. Linux has no system-wide one: text goes to
// an installed sink (a test, or a tool that wants it) and is otherwise
// dropped, as it is on a machine where no debugger listens.

#include <functional>
#include <string>

namespace platform {

using DebugOutputSink = std::function<void(const std::string&)>;

// Never throws; thread-safe.
void OutputDebugString(const char* text);
// Replaces the sink (empty: discard); returns the previous one.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

}  // namespace platform
