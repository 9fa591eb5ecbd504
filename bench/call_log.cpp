// One call-log record against its ceiling: the same I18N record formatted by
// the same serializer, then fwrite and fflush of the line, to a file in the
// same folder. The record's formatting and its per-record flush are the work
// the log must do; what the log adds is its filters and its lock.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "management/service/agent_log.h"
#include "median_reporter.h"
#include "soapH.h"

namespace {

const std::string& BenchFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/ostravel-call-log-bench-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return folder;
}

// An end record with two parameters, as most failing calls write.
const agentdata__Result& EndResult() {
  static const agentdata__Result result = [] {
    agentdata__Result r;
    r.status = -601;
    r.messageParams = {"Nightly", "Weekly"};
    return r;
  }();
  return result;
}

const vorm::CallerFields kCaller{"admin", "2026-12-15 04:30:00.00"};
const std::string kHandler = "pelmar_managementService::saveJobConfiguration";

void BM_Ceiling(benchmark::State& state) {
  std::FILE* file = std::fopen((BenchFolder() + "/ceiling.XLOG").c_str(), "a");
  for (auto _ : state) {
    const std::string line = vorm::AgentLog::FormatRecord(3, kHandler, &EndResult(), &kCaller);
    std::fwrite(line.data(), 1, line.size(), file);
    std::fflush(file);
  }
  std::fclose(file);
}

void BM_CallLogRecord(benchmark::State& state) {
  vorm::AgentLog log("Bench", BenchFolder());
  log.SetAllowedKinds(3);
  log.SetAllowedLevel(3);
  for (auto _ : state) log.I18N_writeMessage(3, 2, kHandler, &EndResult(), &kCaller);
}

BENCHMARK(BM_Ceiling)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallLogRecord)->Repetitions(5)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ceiling = reporter.medians.find("BM_Ceiling");
  const auto record = reporter.medians.find("BM_CallLogRecord");
  if (ceiling != reporter.medians.end() && record != reporter.medians.end() &&
      ceiling->second > 0) {
    const double ratio = record->second / ceiling->second;
    std::printf("call-log record / ceiling (medians) = %.3f (goal <= 1.25): %s\n", ratio,
                ratio <= 1.25 ? "met" : "NOT met");
  }
  std::filesystem::remove_all(BenchFolder());
  benchmark::Shutdown();
  return 0;
}
