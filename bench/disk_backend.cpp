// The DISK back end through a file-set device record's entry table, over a
// 1 GiB file in the page cache, with the engine's 64 KiB buffer:
// - backup read (access, streams, reads, close) against read(2) with the
//   same buffer size, which is also its ceiling: the data is read straight
//   into the engine's buffer, with no copy of its own. Goal: at least 0.8x
//   the read(2) throughput.
// - restore (create, data stream writes, close) against write(2) with the
//   same buffer size followed by the finishing calls the restore makes (the
//   times, the attributes, the close; the restore makes no fsync). Goal: at
//   least 0.8x its throughput.
// - backup read of a sparse file of 4 KiB ranges with 4 KiB holes between
//   (and one at its end), at 100, 1,000, 10,000 and 50,000 ranges, against
//   the dense read of the same bytes through the same table. Goals: the cost
//   per range at 50,000 within 1.5x that at 100, and the whole read within
//   3x the dense read. Each block's header and read are the format's own
//   work; the dense read's time is the ceiling printed beside each ratio,
//   with the same two reads made of bare system calls (a SEEK_DATA/SEEK_HOLE
//   scan and a pread a range, against read(2)). The listing of the streams
//   alone (access and close) is printed per range too.
#include "disk/disk_backend.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "disk/device_client.h"
#include "disk/disk_search.h"
#include "median_reporter.h"
#include "platform/system_tables.h"

