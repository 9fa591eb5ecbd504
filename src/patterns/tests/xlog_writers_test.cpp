#include "patterns/xlog_writers.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "csl/message_ids.h"
#include "csl/message_parser.h"
#include "memory_text.h"
#include "patterns/memory_stream.h"
#include "patterns/testing/fake_clock.h"

namespace patterns {
namespace {

using testing::At;
using testing::FakeClock;

using test::Text;

TEST(StreamXLogWriter, StampsTheTimeOfWritingOnEachLine) {
  MemoryStream stream;
  FakeClock clock(At(2030, 7, 1, 12, 30, 0, 120));
  StreamXLogWriter writer(stream, clock);
  I18NMessage::Message message(msg::kServiceStarting, "NONE", 1, I18NMessage::Parameter("x"));
  message.SetTime(VDateTime(At(2001, 1, 1, 0, 0, 0)));
  writer.Write(message);
  const std::string stamp = VDateTime(At(2030, 7, 1, 12, 30, 0, 120)).ToIsoString();
  I18NMessage::Message expected(message);
  expected.SetTime(VDateTime(At(2030, 7, 1, 12, 30, 0, 120)));
  EXPECT_EQ(Text(stream), expected.ToString());
  EXPECT_NE(Text(stream).find("T=\"" + stamp + "\""), std::string::npos);
  EXPECT_EQ(Text(stream).back(), '\n');
  EXPECT_EQ(Text(stream).find('\r'), std::string::npos);
}

TEST(StreamXLogWriter, LogReplacesTheTimeAttribute) {
  MemoryStream stream;
  FakeClock clock(At(2030, 7, 1, 12, 30, 0));
  StreamXLogWriter writer(stream, clock);
  EXPECT_EQ(writer.Log("<M ID=\"1\" S=\"I\" T=\"old\"></M>\n", 1, 0), 1);
  EXPECT_EQ(writer.Log("no time here\n", 1, 0), 1);
  const std::string stamp = VDateTime(At(2030, 7, 1, 12, 30, 0)).ToIsoString();
  EXPECT_EQ(Text(stream), "<M ID=\"1\" S=\"I\" T=\"" + stamp + "\"></M>\nno time here\n");
}

struct FailingStream : OutStreamInterface {
  void Write(const void*, std::uint64_t) override { throw std::runtime_error("disk full"); }
};

TEST(StreamXLogWriter, FailuresNeverReachTheCaller) {
  FailingStream stream;
  FakeClock clock(At(2030, 7, 1, 12, 30, 0));
  StreamXLogWriter writer(stream, clock);
  EXPECT_NO_THROW(writer.Write(I18NMessage::Message(1)));
  EXPECT_EQ(writer.Log("text", 1, 0), 1);
}

TEST(StreamXLogWriter, ConcurrentMessagesStayWhole) {
  MemoryStream stream;
  FakeClock clock(At(2030, 7, 1, 12, 30, 0));
  StreamXLogWriter writer(stream, clock);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        writer.Write(
            I18NMessage::Message(t * 1000 + i + 1, I18NMessage::Parameter(std::string(50, 'p'))));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  I18NMessage::MessageParser parser;
  std::set<int> numbers;
  const std::string text = Text(stream);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::unique_ptr<I18NMessage::Message> m(
        parser.FromString(text.substr(start, end - start + 1).c_str()));
    ASSERT_EQ(m->GetParameters().size(), 1u);
    EXPECT_EQ(m->GetParameters()[0].GetText(), std::string(50, 'p'));
    numbers.insert(m->GetNumber());
    start = end + 1;
  }
  EXPECT_EQ(numbers.size(), 800u);
}

struct Recording : XLogWriterInterface {
  std::vector<int> numbers;
  void Write(const I18NMessage::Message& m) override { numbers.push_back(m.GetNumber()); }
};

TEST(CompositeXLogWriter, WritesToEachInOrder) {
  Recording a, b;
  CompositeXLogWriter composite({&a, &b});
  composite.Write(I18NMessage::Message(5));
  EXPECT_EQ(a.numbers, std::vector<int>{5});
  EXPECT_EQ(b.numbers, std::vector<int>{5});
}

}  // namespace
}  // namespace patterns
