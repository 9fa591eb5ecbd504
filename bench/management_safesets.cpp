// A loadSafesetList response of 50,000 safesets written and read through the
// generated management runtime, against pugixml parsing the same bytes in
// the same run. Goals: reading within 3x the parse, writing (with the
// runtime's length-counting pass) within 3x.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "management/schema/management_service.h"
#include "soapH.h"

namespace safesets_bench {

constexpr int kSafesets = 50000;
constexpr double kGoalRatio = 3.0;

// The output and input of one context, reached through soap->user.
struct Buffers {
  std::string out;
  const char* in = nullptr;
  size_t inLeft = 0;
};

int SendToString(struct soap* soap, const char* data, size_t size) {
  static_cast<Buffers*>(soap->user)->out.append(data, size);
  return SOAP_OK;
}

size_t ReceiveFromString(struct soap* soap, char* data, size_t size) {
  Buffers* buffers = static_cast<Buffers*>(soap->user);
  size_t n = size < buffers->inLeft ? size : buffers->inLeft;
  std::memcpy(data, buffers->in, n);
  buffers->in += n;
  buffers->inLeft -= n;
  return n;
}

class Context {
 public:
  Context() {
    soap_init(&soap_);
    vorm::SetupManagementContext(&soap_);
    soap_.user = &buffers_;
    soap_.fsend = SendToString;
    soap_.frecv = ReceiveFromString;
  }
  ~Context() {
    soap_destroy(&soap_);
    soap_end(&soap_);
    soap_done(&soap_);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Serializes, counts the length, then sends, as a served response is.
  const std::string& Write(const vorm__loadSafesetListResponse& response) {
    buffers_.out.clear();
    soap_mode saved = soap_.omode;
    soap_set_omode(&soap_, SOAP_IO_LENGTH);
    response.soap_serialize(&soap_);
    bool failed = soap_begin_count(&soap_) || response.soap_put(&soap_, nullptr, "") ||
                  soap_end_count(&soap_);
    const size_t counted = soap_.count;
    failed = failed || soap_begin_send(&soap_) || response.soap_put(&soap_, nullptr, "") ||
             soap_end_send(&soap_);
    soap_.omode = saved;
    soap_end(&soap_);
    if (failed || counted != buffers_.out.size()) buffers_.out.clear();
    return buffers_.out;
  }

  // Reads the document into response; false on any runtime error.
  bool Read(const std::string& text, vorm__loadSafesetListResponse* response) {
    buffers_.in = text.data();
    buffers_.inLeft = text.size();
    bool ok = !soap_begin_recv(&soap_) && response->soap_get(&soap_, nullptr, nullptr) != nullptr &&
              !soap_end_recv(&soap_);
    soap_destroy(&soap_);
    soap_end(&soap_);
    return ok;
  }

 private:
  struct soap soap_;
  Buffers buffers_;
};

vorm__loadSafesetListResponse MakeResponse() {
  vorm__loadSafesetListResponse response;
  response.entries.resize(kSafesets);
  for (int i = 0; i < kSafesets; ++i) {
    agentdata__SafesetInfo& s = response.entries[i];
    const unsigned id = static_cast<unsigned>(i) + 1;
    s.safesetId = id;
    s.copiesNearline = id % 3;
    s.copiesOnline = 1 + id % 5;
    s.daysNearline = 30;
    s.daysOffline = 365;
    s.daysOnline = 7 + id % 60;
    s.compressed = true;
    s.encrypted = i % 2 == 0;
    s.backupTime = "2026-" + std::to_string(1 + i % 12) + "-" + std::to_string(1 + i % 28) + "T" +
                   std::to_string(i % 24) + ":15:00";
    s.expiry = "2027-" + std::to_string(1 + i % 12) + "-" + std::to_string(1 + i % 28);
    s.location = "Vault-" + std::to_string(i % 4) + "\\Jobs\\Job-" + std::to_string(i % 40);
    s.tapeLabel = i % 10 == 0 ? "TAPE" + std::to_string(i) : "";
    s.compressedSize = 1000003LL * id;
    s.deltaSize = 50021LL * id;
    s.originalSize = 4000037LL * id;
    s.hasCatalog = i % 3 != 0;
    s.backupTypeCode = i % 3;
    s.mediaTypeCode = i % 2;
    s.statusCode = i % 4;
  }
  return response;
}

// Thread CPU time: the measurement cores are shared, and time spent
// preempted would blur the ratios.
double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool ParseWithPugixml(const std::string& text) {
  pugi::xml_document doc;
  return static_cast<bool>(doc.load_buffer(text.data(), text.size()));
}

// All three in each iteration: the ratios are the goals' measure.
void BM_SafesetListAgainstPugixml(benchmark::State& state) {
  Context writer;
  Context reader;
  const vorm__loadSafesetListResponse response = MakeResponse();
  const std::string text = writer.Write(response);
  if (text.empty()) {
    state.SkipWithError("writing failed");
    return;
  }
  double writeSeconds = 0;
  double readSeconds = 0;
  double parseSeconds = 0;
  for (auto _ : state) {
    double start = CpuSeconds();
    if (writer.Write(response).size() != text.size()) state.SkipWithError("writing failed");
    writeSeconds += CpuSeconds() - start;

    start = CpuSeconds();
    {
      vorm__loadSafesetListResponse read;
      if (!reader.Read(text, &read) || read.entries.size() != kSafesets ||
          read.entries.back().originalSize != response.entries.back().originalSize) {
        state.SkipWithError("reading failed");
      }
    }
    readSeconds += CpuSeconds() - start;

    start = CpuSeconds();
    if (!ParseWithPugixml(text)) state.SkipWithError("pugixml parse failed");
    parseSeconds += CpuSeconds() - start;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["write_ms"] = writeSeconds / n * 1e3;
  state.counters["read_ms"] = readSeconds / n * 1e3;
  state.counters["pugixml_ms"] = parseSeconds / n * 1e3;
  state.counters["write_ratio"] = writeSeconds / parseSeconds;
  state.counters["read_ratio"] = readSeconds / parseSeconds;
  state.counters["goal_ratio"] = kGoalRatio;
  state.counters["write_goal_met"] = writeSeconds <= kGoalRatio * parseSeconds ? 1 : 0;
  state.counters["read_goal_met"] = readSeconds <= kGoalRatio * parseSeconds ? 1 : 0;
}
BENCHMARK(BM_SafesetListAgainstPugixml)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace safesets_bench

BENCHMARK_MAIN();
