// Task-data files: loading and saving grow linearly with the number of
// settings. Each size is timed against the small case of the same run.
//
// The key table knows fewer distinct keys than 100,000 (families of at most
// a thousand members), so the large texts repeat keys: a repeated key finds
// its held entry and takes the new value, which is the lookup that must not
// grow with the number of entries. The "distinct" benchmarks use every key
// once and show the same for growing objects.
#include "formats/task_data.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/task_key_table.h"

namespace {

constexpr int kVersion = 860;
constexpr int kAllKinds = 7;

struct Setting {
  int key;
  std::string line;
};

// A value the key's type accepts: a text, a number or its first choice;
// empty when none fits.
std::string valueFor(const VTaskData& probe, int key) {
  const std::string candidates[] = {std::string("value").append(std::to_string(key)),
                                    std::string("1")};
  for (const std::string& candidate : candidates) {
    if (probe.IsValidValue(key, candidate)) return candidate;
  }
  std::string choice;
  if (getTaskKeyChoiceName(key, 0, choice, kVersion, kAllKinds) != 0 &&
      probe.IsValidValue(key, choice))
    return choice;
  return std::string();
}

// Every key that reads back from its own name under all kinds, with a value
// its type accepts; the keys that set the object or process state are left out.
const std::vector<Setting>& allSettings() {
  static const std::vector<Setting> settings = [] {
    std::vector<Setting> out;
    VTaskData probe;
    probe.kindMask = kAllKinds;
    for (int key = 0; key < 104000; ++key) {
      if (key == kTaskKeyType || key == kTaskKeyBuildVersion || key == kTaskKeyWyvCVersion ||
          key == kTaskKeyPlugins || key == kTaskKeyOracleHome ||
          (key >= kTaskKeyPluginPathFirst && key <= kTaskKeyPluginPathLast)) {
        continue;
      }
      std::string name;
      int back = 0;
      if (!formatTaskKeyName(key, name, kVersion, kAllKinds) || name.empty() ||
          !lookupTaskKeyByName(name, back, kVersion, kAllKinds) || back != key) {
        continue;
      }
      const std::string value = valueFor(probe, key);
      if (value.empty()) continue;
      std::string line = name;
      line.append(" = ").append(value).append("\r\n");
      out.push_back({key, std::move(line)});
    }
    return out;
  }();
  return settings;
}

std::string textOf(size_t lines) {
  const auto& settings = allSettings();
  std::string text = "WyvCVersion = 860\r\nType = 7\r\n";
  for (size_t i = 0; i < lines; ++i) text += settings[i % settings.size()].line;
  return text;
}

void BM_Load(benchmark::State& state) {
  const std::string text = textOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    VTaskData data;
    if (!data.Deserialize(text, 0)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(data.entries().data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LoadAndSave(benchmark::State& state) {
  const std::string text = textOf(static_cast<size_t>(state.range(0)));
  std::string saved;
  for (auto _ : state) {
    VTaskData data;
    if (!data.Deserialize(text, 0)) state.SkipWithError("load failed");
    data.Serialize(saved, 0);
    benchmark::DoNotOptimize(saved.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Objects of growing size, every key once: loading, then saving.
void BM_DistinctLoadAndSave(benchmark::State& state) {
  const size_t count = std::min(static_cast<size_t>(state.range(0)), allSettings().size());
  const std::string text = textOf(count);
  std::string saved;
  for (auto _ : state) {
    VTaskData data;
    if (!data.Deserialize(text, 0) || data.entries().size() != count)
      state.SkipWithError("load failed");
    data.Serialize(saved, 0);
    benchmark::DoNotOptimize(saved.data());
  }
  state.counters["entries"] = static_cast<double>(count);
}

BENCHMARK(BM_Load)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndSave)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistinctLoadAndSave)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);

// Keeps the time per iteration of every run to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times[run.benchmark_name()] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

void printRatio(const RatioReporter& reporter, const std::string& small, const std::string& large,
                double limit) {
  auto s = reporter.times.find(small);
  auto l = reporter.times.find(large);
  if (s == reporter.times.end() || l == reporter.times.end() || s->second <= 0) return;
  const double ratio = l->second / s->second;
  std::printf("%s / %s = %.2f (goal <= %.0f): %s\n", large.c_str(), small.c_str(), ratio, limit,
              ratio <= limit ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("distinct keys under all kinds: %zu\n", allSettings().size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatio(reporter, "BM_Load/10000", "BM_Load/100000", 15);
  printRatio(reporter, "BM_LoadAndSave/10000", "BM_LoadAndSave/100000", 15);
  printRatio(reporter, "BM_DistinctLoadAndSave/4000", "BM_DistinctLoadAndSave/40000", 15);
  benchmark::Shutdown();
  return 0;
}
