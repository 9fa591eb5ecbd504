// HashSignature over a 1 GiB file in the page cache against a raw EVP
// SHA-256 loop with the same 1 MiB reads of the same file (the unavoidable
// work, and so also the ceiling). Goal: at least 0.9x its throughput.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jobsupport/agent_helpers.h"
#include "median_reporter.h"

namespace {

constexpr size_t kFileSize = size_t{1} << 30;
constexpr size_t kReadSize = csl::HashSignature::kReadSize;

std::string BenchFolder() {
  static const std::string folder = [] {
    std::string tmpl = (std::filesystem::current_path() / "hash-signature-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return tmpl;
  }();
  return folder;
}

// Written once and read once before timing, so that both sides read it from
// the page cache.
const std::string& DataFile() {
  static const std::string path = [] {
    const std::string file = BenchFolder() + "/data.bin";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    std::vector<unsigned char> block(kReadSize);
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

void BM_RawEvpLoop(benchmark::State& state) {
  const std::string& file = DataFile();
  std::vector<unsigned char> buffer(kReadSize);
  for (auto _ : state) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ok = fd >= 0 && context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    ssize_t n = 0;
    while (ok && (n = read(fd, buffer.data(), buffer.size())) > 0)
      ok = EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(n)) == 1;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ok = ok && n == 0 && EVP_DigestFinal_ex(context, digest, &length) == 1;
    EVP_MD_CTX_free(context);
    if (fd >= 0) close(fd);
    if (!ok) state.SkipWithError("hash failed");
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}

void BM_HashSignature(benchmark::State& state) {
  const std::string& file = DataFile();
  csl::HashSignature signature(std::make_shared<csl::SHA256>());
  for (auto _ : state) {
    std::string hash;
    if (!signature.GetFileHash(file, hash)) state.SkipWithError("hash failed");
    benchmark::DoNotOptimize(hash);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}

BENCHMARK(BM_RawEvpLoop)->Iterations(2)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashSignature)->Iterations(2)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Into the page cache before anything is timed.
  {
    std::string warm;
    csl::HashSignature(std::make_shared<csl::SHA256>()).GetFileHash(DataFile(), warm);
  }
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto raw = reporter.medians.find("BM_RawEvpLoop");
  const auto ours = reporter.medians.find("BM_HashSignature");
  if (raw != reporter.medians.end() && ours != reporter.medians.end() && ours->second > 0) {
    // Throughput ratio: the same bytes, so the inverse of the times.
    const double ratio = raw->second / ours->second;
    std::printf(
        "HashSignature / raw EVP loop throughput (1 GiB, 1 MiB reads, medians) = %.3f "
        "(goal >= 0.90): %s\n",
        ratio, ratio >= 0.90 ? "met" : "NOT met");
  }
  std::filesystem::remove_all(BenchFolder());
  benchmark::Shutdown();
  return 0;
}
