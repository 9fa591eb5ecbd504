#include "vault/random_generator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

// The published ISAAC test vector: all-zero seed words, a = b = c = 0.
std::vector<unsigned int> drawsAfterZeroSeed(int count) {
  RandomGenerator generator;
  generator.generator().seed(0, 0, 0);
  std::vector<unsigned int> draws;
  for (int i = 0; i < count; ++i) draws.push_back(generator.next());
  return draws;
}

TEST(RandomGeneratorTest, ZeroSeedGivesThePublishedSequenceFromTheTopDown) {
  const std::vector<unsigned int> draws = drawsAfterZeroSeed(512);
  // Draw 1 is word 255 of the batch made by the seeding.
  EXPECT_EQ(draws[0], 0x182600f3u);
  // Draws 257..512 are the next batch, word 255 first: its words 0..3 are
  // the published first outputs.
  EXPECT_EQ(draws[511], 0xf650e4c8u);
  EXPECT_EQ(draws[510], 0xe448e96du);
  EXPECT_EQ(draws[509], 0x98db2fb4u);
  EXPECT_EQ(draws[508], 0xf5fad54fu);
  EXPECT_NE(draws[256], draws[0]);
}

TEST(RandomGeneratorTest, SeedTakesABAndCFromItsArguments) {
  auto firstDraws = [](unsigned int a, unsigned int b, unsigned int c, const unsigned int* words) {
    RandomGenerator generator;
    generator.generator().seed(a, b, c, words);
    std::vector<unsigned int> draws;
    for (int i = 0; i < 300; ++i) draws.push_back(generator.next());
    return draws;
  };
  const std::vector<unsigned int> sevens(256, 7u);
  EXPECT_EQ(firstDraws(1, 2, 3, nullptr), firstDraws(1, 2, 3, nullptr));
  EXPECT_NE(firstDraws(1, 2, 3, nullptr), firstDraws(0, 0, 0, nullptr));
  EXPECT_NE(firstDraws(0, 0, 1, nullptr), firstDraws(0, 0, 0, nullptr));
  EXPECT_NE(firstDraws(1, 2, 3, sevens.data()), firstDraws(1, 2, 3, nullptr));
}

TEST(RandomGeneratorTest, NewGeneratorsAreSeededFromTheSystem) {
  // Two generators made at once must not agree (the clock alone would).
  RandomGenerator first;
  RandomGenerator second;
  std::vector<unsigned int> a;
  std::vector<unsigned int> b;
  for (int i = 0; i < 8; ++i) {
    a.push_back(first.next());
    b.push_back(second.next());
  }
  EXPECT_NE(a, b);
}

TEST(RandomGeneratorTest, ScaledDrawsCoverTheirRanges) {
  struct Row {
    unsigned int w;
    int32_t low;
    int32_t span;
    int32_t expected;
  } const rows[] = {
      {0u, 10, 20, 10},           {0xFFFFFFFFu, 10, 20, 30},           {0x80000000u, 10, 20, 20},
      {0u, 60000, 60000, 60000},  {0xFFFFFFFFu, 60000, 60000, 120000}, {0u, 1, 254, 1},
      {0xFFFFFFFFu, 1, 254, 255},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(scaledDraw(row.w, row.low, row.span), row.expected)
        << row.w << " " << row.low << " " << row.span;
  }
}

TEST(RandomGeneratorTest, FillBytesNeverWritesAZero) {
  RandomGenerator generator;
  generator.generator().seed(0, 0, 0);
  std::vector<char> buffer(4097, '\0');
  EXPECT_EQ(generator.fillBytes(buffer.data(), 4096), 4096);
  std::set<unsigned char> seen;
  for (int i = 0; i < 4096; ++i) {
    ASSERT_NE(buffer[i], '\0') << i;
    seen.insert(static_cast<unsigned char>(buffer[i]));
  }
  EXPECT_GT(seen.size(), 200u);
  EXPECT_EQ(buffer[4096], '\0');  // no terminator written

  char untouched[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(generator.fillBytes(nullptr, 4), 0);
  EXPECT_EQ(generator.fillBytes(untouched, 0), 0);
  EXPECT_EQ(generator.fillBytes(untouched, -3), 0);
  EXPECT_EQ(std::string(untouched, 4), "xxxx");
}

}  // namespace
