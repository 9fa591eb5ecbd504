#include "cipher/crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <boost/crc.hpp>
#include <cstdlib>
#include <latch>
#include <memory>
#include <sstream>
#include <thread>

#include "cipher/crc_clmul.h"
#include "cipher/tests/cipher_test_support.h"
#include "csl/tests/test_support.h"

namespace {

using cipher_test::Bytes;

struct FreeCalculator {
  void operator()(CrcCalculator* c) const { std::free(c); }
};
using Calculator = std::unique_ptr<CrcCalculator, FreeCalculator>;

Calculator createCrc(int kind) { return Calculator(crc_create(kind)); }

const char kCheck[] = "123456789";

TEST(Crc, CheckValuesOfBothForms) {
  auto reflected = createCrc(1);
  auto msbFirst = createCrc(5);
  ASSERT_TRUE(reflected && msbFirst);
  EXPECT_EQ(crc_compute(reflected.get(), kCheck, 9, 0xFFFFFFFFu), 0x340BC6D9u);
  EXPECT_EQ(crc_compute(reflected.get(), kCheck, 9, 0), 0x2DFD2D88u);
  EXPECT_EQ(crc_update(reflected.get(), kCheck, 9, 0xFFFFFFFFu), 0xCBF43926u);
  EXPECT_EQ(crc_compute(msbFirst.get(), kCheck, 9, 0), 0x89A1897Fu);
  EXPECT_EQ(crc_compute(msbFirst.get(), kCheck, 9, 0xFFFFFFFFu), 0x0376E6E7u);
  // An empty buffer keeps the register: compute gives the start, update 0.
  for (CrcCalculator* c : {reflected.get(), msbFirst.get()}) {
    EXPECT_EQ(crc_compute(c, kCheck, 0, 0x12345678u), 0x12345678u);
    EXPECT_EQ(crc_update(c, kCheck, 0, 0x12345678u), 0u);
  }
}

TEST(Crc, KindsGiveTheirFormOrNothingWithoutALogLine) {
  csl_test::RecordingLogger logger;
  I18NMessage::ThreadLoggerOverride use(&logger);
  for (int kind : {1, 3, 4}) {
    auto c = createCrc(kind);
    ASSERT_TRUE(c) << kind;
    EXPECT_EQ(c->reflected, 1u);
    EXPECT_EQ(c->polynomial, 0x04C11DB7u);
  }
  auto msbFirst = createCrc(5);
  ASSERT_TRUE(msbFirst);
  EXPECT_EQ(msbFirst->reflected, 0u);
  for (int kind : {2, 0, 6, -1, 1000}) EXPECT_FALSE(createCrc(kind)) << kind;
  EXPECT_TRUE(logger.texts.empty());
}

// Bit by bit, straight from the polynomial: no tables.
uint32_t bitwiseReflected(const unsigned char* p, size_t n, uint32_t r) {
  for (size_t i = 0; i < n; ++i) {
    r ^= p[i];
    for (int b = 0; b < 8; ++b) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
  }
  return r;
}

TEST(Crc, ChainedUpdatesXorTheStartUnlikeZlib) {
  auto c = createCrc(1);
  const Bytes data = cipher_test::randomBytes(300, 7);
  const uint32_t first = crc_update(c.get(), data.data(), 100, 0xFFFFFFFFu);
  const uint32_t chained = crc_update(c.get(), data.data() + 100, 200, first);
  const uint32_t r1 = 0xFFFFFFFFu ^ bitwiseReflected(data.data(), 100, 0xFFFFFFFFu);
  EXPECT_EQ(first, r1);
  EXPECT_EQ(chained, r1 ^ bitwiseReflected(data.data() + 100, 200, r1));
  const uLong zlibChained = crc32(crc32(0, data.data(), 100), data.data() + 100, 200);
  EXPECT_NE(chained, static_cast<uint32_t>(zlibChained));
}

struct Case {
  size_t offset;
  size_t length;
  uint32_t start;
};

std::vector<Case> randomCases() {
  std::vector<Case> cases;
  uint32_t start = 0x9E3779B9u;
  for (size_t length : {0, 1, 3, 31, 32, 33, 64, 4097})
    for (size_t offset = 0; offset < 4; ++offset) {
      start = start * 1664525u + 1013904223u;
      cases.push_back({offset, length, start});
    }
  return cases;
}

TEST(Crc, RandomBuffersAtEveryAlignmentMatchBoost) {
  auto reflected = createCrc(1);
  auto msbFirst = createCrc(5);
  const Bytes data = cipher_test::randomBytes(4097 + 8, 11);
  for (const Case& k : randomCases()) {
    const unsigned char* p = data.data() + k.offset;
    const uint32_t n = static_cast<uint32_t>(k.length);
    boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0, true, true> jam;
    jam.process_bytes(p, n);
    EXPECT_EQ(crc_compute(reflected.get(), p, n, 0xFFFFFFFFu), jam.checksum())
        << k.offset << "/" << k.length;
    boost::crc_optimal<32, 0x04C11DB7, 0, 0, true, true> zeroStart;
    zeroStart.process_bytes(p, n);
    EXPECT_EQ(crc_compute(reflected.get(), p, n, 0), zeroStart.checksum());
    EXPECT_EQ(crc32_reflected_update(p, n, k.start), bitwiseReflected(p, n, k.start));
    boost::crc_optimal<32, 0x04C11DB7, 0, 0, false, false> msb;
    msb.process_bytes(p, n);
    EXPECT_EQ(crc_compute(msbFirst.get(), p, n, 0), msb.checksum());
    boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0, false, false> mpeg;
    mpeg.process_bytes(p, n);
    EXPECT_EQ(crc_compute(msbFirst.get(), p, n, 0xFFFFFFFFu), mpeg.checksum());
  }
}

// Every register form (tables; 128-bit and 512-bit carry-less multiplication
// where the processor has them) over every length up to 700 at every
// alignment: the wide form's 256-byte loop, its 64- and 16-byte tails.
TEST(Crc, TableAndFoldingFormsEqualTheBitwiseStep) {
  const Bytes data = cipher_test::randomBytes(700 + 4, 17);
  uint32_t start = 0x01234567u;
  for (uint32_t n = 0; n <= 700; ++n) {
    for (size_t offset = 0; offset < 4; ++offset) {
      start = start * 1664525u + 1013904223u;
      const unsigned char* p = data.data() + offset;
      const uint32_t expected = bitwiseReflected(p, n, start);
      ASSERT_EQ(crc32_sliced_update(p, n, start), expected) << n << "/" << offset;
      ASSERT_EQ(crc32_reflected_update(p, n, start), expected) << n << "/" << offset;
      if (n % 16 != 0) continue;
      if (n >= 64 && processorHasPclmul()) {
        ASSERT_EQ(crc_clmul::reflectedUpdate(p, n, start), expected) << n << "/" << offset;
      }
      if (n >= 256 && processorHasWideClmul()) {
        ASSERT_EQ(crc_clmul::reflectedUpdateWide(p, n, start), expected) << n << "/" << offset;
      }
    }
  }
}

TEST(Crc, RandomBuffersAndStartsMatchPythonZlib) {
  cipher_test::TempDir dir;
  auto c = createCrc(1);
  const Bytes data = cipher_test::randomBytes(4097 + 8, 13);
  const auto cases = randomCases();
  std::ostringstream args;
  for (const Case& k : cases)
    args << ' ' << k.offset << ':' << k.length << ':' << (~k.start & 0xFFFFFFFFu);
  // zlib inverts before and after: compute(s) = ~crc32(data, ~s).
  const std::string script =
      "import sys,zlib\n"
      "d=sys.stdin.buffer.read()\n"
      "for a in sys.argv[1:]:\n"
      "  o,n,v=map(int,a.split(':'))\n"
      "  print((~zlib.crc32(d[o:o+n],v))&0xffffffff)\n";
  cipher_test::writeFile((dir / "crc.py"), Bytes(script.begin(), script.end()));
  const Bytes out =
      cipher_test::runTool(dir, "/usr/bin/python3 " + (dir / "crc.py") + args.str(), data);
  std::istringstream lines(std::string(out.begin(), out.end()));
  for (const Case& k : cases) {
    uint32_t expected = 0;
    ASSERT_TRUE(lines >> expected);
    EXPECT_EQ(
        crc_compute(c.get(), data.data() + k.offset, static_cast<uint32_t>(k.length), k.start),
        expected)
        << k.offset << "/" << k.length;
  }
}

TEST(Crc, SixteenThreadsCreatingTheFirstCalculatorsBuildTheTablesOnce) {
  constexpr int kThreads = 16;
  std::latch ready(kThreads);
  std::vector<uint32_t> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ready.arrive_and_wait();
      auto c = createCrc(t % 2 == 0 ? 1 : 5);
      results[t] = c ? crc_compute(c.get(), kCheck, 9, t % 2 == 0 ? 0xFFFFFFFFu : 0) : 0;
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], t % 2 == 0 ? 0x340BC6D9u : 0x89A1897Fu);
  EXPECT_EQ(crc_tableBuildCount(), 1);
}

}  // namespace
