// Backup reads of a 1 GiB file in the page cache through DiskFileCacheRead
// (a data-stream read on an NTFS volume, the 1 MiB cache handing out 64 KiB
// pieces) against read(2) into the caller's 64 KiB buffer, the baseline.
// The ceiling is read(2) of the cache's size plus one memcpy into the
// caller's buffer, the copy the cache's design requires. Goal: at least
// 0.8x the baseline's throughput.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/disk_file.h"
#include "median_reporter.h"
#include "platform/system_tables.h"

namespace {

constexpr uint64_t kFileSize = uint64_t{1} << 30;
constexpr uint32_t kCallerBuffer = 64 * 1024;

const std::string& Folder() {
  static const std::string folder = [] {
    std::string tmpl = (std::filesystem::current_path() / "disk-read-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    const int fd = open((tmpl + "/big.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 13);
    for (uint64_t done = 0; done < kFileSize; done += block.size())
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
    close(fd);
    platform::SetDriveTable({{'R', tmpl, platform::DriveKind::Fixed, ""}});
    return tmpl;
  }();
  return folder;
}

void BM_ReadSyscall(benchmark::State& state) {
  const std::string path = Folder() + "/big.bin";
  std::vector<char> buffer(kCallerBuffer);
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    uint64_t total = 0;
    for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) total += n;
    close(fd);
    if (total != kFileSize) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}

void BM_ReadPlusCopy(benchmark::State& state) {
  const std::string path = Folder() + "/big.bin";
  std::vector<char> cache(SequentialReaderCacheSize());
  std::vector<char> buffer(kCallerBuffer);
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    uint64_t total = 0;
    for (ssize_t n; (n = read(fd, cache.data(), cache.size())) > 0;) {
      for (ssize_t at = 0; at < n; at += kCallerBuffer) {
        const size_t piece = std::min<size_t>(kCallerBuffer, static_cast<size_t>(n - at));
        std::memcpy(buffer.data(), cache.data() + at, piece);
        benchmark::DoNotOptimize(buffer.data());
        total += piece;
      }
    }
    close(fd);
    if (total != kFileSize) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}

void BM_DiskFileCacheRead(benchmark::State& state) {
  Folder();
  std::vector<char> buffer(kCallerBuffer);
  for (auto _ : state) {
    DiskFileCacheRead file("R:\\big.bin", 0, platform::FILE_ATTRIBUTE_NORMAL);
    file.header.fhdr_data_size_high = static_cast<uint32_t>(kFileSize >> 32);
    file.header.fhdr_data_size_low = static_cast<uint32_t>(kFileSize);
    if (file.OpenFile(DiskFile::kOpenReadData | DiskFile::kOpenReadAttributes,
                      platform::FILE_SHARE_READ, 0) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    // As the back end does, the stream's size ends the reads: a stream read
    // past its end starts it again.
    uint64_t total = 0;
    while (total < kFileSize) {
      uint32_t read = 0;
      bool more = true;
      if (!file.ReadFile("", buffer.data(), kCallerBuffer, &read, nullptr, &more, 0, -1) ||
          read == 0) {
        state.SkipWithError("read failed");
        break;
      }
      total += read;
    }
    if (total != kFileSize) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}

BENCHMARK(BM_ReadSyscall)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskFileCacheRead)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPlusCopy)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto base = reporter.medians.find("BM_ReadSyscall");
  const auto cached = reporter.medians.find("BM_DiskFileCacheRead");
  const auto ceiling = reporter.medians.find("BM_ReadPlusCopy");
  if (base != reporter.medians.end() && cached != reporter.medians.end() && cached->second > 0) {
    // Throughput ratios: the inverse of the time ratios.
    const double ratio = base->second / cached->second;
    std::printf(
        "DiskFileCacheRead / read(2) throughput (1 GiB, medians) = %.3f (goal >= 0.80): %s\n",
        ratio, ratio >= 0.80 ? "met" : "NOT met");
    if (ceiling != reporter.medians.end() && ceiling->second > 0)
      std::printf("ceiling, read(2) + memcpy / read(2) throughput = %.3f\n",
                  base->second / ceiling->second);
  }
  std::filesystem::remove_all(Folder());
  benchmark::Shutdown();
  return 0;
}
