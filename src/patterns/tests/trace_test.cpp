#include "patterns/trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "memory_text.h"
#include "patterns/current_thread.h"
#include "patterns/memory_stream.h"
#include "patterns/null_exception_strategy.h"
#include "patterns/win/debug_trace_listener.h"
#include "patterns/win/file_stream.h"
#include "patterns/win/process.h"
#include "patterns/win/system_clock.h"
#include "platform/debug_output.h"
#include "platform/testing/scoped_hooks.h"

namespace patterns {
namespace {

struct RecordingWriter : TraceWriterInterface {
  std::vector<std::pair<int, std::string>> lines;
  void Trace(int level, const std::string& text) override { lines.emplace_back(level, text); }
};

struct RecordingListener : TraceListenerInterface {
  std::vector<TraceRecord> records;
  void Write(const TraceRecord& record) override { records.push_back(record); }
};

struct ThrowingListener : TraceListenerInterface {
  void Write(const TraceRecord&) override { throw std::runtime_error("disk full"); }
};

TraceRecord Record(int level, std::uint32_t thread, const std::string& message) {
  TraceRecord record;
  record.level = level;
  record.thread.id = thread;
  record.processId = 77;
  record.message = message;
  record.time = isotime{0, 2013, 5, 14, 9, 3, 7, 25, 0, 0, 0};
  return record;
}

// "YYYY-MM-DDThh:mm:ss.ff+hh:mm [L][ tid] " followed by the message.
bool IsTraceLine(const std::string& line, const std::string& message) {
  const std::string shape = "dddd-dd-ddTdd:dd:dd.dd?dd:dd [?][";
  if (line.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = line[i];
    if (shape[i] == 'd'   ? !std::isdigit(static_cast<unsigned char>(c))
        : shape[i] == '?' ? false
                          : c != shape[i]) {
      return false;
    }
  }
  if (line[22] != '+' && line[22] != '-') return false;
  if (std::string("EWID").find(line[30]) == std::string::npos) return false;
  const std::size_t close = line.find("] ", shape.size());
  if (close == std::string::npos || close - shape.size() < 5) return false;
  const std::string id = line.substr(shape.size(), close - shape.size());
  const std::size_t digits = id.find_first_not_of(' ');
  if (digits == std::string::npos ||
      id.find_first_not_of("0123456789", digits) != std::string::npos) {
    return false;
  }
  return line.substr(close + 2) == message;
}

using test::Text;

TEST(TraceFilter, ThresholdTable) {
  struct Case {
    int threshold;
    std::vector<int> passed;
  };
  const Case cases[] = {{-1, {}}, {0, {0}}, {1, {0, 1}}, {3, {0, 1, 2, 3}}, {7, {0, 1, 2, 3, 7}}};
  for (const Case& c : cases) {
    RecordingWriter inner;
    TraceFilter filter(inner, -1);
    filter.SetThreshold(c.threshold);
    for (int level : {0, 1, 2, 3, 7}) filter.Trace(level, "x");
    std::vector<int> seen;
    for (const auto& line : inner.lines) seen.push_back(line.first);
    EXPECT_EQ(seen, c.passed) << "threshold " << c.threshold;
  }
}

TEST(StreamTraceListener, LineFormat) {
  struct Case {
    int level;
    std::uint32_t thread;
    std::string message;
    std::string expectedTail;
  };
  const Case cases[] = {
      {2, 12, "hello", " [I][   12] hello\r\n"},
      {0, 123456, "big", " [E][123456] big\r\n"},
      {1, 5, "two\nwords", " [W][    5] two\r\nwords\r\n"},
      {7, 1, "odd", " [D][    1] odd\r\n"},
  };
  for (const Case& c : cases) {
    MemoryStream stream;
    StreamTraceListener listener(stream);
    listener.Write(Record(c.level, c.thread, c.message));
    const std::string text = Text(stream);
    const std::string time = VDateTime(Record(0, 0, "").time).ToIsoString();
    EXPECT_EQ(text, time + c.expectedTail);
  }
}

TEST(ConsoleTraceListener, WritesThreadLevelAndMessage) {
  ConsoleTraceListener listener;
  ::testing::internal::CaptureStdout();
  listener.Write(Record(1, 12, "short"));
  listener.Write(Record(3, 123456, "long"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[12][W] short\n[123456][D] long\n");
}

TEST(DebugTraceListener, CutsTextPast255Characters) {
  std::vector<std::string> received;
  const std::string prefix = "[77][9][I] ";
  const std::size_t room = 255 - prefix.size() - 1;  // the line feed counts too
  {
    platform::testing::ScopedDebugOutputSink sink(
        [&](const std::string& text) { received.push_back(text); });
    win::DebugTraceListener listener;
    listener.Write(Record(2, 9, std::string(room, 'a')));
    listener.Write(Record(2, 9, std::string(room + 1, 'b')));
  }
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], prefix + std::string(room, 'a') + "\n");
  EXPECT_EQ(received[1].size(), 255u);
  EXPECT_EQ(received[1], (prefix + std::string(room + 1, 'b')).substr(0, 251) + "...\n");
}

TEST(TraceSource, ConcurrentLinesStayWholeAndInFormat) {
  MemoryStream stream;
  StreamTraceListener listener(stream);
  win::Process process;
  CurrentThread currentThread;
  NullExceptionStrategy strategy;
  win::SystemClock clock(strategy);
  TraceSource source(process, currentThread, clock, listener, "Ostravel");
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        TraceMessage(source, i % 4) << "thread " << t << " line " << i << " of a longer text";
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string text = Text(stream);
  std::set<std::string> seen;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string one = text.substr(start, end - start);
    const std::size_t body = one.find("thread ");
    ASSERT_NE(body, std::string::npos) << one;
    ASSERT_TRUE(IsTraceLine(one, one.substr(body))) << one;
    seen.insert(one.substr(body));
    start = end + 2;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

TEST(TraceSource, FullDiskNeverReachesTheCaller) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  win::FileStream full("/dev/full", OpenExisting, FileOpenWrite);
  StreamTraceListener file(full);
  RecordingListener behind;
  CompositeTraceListener composite({&file, &behind});
  win::Process process;
  CurrentThread currentThread;
  NullExceptionStrategy strategy;
  win::SystemClock clock(strategy);
  TraceSource source(process, currentThread, clock, composite, "Ostravel");
  for (int i = 0; i < 100; ++i) EXPECT_NO_THROW(source.Trace(0, std::string(1000, 'x')));
  // The records never got past the failing stream listener.
  EXPECT_TRUE(behind.records.empty());

  ThrowingListener throwing;
  TraceSource other(process, currentThread, clock, throwing, "Ostravel");
  EXPECT_NO_THROW(other.Trace(0, "lost"));
}

TEST(TraceSource, StampsRecords) {
  RecordingListener listener;
  win::Process process;
  CurrentThread currentThread;
  NullExceptionStrategy strategy;
  win::SystemClock clock(strategy);
  TraceSource source(process, currentThread, clock, listener, "Ostravel");
  source.Trace(2, "text");
  ASSERT_EQ(listener.records.size(), 1u);
  const TraceRecord& r = listener.records[0];
  EXPECT_EQ(r.level, 2);
  EXPECT_EQ(r.source, "Ostravel");
  EXPECT_EQ(r.processId, process.GetProcessId());
  EXPECT_EQ(r.thread.handle, std::this_thread::get_id());
  EXPECT_NE(r.thread.id, 0u);
  EXPECT_EQ(r.message, "text");
  EXPECT_TRUE(isValidDateTime(r.time));
}

}  // namespace
}  // namespace patterns
