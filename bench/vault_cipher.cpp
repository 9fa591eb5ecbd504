// CRC-32 and vault cipher throughput against their raw baselines, on 64 KiB
// buffers. Goals (ratios of bytes per second within one run):
//   Crc_Sliced        >= 4 x Crc_ByteWise and >= 0.8 x Crc_Zlib
//   Aes256_Class      >= 0.9 x Aes256_RawEvp
//   AesNi_Decrypt     >= 0.8 x Aes256_RawEvpDecrypt
//   AesNi_FourLanes   >= 1.5 x AesNi_FourSerial
//   Blowfish128_Class >= 0.9 x Blowfish128_RawCbc
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "cipher/aes.h"
#include "cipher/blowfish.h"
#include "cipher/crc.h"

namespace {

constexpr size_t kSize = 64 * 1024;

std::vector<unsigned char> randomBuffer(size_t n = kSize) {
  std::mt19937 gen(1);
  std::vector<unsigned char> b(n);
  for (auto& x : b) x = static_cast<unsigned char>(gen());
  return b;
}

const unsigned char kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kIV[16] = {0xEB, 0xDA, 0xB0, 0x37, 0x08, 0xA7, 0x24, 0x9A,
                               0xEB, 0xDA, 0xB0, 0x37, 0x08, 0xA7, 0x24, 0x9A};

void done(benchmark::State& state, size_t bytesPerIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytesPerIteration));
}

void Crc_ByteWise(benchmark::State& state) {
  auto data = randomBuffer();
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int b = 0; b < 8; ++b) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    table[i] = r;
  }
  for (auto _ : state) {
    uint32_t r = 0xFFFFFFFFu;
    for (unsigned char b : data) r = (r >> 8) ^ table[(r ^ b) & 0xFF];
    benchmark::DoNotOptimize(r);
  }
  done(state, kSize);
}
BENCHMARK(Crc_ByteWise);

void Crc_Zlib(benchmark::State& state) {
  auto data = randomBuffer();
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
  done(state, kSize);
}
BENCHMARK(Crc_Zlib);

void Crc_Sliced(benchmark::State& state) {
  auto data = randomBuffer();
  CrcCalculator* c = crc_create(1);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        crc_compute(c, data.data(), static_cast<uint32_t>(data.size()), 0xFFFFFFFFu));
  std::free(c);
  done(state, kSize);
}
BENCHMARK(Crc_Sliced);

// The table form alone (what processors without carry-less multiply run).
void Crc_TablesOnly(benchmark::State& state) {
  auto data = randomBuffer();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        crc32_sliced_update(data.data(), static_cast<uint32_t>(data.size()), 0xFFFFFFFFu));
  done(state, kSize);
}
BENCHMARK(Crc_TablesOnly);

void evpCbc(benchmark::State& state, int encrypt) {
  auto data = randomBuffer();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kKey, nullptr, encrypt);
  for (auto _ : state) {
    EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, kIV, encrypt);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    EVP_CipherUpdate(ctx, data.data(), &n, data.data(), static_cast<int>(data.size()));
    benchmark::DoNotOptimize(data.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  done(state, kSize);
}

void Aes256_RawEvp(benchmark::State& state) { evpCbc(state, 1); }
BENCHMARK(Aes256_RawEvp);
void Aes256_RawEvpDecrypt(benchmark::State& state) { evpCbc(state, 0); }
BENCHMARK(Aes256_RawEvpDecrypt);

void Aes256_Class(benchmark::State& state) {
  auto data = randomBuffer();
  Encryption::AES256 c;
  (void)c.setKey(kKey, 32, 1);
  for (auto _ : state) {
    c.encrypt(data.data(), static_cast<uint32_t>(data.size()));
    benchmark::DoNotOptimize(data.data());
  }
  done(state, kSize);
}
BENCHMARK(Aes256_Class);

void AesNi_Decrypt(benchmark::State& state) {
  if (!Encryption::processorHasAesNi()) {
    state.SkipWithError("no AES instructions");
    return;
  }
  auto data = randomBuffer();
  Encryption::AESNI256 c;
  (void)c.setKey(kKey, 32, 0);
  for (auto _ : state) {
    c.decrypt(data.data(), static_cast<uint32_t>(data.size()));
    benchmark::DoNotOptimize(data.data());
  }
  done(state, kSize);
}
BENCHMARK(AesNi_Decrypt);

void fourBuffers(benchmark::State& state, bool lanes) {
  if (!Encryption::processorHasAesNi()) {
    state.SkipWithError("no AES instructions");
    return;
  }
  std::vector<std::vector<unsigned char>> data(4, randomBuffer());
  std::vector<unsigned char*> pointers;
  for (auto& d : data) pointers.push_back(d.data());
  const std::vector<uint32_t> lengths(4, static_cast<uint32_t>(kSize));
  Encryption::AESNI256 c;
  (void)c.setKey(kKey, 32, 1);
  for (auto _ : state) {
    if (lanes) {
      c.encrypt_buffers(lengths, pointers, pointers);
    } else {
      for (auto* p : pointers) c.encrypt(p, static_cast<uint32_t>(kSize));
    }
    benchmark::DoNotOptimize(pointers.data());
  }
  done(state, 4 * kSize);
}

void AesNi_FourSerial(benchmark::State& state) { fourBuffers(state, false); }
BENCHMARK(AesNi_FourSerial);
void AesNi_FourLanes(benchmark::State& state) { fourBuffers(state, true); }
BENCHMARK(AesNi_FourLanes);

void Blowfish128_RawCbc(benchmark::State& state) {
  auto data = randomBuffer();
  BF_KEY key;
  BF_set_key(&key, 16, kKey);
  for (auto _ : state) {
    unsigned char iv[8];
    std::copy(kIV, kIV + 8, iv);
    BF_cbc_encrypt(data.data(), data.data(), static_cast<long>(data.size()), &key, iv, BF_ENCRYPT);
    benchmark::DoNotOptimize(data.data());
  }
  done(state, kSize);
}
BENCHMARK(Blowfish128_RawCbc);

void Blowfish128_Class(benchmark::State& state) {
  auto data = randomBuffer();
  Encryption::Blowfish128 c;
  (void)c.open(1, "benchmark pass phrase");
  for (auto _ : state) {
    c.crypt(data.data(), static_cast<uint32_t>(data.size()));
    benchmark::DoNotOptimize(data.data());
  }
  done(state, kSize);
}
BENCHMARK(Blowfish128_Class);

}  // namespace

BENCHMARK_MAIN();
