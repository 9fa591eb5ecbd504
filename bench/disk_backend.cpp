// The DISK back end through a file-set device record's entry table, over a
// 1 GiB file in the page cache, with the engine's 64 KiB buffer:
// - backup read (access, streams, reads, close) against read(2) with the
//   same buffer size; the ceiling is read(2) plus the one copy into the
//   engine's buffer. Goal: at least 0.8x the read(2) throughput.
// - restore (create, data stream writes, close) against write(2) with the
//   same buffer size followed by the finishing calls the restore makes (the
//   times, the attributes, the close; the restore makes no fsync). Goal: at
//   least 0.8x its throughput.
#include "disk/disk_backend.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void BM_Read2PlusCopy(benchmark::State& state) {
  std::vector<char> staging(kBufferSize), buffer(kBufferSize);
  for (auto _ : state) {
    const int fd = open(DataFile().c_str(), O_RDONLY | O_CLOEXEC);
    size_t total = 0;
    ssize_t n;
    while ((n = read(fd, staging.data(), staging.size())) > 0) {
      std::memcpy(buffer.data(), staging.data(), static_cast<size_t>(n));
      benchmark::ClobberMemory();
      total += static_cast<size_t>(n);
    }
    close(fd);
    if (total != kFileSize) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}

void BM_EntryTableRead(benchmark::State& state) {
  auto record = disk::dev_assign("B:\\", 1, "", "", "");
  if (!record) {
    state.SkipWithError("no record");
    return;
  }
  const disk::DeviceEntryTable& table = record->entries();
  std::vector<char> buffer(kBufferSize);
  for (auto _ : state) {
    DiskSearchContext search("B:\\data.bin", 3, 0);
    std::string path;
    fhdr* header = nullptr;
    void* item = search.GetNextFile(path)
                     ? table.access(record.get(), &search, 1, &header, nullptr, nullptr)
                     : nullptr;
    if (item == nullptr) {
      state.SkipWithError("access failed");
      break;
    }
    uint64_t data = 0;
    for (;;) {
      StreamDescriptor stream;
      stream.deviceCode = static_cast<uint16_t>(-1);
      if (table.opensubstream(item, &stream) != 1) break;
      for (int64_t left = stream.size; left > 0;) {
        uint32_t got = 0;
        bool more = true;
        if (table.read(item, buffer.data(), kBufferSize, &got, &more) != 1 || got == 0) break;
        left -= got;
        if (stream.deviceCode == kStreamData) data += got;
      }
      table.closesubstream(item);
    }
    table.close(item, nullptr);
    if (data != kFileSize) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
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
BENCHMARK(BM_Read2PlusCopy)->Iterations(2)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntryTableRead)->Iterations(2)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write2AndFinish)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntryTableRestore)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void Report(const MedianReporter& reporter, const char* baseline, const char* ours,
            const char* what) {
  const auto base = reporter.medians.find(baseline);
  const auto mine = reporter.medians.find(ours);
  if (base == reporter.medians.end() || mine == reporter.medians.end() || mine->second <= 0) return;
  const double ratio = base->second / mine->second;
  std::printf("%s (1 GiB, 64 KiB buffer, medians) = %.3f (goal >= 0.80): %s\n", what, ratio,
              ratio >= 0.80 ? "met" : "NOT met");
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
  {
    std::vector<char> buffer(1 << 20);
    const int fd = open(DataFile().c_str(), O_RDONLY | O_CLOEXEC);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
  }
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  Report(reporter, "BM_Read2", "BM_EntryTableRead", "entry-table read / read(2) throughput");
  const auto raw = reporter.medians.find("BM_Read2");
  const auto ceiling = reporter.medians.find("BM_Read2PlusCopy");
  if (raw != reporter.medians.end() && ceiling != reporter.medians.end() && ceiling->second > 0)
    std::printf("ceiling: read(2) + one copy / read(2) throughput = %.3f\n",
                raw->second / ceiling->second);
  Report(reporter, "BM_Write2AndFinish", "BM_EntryTableRestore",
         "entry-table restore / write(2) + finishing calls throughput");
  std::filesystem::remove_all(BenchFolder());
  benchmark::Shutdown();
  return 0;
}
