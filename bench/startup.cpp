// Start-up of the real executable on a run folder that an earlier run has
// prepared (data folders, broker identity): the time from the process's
// start to its readiness status on the notify socket, as a service manager
// sees it, and its resident memory once it has idled for five seconds. The
// baseline is the start and exit of the same executable given a switch it
// refuses at once (loading and relocation only).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "run_folder.h"

namespace {

using bench_support::RunFolder;
using Clock = std::chrono::steady_clock;

// The folder after one complete run, as a service finds it on its next start.
RunFolder& PreparedFolder() {
  static RunFolder* folder = [] {
    auto* f = new RunFolder();
    const pid_t pid = f->Start({});
    if (!f->WaitUntilReady()) throw std::runtime_error("the first run never became ready");
    f->Stop(pid);
    return f;
  }();
  return *folder;
}

void BM_StartToReady(benchmark::State& state) {
  RunFolder& folder = PreparedFolder();
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t pid = folder.Start({});
    if (!folder.WaitUntilReady()) {
      state.SkipWithError("no readiness status");
      folder.Stop(pid);
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    folder.Stop(pid);
  }
}
BENCHMARK(BM_StartToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Baseline: the same executable refusing an unknown switch at once.
void BM_StartToExitBaseline(benchmark::State& state) {
  RunFolder& folder = PreparedFolder();
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t pid = folder.Start({"-unknown"});
    int status = 0;
    waitpid(pid, &status, 0);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_StartToExitBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The resident set in MB (VmRSS of /proc/<pid>/status).
double ResidentMegabytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

void BM_IdleResidentMemory(benchmark::State& state) {
  RunFolder& folder = PreparedFolder();
  double megabytes = 0;
  for (auto _ : state) {
    const pid_t pid = folder.Start({});
    if (!folder.WaitUntilReady()) {
      state.SkipWithError("no readiness status");
      folder.Stop(pid);
      break;
    }
    // The goal is stated for an idle service five seconds after start-up.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    megabytes = ResidentMegabytes(pid);
    folder.Stop(pid);
  }
  state.counters["rss_MB"] = megabytes;
}
BENCHMARK(BM_IdleResidentMemory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
