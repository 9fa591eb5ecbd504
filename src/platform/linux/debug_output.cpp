#include "platform/debug_output.h"

#include <mutex>

namespace platform {
namespace {
std::mutex sinkMutex;
DebugOutputSink& Sink() {
  static DebugOutputSink sink;
  return sink;
}
}  // namespace

void OutputDebugString(const char* text) {
  if (text == nullptr) return;
  try {
    std::lock_guard<std::mutex> lock(sinkMutex);
    if (Sink()) Sink()(text);
  } catch (...) {
  }
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  DebugOutputSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

}  // namespace platform
