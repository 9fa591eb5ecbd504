// Browsing a 100,000-entry version-5 catalogue page by page (pages of 100)
// through the safeset catalogue object, against the work a browse cannot
// avoid. The baseline: two ReadEntry passes over the same catalogue with the
// same pattern and options, containers first, then files. The strict
// ceiling, the goal's: the same passes, each entry copied once into a record
// of the answer's class, a new answer per page. Goal: within 1.25 times it.
// The store ceiling also builds each entry into a page store record first and
// copies each page from there, a more generous bound. All are measured in the
// same run and the ratios are printed, also from processor time with the four
// taking turns (BM_Interleaved).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/browse/safesets.h"
#include "agent/config/agent_info.h"
#include "formats/catalog_stream.h"
#include "formats/catalog_stream_v5.h"
#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/object_enumerations.h"
#include "median_reporter.h"
#include "ovccl/escaping.h"

namespace {

constexpr int kEntries = 100000;
constexpr int kFolders = 100;
constexpr unsigned kPageSize = 100;
constexpr const char* kLocation = "C:\\Big";

struct Fixture {
  std::string root;
  std::string config;
  std::unique_ptr<vorm::AgentInfo> info;
  std::string catalog;

  Fixture() {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "catalog-browse-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root = tmpl;
    config = root + "/Data/Configuration/";
    std::filesystem::create_directories(config + "Daily");
    info = std::make_unique<vorm::AgentInfo>(config);
    catalog = vorm::SafesetCatalog::catalogFile("Daily", 1, *info);
    // One folder with 100 sub-folders and the rest of the entries as files.
    VCatalogStreamV5 stream;
    if (!openCatalogBinaryStream(&stream, VSharedString(catalog))) std::abort();
    VCatalogEntry e;
    e.m_fileType = 2;
    e.m_name = VFileName(kLocation, 8);
    if (!stream.WriteEntry(e)) std::abort();
    for (int i = 0; i < kFolders; ++i) {
      e.m_name = VFileName(std::string(kLocation) + "\\dir-" + std::to_string(i), 8);
      if (!stream.WriteEntry(e)) std::abort();
    }
    e.m_fileType = 3;
    for (int i = 0; i < kEntries - kFolders - 1; ++i) {
      e.m_name = VFileName(std::string(kLocation) + "\\file-" + std::to_string(i) + ".dat", 8);
      e.m_size = static_cast<uint64_t>(i);
      if (!stream.WriteEntry(e)) std::abort();
    }
    if (!stream.Close(nullptr)) std::abort();
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// The baseline: the browser's own reads, two passes, nothing else. Each
// run returns how many entries it answered.
size_t TwoReadEntryPasses(const Fixture& f) {
  const std::string pattern = std::string(kLocation) + "\\";
  size_t count = 0;
  for (int pass = 0; pass < 2; ++pass) {
    std::unique_ptr<VCatalogStream> stream(VCatalogStream::OpenExisting(f.catalog.c_str()));
    VCatalogEntry e;
    for (bool start = true; stream->ReadEntry(pattern, 8, 2, start, e); start = false) {
      if ((e.m_fileType == 3) == (pass == 1)) ++count;
    }
    stream->Close(nullptr);
  }
  return count;
}

// The record fields a browse answer carries for a catalogue entry.
void FillRecord(const VCatalogEntry& e, const std::string& typeText, const std::string& sourceText,
                agentdata__SafesetEntryInfo& record) {
  const VSharedString& name = e.m_name.GetName();
  record.safesetId = 1;
  record.spec.name.assign(name.c_str(), static_cast<size_t>(name.Length()));
  record.spec.displayName = record.spec.name;
  record.date = ovccl::dateTimeToString(e.m_dateTime);
  record.size = static_cast<LONG64>(e.m_size);
  record.typeCode = e.m_fileType == 3 ? 0 : 1;
  record.type = typeText;
  record.dataSourceCode = 0;
  record.dataSource = sourceText;
}

// The strict ceiling: the two passes and every entry copied once into a
// record of its page's answer; no store.
size_t PassesIntoAnswer(const Fixture& f) {
  const std::string pattern = std::string(kLocation) + "\\";
  static const std::string typeTexts[2] = {vorm::ObjectType::to_str(0),
                                           vorm::ObjectType::to_str(1)};
  static const std::string sourceText = vorm::DataSourceType::to_str(0);
  size_t count = 0;
  std::vector<agentdata__SafesetEntryInfo> page;
  auto answer = [&] {
    benchmark::DoNotOptimize(page.data());
    count += page.size();
    // Each page is a new answer: its records are new objects.
    std::vector<agentdata__SafesetEntryInfo>().swap(page);
  };
  for (int pass = 0; pass < 2; ++pass) {
    std::unique_ptr<VCatalogStream> stream(VCatalogStream::OpenExisting(f.catalog.c_str()));
    VCatalogEntry e;
    for (bool start = true; stream->ReadEntry(pattern, 8, 2, start, e); start = false) {
      const bool file = e.m_fileType == 3;
      if (file != (pass == 1)) continue;
      if (page.empty()) page.reserve(kPageSize);
      FillRecord(e, typeTexts[file ? 0 : 1], sourceText, page.emplace_back());
      if (page.size() == kPageSize) answer();
    }
    stream->Close(nullptr);
  }
  if (!page.empty()) answer();
  return count;
}

// The store ceiling: the two passes, every entry made into a record of the
// page store, and every page copied once into the answer's records.
size_t PassesWithOneCopy(const Fixture& f) {
  const std::string pattern = std::string(kLocation) + "\\";
  static const std::string typeTexts[2] = {vorm::ObjectType::to_str(0),
                                           vorm::ObjectType::to_str(1)};
  static const std::string sourceText = vorm::DataSourceType::to_str(0);
  std::deque<agentdata__SafesetEntryInfo> store;
  size_t answered = 0;
  auto answer = [&] {
    std::vector<agentdata__SafesetEntryInfo> page(
        store.begin() + static_cast<std::ptrdiff_t>(answered), store.end());
    answered = store.size();
    benchmark::DoNotOptimize(page.data());
  };
  for (int pass = 0; pass < 2; ++pass) {
    std::unique_ptr<VCatalogStream> stream(VCatalogStream::OpenExisting(f.catalog.c_str()));
    VCatalogEntry e;
    for (bool start = true; stream->ReadEntry(pattern, 8, 2, start, e); start = false) {
      const bool file = e.m_fileType == 3;
      if (file != (pass == 1)) continue;
      FillRecord(e, typeTexts[file ? 0 : 1], sourceText, store.emplace_back());
      if (store.size() - answered == kPageSize) answer();
    }
    stream->Close(nullptr);
  }
  if (store.size() > answered) answer();
  return store.size();
}

size_t BrowseAllPages(const Fixture& f) {
  vorm::SafesetManager safesets(f.info.get());
  size_t count = 0;
  for (unsigned page = 1;; ++page) {
    agentdata__ObjectBrowseInfo request;
    request.loadTypeCode = 1;
    request.page = page;
    request.pageSize = kPageSize;
    agentdata__ObjectSelector filter;
    filter.startLocation = kLocation;
    request.filters.push_back(filter);
    std::shared_ptr<vorm::Safeset::Catalog> catalog =
        safesets.getCatalog(request, "Daily", {1}, 1, 0, 5, nullptr, false);
    vorm__browseSafesetCatalogResponse response;
    catalog->browse(request, kLocation, response);
    count += response.entries.size();
    if (!response.position.more) break;
  }
  return count;
}

template <size_t (*Run)(const Fixture&)>
void BM_Run(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    if (Run(f) != static_cast<size_t>(kEntries - 1)) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_Run<TwoReadEntryPasses>)
    ->Name("BM_TwoReadEntryPasses")
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run<PassesIntoAnswer>)
    ->Name("BM_PassesIntoAnswer")
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run<PassesWithOneCopy>)
    ->Name("BM_PassesWithOneCopy")
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run<BrowseAllPages>)
    ->Name("BM_BrowseAllPages")
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

double ThreadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The four in turn within each iteration, in processor time: on a shared
// machine the load changes between the separate runs above.
void BM_Interleaved(benchmark::State& state) {
  Fixture& f = TheFixture();
  double seconds[4] = {};
  size_t (*const runs[4])(const Fixture&) = {TwoReadEntryPasses, PassesIntoAnswer,
                                             PassesWithOneCopy, BrowseAllPages};
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) {
      const double start = ThreadSeconds();
      if (runs[i](f) != static_cast<size_t>(kEntries - 1)) state.SkipWithError("wrong count");
      seconds[i] += ThreadSeconds() - start;
    }
  }
  state.counters["strict_over_passes_cpu"] = seconds[1] / seconds[0];
  state.counters["ceiling_over_passes_cpu"] = seconds[2] / seconds[0];
  state.counters["browse_over_passes_cpu"] = seconds[3] / seconds[0];
  state.counters["browse_over_strict_cpu"] = seconds[3] / seconds[1];
  state.counters["browse_over_ceiling_cpu"] = seconds[3] / seconds[2];
}
BENCHMARK(BM_Interleaved)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double passes = reporter.medians["BM_TwoReadEntryPasses"];
  const double strict = reporter.medians["BM_PassesIntoAnswer"];
  const double ceiling = reporter.medians["BM_PassesWithOneCopy"];
  const double browse = reporter.medians["BM_BrowseAllPages"];
  if (passes > 0 && strict > 0 && ceiling > 0 && browse > 0) {
    std::printf("baseline (two ReadEntry passes):              %.1f ms\n", passes * 1e3);
    std::printf("strict ceiling (passes + one answer copy):     %.1f ms\n", strict * 1e3);
    std::printf("store ceiling (passes + store + answer copy):  %.1f ms\n", ceiling * 1e3);
    std::printf("browse of every page:                          %.1f ms\n", browse * 1e3);
    std::printf(
        "browse / passes %.2f, browse / strict ceiling %.2f (goal <= 1.25),"
        " browse / store ceiling %.2f\n",
        browse / passes, browse / strict, browse / ceiling);
  }
  benchmark::Shutdown();
  return 0;
}
