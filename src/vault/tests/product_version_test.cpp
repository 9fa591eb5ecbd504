#include "vault/product_version.h"

#include <gtest/gtest.h>

namespace {

TEST(ProductVersionTest, ParsesFourNumbers) {
  struct Row {
    const char* text;
    int32_t major, minor, revision, build;
  } const rows[] = {
      {"7.50.7162", 7, 5, 0, 7162},
      {"8.60.8791", 8, 6, 0, 8791},
      {"5.90.0000", 5, 9, 0, 0},
      {"6.5 build 123", 6, 5, 0, 123},
      {"7.51", 7, 5, 1, 0},
      {"8", 8, 0, 0, 0},
      {"", 0, 0, 0, 0},
      {"7.", 7, 0, 0, 0},
      {"7.5", 7, 5, 0, 0},
      {"7.50.0000 build 42", 7, 5, 0, 42},
      {"7.50.0001 build 42", 7, 5, 0, 1},
      {"beta", 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const ProductVersion version(row.text);
    EXPECT_EQ(version.major, row.major);
    EXPECT_EQ(version.minor, row.minor);
    EXPECT_EQ(version.revision, row.revision);
    EXPECT_EQ(version.build, row.build);
  }
}

TEST(ProductVersionTest, ComparesLexicographicallyUpToTheDepth) {
  struct Row {
    const char* first;
    const char* second;
    int depth;
    int expected;
  } const rows[] = {
      {"7.50.0000", "7.5", 3, 0},       {"7.50.7140", "7.50.7162", 3, -1},
      {"8.60.8791", "7.50.7162", 3, 1}, {"7.51", "7.50.7162", 3, 1},
      {"8", "7.50.7162", 3, 1},         {"8", "8.0", 3, 0},
      {"", "0.00.0000", 3, 0},          {"7.50.7140", "7.50.7162", 2, 0},
      {"7.51", "7.50.7162", 1, 0},      {"7.51", "7.50.7162", 2, 1},
      {"7.90", "7.10", 0, 0},           {"7.90", "7.10", 7, 1},  // other depths behave as depth 1
      {"7.90.1", "7.90.2", -1, 0},      {"6.99.9999", "7.00.0000", 3, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.first) + " vs " + row.second + " depth " +
                 std::to_string(row.depth));
    EXPECT_EQ(ProductVersion(row.first).compare(ProductVersion(row.second), row.depth),
              row.expected);
    if (row.depth == 3) {
      EXPECT_EQ(compareProductVersions(ProductVersion(row.first), ProductVersion(row.second)),
                row.expected);
      EXPECT_EQ(compareProductVersions(ProductVersion(row.second), ProductVersion(row.first)),
                -row.expected);
    }
  }
}

}  // namespace
