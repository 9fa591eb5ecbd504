// Rebuilding a catalog of 100,000 entries in 10,000 directories from the
// vault's file list (pages of 24 at protocol level 3300, the Python test
// vault), against two ceilings measured in the same run: (a) the same
// listing calls with the entries dropped, (b) the same entries written
// straight through the version-5 catalog writer and closed. Goal: the
// rebuild takes at most 1.25 x (a + b).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cipher/cipher_settings.h"
#include "formats/catalog_stream.h"
#include "formats/catalog_stream_v5.h"
#include "platform/registry.h"
#include "vault/lvr/recatalog.h"
#include "vault/session/ss_client.h"
#include "vault/session/ss_codecs.h"
#include "vault/session/ss_procedures.h"
#include "vault/testing/vault_peer.h"
#include "vault/testing/vault_test_support.h"

namespace {

constexpr int kEntries = 100000;
constexpr int kDirectories = 10000;
constexpr const char* kPassword = "bench-pass";

std::string entryName(int i) {
  return "C:\\top" + std::to_string(i % kDirectories / 100) + "\\d" +
         std::to_string(i % kDirectories) + "\\file-" + std::to_string(i) + ".dat";
}

std::string scenario() {
  std::string files = "[";
  for (int i = 0; i < kEntries; ++i) {
    std::string name = entryName(i);
    std::string escaped;
    for (char c : name) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    files += (i > 0 ? ", " : "") + std::string(R"({"name": ")") + escaped +
             R"(", "fileType": 3, "size": )" + std::to_string(i) + "}";
  }
  files += "]";
  return std::string(R"({"accounts": [{"account": "acct", "user": "operator", "password": ")") +
         kPassword + R"("}], "protocolLevel": 3300, "maxSeconds": 3600, )" +
         R"("listings": {"files": {"*": )" + files + "}}}";
}

struct Setup {
  vault_test::TempFolder registry;
  vault_test::TempFolder work;
  std::unique_ptr<vault_test::VaultPeer> peer;
  SsSession* session = nullptr;
  std::string path;

  Setup() {
    platform::SetRegistryFolder(registry.path());
    Encryption::reloadCipherSettings();
    peer = std::make_unique<vault_test::VaultPeer>(scenario());
    vault_test::trustPeerCertificate(*peer);
    conninfo info = vault_test::peerSessionParams(*peer, kPassword);
    isotime serverTime{};
    session = ss_connect(&info, &serverTime, nullptr, nullptr, 1, nullptr, nullptr,
                         vault_test::shortTimings());
    if (session == nullptr) std::abort();
    std::filesystem::create_directories(work.path() + "/Daily");
    const char* parts[] = {"127.0.0.1", "acct", "operator", "Daily", "00000007"};
    for (int part = 1; part <= 5; ++part) VFileName::SetPartOfText(path, part, parts[part - 1], 8);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

double g_recatalog = 0, g_listing = 0, g_writing = 0;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_Recatalog(benchmark::State& state) {
  Setup& s = setup();
  const std::string catalog = makeCatalogFilePath(s.work.path(), "Daily", 7);
  for (auto _ : state) {
    std::filesystem::remove(catalog);
    const auto start = std::chrono::steady_clock::now();
    if (!synch_CreateCatalogFile(s.session, s.path.c_str(), s.work.path(), "Daily"))
      state.SkipWithError("not rebuilt");
    g_recatalog += seconds(start);
  }
  g_recatalog /= static_cast<double>(state.iterations());
}

void BM_ListingOnly(benchmark::State& state) {
  Setup& s = setup();
  auto page = std::make_unique<SsFileListing>();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int total = 0;
    bool good = ss_filesall(s.session, VSharedString(s.path.c_str()), 8, page.get()) == 1;
    while (good && page->count > 0) {
      total += page->count;
      good = ss_filesall(s.session, VSharedString(""), 8, page.get()) == 1;
    }
    g_listing += seconds(start);
    if (!good || total != kEntries) state.SkipWithError("listing failed");
  }
  g_listing /= static_cast<double>(state.iterations());
}

void BM_WriteOnly(benchmark::State& state) {
  Setup& s = setup();
  const std::string file = s.work.path() + "/Daily/direct.CAT";
  VCatalogEntry e;
  e.m_fileType = 3;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    VCatalogStreamV5 stream;
    bool good = openCatalogBinaryStream(&stream, VSharedString(file.c_str()));
    for (int i = 0; good && i < kEntries; ++i) {
      e.m_name = VFileName(entryName(i), 8);
      e.m_size = static_cast<uint64_t>(i);
      good = stream.WriteEntry(e);
    }
    good = stream.Close(nullptr) && good;
    g_writing += seconds(start);
    if (!good) state.SkipWithError("not written");
  }
  g_writing /= static_cast<double>(state.iterations());
}

BENCHMARK(BM_Recatalog)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingOnly)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOnly)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_listing > 0 && g_writing > 0 && g_recatalog > 0) {
    const double ceiling = g_listing + g_writing;
    std::printf(
        "recatalog %.3f s; ceiling (a) listing %.3f s + (b) writing %.3f s = %.3f s; "
        "ratio %.2f (goal <= 1.25)\n",
        g_recatalog, g_listing, g_writing, ceiling, g_recatalog / ceiling);
  }
  if (setup().session != nullptr) ss_disconnect(setup().session, nullptr);
  return 0;
}
