// A recursive scan of 100,000 entries with DiskSearchContext against a raw C
// walk that makes the same system calls per entry (readdir, fstatat and the
// read of the "user.win.attrib" xattr), the baseline; a bare nftw walk is
// printed for scale. Goal: the scan within 1.5x the raw walk. The scan also
// converts and matches each name, which the raw walk does not.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "disk/disk_search.h"
#include "median_reporter.h"
#include "platform/system_tables.h"
#include "platform/win32_file.h"

namespace {

constexpr int kDirectories = 250;
constexpr int kFilesPerDirectory = 399;  // 250 + 250 * 399 = 100,000 entries

const std::string& Tree() {
  static const std::string root = [] {
    std::string tmpl = (std::filesystem::current_path() / "disk-scan-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    for (int d = 0; d < kDirectories; ++d) {
      const std::string dir = tmpl + "/dir" + std::to_string(d);
      if (mkdir(dir.c_str(), 0755) != 0) std::abort();
      for (int f = 0; f < kFilesPerDirectory; ++f) {
        const std::string file = dir + "/file" + std::to_string(f) + ".dat";
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) std::abort();
        close(fd);
      }
    }
    platform::SetDriveTable({{'S', tmpl, platform::DriveKind::Fixed, ""}});
    return tmpl;
  }();
  return root;
}

void BM_DiskSearchContext(benchmark::State& state) {
  Tree();
  size_t entries = 0;
  for (auto _ : state) {
    DiskSearchContext scan("S:\\.\\*", 3, 0);
    std::string path;
    entries = 0;
    while (scan.GetNextFile(path)) ++entries;
  }
  if (entries != kDirectories * (kFilesPerDirectory + 1)) state.SkipWithError("wrong count");
  state.counters["entries"] = static_cast<double>(entries);
}

size_t RawWalk(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  size_t entries = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.' &&
        (entry->d_name[1] == '\0' || (entry->d_name[1] == '.' && entry->d_name[2] == '\0')))
      continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat status;
    if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    uint8_t stored[12];
    benchmark::DoNotOptimize(lgetxattr(path.c_str(), platform::kAttributeXattr, stored, 12));
    ++entries;
    if (S_ISDIR(status.st_mode)) entries += RawWalk(path);
  }
  closedir(dir);
  return entries;
}

void BM_RawWalk(benchmark::State& state) {
  const std::string& root = Tree();
  size_t entries = 0;
  for (auto _ : state) entries = RawWalk(root);
  if (entries != kDirectories * (kFilesPerDirectory + 1)) state.SkipWithError("wrong count");
  state.counters["entries"] = static_cast<double>(entries);
}

size_t nftwEntries = 0;
int CountEntry(const char*, const struct stat*, int, struct FTW*) {
  ++nftwEntries;
  return 0;
}

void BM_Nftw(benchmark::State& state) {
  const std::string& root = Tree();
  for (auto _ : state) {
    nftwEntries = 0;
    nftw(root.c_str(), CountEntry, 64, FTW_PHYS);
  }
  state.counters["entries"] = static_cast<double>(nftwEntries - 1);  // not the root
}

BENCHMARK(BM_RawWalk)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskSearchContext)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nftw)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto raw = reporter.medians.find("BM_RawWalk");
  const auto scan = reporter.medians.find("BM_DiskSearchContext");
  const auto bare = reporter.medians.find("BM_Nftw");
  if (raw != reporter.medians.end() && scan != reporter.medians.end() && raw->second > 0) {
    const double ratio = scan->second / raw->second;
    std::printf(
        "DiskSearchContext / raw walk (100,000 entries, medians) = %.3f (goal <= 1.50): %s\n",
        ratio, ratio <= 1.50 ? "met" : "NOT met");
    if (bare != reporter.medians.end())
      std::printf("bare nftw / raw walk (scale) = %.3f\n", bare->second / raw->second);
  }
  std::filesystem::remove_all(Tree());
  benchmark::Shutdown();
  return 0;
}
