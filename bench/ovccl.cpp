// The utility library against the raw calls it wraps: Base64 and SHA-1
// against OpenSSL, the conversions against iconv. The "allocs" counter
// counts heap allocations per iteration.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "ovccl/base64.h"
#include "ovccl/encoding.h"
#include "ovccl/signature.h"

namespace {
std::atomic<long> g_allocations{0};
}

// Replacing the global allocation functions is how the counter sees them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

std::string randomBytes(size_t n) {
  std::mt19937 random(42);
  std::string data(n, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// Latin text with some non-ASCII letters, valid UTF-8.
std::string utf8Text(size_t bytes) {
  std::string text;
  while (text.size() + 2 < bytes) text += (text.size() % 10 == 0) ? "\xc3\xa9" : "a";
  return text;
}

class AllocationCounter {
 public:
  explicit AllocationCounter(benchmark::State& state)
      : m_state(state), m_start(g_allocations.load()) {}
  ~AllocationCounter() {
    m_state.counters["allocs"] = benchmark::Counter(
        static_cast<double>(g_allocations.load() - m_start), benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& m_state;
  long m_start;
};

void Base64EncodeOvccl(benchmark::State& state) {
  const std::string data = randomBytes(static_cast<size_t>(state.range(0)));
  std::vector<char> out(
      ovccl::Base64::encodeBlock(data.data(), data.size(), nullptr, 0, 0, nullptr));
  for (auto _ : state) {
    int status;
    benchmark::DoNotOptimize(
        ovccl::Base64::encodeBlock(data.data(), data.size(), out.data(), out.size(), 0, &status));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Base64EncodeOvccl)->Arg(64)->Arg(4096)->Arg(1 << 20);

void Base64EncodeOpenSsl(benchmark::State& state) {
  const std::string data = randomBytes(static_cast<size_t>(state.range(0)));
  std::vector<unsigned char> out(data.size() / 3 * 4 + 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(),
                                             reinterpret_cast<const unsigned char*>(data.data()),
                                             static_cast<int>(data.size())));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Base64EncodeOpenSsl)->Arg(64)->Arg(4096)->Arg(1 << 20);

void Base64DecodeOvccl(benchmark::State& state) {
  const std::string data = randomBytes(static_cast<size_t>(state.range(0)));
  std::string text;
  ovccl::Base64::encode(data, text, 0);
  std::vector<unsigned char> out(
      ovccl::Base64::decodeBlock(text.data(), text.size(), nullptr, 0, 0, nullptr, nullptr));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ovccl::Base64::decodeBlock(text.data(), text.size(), out.data(),
                                                        out.size(), ovccl::Base64::kRejectForeign,
                                                        nullptr, nullptr));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Base64DecodeOvccl)->Arg(64)->Arg(4096)->Arg(1 << 20);

void Base64DecodeOpenSsl(benchmark::State& state) {
  const std::string data = randomBytes(static_cast<size_t>(state.range(0)));
  std::string text;
  ovccl::Base64::encode(data, text, 0);
  std::vector<unsigned char> out(text.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(),
                                             reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size())));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Base64DecodeOpenSsl)->Arg(64)->Arg(4096)->Arg(1 << 20);

void Sha1Ovccl(benchmark::State& state) {
  const std::string data = randomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    ovccl::Signature signature;
    signature.update(data.data(), static_cast<int>(data.size()));
    signature.finish();
    benchmark::DoNotOptimize(signature.toString());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Sha1Ovccl)->Arg(64)->Arg(4096)->Arg(1 << 20);

void Sha1OpenSsl(benchmark::State& state) {
  const std::string data = randomBytes(static_cast<size_t>(state.range(0)));
  unsigned char digest[EVP_MAX_MD_SIZE];
  for (auto _ : state) {
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha1(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Sha1OpenSsl)->Arg(64)->Arg(4096)->Arg(1 << 20);

void ToWideOvccl(benchmark::State& state) {
  const std::string text = utf8Text(static_cast<size_t>(state.range(0)));
  std::wstring out;
  out.reserve(text.size() + 1);
  AllocationCounter count(state);
  for (auto _ : state) {
    ovccl::Encoding::multibyteToWide(out, text, 3);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ToWideOvccl)->Arg(100)->Arg(1000)->Arg(100000);

// The baselines convert with a converter opened once into a buffer of
// their own and hand the result over as a string, as a direct caller would.
void ToWideIconv(benchmark::State& state) {
  const std::string text = utf8Text(static_cast<size_t>(state.range(0)));
  std::wstring buffer(text.size() + 1, L'\0');
  std::wstring out;
  out.reserve(text.size() + 1);
  iconv_t cd = iconv_open("WCHAR_T", "UTF-8");
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* dst = reinterpret_cast<char*>(buffer.data());
    size_t dstLeft = buffer.size() * sizeof(wchar_t);
    iconv(cd, &in, &inLeft, &dst, &dstLeft);
    out.assign(buffer.data(), static_cast<size_t>(reinterpret_cast<wchar_t*>(dst) - buffer.data()));
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ToWideIconv)->Arg(100)->Arg(1000)->Arg(100000);

void ToWindows1252Ovccl(benchmark::State& state) {
  std::wstring wide;
  ovccl::Encoding::multibyteToWide(wide, utf8Text(static_cast<size_t>(state.range(0))), 3);
  std::string out;
  out.reserve(wide.size() + 1);
  AllocationCounter count(state);
  for (auto _ : state) {
    ovccl::Encoding::wideToMultibyte(out, wide, 6);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ToWindows1252Ovccl)->Arg(100)->Arg(1000)->Arg(100000);

void ToWindows1252Iconv(benchmark::State& state) {
  std::wstring wide;
  ovccl::Encoding::multibyteToWide(wide, utf8Text(static_cast<size_t>(state.range(0))), 3);
  std::string buffer(wide.size() + 1, '\0');
  std::string out;
  out.reserve(wide.size() + 1);
  iconv_t cd = iconv_open("WINDOWS-1252", "WCHAR_T");
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(wide.data());
    size_t inLeft = wide.size() * sizeof(wchar_t);
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    iconv(cd, &in, &inLeft, &dst, &dstLeft);
    out.assign(buffer.data(), static_cast<size_t>(dst - buffer.data()));
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ToWindows1252Iconv)->Arg(100)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
