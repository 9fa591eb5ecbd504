// Saving a 64 KiB state file through the shared atomic writer against the
// same open/write/fsync/rename/folder-fsync done by hand in a plain C loop
// (the unavoidable work, and so also the ceiling). Goal: within 1.1x.
#include "platform/atomic_file.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "median_reporter.h"

namespace {

constexpr size_t kStateSize = 64 * 1024;

std::string BenchFolder() {
  static const std::string folder = [] {
    std::string tmpl = (std::filesystem::current_path() / "atomic-file-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return tmpl;
  }();
  return folder;
}

const std::string& Content() {
  static const std::string content(kStateSize, 's');
  return content;
}

void BM_SharedWriter(benchmark::State& state) {
  const std::string target = BenchFolder() + "/shared.state";
  for (auto _ : state) {
    if (platform::WriteFileAtomically(target, Content()) != 0) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kStateSize));
}

// What any durable replace must do, with no naming, sweeping or error text.
bool PlainSave(const char* folder, const char* temporary, const char* target, const char* data,
               size_t size) {
  const int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) {
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0 || rename(temporary, target) != 0) return false;
  const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool synced = fsync(dir) == 0;
  close(dir);
  return synced;
}

void BM_PlainLoop(benchmark::State& state) {
  const std::string folder = BenchFolder();
  const std::string target = folder + "/plain.state";
  const std::string temporary = folder + "/.plain.state.tmp";
  for (auto _ : state) {
    if (!PlainSave(folder.c_str(), temporary.c_str(), target.c_str(), Content().data(),
                   Content().size()))
      state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kStateSize));
}

BENCHMARK(BM_PlainLoop)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharedWriter)->Repetitions(5)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto plain = reporter.medians.find("BM_PlainLoop");
  const auto shared = reporter.medians.find("BM_SharedWriter");
  if (plain != reporter.medians.end() && shared != reporter.medians.end() && plain->second > 0) {
    const double ratio = shared->second / plain->second;
    std::printf("shared writer / plain C loop (64 KiB, medians) = %.3f (goal <= 1.10): %s\n", ratio,
                ratio <= 1.10 ? "met" : "NOT met");
  }
  std::filesystem::remove_all(BenchFolder());
  benchmark::Shutdown();
  return 0;
}
