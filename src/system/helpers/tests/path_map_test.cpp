#include "system/helpers/path_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The map lives as long as the process, so each test uses roots of its own.
class PathMapTest : public ::testing::Test {
 protected:
  void TearDown() override { setPathMappingEnabled(false); }
};

TEST_F(PathMapTest, SwitchedOffEveryPathIsCopied) {
  addPathMapping("K", "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1\\:\\");
  addPathMapping("L:\\", "M:\\snap");
  ASSERT_FALSE(pathMappingEnabled());
  for (const char* path : {"L:\\data\\x", "M:\\snap\\y", "", "K:\\z"}) {
    std::string result = "stale";
    EXPECT_FALSE(applyPathMapping(result, path, false, ""));
    EXPECT_EQ(result, path);
    EXPECT_FALSE(applyPathMapping(result, path, true, "L:\\data"));
    EXPECT_EQ(result, path);
  }
}

TEST_F(PathMapTest, RootsAreNormalisedAndTheFirstValueStays) {
  addPathMapping("N", "P:\\snaps\\n");
  addPathMapping("N:\\", "P:\\snaps\\other");  // same key: kept as it was
  addPathMapping("O:", "relative");            // no ":\" in the value: ignored
  addPathMapping("", "P:\\snaps\\empty");      // empty key: ignored
  setPathMappingEnabled(true);
  std::string result;
  EXPECT_TRUE(applyPathMapping(result, "n:\\Data\\f.txt", false, ""));
  EXPECT_EQ(result, "P:\\snaps\\n\\Data\\f.txt");
  EXPECT_TRUE(applyPathMapping(result, "p:\\SNAPS\\N\\Data", true, ""));
  EXPECT_EQ(result, "N:\\Data");
  EXPECT_FALSE(applyPathMapping(result, "O:\\x", false, ""));
  EXPECT_EQ(result, "O:\\x");
}

TEST_F(PathMapTest, OrderAndReverseFilter) {
  // Two keys share a value's prefix, so the visiting order decides.
  addPathMapping("C:\\mnt\\Volume{0001}\\", "S:\\snap\\");
  addPathMapping("R:\\", "S:\\snap\\");
  addPathMapping("R:\\deep\\", "S:\\snap\\deep-snap\\");
  addPathMapping("T:\\", "S:\\snap\\t\\");
  setPathMappingEnabled(true);
  const struct {
    const char* path;
    bool reverse;
    const char* other;
    bool applied;
    const char* result;
  } cases[] = {
      // Forward: the longer key before the shorter one that begins it.
      {"R:\\deep\\f", false, "", true, "S:\\snap\\deep-snap\\f"},
      {"R:\\flat\\f", false, "", true, "S:\\snap\\flat\\f"},
      {"C:\\mnt\\Volume{0001}\\f", false, "", true, "S:\\snap\\f"},
      // Reverse: keys without "Volume{" first, in descending order.
      {"S:\\snap\\t\\f", true, "", true, "T:\\f"},
      {"S:\\snap\\x", true, "", true, "R:\\x"},
      // The other path admits only keys it begins with.
      {"S:\\snap\\x", true, "C:\\mnt\\Volume{0001}\\x", true, "C:\\mnt\\Volume{0001}\\x"},
      {"S:\\snap\\t\\f", true, "r:\\t\\f", true, "R:\\t\\f"},
      {"S:\\snap\\x", true, "U:\\x", false, "S:\\snap\\x"},
      // A special object name does not filter.
      {"S:\\snap\\t\\f", true, "$SYSST$:\\Registry\\x", true, "T:\\f"},
      {"V:\\unmapped", false, "", false, "V:\\unmapped"},
  };
  for (const auto& c : cases) {
    std::string result;
    EXPECT_EQ(applyPathMapping(result, c.path, c.reverse, c.other), c.applied) << c.path;
    EXPECT_EQ(result, c.result) << c.path << " / " << c.other;
  }
}

}  // namespace
