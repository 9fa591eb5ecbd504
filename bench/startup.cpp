// Start-up of the real executable on a run folder that an earlier run has
// prepared (data folders, broker identity): the time from the process's
// start to its readiness status on the notify socket, as a service manager
// sees it, and its resident memory once it has idled for five seconds. The
// baseline is the start and exit of the same executable given a switch it
// refuses at once (loading and relocation only).
//
// The same with every listener configured (the direct console on over TLS, a
// console server and an agent id named, the server absent so that the tunnel
// keeps retrying): the time to readiness and the time until the direct
// console answers a management call, and the time a stop takes when
// requested 0.5, 2 and 5 s after the start. Goals: start to readiness
// <= 0.3 s, idle memory <= 40 MB, each stop <= 1 s; readiness with every
// listener costs no more than without. The run folders are removed at exit.

#include <benchmark/benchmark.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "keepalive_client.h"
#include "run_folder.h"

namespace {

using bench_support::RunFolder;
using Clock = std::chrono::steady_clock;

// The folder after one complete run, as a service finds it on its next start
// (the console's certificate written, among the rest).
std::unique_ptr<RunFolder> FolderAfterOneRun(bool everyListener) {
  auto f = std::make_unique<RunFolder>();
  if (everyListener) f->ConfigureEveryListener();
  const pid_t pid = f->Start({});
  if (!f->WaitUntilReady()) throw std::runtime_error("the first run never became ready");
  f->Stop(pid);
  return f;
}
RunFolder& PreparedFolder() {
  static const std::unique_ptr<RunFolder> folder = FolderAfterOneRun(false);
  return *folder;
}
RunFolder& EveryListenerFolder() {
  static const std::unique_ptr<RunFolder> folder = FolderAfterOneRun(true);
  return *folder;
}

constexpr double kReadyGoalSeconds = 0.3;
constexpr double kMemoryGoalMegabytes = 40;
constexpr double kStopGoalSeconds = 1;

void StartToReady(benchmark::State& state, RunFolder& folder) {
  double slowest = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t pid = folder.Start({});
    if (!folder.WaitUntilReady()) {
      state.SkipWithError("no readiness status");
      folder.Stop(pid);
      break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    slowest = std::max(slowest, seconds);
    state.SetIterationTime(seconds);
    folder.Stop(pid);
  }
  state.counters["slowest_s"] = slowest;
  state.counters["goal_met"] = slowest <= kReadyGoalSeconds ? 1 : 0;
}

void BM_StartToReady(benchmark::State& state) { StartToReady(state, PreparedFolder()); }
BENCHMARK(BM_StartToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartToReady_EveryListener(benchmark::State& state) {
  StartToReady(state, EveryListenerFolder());
}
BENCHMARK(BM_StartToReady_EveryListener)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// From the start to the direct console's first answer over TLS: what a
// console waiting for a restarted agent sees.
void BM_StartToConsoleAnswer_EveryListener(benchmark::State& state) {
  RunFolder& folder = EveryListenerFolder();
  SSL_CTX* tls = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(tls, SSL_VERIFY_NONE, nullptr);
  double slowest = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t pid = folder.Start({});
    const auto deadline = start + std::chrono::seconds(30);
    bool answered = false;
    while (!answered && Clock::now() < deadline) {
      bench_support::KeepAliveClient console(folder.ConsolePort(), tls);
      answered = console.Call();
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    folder.Stop(pid);
    if (!answered) {
      state.SkipWithError("the direct console never answered");
      break;
    }
    slowest = std::max(slowest, seconds);
    state.SetIterationTime(seconds);
  }
  SSL_CTX_free(tls);
  state.counters["slowest_s"] = slowest;
  state.counters["goal_met"] = slowest <= kReadyGoalSeconds ? 1 : 0;
}
BENCHMARK(BM_StartToConsoleAnswer_EveryListener)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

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

void IdleResidentMemory(benchmark::State& state, RunFolder& folder) {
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
  state.counters["goal_met"] = megabytes > 0 && megabytes <= kMemoryGoalMegabytes ? 1 : 0;
}

void BM_IdleResidentMemory(benchmark::State& state) { IdleResidentMemory(state, PreparedFolder()); }
BENCHMARK(BM_IdleResidentMemory)->Unit(benchmark::kSecond)->Iterations(1);

void BM_IdleResidentMemory_EveryListener(benchmark::State& state) {
  IdleResidentMemory(state, EveryListenerFolder());
}
BENCHMARK(BM_IdleResidentMemory_EveryListener)->Unit(benchmark::kSecond)->Iterations(1);

// A stop requested a given time after the start (argument: milliseconds),
// whatever the service is doing then: the time from the request to the
// process's end.
void BM_StopAfter_EveryListener(benchmark::State& state) {
  RunFolder& folder = EveryListenerFolder();
  const auto delay = std::chrono::milliseconds(state.range(0));
  double slowest = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t pid = folder.Start({});
    std::this_thread::sleep_until(start + delay);
    const auto stop = Clock::now();
    folder.Stop(pid);
    const double seconds = std::chrono::duration<double>(Clock::now() - stop).count();
    slowest = std::max(slowest, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["slowest_s"] = slowest;
  state.counters["goal_met"] = slowest <= kStopGoalSeconds ? 1 : 0;
}
BENCHMARK(BM_StopAfter_EveryListener)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
