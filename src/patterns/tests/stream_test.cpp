#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "memory_text.h"
#include "patterns/base64_encoder.h"
#include "patterns/copy_stream.h"
#include "patterns/memory_stream.h"
#include "patterns/testing/error_test_util.h"
#include "patterns/text_writer.h"

namespace patterns {
namespace {

using testing::CatchPlibText;

using test::Text;

// Records every Write it receives.
class RecordingStream : public OutStreamInterface {
 public:
  void Write(const void* data, std::uint64_t count) override {
    writes.emplace_back(static_cast<const char*>(data), count);
  }
  std::vector<std::string> writes;
};

// A source that cannot seek, counting its reads.
class CountingSource : public InStreamInterface {
 public:
  explicit CountingSource(std::string data) : data_(std::move(data)) {}
  std::uint64_t Read(void* buffer, std::uint64_t count) override {
    ++reads;
    const std::uint64_t n = std::min<std::uint64_t>(count, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  int reads = 0;

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

TEST(MemoryStreamTest, SeekClamps) {
  struct Case {
    std::int64_t offset;
    SeekOrigin origin;
    std::uint64_t expected;
  };
  const Case cases[] = {{-5, SeekOrigin::Current, 0},        {4, SeekOrigin::End, 10},
                        {11, SeekOrigin::Begin, 10},         {-4, SeekOrigin::End, 6},
                        {2, SeekOrigin::Current, 5},         {INT64_MIN, SeekOrigin::End, 0},
                        {INT64_MAX, SeekOrigin::Current, 10}};
  for (const auto& c : cases) {
    MemoryStream m;
    m.SetSize(10);
    m.Seek(3, SeekOrigin::Begin);
    m.Seek(c.offset, c.origin);
    EXPECT_EQ(m.GetPosition(), c.expected) << c.offset;
  }
}

TEST(MemoryStreamTest, ReadWriteAndSize) {
  MemoryStream m;
  m.Write("hello", 5);
  char buffer[8];
  EXPECT_EQ(m.Read(buffer, 8), 0u);
  m.Seek(0, SeekOrigin::Begin);
  m.Write("J", 1);
  EXPECT_EQ(Text(m), "Jello");
  EXPECT_EQ(m.Read(buffer, 8), 4u);
  m.SetSize(2);
  EXPECT_EQ(m.GetPosition(), 2u);
  m.SetSize(12);
  EXPECT_EQ(m.GetBuffer(), (std::vector<std::uint8_t>{'J', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  m.Reset();
  EXPECT_EQ(m.GetSize(), 0u);
  EXPECT_EQ(m.GetPosition(), 0u);

  const char chars[] = "abcdef";
  ArrayStream<char> array(chars, 6);
  EXPECT_EQ(array.Read(buffer, 4), 4u);
  EXPECT_EQ(array.Read(buffer, 4), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(array.Read(buffer, 4), 0u);
}

TEST(Base64Test, Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64EncodeToString(plain, std::strlen(plain)), encoded);
    MemoryStream out;
    Base64Decoder decoder(out);
    decoder.Write(encoded, std::strlen(encoded));
    EXPECT_EQ(Text(out), plain);
  }
  int code = 0;
  EXPECT_EQ(base64EncodeBlock(nullptr, 57, nullptr, 0, 0, &code), 76u);
  EXPECT_EQ(base64EncodeBlock(nullptr, 58, nullptr, 0, 76, &code), 82u);
  char small[3];
  EXPECT_EQ(base64EncodeBlock(reinterpret_cast<const std::uint8_t*>("ab"), 2, small, 3, 0, &code),
            0u);
  EXPECT_EQ(code, 1);
  const std::uint8_t data[] = {1, 2, 3, 4, 5, 6};
  char lined[10];
  EXPECT_EQ(base64EncodeBlock(data, 6, lined, 10, 4, &code), 10u);
  EXPECT_EQ(std::string(lined, 10), "AQID\r\nBAUG");
}

TEST(Base64Test, RandomInputsMatchCoreutils) {
  std::mt19937 random(42);
  for (int round = 0; round < 8; ++round) {
    std::string data(random() % 700, '\0');
    for (char& c : data) c = static_cast<char>(random());
    char path[] = "/tmp/b64XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
    FILE* pipe = popen(("base64 -w0 " + std::string(path)).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string expected;
    char buffer[1024];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) expected.append(buffer, n);
    pclose(pipe);
    unlink(path);
    EXPECT_EQ(base64EncodeToString(data.data(), data.size()), expected);
    MemoryStream out;
    Base64Decoder decoder(out);
    decoder.Write(expected.data(), expected.size());
    EXPECT_EQ(Text(out), data);
  }
}

TEST(Base64Test, FilterWrites) {
  RecordingStream target;
  Base64Encoder encoder(target);
  encoder.Write("abc", 3);
  encoder.Write("d", 1);
  encoder.Write("", 0);
  EXPECT_EQ(target.writes, (std::vector<std::string>{"YWJj", "ZA=="}));

  RecordingStream plain;
  Base64Decoder decoder(plain);
  decoder.Write("", 0);
  EXPECT_TRUE(plain.writes.empty());
  const std::string lined = "Zm9v\r\nYmFy\n";
  decoder.Write(lined.data(), lined.size());
  const std::string padded = "Zm8=ignored!";
  decoder.Write(padded.data(), padded.size());
  EXPECT_EQ(plain.writes, (std::vector<std::string>{"foobar", "fo"}));

  for (const std::string bad : {"Zm9v Zg==", "Zm9v\tZg==", "Zm\x0bv", "Zm9v!", "sec\bret"}) {
    const std::string text = CatchPlibText([&] { decoder.Write(bad.data(), bad.size()); });
    EXPECT_EQ(text, "The provided base-64 string of length " + std::to_string(bad.size()) +
                        " is invalid");
  }
}

TEST(TextWriterTest, LineBreaksBecomeCrLf) {
  struct Case {
    std::string in;
    std::vector<std::string> writes;
  };
  const Case cases[] = {
      {"a\nb", {"a", "\r\n", "b"}},       {"a\rb", {"a", "\r\n", "b"}},
      {"a\r\nb", {"a", "\r\n", "b"}},     {"a\n", {"a", "\r\n"}},
      {"a\r\r\n", {"a", "\r\n", "\r\n"}}, {"\n\r", {"\r\n", "\r\n"}},
      {"plain text", {"plain text"}},     {"", {}},
  };
  for (const auto& c : cases) {
    RecordingStream target;
    TextWriter writer(target);
    writer.Write(c.in.data(), c.in.data() + c.in.size());
    EXPECT_EQ(target.writes, c.writes) << c.in;
  }
  RecordingStream target;
  TextWriter writer(target);
  writer.Write(-42);
  writer.Write("x\ny");
  EXPECT_EQ(target.writes, (std::vector<std::string>{"-42", "x", "\r\n", "y"}));
  EXPECT_EQ(testing::CatchLogicError([&] { writer.Write(static_cast<const char*>(nullptr)); }),
            "TextWriter::Write(const char* value) - value is null");
}

TEST(TextReaderTest, ReadsToEnd) {
  MemoryStream m;
  m.Write("abc", 3);
  EXPECT_EQ(TextReader(m).ReadToEnd(), "");
  m.Seek(1, SeekOrigin::Begin);
  EXPECT_EQ(TextReader(m).ReadToEnd(), "bc");
  std::string big(10000, 'q');
  CountingSource source(big);
  EXPECT_EQ(TextReader(source).ReadToEnd(), big);
  EXPECT_EQ(source.reads, 4);
}

TEST(CopyStreamTest, PiecesAndSkips) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> writes;
  };
  const Case cases[] = {{0, {0}}, {32768, {32768, 0}}, {40000, {32768, 7232}}};
  for (const auto& c : cases) {
    CountingSource source(std::string(c.size, 'z'));
    RecordingStream target;
    CopyStream(source, target);
    std::vector<std::size_t> sizes;
    for (const auto& w : target.writes) sizes.push_back(w.size());
    EXPECT_EQ(sizes, c.writes);
    EXPECT_EQ(source.reads, static_cast<int>(c.writes.size()));
  }
  std::string data;
  for (int i = 0; i < 10000; ++i) data += static_cast<char>('a' + i % 26);
  CountingSource source(data);
  SkipStream(source, 9000);
  char c = 0;
  ASSERT_EQ(source.Read(&c, 1), 1u);
  EXPECT_EQ(c, data[9000]);
  SkipStream(source, 100000);
  EXPECT_EQ(source.Read(&c, 1), 0u);

  MemoryStream m;
  m.SetSize(100);
  SkipStream(m, 30);
  EXPECT_EQ(m.GetPosition(), 30u);
}

}  // namespace
}  // namespace patterns
