#pragma once
// Trace sources and listeners: the chain behind TraceWriterInterface.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "csl/v_date_time.h"
#include "patterns/trace_writer_interface.h"

namespace patterns {

class ProcessInterface;
class CurrentThreadInterface;
class SystemClockInterface;

// The calling thread as the current-thread service identifies it, with the
// numeric id the listeners print.
struct TraceThreadId {
  std::thread::id handle;
  std::uint32_t id = 0;
};

// One stamped line. Lives on the stack of Trace; listeners must not keep it.
struct TraceRecord {
  std::int32_t level = 0;
  std::string source;
  isotime time{};
  std::uint32_t processId = 0;
  TraceThreadId thread;
  std::string message;
};

// The letter of a level: E, W, I, D; D for any other value.
char TraceLevelLetter(std::int32_t level);

// Receives stamped records. Not synchronised: the source serialises calls.
class TraceListenerInterface {
 public:
  virtual void Write(const TraceRecord& record) = 0;

 protected:
  ~TraceListenerInterface() = default;
};

// Stamps each line with time, process and thread and hands it to the
// listener under a mutex. Never raises. Collaborators must outlive it.
class TraceSource : public TraceWriterInterface {
 public:
  TraceSource(ProcessInterface& process, CurrentThreadInterface& currentThread,
              SystemClockInterface& clock, TraceListenerInterface& listener, std::string name);
  void Trace(std::int32_t level, const std::string& text) override;

 private:
  ProcessInterface& process_;
  CurrentThreadInterface& currentThread_;
  SystemClockInterface& clock_;
  TraceListenerInterface& listener_;
  std::mutex mutex_;
  std::string name_;
};

// Passes lines whose level is at most the threshold; -1 passes nothing.
// The threshold may change at any time from any thread.
class TraceFilter : public TraceWriterInterface {
 public:
  TraceFilter(TraceWriterInterface& inner, std::int32_t threshold)
      : inner_(inner), threshold_(threshold) {}
  void Trace(std::int32_t level, const std::string& text) override;
  bool IsEnabled(int level) override {
    return level <= threshold_.load() && inner_.IsEnabled(level);
  }
  void SetThreshold(std::int32_t level) { threshold_.exchange(level); }
  std::int32_t GetThreshold() const { return threshold_.load(); }

 private:
  TraceWriterInterface& inner_;
  std::atomic<std::int32_t> threshold_;
};

class OutStreamInterface;

// Writes "time [L][ tid] message" lines, CR LF, into a stream that must
// outlive it.
class StreamTraceListener : public TraceListenerInterface {
 public:
  explicit StreamTraceListener(OutStreamInterface& target) : target_(target) {}
  void Write(const TraceRecord& record) override;
  virtual ~StreamTraceListener() = default;

 private:
  OutStreamInterface& target_;
};

// Writes "[tid][L] message" lines to standard output.
class ConsoleTraceListener : public TraceListenerInterface {
 public:
  void Write(const TraceRecord& record) override;
  virtual ~ConsoleTraceListener() = default;
};

// Feeds every listener in order; one that raises ends the walk. The
// listeners are not owned.
class CompositeTraceListener : public TraceListenerInterface {
 public:
  explicit CompositeTraceListener(std::vector<TraceListenerInterface*> listeners)
      : listeners_(std::move(listeners)) {}
  void Write(const TraceRecord& record) override;

 private:
  std::vector<TraceListenerInterface*> listeners_;
};

// Collects a line with stream operators and traces it when destroyed.
class TraceMessage {
 public:
  TraceMessage(TraceWriterInterface& writer, std::int32_t level) : writer_(writer), level_(level) {}
  ~TraceMessage();
  TraceMessage(const TraceMessage&) = delete;
  TraceMessage& operator=(const TraceMessage&) = delete;

  template <typename T>
  TraceMessage& operator<<(const T& value) {
    stream_ << value;
    return *this;
  }
  TraceMessage& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    stream_ << manipulator;
    return *this;
  }

 private:
  TraceWriterInterface& writer_;
  std::int32_t level_;
  std::ostringstream stream_;
};

}  // namespace patterns
