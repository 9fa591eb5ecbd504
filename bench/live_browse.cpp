// Paging through a folder of 100,000 files with the live browser (return
// type all, pages of 100, GOTO 1, 2, ... until no more follow). The reader
// lists a folder in two scans (folders, then files), so the ceiling is two
// complete DiskSearchContext scans of the same folder with their per-entry
// work; a raw readdir + fstatat walk done twice is printed for reference.
// Goal: the browser within 1.25x the ceiling.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "agent/browse/file_system_readers.h"
#include "agent/browse/live_browsers.h"
#include "csl/disk_records.h"
#include "disk/disk_search.h"
#include "median_reporter.h"
#include "platform/system_tables.h"
#include "soapH.h"

namespace {

constexpr int kFiles = 100000;
constexpr uint32_t kPageSize = 100;

const std::string& Folder() {
  static const std::string root = [] {
    std::string tmpl = (std::filesystem::current_path() / "live-browse-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    for (int f = 0; f < kFiles; ++f) {
      const std::string file = tmpl + "/file" + std::to_string(f) + ".dat";
      const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) std::abort();
      close(fd);
    }
    platform::SetDriveTable({{'S', tmpl, platform::DriveKind::Fixed, ""}});
    return tmpl;
  }();
  return root;
}

agentdata__ObjectBrowseInfo Request() {
  agentdata__ObjectBrowseInfo request;
  request.pageSize = kPageSize;
  request.loadTypeCode = 1;  // GOTO
  agentdata__ObjectSelector& filter = request.filters.emplace_back();
  filter.startLocation = "S:\\";
  filter.returnTypeCode = 2;  // all
  return request;
}

void BM_DataSourceBrowser(benchmark::State& state) {
  Folder();
  size_t entries = 0;
  for (auto _ : state) {
    agentdata__ObjectBrowseInfo request = Request();
    vorm::browse::DataSourceBrowser browser(
        request, "local_file", std::make_unique<vorm::FileSystemReader>(0, nullptr, request));
    entries = 0;
    for (uint32_t page = 1;; ++page) {
      request.page = page;
      vorm__browseObjectsResponse response;
      browser.browse(request, response);
      entries += response.entries.size();
      if (!response.position.more) break;
    }
  }
  if (entries != kFiles) state.SkipWithError("wrong count");
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_TwoDiskSearchScans(benchmark::State& state) {
  Folder();
  size_t entries = 0;
  for (auto _ : state) {
    entries = 0;
    for (int pass = 0; pass < 2; ++pass) {
      DiskSearchContext scan("S:\\*.*", 3, 0);
      scan.browse = true;
      csl::FileEntryInfo descriptor;
      csl::initFileEntryInfo(descriptor);
      while (scan.GetNextFile(descriptor)) ++entries;
    }
  }
  if (entries != 2 * kFiles) state.SkipWithError("wrong count");
  state.counters["entries"] = static_cast<double>(entries);
}

size_t RawScan(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  size_t entries = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.' &&
        (entry->d_name[1] == '\0' || (entry->d_name[1] == '.' && entry->d_name[2] == '\0')))
      continue;
    struct stat status;
    if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    benchmark::DoNotOptimize(status);
    ++entries;
  }
  closedir(dir);
  return entries;
}

void BM_RawTwice(benchmark::State& state) {
  const std::string& root = Folder();
  size_t entries = 0;
  for (auto _ : state) entries = RawScan(root) + RawScan(root);
  if (entries != 2 * kFiles) state.SkipWithError("wrong count");
  state.counters["entries"] = static_cast<double>(entries);
}

BENCHMARK(BM_TwoDiskSearchScans)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSourceBrowser)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawTwice)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ceiling = reporter.medians.find("BM_TwoDiskSearchScans");
  const auto browser = reporter.medians.find("BM_DataSourceBrowser");
  const auto raw = reporter.medians.find("BM_RawTwice");
  if (ceiling != reporter.medians.end() && browser != reporter.medians.end() &&
      ceiling->second > 0) {
    const double ratio = browser->second / ceiling->second;
    std::printf(
        "live browser / two DiskSearchContext scans (100,000 files, medians) = %.3f "
        "(goal <= 1.25): %s\n",
        ratio, ratio <= 1.25 ? "met" : "NOT met");
    if (raw != reporter.medians.end())
      std::printf("raw readdir + fstatat twice / two scans (reference) = %.3f\n",
                  raw->second / ceiling->second);
  }
  std::filesystem::remove_all(Folder());
  benchmark::Shutdown();
  return 0;
}
