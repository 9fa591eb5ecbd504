#include "platform/processor_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <thread>

#include "platform/testing/temp_folder.h"

namespace {

using platform::CgroupCpuQuota;
using platform::testing::Put;
using platform::testing::TempFolder;

struct CgroupFile {
  const char* path;  // below the cgroup root
  const char* text;
};

TEST(ProcessorCount, CgroupQuotaTable) {
  struct Case {
    const char* name;
    std::vector<CgroupFile> files;
    const char* self;
    std::optional<double> quota;
  };
  const Case cases[] = {
      {"v2 quota", {{"app/cpu.max", "200000 100000\n"}}, "0::/app\n", 2.0},
      {"v2 fraction", {{"app/cpu.max", "150000 100000\n"}}, "0::/app\n", 1.5},
      {"v2 no quota", {{"app/cpu.max", "max 100000\n"}}, "0::/app\n", std::nullopt},
      {"v2 parent lower",
       {{"a/cpu.max", "100000 100000\n"}, {"a/b/cpu.max", "max 100000\n"}},
       "0::/a/b\n",
       1.0},
      {"v2 child lower",
       {{"a/cpu.max", "400000 100000\n"}, {"a/b/cpu.max", "50000 100000\n"}},
       "0::/a/b\n",
       0.5},
      {"v2 root of a namespace", {{"cpu.max", "300000 100000\n"}}, "0::/\n", 3.0},
      {"v2 garbage", {{"app/cpu.max", "lots 0\n"}}, "0::/app\n", std::nullopt},
      {"v2 no file", {}, "0::/app\n", std::nullopt},
      {"v1 quota",
       {{"cpu,cpuacct/app/cpu.cfs_quota_us", "250000\n"},
        {"cpu,cpuacct/app/cpu.cfs_period_us", "100000\n"}},
       "4:cpu,cpuacct:/app\n3:memory:/app\n",
       2.5},
      {"v1 unlimited",
       {{"cpu,cpuacct/app/cpu.cfs_quota_us", "-1\n"},
        {"cpu,cpuacct/app/cpu.cfs_period_us", "100000\n"}},
       "4:cpu,cpuacct:/app\n",
       std::nullopt},
      {"v1 other controller only",
       {{"cpu,cpuacct/app/cpu.cfs_quota_us", "100000\n"},
        {"cpu,cpuacct/app/cpu.cfs_period_us", "100000\n"}},
       "3:memory:/app\n",
       std::nullopt},
      {"path leaving the root", {{"cpu.max", "100000 100000\n"}}, "0::/../x\n", std::nullopt},
      {"malformed lines", {{"cpu.max", "100000 100000\n"}}, "junk\n0:\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    for (const CgroupFile& f : c.files) {
      const std::filesystem::path file = std::filesystem::path(root.path()) / f.path;
      std::filesystem::create_directories(file.parent_path());
      Put(file.string(), f.text);
    }
    EXPECT_EQ(CgroupCpuQuota(root.path(), c.self), c.quota);
  }
}

}  // namespace
