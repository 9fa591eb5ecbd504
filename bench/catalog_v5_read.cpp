// Reading version-5 catalogs through their index: one directory listed from
// a 300,000-entry catalog against the version-4 scan of the same entries
// (goal: at most 1/20 of its time), and a name search over 100,000, 300,000
// and 1,000,000 entries against a one-pass decoder of the same entry
// records (goal: at most twice its time at each size, so a fixed cost per
// search shows at the small end), with grep -F over the same names in a
// text file for reference, all measured in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/catalog_stream_v4.h"
#include "formats/catalog_stream_v5.h"

namespace {

std::string ReadBenchFolder() {
  // Never destroyed, so the exit handler can still read it.
  static const std::string& folder = *[] {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "catalog-read-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    // The catalogs and their name lists are large: gone when the run ends.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ReadBenchFolder(), ignored);
    });
    return new std::string(tmpl);
  }();
  return folder;
}

std::string DirectoryOf(int i) {
  return std::string(i % 2 == 0 ? "C:\\" : "D:\\") + "top" + std::to_string(i / 1000) + "\\d" +
         std::to_string(i) + "\\";
}

// Ten files per directory in two runs per directory; one file of the last
// directory is named target.dat. Also writes the names, one per line.
bool WriteEntries(VCatalogStream& stream, int entries, std::ofstream* names) {
  const int directories = entries / 10;
  VCatalogEntry e;
  e.m_fileType = 3;
  for (int half = 0; half < 2; ++half) {
    for (int i = 0; i < directories; ++i) {
      for (int f = half * 5; f < half * 5 + 5; ++f) {
        const bool target = i == directories - 1 && f == 9;
        const std::string name =
            DirectoryOf(i) + (target ? "target.dat" : "file-" + std::to_string(f) + ".dat");
        e.m_name = VFileName(name, 8);
        e.m_size = static_cast<uint64_t>(i) * 7919 + f;
        if (!stream.WriteEntry(e)) return false;
        if (names != nullptr) *names << name << '\n';
      }
    }
  }
  return stream.Close(nullptr);
}

const std::string& CatalogFile(int version, int entries) {
  static std::map<std::pair<int, int>, std::string> files;
  std::string& file = files[{version, entries}];
  if (file.empty()) {
    file =
        ReadBenchFolder() + "/v" + std::to_string(version) + "-" + std::to_string(entries) + ".CAT";
    std::unique_ptr<VCatalogStream> stream;
    if (version == 5) {
      stream = std::make_unique<VCatalogStreamV5>();
    } else {
      stream = std::make_unique<VCatalogStreamV4>();
    }
    std::ofstream names(file + ".txt");
    if (!openCatalogBinaryStream(stream.get(), VSharedString(file)) ||
        !WriteEntries(*stream, entries, &names)) {
      std::abort();
    }
  }
  return file;
}

int Search(const std::string& file, const char* pattern, unsigned options) {
  std::unique_ptr<VCatalogStream> stream(VCatalogStream::OpenExisting(file.c_str()));
  if (stream == nullptr) std::abort();
  int count = 0;
  VCatalogEntry e;
  for (bool start = true; stream->ReadEntry(pattern, -1, options, start, e); start = false) ++count;
  return count;
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ListOneDirectory(benchmark::State& state) {
  const int version = static_cast<int>(state.range(0));
  const std::string& file = CatalogFile(version, 300000);
  const std::string pattern = DirectoryOf(12345);
  for (auto _ : state) {
    if (Search(file, pattern.c_str(), 0) != 10) state.SkipWithError("wrong listing");
  }
}
BENCHMARK(BM_ListOneDirectory)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);

// Both sides in one run: the ratio is the goal's measure.
void BM_ListingRatio(benchmark::State& state) {
  const std::string& v4 = CatalogFile(4, 300000);
  const std::string& v5 = CatalogFile(5, 300000);
  const std::string pattern = DirectoryOf(12345);
  double v4Seconds = 0;
  double v5Seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Search(v4, pattern.c_str(), 0);
    v4Seconds += Seconds(start);
    start = std::chrono::steady_clock::now();
    Search(v5, pattern.c_str(), 0);
    v5Seconds += Seconds(start);
  }
  state.counters["v5_over_v4"] = v5Seconds / v4Seconds;
  state.counters["goal_met"] = v5Seconds * 20 <= v4Seconds ? 1 : 0;
}
BENCHMARK(BM_ListingRatio)->Iterations(5)->Unit(benchmark::kMillisecond);

