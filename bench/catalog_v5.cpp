// Writing and closing version-5 catalogs: time against the catalog's size
// and against writing the finished bytes sequentially (goal: write and
// close of 300,000 entries at most 50 times that), and the peak memory of a
// child process per size (goal: the 300,000-entry run at most 1 MiB above
// the 30,000-entry run's).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/catalog_stream_v5.h"

namespace {

std::string BenchFolder() {
  static const std::string folder = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "catalog-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return tmpl;
  }();
  return folder;
}

// Ten files per directory, in two runs per directory, on two devices.
bool WriteCatalog(const std::string& file, int entries, double* closeSeconds = nullptr) {
  const int directories = entries / 10;
  VCatalogStreamV5 stream;
  if (!openCatalogBinaryStream(&stream, VSharedString(file))) return false;
  VCatalogEntry e;
  e.m_fileType = 3;
  for (int half = 0; half < 2; ++half) {
    for (int i = 0; i < directories; ++i) {
      const std::string directory = std::string(i % 2 == 0 ? "C:\\" : "D:\\") + "top" +
                                    std::to_string(i / 1000) + "\\d" + std::to_string(i) + "\\";
      for (int f = half * 5; f < half * 5 + 5; ++f) {
        e.m_name = VFileName(directory + "file-" + std::to_string(f) + ".dat", 8);
        e.m_size = static_cast<uint64_t>(i) * 7919 + f;
        if (!stream.WriteEntry(e)) return false;
      }
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const bool closed = stream.Close(nullptr);
  if (closeSeconds != nullptr) {
    *closeSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return closed;
}

void BM_WriteAndClose(benchmark::State& state) {
  const std::string file = BenchFolder() + "/00000001.CAT";
  double closeSeconds = 0;
  for (auto _ : state) {
    if (!WriteCatalog(file, static_cast<int>(state.range(0)), &closeSeconds))
      state.SkipWithError("catalog not written");
  }
  state.counters["close_s"] = benchmark::Counter(closeSeconds, benchmark::Counter::kAvgIterations);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
}
BENCHMARK(BM_WriteAndClose)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond);

// The bytes written to target in 64 KiB pieces.
void WriteSequentially(const std::string& bytes, const std::string& target) {
  FILE* out = std::fopen(target.c_str(), "wb");
  for (size_t at = 0; at < bytes.size(); at += 65536) {
    std::fwrite(bytes.data() + at, 1, std::min<size_t>(65536, bytes.size() - at), out);
  }
  std::fclose(out);
}

// The finished catalog's bytes written sequentially in 64 KiB pieces.
void BM_SequentialBytes(benchmark::State& state) {
  const std::string source = BenchFolder() + "/sequential-source.CAT";
  if (!WriteCatalog(source, static_cast<int>(state.range(0))))
    state.SkipWithError("catalog not written");
  std::ifstream in(source, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string target = BenchFolder() + "/sequential.CAT";
  for (auto _ : state) WriteSequentially(bytes, target);
}
BENCHMARK(BM_SequentialBytes)->Arg(300000)->Unit(benchmark::kMillisecond);

// Both sides in one run, the sequential side repeated as the benchmark
// above repeats it: the ratio is the goal's measure.
void BM_WriteCloseRatio(benchmark::State& state) {
  constexpr int kSequentialRounds = 20;
  const std::string file = BenchFolder() + "/ratio.CAT";
  const std::string target = BenchFolder() + "/ratio-sequential.CAT";
  double catalogSeconds = 0;
  double sequentialSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!WriteCatalog(file, 300000)) state.SkipWithError("catalog not written");
    catalogSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    start = std::chrono::steady_clock::now();
    for (int round = 0; round < kSequentialRounds; ++round) WriteSequentially(bytes, target);
    sequentialSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        kSequentialRounds;
  }
  state.counters["over_sequential"] = catalogSeconds / sequentialSeconds;
  state.counters["goal_met"] = catalogSeconds <= 50 * sequentialSeconds ? 1 : 0;
}
BENCHMARK(BM_WriteCloseRatio)->Iterations(5)->Unit(benchmark::kMillisecond);

// Peak resident memory (KiB) of a child that writes and closes one catalog.
long ChildPeakKiB(int entries) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(WriteCatalog(BenchFolder() + "/memory.CAT", entries) ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  ::benchmark::Initialize(&argc, argv);
  // Forked before the benchmarks leave freed memory in this process, which
  // the children would reuse without it counting as theirs; the folder is
  // made here, so the children do not each make (and leave) their own.
  BenchFolder();
  const long small = ChildPeakKiB(30000);
  const long large = ChildPeakKiB(300000);
  ::benchmark::RunSpecifiedBenchmarks();
  std::printf(
      "peak resident memory: 30,000 entries %ld KiB, 300,000 entries %ld KiB (%ld KiB more; goal "
      "at most 1024: %s)\n",
      small, large, large - small, small > 0 && large - small <= 1024 ? "met" : "not met");
  std::filesystem::remove_all(BenchFolder());
  ::benchmark::Shutdown();
  return 0;
}