namespace {

constexpr size_t kFileSize = size_t{1} << 30;
constexpr uint32_t kBufferSize = 64 * 1024;

std::string BenchFolder() {
  static const std::string folder = [] {
    std::string tmpl = (std::filesystem::current_path() / "disk-backend-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return tmpl;
  }();
  return folder;
}

const std::string& DataFile() {
  static const std::string path = [] {
    const std::string file = BenchFolder() + "/data.bin";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    std::vector<unsigned char> block(1 << 20);
    for (size_t done = 0; done < kFileSize; done += block.size()) {
      for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>(done + i * 31);
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
    }
    close(fd);
    return file;
  }();
  return path;
}

void BM_Read2(benchmark::State& state) {
  std::vector<char> buffer(kBufferSize);
  for (auto _ : state) {
    const int fd = open(DataFile().c_str(), O_RDONLY | O_CLOEXEC);
    size_t total = 0;
    ssize_t n;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0) total += static_cast<size_t>(n);
    close(fd);
    if (total != kFileSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}

// One backup of the file through the entry table: the bytes of its data
// streams (the data, or the sparse blocks with their places), or -1 when its
// access failed. Without streams: the access and its listing only.
int64_t BackupOf(disk::DeviceRecord& record, const std::string& spec, std::vector<char>& buffer,
                 bool streams = true) {
  const disk::DeviceEntryTable& table = record.entries();
  DiskSearchContext search(spec.c_str(), 3, 0);
  std::string path;
  fhdr* header = nullptr;
  void* item = search.GetNextFile(path)
                   ? table.access(&record, &search, 1, &header, nullptr, nullptr)
                   : nullptr;
  if (item == nullptr) return -1;
  int64_t data = 0;
  while (streams) {
    StreamDescriptor stream;
    stream.deviceCode = static_cast<uint16_t>(-1);
    if (table.opensubstream(item, &stream) != 1) break;
    for (int64_t left = stream.size; left > 0;) {
      uint32_t got = 0;
      bool more = true;
      if (table.read(item, buffer.data(), static_cast<uint32_t>(buffer.size()), &got, &more) != 1 ||
          got == 0)
        break;
      left -= got;
      if (stream.deviceCode == kStreamData || stream.deviceCode == kStreamSparse) data += got;
    }
    table.closesubstream(item);
  }
  table.close(item, nullptr);
  return data;
}

void BM_EntryTableRead(benchmark::State& state) {
  auto record = disk::dev_assign("B:\\", 1, "", "", "");
  if (!record) {
    state.SkipWithError("no record");
    return;
  }
  std::vector<char> buffer(kBufferSize);
  for (auto _ : state) {
    const int64_t data = BackupOf(*record, "B:\\data.bin", buffer);
    if (data < 0) {
      state.SkipWithError("access failed");
      break;
    }
    if (static_cast<uint64_t>(data) != kFileSize) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}

constexpr off_t kRange = 4096;
constexpr int64_t kRangeCounts[] = {100, 1000, 10000, 50000};

// N ranges of kRange at every other kRange, a hole at the end: the sparse
// file, and the dense one of the same bytes (zeros for the holes).
std::string RangesFile(int64_t ranges, bool sparse) {
  const std::string file =
      BenchFolder() + (sparse ? "/sparse-" : "/dense-") + std::to_string(ranges) + ".bin";
  if (access(file.c_str(), F_OK) == 0) return file;
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  const off_t size = 2 * kRange * ranges;
  if (ftruncate(fd, size) != 0) std::abort();
  std::vector<unsigned char> pair(2 * kRange, 0);
  for (int64_t i = 0; i < ranges; ++i) {
    for (off_t k = 0; k < kRange; ++k)
      pair[static_cast<size_t>(k)] = static_cast<unsigned char>(i + k * 31) | 1;
    const size_t length = sparse ? static_cast<size_t>(kRange) : pair.size();
    if (pwrite(fd, pair.data(), length, 2 * kRange * i) != static_cast<ssize_t>(length))
      std::abort();
  }
  close(fd);
  return file;
}

std::string SpecOf(const std::string& file) { return "B:\\" + file.substr(file.rfind('/') + 1); }

// The data bytes a backup of a file of N ranges delivers.
int64_t ExpectedData(int64_t ranges, bool sparse) {
  return sparse ? ranges * (kRange + 8) + 8 : 2 * kRange * ranges;
}

void TableRead(benchmark::State& state, bool sparse, bool streams) {
  const int64_t ranges = state.range(0);
  const std::string spec = SpecOf(RangesFile(ranges, sparse));
  auto record = disk::dev_assign("B:\\", 1, "", "", "");
  if (!record) {
    state.SkipWithError("no record");
    return;
  }
  std::vector<char> buffer(kBufferSize);
  for (auto _ : state) {
    const int64_t data = BackupOf(*record, spec, buffer, streams);
    if (data != (streams ? ExpectedData(ranges, sparse) : 0)) {
      state.SkipWithError("wrong read");
      break;
    }
  }
}
void BM_SparseRead(benchmark::State& state) { TableRead(state, true, true); }
void BM_DenseRead(benchmark::State& state) { TableRead(state, false, true); }
void BM_SparseListing(benchmark::State& state) { TableRead(state, true, false); }

// The same two reads with bare system calls.
void BM_BareSparseRead(benchmark::State& state) {
  const std::string file = RangesFile(state.range(0), true);
  std::vector<char> buffer(kBufferSize);
  for (auto _ : state) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    fstat(fd, &status);
    std::vector<std::pair<off_t, off_t>> ranges;
    for (off_t at = 0; at < status.st_size;) {
      const off_t data = lseek(fd, at, SEEK_DATA);
      if (data < 0) break;
      const off_t hole = lseek(fd, data, SEEK_HOLE);
      ranges.emplace_back(data, hole);
      at = hole;
    }
    int64_t total = 0;
    for (const auto& [from, to] : ranges)
      total += pread(fd, buffer.data(), static_cast<size_t>(to - from), from);
    close(fd);
    if (total != kRange * state.range(0)) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
}
void BM_BareDenseRead(benchmark::State& state) {
  const std::string file = RangesFile(state.range(0), false);
  std::vector<char> buffer(kBufferSize);
  for (auto _ : state) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int64_t total = 0;
    ssize_t n;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0) total += n;
    close(fd);
    if (total != 2 * kRange * state.range(0)) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
}

std::string Block() {
  std::string block(kBufferSize, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
  return block;
}

void BM_Write2AndFinish(benchmark::State& state) {
  const std::string block = Block();
  const std::string target = BenchFolder() + "/restored.bin";
  for (auto _ : state) {
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (size_t done = 0; done < kFileSize; done += block.size())
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
        state.SkipWithError("short write");
    // The finishing calls: times, then the attributes after the close.
    const struct timespec times[2] = {{1293840000, 0}, {1293840000, 0}};
    futimens(fd, times);
    close(fd);
    struct stat status;
    lstat(target.c_str(), &status);
    char attributes[12];
    getxattr(target.c_str(), "user.win.attrib", attributes, sizeof attributes);
    chmod(target.c_str(), status.st_mode & 07777);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}

void BM_EntryTableRestore(benchmark::State& state) {
  auto record = disk::dev_assign("B:\\", 1, "", "", "");
  if (!record) {
    state.SkipWithError("no record");
    return;
  }
  const disk::DeviceEntryTable& table = record->entries();
  const std::string block = Block();
  fhdr header{};
  header.fhdr_attributes = 0x80;
  header.fhdr_creation_time = header.fhdr_access_time = header.fhdr_write_time =
      129383136000000000ULL;
  header.fhdr_size_high = header.fhdr_data_size_high = static_cast<uint32_t>(kFileSize >> 32);
  header.fhdr_size_low = header.fhdr_data_size_low = static_cast<uint32_t>(kFileSize);
  for (auto _ : state) {
    void* item = table.create(record->entryContext(), "B:\\restored.bin", 0, 0, &header, nullptr);
    if (item == nullptr) {
      state.SkipWithError("create failed");
      break;
    }
    StreamDescriptor stream;
    stream.deviceCode = kStreamData;
    stream.sidfCode = 0;
    stream.index = 0;
    stream.size = static_cast<int64_t>(kFileSize);
    table.opensubstream(item, &stream);
    for (size_t done = 0; done < kFileSize; done += block.size()) {
      uint32_t written = 0;
      if (table.write(item, block.data(), kBufferSize, &written) != 1)
        state.SkipWithError("write failed");
    }
    table.closesubstream(item);
    if (table.close(item, nullptr) != 1) state.SkipWithError("close failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}

BENCHMARK(BM_Read2)->Iterations(2)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntryTableRead)->Iterations(2)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write2AndFinish)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntryTableRestore)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
void RangeCounts(benchmark::internal::Benchmark* bench) {
  for (const int64_t ranges : kRangeCounts) bench->Arg(ranges);
  bench->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_SparseRead)->Apply(RangeCounts);
BENCHMARK(BM_DenseRead)->Apply(RangeCounts);
BENCHMARK(BM_SparseListing)->Apply(RangeCounts);
BENCHMARK(BM_BareSparseRead)->Apply(RangeCounts);
BENCHMARK(BM_BareDenseRead)->Apply(RangeCounts);

void Report(const MedianReporter& reporter, const char* baseline, const char* ours,
            const char* what) {
  const auto base = reporter.medians.find(baseline);
  const auto mine = reporter.medians.find(ours);
  if (base == reporter.medians.end() || mine == reporter.medians.end() || mine->second <= 0) return;
  const double ratio = base->second / mine->second;
  std::printf("%s (1 GiB, 64 KiB buffer, medians) = %.3f (goal >= 0.80): %s\n", what, ratio,
              ratio >= 0.80 ? "met" : "NOT met");
}

double Median(const MedianReporter& reporter, const std::string& name, int64_t ranges) {
  const auto found = reporter.medians.find(name + "/" + std::to_string(ranges));
  return found == reporter.medians.end() ? 0 : found->second;
}

void ReportRanges(const MedianReporter& reporter) {
  const int64_t first = kRangeCounts[0];
  const int64_t last = kRangeCounts[std::size(kRangeCounts) - 1];
  for (const char* name : {"BM_SparseRead", "BM_SparseListing"}) {
    const double base = Median(reporter, name, first) / static_cast<double>(first);
    if (base <= 0) continue;
    std::printf("%s, cost per range against that at %lld ranges:", name,
                static_cast<long long>(first));
    double ratio = 0;
    for (const int64_t ranges : kRangeCounts) {
      ratio = Median(reporter, name, ranges) / static_cast<double>(ranges) / base;
      std::printf(" %lld: %.2f (%.2f us)", static_cast<long long>(ranges), ratio,
                  1e6 * Median(reporter, name, ranges) / static_cast<double>(ranges));
    }
    std::printf(" (goal at %lld <= 1.50): %s\n", static_cast<long long>(last),
                ratio > 0 && ratio <= 1.5 ? "met" : "NOT met");
  }
  bool met = true;
  std::printf("sparse read / dense read of the same bytes [dense read; bare system calls' ratio]:");
  for (const int64_t ranges : kRangeCounts) {
    const double dense = Median(reporter, "BM_DenseRead", ranges);
    const double bare = Median(reporter, "BM_BareDenseRead", ranges);
    if (dense <= 0 || bare <= 0) return;
    const double ratio = Median(reporter, "BM_SparseRead", ranges) / dense;
    met = met && ratio > 0 && ratio <= 3;
    std::printf(" %lld: %.2f [%.2f ms; %.2f]", static_cast<long long>(ranges), ratio, 1e3 * dense,
                Median(reporter, "BM_BareSparseRead", ranges) / bare);
  }
  std::printf(" (goal <= 3.00): %s\n", met ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  // Both restores write the same file and take turns, so that neither meets
  // more of the other's dirty pages.
  std::vector<char*> arguments(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave);
  argc = static_cast<int>(arguments.size());
  argv = arguments.data();
  benchmark::Initialize(&argc, argv);
  platform::SetDriveTable({{'B', BenchFolder(), platform::DriveKind::Fixed, ""}});
  // Into the page cache before anything is timed.
  std::vector<std::string> files{DataFile()};
  for (const int64_t ranges : kRangeCounts)
    for (const bool sparse : {true, false}) files.push_back(RangesFile(ranges, sparse));
  for (const std::string& file : files) {
    std::vector<char> buffer(1 << 20);
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
  }
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  Report(reporter, "BM_Read2", "BM_EntryTableRead", "entry-table read / read(2) throughput");
  Report(reporter, "BM_Write2AndFinish", "BM_EntryTableRestore",
         "entry-table restore / write(2) + finishing calls throughput");
  ReportRanges(reporter);
  std::filesystem::remove_all(BenchFolder());
  benchmark::Shutdown();
  return 0;
}