// The first count entry records (those after the header) decoded in one
// pass of 64 KiB reads: fields, name type, the name rebuilt from its shared
// prefix; returns how many names contain name, in any case (as the search
// compares Windows names).
int DecodeEntries(const std::string& file, int count, const std::string& name) {
  constexpr size_t kChunk = 65536;
  constexpr size_t kLongestRecord = 43 + 4096;
  FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) std::abort();
  std::vector<uint8_t> buffer(kChunk + kLongestRecord);
  if (std::fread(buffer.data(), 1, 17, in) != 17) std::abort();
  size_t have = 0;
  size_t at = 0;
  std::string previous;
  int found = 0;
  bool atEnd = false;
  for (int decoded = 0; decoded < count; ++decoded) {
    if (have - at < kLongestRecord && !atEnd) {
      std::memmove(buffer.data(), buffer.data() + at, have - at);
      have -= at;
      at = 0;
      const size_t got = std::fread(buffer.data() + have, 1, kChunk, in);
      atEnd = got < kChunk;
      have += got;
    }
    if (at >= have) std::abort();
    const uint8_t* p = buffer.data() + at;
    const unsigned flags = p[0] | (p[1] << 8);
    const uint8_t* q = p + 2;
    uint64_t numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
      for (unsigned n = (flags >> (3 * i)) & 7; n > 0; --n) numbers[i] = (numbers[i] << 8) | *q++;
    }
    benchmark::DoNotOptimize(numbers);
    if (flags & 0x8000) q += 4;
    const uint32_t date = static_cast<uint32_t>(q[0]) | (static_cast<uint32_t>(q[1]) << 8) |
                          (static_cast<uint32_t>(q[2]) << 16) | (static_cast<uint32_t>(q[3]) << 24);
    q += 4;
    if (date & 0x80000000u) q += 2;
    const uint8_t nameType = *q++;
    benchmark::DoNotOptimize(nameType);
    const size_t prefix = q[0] | (q[1] << 8);
    q += 2;
    const auto* end = static_cast<const uint8_t*>(std::memchr(q, 0, have - (q - buffer.data())));
    if (end == nullptr || prefix > previous.size()) std::abort();
    previous.resize(prefix);
    previous.append(reinterpret_cast<const char*>(q), static_cast<size_t>(end - q));
    if (strcasestr(previous.c_str(), name.c_str()) != nullptr) ++found;
    at = static_cast<size_t>(end + 1 - buffer.data());
  }
  std::fclose(in);
  return found;
}

// Processor time of this thread: on a shared machine the wall time of a
// few milliseconds mostly measures the other processes.
double ThreadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_NameSearchAgainstDecoder(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const std::string& v5 = CatalogFile(5, entries);
  const std::string command = "grep -F 'target.dat' '" + v5 + ".txt' > /dev/null";
  double searchSeconds = 0;
  double decoderSeconds = 0;
  double grepSeconds = 0;
  double searchCpu = 0;
  double decoderCpu = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    double cpu = ThreadSeconds();
    if (Search(v5, "*:\\.\\target.dat", 0) != 1) state.SkipWithError("target not found");
    searchCpu += ThreadSeconds() - cpu;
    searchSeconds += Seconds(start);
    start = std::chrono::steady_clock::now();
    cpu = ThreadSeconds();
    if (DecodeEntries(v5, entries, "target.dat") != 1)
      state.SkipWithError("decoder missed the target");
    decoderCpu += ThreadSeconds() - cpu;
    decoderSeconds += Seconds(start);
    start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("grep failed");
    grepSeconds += Seconds(start);
  }
  state.counters["search_s"] =
      benchmark::Counter(searchSeconds, benchmark::Counter::kAvgIterations);
  state.counters["decoder_s"] =
      benchmark::Counter(decoderSeconds, benchmark::Counter::kAvgIterations);
  state.counters["grep_s"] = benchmark::Counter(grepSeconds, benchmark::Counter::kAvgIterations);
  state.counters["over_decoder"] = searchSeconds / decoderSeconds;
  state.counters["over_decoder_cpu"] = searchCpu / decoderCpu;
  state.counters["goal_met"] = searchSeconds <= 2 * decoderSeconds ? 1 : 0;
}
BENCHMARK(BM_NameSearchAgainstDecoder)
    ->Arg(100000)
    ->Arg(300000)
    ->Arg(1000000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
