#include "csl/volume_path_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

#include "csl/testing/scoped_hooks.h"

namespace csl {
namespace {

std::atomic<int> resolveCalls{0};

std::string fakeResolver(const std::string& path) {
  ++resolveCalls;
  if (path == "/mnt/data" || path.rfind("/mnt/data/", 0) == 0) return "/mnt/data/";
  if (path.rfind("/fail", 0) == 0) return "";
  return "/";
}

class VolumePathCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { resolveCalls = 0; }

  csl::testing::ScopedVolumePathResolver resolver_{&fakeResolver};
};

TEST_F(VolumePathCacheTest, SecondPathOfAVolumeIsAnsweredFromTheCache) {
  std::string out;
  ASSERT_TRUE(getVolumePathCached("/mnt/data/a/b.txt", out));
  EXPECT_EQ(out, "/mnt/data");
  ASSERT_TRUE(getVolumePathCached("/mnt/data/c", out));
  EXPECT_EQ(out, "/mnt/data");
  ASSERT_TRUE(getVolumePathCached("/mnt/data", out));
  EXPECT_EQ(out, "/mnt/data");
  EXPECT_EQ(resolveCalls, 1);
  // A name that only shares characters, not a folder, is not a hit.
  ASSERT_TRUE(getVolumePathCached("/mnt/database/x", out));
  EXPECT_EQ(out, "/");
  EXPECT_EQ(resolveCalls, 2);
}

TEST_F(VolumePathCacheTest, FailureIsNotCached) {
  std::string out = "unchanged";
  EXPECT_FALSE(getVolumePathCached("/fail/x", out));
  EXPECT_FALSE(getVolumePathCached("/fail/x", out));
  EXPECT_EQ(resolveCalls, 2);
}

TEST_F(VolumePathCacheTest, OldestEntriesLeaveFirst) {
  std::string out;
  // The root answer catches every later path, so fill with distinct volumes.
  setVolumePathResolverForTest([](const std::string& path) {
    ++resolveCalls;
    return path + "/";
  });
  for (size_t i = 0; i <= kVolumePathCacheCapacity; ++i)
    getVolumePathCached("/v" + std::to_string(i), out);
  EXPECT_EQ(resolveCalls, static_cast<int>(kVolumePathCacheCapacity + 1));
  getVolumePathCached("/v1", out);
  EXPECT_EQ(resolveCalls, static_cast<int>(kVolumePathCacheCapacity + 1));
  getVolumePathCached("/v0", out);
  EXPECT_EQ(resolveCalls, static_cast<int>(kVolumePathCacheCapacity + 2));
}

TEST(VolumePathResolve, FindsRealMountPoints) {
  EXPECT_EQ(resolveVolumePath("/"), "/");
  std::ifstream mounts("/proc/self/mountinfo");
  ASSERT_TRUE(mounts.good());
  EXPECT_EQ(resolveVolumePath("/proc/self/status"), "/proc/");
  EXPECT_EQ(resolveVolumePath("/proc/does/not/exist"), "/proc/");
  EXPECT_EQ(resolveVolumePath("/procx"), resolveVolumePath("/"));
  EXPECT_EQ(resolveVolumePath(""), "");
}

}  // namespace
}  // namespace csl
